// input_check.cpp — damaged and cut-short inputs are refused.
#include "input_check.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "session.h"

namespace plughost {

namespace {

// An Ogg page: "OggS", version, header type (0x04: end of stream), granule
// position, serial, sequence, checksum, segment count, then that many
// lacing values whose sum is the body's length.
constexpr size_t kPageHeaderBytes = 27;
constexpr unsigned char kEndOfStream = 0x04;
// A page is at most 27 + 255 header bytes and 255 x 255 body bytes.
constexpr size_t kMostPageBytes = kPageHeaderBytes + 255 + 255 * 255;

// The length of the whole page at `at` in `bytes`, 0 when it is cut short.
size_t PageLength(const std::string &bytes, size_t at) {
  if (bytes.size() - at < kPageHeaderBytes) return 0;
  const size_t segments = static_cast<unsigned char>(bytes[at + 26]);
  if (bytes.size() - at < kPageHeaderBytes + segments) return 0;
  size_t length = kPageHeaderBytes + segments;
  for (size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(bytes[at + kPageHeaderBytes + i]);
  return length;
}

// Whether the file's last bytes (`tail`) end with a whole page that closes
// the stream. Page marks inside a body are possible, so every mark is tried.
bool EndsWithClosingPage(const std::string &tail) {
  size_t at = tail.rfind("OggS");
  while (at != std::string::npos) {
    const size_t length = PageLength(tail, at);
    if (length != 0 && at + length == tail.size()) return (static_cast<unsigned char>(tail[at + 5]) & kEndOfStream) != 0;
    if (at == 0) break;
    at = tail.rfind("OggS", at - 1);
  }
  return false;
}

// libsndfile's "Error : flac decoder lost sync." as "flac decoder lost sync".
std::string Plain(std::string message) {
  const std::string prefix = "Error : ";
  if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message;
}

std::string FramesText(uint64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

// Raises Failure when `path` is a regular file holding an Ogg stream whose
// last page is not a whole end-of-stream page (a file cut short, which
// libsndfile reads as a shorter sound without a word, its length unknown or
// taken from the last whole page). Anything else, and a pipe, passes.
void CheckOggEnd(const std::string &path, uint64_t decoded) {
  struct stat info = {};
  if (path == "-" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  if (!file.read(magic, 4) || std::string(magic, 4) != "OggS") return;
  const size_t size = static_cast<size_t>(info.st_size);
  const size_t tailBytes = std::min(size, kMostPageBytes);
  std::string tail(tailBytes, '\0');
  file.seekg(static_cast<std::streamoff>(size - tailBytes));
  if (!file.read(&tail[0], static_cast<std::streamsize>(tailBytes))) return;
  if (!EndsWithClosingPage(tail))
    throw Failure("cannot read " + path + ": its Ogg stream breaks off after " + FramesText(decoded) +
                  ", before its closing page (the file is cut short or damaged)");
}

// ----- uncompressed files: the frames their header promises ---------------------------------

// libsndfile reads a WAV or AIFF file cut short as a shorter sound, its
// length taken from the file's size; the header still holds the true count.

uint32_t Little32(const std::string &b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint32_t Big32(const std::string &b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// A frame count beyond this (800 years at 44.1 kHz) is no file's: libsndfile
// derives one from its largest size for a stream whose header leaves the
// length open (an AU stream's 0xFFFFFFFF, as plughost writes to a pipe).
constexpr uint64_t kMostFramesStated = uint64_t{1} << 50;

// Header bytes read from a file's start: room for the chunks before the samples.
constexpr size_t kHeaderBytes = 1 << 16;

// A RIFF WAVE file's frames as its `data` chunk's size says; 0 when not
// known (0 and 0xFFFFFFFF stand for "unknown" in a file written as a stream).
uint64_t WaveFrames(const std::string &head) {
  if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return 0;
  uint32_t blockAlign = 0;
  for (size_t at = 12; at + 8 <= head.size();) {
    const uint32_t size = Little32(head, at + 4);
    if (head.compare(at, 4, "fmt ") == 0 && at + 8 + 14 <= head.size())
      blockAlign = static_cast<unsigned char>(head[at + 20]) | static_cast<unsigned char>(head[at + 21]) << 8;
    if (head.compare(at, 4, "data") == 0)
      return blockAlign == 0 || size == 0 || size == 0xFFFFFFFFu ? 0 : size / blockAlign;
    at += 8 + static_cast<uint64_t>(size) + (size & 1);
  }
  return 0;
}

// An AIFF file's frames as its `COMM` chunk says; 0 when not known.
uint64_t AiffFrames(const std::string &head) {
  if (head.size() < 12 || head.compare(0, 4, "FORM") != 0 || head.compare(8, 4, "AIFF") != 0) return 0;
  for (size_t at = 12; at + 8 <= head.size();) {
    const uint32_t size = Big32(head, at + 4);
    if (head.compare(at, 4, "COMM") == 0) return at + 14 <= head.size() ? Big32(head, at + 10) : 0;
    at += 8 + static_cast<uint64_t>(size) + (size & 1);
  }
  return 0;
}

// The frames the header of the WAV or AIFF file at `path` promises; 0 when
// it is neither, is not a regular file, or does not say.
uint64_t UncompressedFramesPromised(const std::string &path) {
  struct stat info = {};
  if (path == "-" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::ifstream file(path, std::ios::binary);
  std::string head(kHeaderBytes, '\0');
  file.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  return std::max(WaveFrames(head), AiffFrames(head));
}

}  // namespace

void TJS_INTF_METHOD CountingSource::Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered,
                                            tTVPWaveLabels &labels) {
  Inner.Decode(dest, frames, rendered, labels);
  FramesHandedOut += rendered;
  if (rendered < frames) EndReached = true;
}

void CheckDecodedWhole(const std::string &path, const standin::FileSource &file, uint64_t decoded) {
  const std::string error = Plain(file.ReadError());
  const bool known = file.TotalFrames() < kMostFramesStated;
  const uint64_t promised = known ? std::max<uint64_t>(file.TotalFrames(), UncompressedFramesPromised(path)) : 0;
  const std::string expected = known ? " of the " + FramesText(promised) + " its header promises" : "";
  if (!error.empty())
    throw Failure("cannot read " + path + ": " + error + " (read " + FramesText(decoded) + expected + ")");
  if (known && decoded < promised)
    throw Failure("cannot read " + path + ": it ends after " + FramesText(decoded) + expected +
                  " (cut short or damaged)");
  CheckOggEnd(path, decoded);
}

}  // namespace plughost
