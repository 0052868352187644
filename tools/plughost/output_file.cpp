// output_file.cpp — complete-or-nothing output files, and the removal of
// their temporary names when a signal ends the process.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace plughost {

namespace {

// ----- temporary names removed by any terminating signal ---------------------------------------

// Temporary files alive at once, at most (an image and its data table).
constexpr int kSlots = 4;
char TempNames[kSlots][PATH_MAX];
volatile sig_atomic_t SlotUsed[kSlots];

// The signals whose default action ends the process and that a handler may
// catch. Those already handled or ignored when the first temporary file is
// made keep their disposition (a render's graceful Ctrl-C, `nohup`).
constexpr int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGUSR1, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,  SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A folder of files in the making (`plughost page`), removed whole.
char FolderInMaking[PATH_MAX];
volatile sig_atomic_t FolderInMakingUsed;

// Removes `name` in `parent` and, for a folder `depth` levels deep at most,
// all in it; only calls a signal handler may make.
void RemoveTreeFromHandler(int parent, const char *name, int depth) {
  if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth == 0) return;
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  alignas(struct dirent64) char entries[4096];
  // Removing entries while reading may skip some: read again until a pass finds none.
  for (bool removed = true; removed && ::lseek(folder, 0, SEEK_SET) == 0;) {
    removed = false;
    for (ssize_t size; (size = ::getdents64(folder, entries, sizeof entries)) > 0;)
      for (ssize_t at = 0; at < size;) {
        const auto *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        RemoveTreeFromHandler(folder, entry->d_name, depth - 1);
        removed = true;
      }
  }
  ::close(folder);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

extern "C" void RemoveTemporariesAndDie(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i)
    if (SlotUsed[i]) ::unlink(TempNames[i]);
  if (FolderInMakingUsed) RemoveTreeFromHandler(AT_FDCWD, FolderInMaking, 2);
  // Dies by the same signal, as the process would have without the handler.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  errno = saved;  // a signal raised by a fault returns here and faults again
}

void InstallRemovalOnSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::vector<int> signals(std::begin(kTerminatingSignals), std::end(kTerminatingSignals));
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  for (int s : signals) {
    struct sigaction current = {};
    if (::sigaction(s, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

// Creates a hidden temporary file from `pattern` (ending in XXXXXX) and
// records its name for removal on a signal; -1 with errno set on failure.
int MakeTemporary(std::string &pattern, int &slot) {
  InstallRemovalOnSignals();
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  SignalsHeld held;
  slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i)
    if (!SlotUsed[i]) slot = i;
  if (slot < 0) {
    errno = EMFILE;
    return -1;
  }
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  std::memcpy(TempNames[slot], pattern.c_str(), pattern.size() + 1);
  SlotUsed[slot] = 1;
  return fd;
}

// Removes or renames the temporary name in `slot` and forgets it; false
// with errno set when the rename fails (the name is then removed).
bool ReleaseTemporary(int slot, const char *renameTo) {
  SignalsHeld held;
  bool renamed = true;
  if (renameTo && ::rename(TempNames[slot], renameTo) != 0) renamed = false;
  const int error = errno;
  if (!renameTo || !renamed) ::unlink(TempNames[slot]);
  SlotUsed[slot] = 0;
  errno = error;
  return renamed;
}

// ----- names --------------------------------------------------------------------------------

std::string DirectoryOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a chain of symbolic links ends at, whether or not that exists:
// a link to a file not yet written makes the file, not a file in its place.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::vector<char> target(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    const std::string next(target.data(), static_cast<size_t>(n));
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  return path;
}

// A hidden name beside `target` that fits the directory's limit on names,
// whatever the length of the target's own name.
std::string TemporaryPattern(const std::string &target) {
  const std::string directory = DirectoryOf(target);
  long most = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  const std::string suffix = ".XXXXXX";
  const size_t room = static_cast<size_t>(most) - 1 - suffix.size();  // less the leading dot
  return directory + "/." + BaseNameOf(target).substr(0, room) + suffix;
}

bool MayWrite(const std::string &path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool CanSeek(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &Previous);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &Previous, nullptr); }

TemporaryFolder::TemporaryFolder(const std::string &pattern) {
  InstallRemovalOnSignals();
  char here[PATH_MAX];
  if (!::getcwd(here, sizeof here)) throw std::runtime_error(std::string("cannot note the working folder: ") + std::strerror(errno));
  std::string path = std::string(here) + "/" + pattern;
  if (path.size() >= PATH_MAX) throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(ENAMETOOLONG));
  SignalsHeld held;
  if (FolderInMakingUsed) throw std::logic_error("one temporary folder at a time");
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
  std::memcpy(FolderInMaking, path.c_str(), path.size() + 1);
  FolderInMakingUsed = 1;
  AbsolutePath = path;
}

TemporaryFolder::~TemporaryFolder() {
  SignalsHeld held;
  std::error_code ignored;
  std::filesystem::remove_all(AbsolutePath, ignored);
  FolderInMakingUsed = 0;
}

bool WriteAll(int fd, const void *bytes, size_t size) {
  const char *at = static_cast<const char *>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

OutputFile::OutputFile(const std::string &path) : Path(path) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) != 0) {
    if (errno != ENOENT) Fail(errno);
    OpenBeside(FollowLinks(path), nullptr);
    return;
  }
  if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
  TargetIsRegular = S_ISREG(existing.st_mode);
  if (TargetIsRegular) {
    if (!MayWrite(path)) Fail(errno);
    const std::string target = FollowLinks(path);
    const std::string directory = DirectoryOf(target);
    const bool renameKeepsIt = existing.st_nlink == 1 && existing.st_uid == ::geteuid() &&
                               ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (renameKeepsIt) {
      OpenBeside(target, &existing);
      if (Fd >= 0) return;
    }
  }
  // Written into: opening a FIFO waits for its reader, as any writer does.
  TargetFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (TargetFd < 0) Fail(errno);
  if (!TargetIsRegular && !S_ISFIFO(existing.st_mode) && CanSeek(TargetFd)) {
    Replacement = Mode::Direct;
    Fd = TargetFd;
    TargetFd = -1;
    return;
  }
  Replacement = Mode::CopyInto;
  const bool device = S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode);
  OpenSpool(device ? "" : DirectoryOf(FollowLinks(path)));
}

void OutputFile::OpenBeside(const std::string &target, const struct stat *existing) {
  Replacement = Mode::Rename;
  Target = target;
  std::string pattern = TemporaryPattern(target);
  Fd = MakeTemporary(pattern, Slot);
  if (Fd < 0) Fail(errno);
  // The replaced file's permissions and group, or those of a plainly
  // created file (not mkstemp's 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(Fd, existing ? (existing->st_mode & 07777) : (0666 & ~mask));
  if (existing && ::fchown(Fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
    Discard();  // a group the user cannot give: written into instead
    Replacement = Mode::CopyInto;
  }
}

void OutputFile::OpenSpool(const std::string &directory) {
  // Unnamed, so that nothing is left whatever ends the process; beside the
  // target when its directory allows, else in the temporary directory.
  const char *tmp = std::getenv("TMPDIR");
  const std::string places[] = {directory, tmp && *tmp ? tmp : "/tmp"};
  for (const std::string &place : places) {
    if (place.empty()) continue;
    Fd = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Fd >= 0) return;
    std::string pattern = place + "/.plughost-spool.XXXXXX";  // where O_TMPFILE is not supported
    Fd = MakeTemporary(pattern, Slot);
    if (Fd >= 0) {
      ReleaseTemporary(Slot, nullptr);
      Slot = -1;
      return;
    }
  }
  Fail(errno);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() noexcept {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  if (TargetFd >= 0) ::close(TargetFd);
  TargetFd = -1;
  if (Slot >= 0) ReleaseTemporary(Slot, nullptr);
  Slot = -1;
}

void OutputFile::Fail(int error) const { Fail(std::strerror(error)); }

void OutputFile::Fail(const std::string &why) const { throw std::runtime_error("cannot write " + Path + ": " + why); }

void OutputFile::Write(const void *bytes, size_t size) {
  if (!WriteAll(Fd, bytes, size)) Fail(errno);
}

void OutputFile::CopySpoolIntoTarget() {
  const off_t size = ::lseek(Fd, 0, SEEK_END);
  if (size < 0 || ::lseek(Fd, 0, SEEK_SET) != 0) Fail(errno);
  if (TargetIsRegular) {
    // Room for what outgrows the old content, before any of it is overwritten.
    struct stat old;
    if (::fstat(TargetFd, &old) != 0) Fail(errno);
    if (size > old.st_size) {
      const int error = ::posix_fallocate(TargetFd, old.st_size, size - old.st_size);
      if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
        if (::ftruncate(TargetFd, old.st_size) != 0) {}  // the old length back; its bytes were not touched
        Fail(error);
      }
    }
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(Fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) break;
    if (!WriteAll(TargetFd, buffer.data(), static_cast<size_t>(n))) Fail(errno);
  }
  if (TargetIsRegular && (::ftruncate(TargetFd, size) != 0 || ::fsync(TargetFd) != 0)) Fail(errno);
}

void OutputFile::Commit() {
  if (Fd < 0) Fail("already closed");
  switch (Replacement) {
    case Mode::Direct:
      break;
    case Mode::CopyInto:
      CopySpoolIntoTarget();
      if (::close(TargetFd) != 0) {
        TargetFd = -1;
        Fail(errno);
      }
      TargetFd = -1;
      break;
    case Mode::Rename: {
      const int fd = Fd;
      Fd = -1;
      const bool synced = ::fsync(fd) == 0;
      const int error = errno;
      if (::close(fd) != 0 || !synced) Fail(synced ? errno : error);
      const int slot = Slot;
      Slot = -1;
      if (!ReleaseTemporary(slot, Target.c_str())) Fail(errno);
      return;
    }
  }
  Discard();
}

}  // namespace plughost
