// Outputs that appear under their final name only once they are complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace foldfx::tools {

// Outputs named through a symbolic link are written where the link points: the link stays, and
// what it points to is replaced only by the finished output. A link to nothing is refused.
//
// A file is written as an unnamed file in its final folder (O_TMPFILE) and linked into place by
// Commit, so a reader never finds a partial file under the final name and no end of the process,
// not even SIGKILL, leaves anything named behind. An existing file of that name is replaced by a
// rename from a hidden temporary name, which the file has only for that instant. Where the file
// system makes no unnamed files, the file is written under the hidden temporary name from the
// start: Discard and a stop by signal (run_guard.h) remove it, a SIGKILL leaves it. The temporary
// name is at most as long as the final one's folder allows (NAME_MAX), so any legal output name
// works.
struct PendingFile {
  std::string finalPath;  // where the output goes, through any link
  std::string tempPath;   // its hidden temporary name; empty while it is unnamed
  FILE* file = nullptr;
  int32_t slot = -1;     // in the stop handler's table of temporaries
  bool endsRun = false;  // the run's last output: a stop after the rename no longer counts
};

bool OpenPending(const std::string& finalPath, PendingFile& pending, std::string& error);
bool WritePending(PendingFile& pending, const void* data, size_t size, std::string& error);
bool CommitPending(PendingFile& pending, std::string& error);
void DiscardPending(PendingFile& pending);

// The whole file at once, through a PendingFile.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool endsRun = false);

// A hidden temporary name beside path, "<folder>/.<name>.tmp-XXXXXX" for mkstemp or mkdtemp,
// with <name> shortened (at a character boundary) so the whole stays within NAME_MAX.
std::string TemporaryNameFor(const std::string& path);

// A folder of numbered PNG frames (FrameName) made under a hidden temporary name beside its final
// one and put in place by CommitPendingFolder, so a reader never finds a partial set of frames.
// An existing folder is replaced only when it holds nothing but frames of an earlier run; the
// earlier frames are removed once the new folder is in place, and only frames are ever removed.
// Discard, and a stop by signal before Commit, remove the temporary folder with everything in it.
// A folder cannot be made unnamed: after a SIGKILL the hidden ".NAME.tmp-XXXXXX" folder stays with
// the frames written so far.
struct PendingFolder {
  std::string finalPath;  // as asked for, without trailing slashes, through any link
  std::string tempPath;   // where the frames are written meanwhile
  bool replaces = false;  // swaps out an existing folder of earlier frames
  int32_t slot = -1;      // in the stop handler's table of temporaries
};

bool OpenPendingFolder(const std::string& path, PendingFolder& folder, std::string& error);
// Puts the folder in place; the run's last output, so a later stop no longer counts.
bool CommitPendingFolder(PendingFolder& folder, std::string& error);
void DiscardPendingFolder(PendingFolder& folder);

// The name of frame i in such a folder, "frame-0000.png", and whether a name is one.
std::string FrameName(size_t i);
bool IsFrameName(const char* name);

// Whether path names a folder (or a link to one).
bool IsDirectory(const std::string& path);

// "name: reason" for the current errno.
std::string ErrnoMessage(const std::string& name);

}  // namespace foldfx::tools
