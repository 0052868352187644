// output_file.h — a file that plughost writes (audio, image or data table),
// complete or not at all: until Commit the old content stays as it was, and
// a failed, abandoned or signalled write leaves nothing behind.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace plughost {

// How the new content reaches the path named, chosen from what is there:
// - nothing, or a regular file that only this name links to and that the
//   user owns and may write: a hidden temporary file beside it (the file a
//   symbolic link names, not the link), renamed over it by Commit, so that
//   readers see the old file or the new one and nothing between;
// - a regular file the user may write but that a rename would change (other
//   names hard-linked to it, another owner or group, a directory the user
//   may not write): an unnamed spool file, copied into the file by Commit,
//   which keeps its inode, links, owner and permissions (room for the new
//   content is reserved before the old is touched);
// - a FIFO, a terminal or another device that cannot seek: an unnamed spool
//   file, sent into it by Commit;
// - a device that can seek (/dev/null): written directly.
// A regular file the user may not write is refused with the system's reason.
class OutputFile {
 public:
  // Raises std::runtime_error "cannot write PATH: REASON".
  explicit OutputFile(const std::string &path);
  // Without Commit: the temporary or spool file is removed, the target kept.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Where the new content is written; it can seek.
  int Descriptor() const { return Fd; }
  // Appends `size` bytes; raises std::runtime_error when they cannot be.
  void Write(const void *bytes, size_t size);
  // Makes the new content the target's; raises std::runtime_error (the old
  // content then stays, except when a device or FIFO fails midway).
  void Commit();
  // Whether Commit puts the new content in place by a rename, which cannot
  // leave the target half written.
  bool ReplacesByRename() const { return Replacement == Mode::Rename; }
  // Raises "cannot write PATH: strerror(error)".
  [[noreturn]] void Fail(int error) const;
  [[noreturn]] void Fail(const std::string &why) const;

 private:
  enum class Mode { Rename, CopyInto, Direct };
  void OpenBeside(const std::string &target, const struct stat *existing);
  void OpenSpool(const std::string &directory);
  void CopySpoolIntoTarget();
  void Discard() noexcept;

  std::string Path;       // as the user named it, for messages
  std::string Target;     // Rename: the file replaced (links resolved)
  Mode Replacement = Mode::Rename;
  int Fd = -1;            // the new content: temporary, spool or device
  int TargetFd = -1;      // CopyInto: the target, open for writing
  int Slot = -1;          // Rename: the temporary name's cleanup slot
  bool TargetIsRegular = false;
};

// While alive, every signal is held off (it arrives when this ends).
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t Previous;
};

// A hidden folder made from `pattern` (ending in XXXXXX) in the working
// folder, for files that are put in place only once all are complete:
// removed whole, with what is still in it (one level of folders deep), when
// this ends or a signal ends the process. One at a time.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string &pattern);  // raises std::runtime_error
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;
  const std::string &Path() const { return AbsolutePath; }  // absolute

 private:
  std::string AbsolutePath;
};

// Writes all of `bytes` to `fd`; false with errno set when it cannot.
bool WriteAll(int fd, const void *bytes, size_t size);

}  // namespace plughost
