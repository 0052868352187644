// gnuplot.cpp — plots drawn by gnuplot, run without a shell: the script
// (which holds its data) on its standard input, the image read from its
// standard output, so that no name a user gave ever reaches gnuplot. The
// image and its data table are then written by plughost itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "output_file.h"
#include "session.h"

extern char **environ;

namespace plughost {

namespace {

// True when `image` is a whole PNG (signature to the closing IEND chunk) or
// a whole SVG document, as `out`'s extension asks.
bool ImageIsWhole(const std::string &image, const std::string &out) {
  if (LowerExtension(out) == ".png") {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    const std::string signature(kSignature, 8), end(kEnd, 12);
    return image.size() > 20 && image.compare(0, 8, signature) == 0 && image.compare(image.size() - 12, 12, end) == 0;
  }
  const size_t close = image.rfind("</svg>");
  return image.find("<svg") != std::string::npos && close != std::string::npos &&
         image.find_first_not_of(" \t\r\n", close + 6) == std::string::npos;
}

// An unnamed file holding `text`, positioned at its start.
int UnnamedFileWith(const std::string &text) {
  const int fd = ::memfd_create("plughost-plot", MFD_CLOEXEC);
  if (fd < 0) throw Failure(std::string("cannot run gnuplot: ") + std::strerror(errno));
  if (!WriteAll(fd, text.data(), text.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    throw Failure(std::string("cannot run gnuplot: ") + std::strerror(error));
  }
  return fd;
}

// Starts gnuplot reading `scriptFd` and writing to `imageFd`; its pid.
pid_t SpawnGnuplot(int scriptFd, int imageFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, scriptFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, imageFd, STDOUT_FILENO);
  char name[] = "gnuplot";
  char *argv[] = {name, nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw Failure(std::string("cannot run gnuplot: ") + std::strerror(error));
  return pid;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), 0
// when the byte there starts none.
size_t Utf8SequenceAt(const std::string &text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong form
    if (lead == 0xed) high = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // up to U+10FFFF
  } else return 0;
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  return length;
}

std::string ByteEscape(char c) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
  return escape;
}

}  // namespace

std::string GnuplotQuoted(const std::string &text) {
  // Single quotes: gnuplot substitutes nothing inside them. A quote in the
  // text is joined on as a string of its own ('a'."'".'b'), since gnuplot
  // misreads a run of doubled quotes as one that ends the string; a fixed
  // double-quoted "'" holds nothing it could substitute. Control characters
  // (a line break would end the command) and bytes that are not UTF-8 (an
  // SVG holding them is no longer XML) are shown as escapes instead.
  std::string out = "'";
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const size_t length = Utf8SequenceAt(text, at);
    if (length > 1) out.append(text, at, length);
    else if (c == '\'') out += "'.\"'\".'";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (length == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += ByteEscape(c);
    else out += c;
    at += std::max<size_t>(length, 1);
  }
  return out + "'";
}

std::string GnuplotData(const std::string &name, const std::string &table) {
  return "$" + name + " << EOD\n" + table + (table.empty() || table.back() == '\n' ? "" : "\n") + "EOD\n";
}

std::string PlotTerminal(const std::string &out) {
  const std::string ext = LowerExtension(out);
  if (ext == ".png") return "pngcairo size 900,500 font 'sans,10'";
  if (ext == ".svg") return "svg size 900,500 font 'sans,10'";
  throw Failure("cannot draw " + out + ": --out must end in .png or .svg");
}

std::string RunGnuplot(const std::string &script, const std::string &out) {
  const int scriptFd = UnnamedFileWith(script);
  int image[2];
  if (::pipe2(image, O_CLOEXEC) != 0) {
    ::close(scriptFd);
    throw Failure(std::string("cannot run gnuplot: ") + std::strerror(errno));
  }
  pid_t pid = -1;
  try {
    pid = SpawnGnuplot(scriptFd, image[1]);
  } catch (...) {
    ::close(scriptFd);
    ::close(image[0]);
    ::close(image[1]);
    throw;
  }
  ::close(scriptFd);
  ::close(image[1]);
  const std::string bytes = ReadAll(image[0]);
  ::close(image[0]);
  const int status = WaitFor(pid);
  if (WIFSIGNALED(status))
    throw Failure("gnuplot failed to draw " + out + ": ended by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Failure("gnuplot failed to draw " + out + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
  if (!ImageIsWhole(bytes, out)) throw Failure("gnuplot failed to draw " + out + ": the image it gave is incomplete");
  return bytes;
}

void WritePlotAndData(const std::string &out, const std::string &image, const std::string &dataPath,
                      const std::string &table) {
  // Both or neither: each is complete in its temporary or spool file before
  // either is put in place, and one that can fail halfway (sent into a FIFO,
  // a device or a file) goes before one that a rename puts in place.
  OutputFile data(dataPath), plot(out);
  data.Write(table.data(), table.size());
  plot.Write(image.data(), image.size());
  OutputFile &first = plot.ReplacesByRename() ? data : plot;
  OutputFile &second = &first == &plot ? data : plot;
  if (first.ReplacesByRename()) {
    // Two renames, done in no time: no signal comes between them. (A write
    // into a FIFO may wait for a reader, so signals are not held for one.)
    SignalsHeld held;
    first.Commit();
    second.Commit();
    return;
  }
  first.Commit();
  second.Commit();
}

}  // namespace plughost
