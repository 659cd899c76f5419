// Runs one of the built tools as a child process, the way a user or a script would, and collects
// what it said and how it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace foldfx::tools::testing {

struct ToolRun {
  int exitCode = -1;   // -1 when killed by a signal or the timeout
  int killedBy = 0;    // the signal that ended it, if one did
  std::string out;     // stdout (unless it went to a file)
  std::string err;     // stderr
  long peakRssKb = 0;  // the most memory it held at once (ru_maxrss), in KB
};

// The preview's failure contract: exactly one line on stderr, "foldfx-preview: error: ..."
// holding the given words. Returns a description of what is off, empty when all holds.
inline std::string OneLineErrorProblem(const ToolRun& run, const std::string& words) {
  if (run.err.rfind("foldfx-preview: error: ", 0) != 0) return "no error prefix: " + run.err;
  if (run.err.find(words) == std::string::npos) return "no \"" + words + "\" in: " + run.err;
  size_t lines = 0;
  for (const char c : run.err) lines += c == '\n' ? 1 : 0;
  if (lines != 1) return "not one line: " + run.err;
  return {};
}

struct ToolLaunch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::string stdoutFile;                                // empty: captured into ToolRun::out
  long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes for the child; -1 leaves it alone
  long addressSpaceLimit = -1;  // RLIMIT_AS in bytes for the child (ulimit -v); -1 leaves it
  int timeoutSeconds = 120;
  std::function<void(pid_t)> whileRunning;  // called about every 10 ms until the tool ends
  long stackLimit = -1;  // RLIMIT_STACK in bytes (ulimit -s: each new thread's stack); -1 leaves it
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline ToolRun RunTool(const ToolLaunch& launch) {
  char outTemplate[] = "/tmp/foldfx-tool-out-XXXXXX";
  char errTemplate[] = "/tmp/foldfx-tool-err-XXXXXX";
  const int errFd = mkstemp(errTemplate);
  const int outFd = launch.stdoutFile.empty()
                        ? mkstemp(outTemplate)
                        : ::open(launch.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ToolRun run;
  if (errFd < 0 || outFd < 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
    // A tool a test ends by a fault leaves no core file in the build tree.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // SIGXFSZ keeps its default (killing) disposition: the tool must turn it into an error.
    if (launch.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                   static_cast<rlim_t>(launch.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.addressSpaceLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(launch.addressSpaceLimit),
                   static_cast<rlim_t>(launch.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.stackLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(launch.stackLimit), static_cast<rlim_t>(launch.stackLimit)};
      setrlimit(RLIMIT_STACK, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(launch.program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeoutSeconds);
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (launch.whileRunning) launch.whileRunning(pid);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      run.err = "(killed after " + std::to_string(launch.timeoutSeconds) + " s)\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(outFd);
  close(errFd);
  run.peakRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.killedBy = WTERMSIG(status);
  run.err += ReadText(errTemplate);
  unlink(errTemplate);
  if (launch.stdoutFile.empty()) {
    run.out = ReadText(outTemplate);
    unlink(outTemplate);
  }
  return run;
}

}  // namespace foldfx::tools::testing
