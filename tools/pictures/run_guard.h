// How a tool ends when it is stopped or runs out of memory: every temporary file and folder it
// made is removed, one line says why, and the exit status tells what happened.
//
// SIGINT, SIGTERM, SIGHUP and every other signal whose default ends the process (SIGQUIT,
// SIGALRM, SIGUSR1, SIGXCPU, the real-time signals, ...) stop the tool at once, in whatever
// phase it is (reading, composing, encoding, renaming): the handler removes the registered
// temporaries itself and exits with 128 + the signal number, so no phase has to poll. A fault
// or an abort (SIGSEGV, SIGBUS, SIGABRT, ...) removes them too and then takes its usual course.
// SIGPIPE and SIGXFSZ are ignored: a closed pipe and a file size limit become write errors
// (EPIPE, EFBIG), reported like a full disk. SIGKILL cannot be caught; atomic_output.h says what
// it can leave.
#pragma once

#include <signal.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace foldfx::tools {

inline constexpr int kExitStoppedBase = 128;  // exit status 128 + n after signal n

// program prefixes the handler's message ("<program>: interrupted; nothing written").
void InstallStopHandlers(const char* program);

enum class TemporaryKind : int32_t { File = 1, Folder = 2 };

// Registers a temporary so a stop removes it (a folder with every entry in it); returns the slot
// to forget it by, or -1 when the table is full. Call inside a StopBlock that also covers the
// creation, so a stop cannot fall between creating and registering.
int32_t RememberTemporary(const std::string& path, TemporaryKind kind);
// The temporary was removed or renamed into place; a stop leaves it alone from now on.
void ForgetTemporary(int32_t slot);
// Removes every registered temporary now (after bad_alloc, before the error is reported).
void RemoveTemporaries();

// Holds the stop signals back while it lives, so a step such as create-and-register or
// rename-and-forget is all or nothing; a signal that came meanwhile is handled at its end.
struct StopBlock {
  StopBlock();
  ~StopBlock();
  StopBlock(const StopBlock&) = delete;
  StopBlock& operator=(const StopBlock&) = delete;
  sigset_t previous;
};

// Holds the stop signals back for the rest of the process: called, inside a StopBlock, once the
// run's last output is in place, so a stop in the last instants cannot report a finished output
// as "nothing written"; the run then ends normally.
void HoldStopsUntilExit();

// For tests of the stop handling: when the environment variable FOLDFX_TEST_STOP_AT names this
// phase ("reading", "composing", "encoding", "renaming"), the tool sends itself the signal given
// by FOLDFX_TEST_STOP_SIGNAL (default SIGINT) here. Costs one getenv per phase otherwise.
void StopPoint(const char* phase);

// The one-line "<program>: error: out of memory ..." after removing the temporaries; returns 1.
int ReportOutOfMemory(const char* program);

// Inside a catch handler: removes the temporaries, then one line naming the exception that
// escaped main (what() of a std::exception); returns 1. main's handler of last resort, so no
// exception aborts a tool.
int ReportEscapedException(const char* program);

// Runs the tool's body; a std::bad_alloc (or length_error) from anywhere in it becomes
// ReportOutOfMemory.
template <typename Body>
int RunGuarded(const char* program, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(program);
  } catch (const std::length_error&) {  // a container asked for more than it can ever hold
    return ReportOutOfMemory(program);
  }
}

}  // namespace foldfx::tools
