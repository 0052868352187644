// audio_out.cpp — demo signal and audio output (libsndfile).
#include "audio_out.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <random>
#include <stdexcept>

namespace plughost {

// Takes only the exact lower-case names; for anything else it returns false and leaves out
// unchanged.
bool ParseSampleFormat(const std::string &text, SampleFormat &out) {
  if (text == "s16") out = SampleFormat::S16;
  else if (text == "s24") out = SampleFormat::S24;
  else if (text == "s32") out = SampleFormat::S32;
  else if (text == "f32") out = SampleFormat::F32;
  else return false;
  return true;
}

const char *SampleFormatName(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return "s16";
    case SampleFormat::S24: return "s24";
    case SampleFormat::S32: return "s32";
    case SampleFormat::F32: return "f32";
  }
  // Reached only by a value outside the four enumerators.
  return "?";
}

// Picks the narrowest format holding the input's bits. 20 bits give S24, 32 bits S32, 12 bits S16,
// and any float F32 whatever its width.
SampleFormat SampleFormatOf(const tTVPWaveFormat &input) {
  if (input.IsFloat) return SampleFormat::F32;
  if (input.BitsPerSample > 24) return SampleFormat::S32;
  if (input.BitsPerSample > 16) return SampleFormat::S24;
  return SampleFormat::S16;
}

unsigned BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return 2;
    case SampleFormat::S24: return 3;
    // Both S32 and F32 take four bytes.
    default: return 4;
  }
}

std::vector<int16_t> MakeDemoSignal() {
  constexpr double kPi = 3.141592653589793;
  constexpr unsigned kSeconds = 4;
  // 44100 × 4 = 176400 frames.
  constexpr unsigned kFrames = kDemoRate * kSeconds;
  const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63};
  std::vector<double> left(kFrames, 0.0), right(kFrames, 0.0);
  // A fixed seed makes the clicks, and so the whole signal, the same on every run.
  std::mt19937 noise(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // 22050 frames per step. Note n starts at n × 22050, so the six notes begin within the first
  // three seconds.
  const unsigned step = kDemoRate / 2;  // a note every half second
  for (unsigned n = 0; n < 6; ++n) {
    const unsigned start = n * step;
    // Pan runs 0, 0.2, … 1 across the six notes.
    const double pan = n / 5.0;  // 0 = left, 1 = right
    // A note rings for up to one second (2 × step), overlapping the next. Writing stops at frame
    // 132300 (kFrames − kDemoRate), which leaves the last second silent; the last note, starting
    // at 110250, gets 22050 frames.
    for (unsigned i = 0; i < step * 2 && start + i < kFrames - kDemoRate; ++i) {
      const double t = static_cast<double>(i) / kDemoRate;
      const double envelope = std::exp(-4.0 * t);
      const double w = 2 * kPi * notes[n] * t;
      const double tone = envelope * (0.5 * std::sin(w) + 0.25 * std::sin(2 * w) + 0.12 * std::sin(3 * w));
      // The click lasts the first 2205 frames, 0.05 s, of each note.
      const double click = (i < 2205) ? 0.15 * uniform(noise) * std::exp(-t * 60.0) : 0.0;
      left[start + i] += tone * (1.0 - pan) * 0.6 + click;
      right[start + i] += tone * pan * 0.6 + click;
    }
  }
  std::vector<int16_t> out(kFrames * kDemoChannels);
  for (unsigned i = 0; i < kFrames; ++i) {
    // Overlapping notes plus clicks can pass ±1, so each sample is clamped before scaling to 16
    // bits and rounded, not truncated.
    out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i], -1.0, 1.0) * 32767.0));
    out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right[i], -1.0, 1.0) * 32767.0));
  }
  return out;
}

// Lower-cases the text from the last dot on.
std::string LowerExtension(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot inside a directory name does not count. "dir.d/file" gives "", while "a.WAV" gives
  // ".wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

namespace {

int PcmSubtype(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return SF_FORMAT_PCM_16;
    case SampleFormat::S24: return SF_FORMAT_PCM_24;
    case SampleFormat::S32: return SF_FORMAT_PCM_32;
    case SampleFormat::F32: return SF_FORMAT_FLOAT;
  }
  // Reached only by a value outside the four enumerators.
  return SF_FORMAT_PCM_16;
}

struct ContainerKind {
  const char *Extension;
  const char *Name;
  int Major;
  // Marks WAV, AIFF and AU, whose 32-bit size fields cap them at kClassicContainerLimit.
  bool Classic;  // 32-bit size fields
};
// Matched against LowerExtension's result, dot included; .aif and .aiff both map to AIFF.
constexpr ContainerKind kContainers[] = {
    {".wav", "WAV", SF_FORMAT_WAV, true},    {".flac", "FLAC", SF_FORMAT_FLAC, false},
    {".ogg", "OGG", SF_FORMAT_OGG, false},   {".aif", "AIFF", SF_FORMAT_AIFF, true},
    {".aiff", "AIFF", SF_FORMAT_AIFF, true}, {".au", "AU", SF_FORMAT_AU, true},
    {".w64", "W64", SF_FORMAT_W64, false},   {".rf64", "RF64", SF_FORMAT_RF64, false},
    {".caf", "CAF", SF_FORMAT_CAF, false},
};

// Space-separated, for the unknown-extension message.
std::string KnownExtensions() {
  std::string list;
  for (const ContainerKind &c : kContainers) list += (list.empty() ? "" : " ") + std::string(c.Extension);
  return list + " or - (standard output)";
}

// Asks libsndfile whether a container and subtype pair is valid. Rate and channels are set only
// because the check needs plausible values.
bool Holds(int sndfileFormat) {
  SF_INFO info = {};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = sndfileFormat;
  return sf_format_check(&info) != 0;
}

// Most significant byte first: 28 becomes 00 00 00 1C.
void PutBigEndian(unsigned char *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The AU header of a stream of unknown length (28 bytes: the six fields and
// an empty annotation, which readers expect).
std::vector<unsigned char> AuStreamHeader(SampleFormat format, unsigned channels, unsigned rate) {
  // The AU standard's encoding codes: 3, 4 and 5 are 16-, 24- and 32-bit linear PCM, and 6 is
  // 32-bit IEEE float.
  const uint32_t encoding = format == SampleFormat::S16   ? 3
                            : format == SampleFormat::S24 ? 4
                            : format == SampleFormat::S32 ? 5
                                                          : 6;
  // Starts all zero, so the four bytes after the six fields stay zero and form the empty
  // annotation.
  std::vector<unsigned char> header(28, 0);
  std::memcpy(header.data(), ".snd", 4);
  // The data offset: samples begin right after these 28 bytes.
  PutBigEndian(&header[4], 28);
  PutBigEndian(&header[8], 0xFFFFFFFFu);  // length unknown
  PutBigEndian(&header[12], encoding);
  PutBigEndian(&header[16], rate);
  PutBigEndian(&header[20], channels);
  return header;
}

}  // namespace

// plan.Format starts as the requested format. Only the fallback below changes it, and the writer
// uses it for the stream header.
OutputPlan PlanOutput(const std::string &path, SampleFormat format, bool formatGiven, uint64_t mostBytes) {
  OutputPlan plan;
  plan.Format = format;
  // "-" skips the extension lookup entirely, so the format is used as given.
  if (path == "-") {
    plan.Stream = true;
    plan.Container = "AU stream";
    plan.SndfileFormat = SF_FORMAT_AU | PcmSubtype(format);
    return plan;
  }
  const std::string ext = LowerExtension(path);
  const ContainerKind *kind = nullptr;
  for (const ContainerKind &c : kContainers)
    if (ext == c.Extension) kind = &c;
  // Raised before any file is touched.
  if (!kind)
    throw std::runtime_error("cannot write " + path + ": unknown extension \"" + ext + "\" (use " +
                             KnownExtensions() + ")");
  plan.Container = kind->Name;
  // Vorbis ignores plan.Format.
  if (kind->Major == SF_FORMAT_OGG) {
    // Lossy: Vorbis keeps no sample format, so none can be asked for.
    if (formatGiven)
      throw std::runtime_error(std::string("cannot write ") + SampleFormatName(format) + " samples to OGG (" + path +
                               "): Vorbis is lossy and keeps no sample format; leave out --format");
    plan.SndfileFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return plan;
  }
  // Only a container that cannot hold the format is handled here.
  if (!Holds(kind->Major | PcmSubtype(format))) {
    if (formatGiven)
      throw std::runtime_error(std::string("cannot write ") + SampleFormatName(format) + " samples to " + kind->Name +
                               " (" + path + "); choose another --format");
    // Falls back by width: f32 or s32 become s24, anything else s16. An f32 request to .flac, if
    // refused, ends as s24.
    plan.Format = format == SampleFormat::F32 || format == SampleFormat::S32 ? SampleFormat::S24 : SampleFormat::S16;
  }
  plan.SndfileFormat = kind->Major | PcmSubtype(plan.Format);
  // Checks mostBytes, the caller's upper bound, because the real size is known only at the end.
  if (kind->Classic && mostBytes > kClassicContainerLimit) {
    if (kind->Major != SF_FORMAT_WAV)
      throw std::runtime_error("cannot write " + path + ": the render may exceed the 4 GiB that " + kind->Name +
                               " can hold (use .wav, .w64, .rf64, .caf or .flac)");
    // RF64 lets libsndfile write a plain WAV when the data turns out to fit.
    plan.SndfileFormat = SF_FORMAT_RF64 | PcmSubtype(plan.Format);
    plan.AutoDowngrade = true;
  }
  return plan;
}

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // A path that does not exist yet, such as a new output, never matches.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// libsndfile's virtual I/O over a ByteSink.
sf_count_t SinkLength(void *user) {
  ByteSink &sink = *static_cast<ByteSink *>(user);
  // For memory, Position counts every byte libsndfile has written, including bytes already flushed
  // and cleared.
  if (sink.Memory) return sink.Position;
  struct stat st;
  return ::fstat(sink.Fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t SinkSeek(sf_count_t offset, int whence, void *user) {
  ByteSink &sink = *static_cast<ByteSink *>(user);
  if (!sink.Memory) return ::lseek(sink.Fd, offset, whence);
  // A stream only ever goes forward: asking where it is, is all it answers.
  const bool here = (whence == SEEK_CUR && offset == 0) || (whence != SEEK_CUR && offset == sink.Position);
  return here ? sink.Position : -1;
}

sf_count_t SinkRead(void *to, sf_count_t count, void *user) {
  ByteSink &sink = *static_cast<ByteSink *>(user);
  // A stream is never read back.
  if (sink.Memory) return 0;
  const ssize_t n = ::read(sink.Fd, to, static_cast<size_t>(count));
  // A read error is reported as zero bytes read.
  return n < 0 ? 0 : n;
}

sf_count_t SinkWrite(const void *from, sf_count_t count, void *user) {
  ByteSink &sink = *static_cast<ByteSink *>(user);
  if (sink.Memory) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    // Bytes gather in the writer's Bytes vector until FlushStream sends them.
    sink.Memory->insert(sink.Memory->end(), bytes, bytes + count);
    sink.Position += count;
    return count;
  }
  // On a failed write, keeps only the first errno. Returning 0 makes libsndfile see a short write.
  if (WriteAll(sink.Fd, from, static_cast<size_t>(count))) return count;
  if (sink.Error == 0) sink.Error = errno;
  return 0;
}

// For a file this is lseek's current offset.
sf_count_t SinkTell(void *user) { return SinkSeek(0, SEEK_CUR, user); }

// In SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
SF_VIRTUAL_IO kSinkIo = {SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};

}  // namespace

AudioWriter::AudioWriter(const std::string &path, const OutputPlan &plan, unsigned channels, unsigned rate)
    : Path(path), Channels(channels) {
  SF_INFO info = {};
  info.samplerate = static_cast<int>(rate);
  info.channels = static_cast<int>(channels);
  info.format = plan.SndfileFormat;
  Stream = plan.Stream;
  // Needs plan.Stream, which only PlanOutput sets for "-".
  if (Stream) {
    // The header goes with the first samples: a reader that sniffs the type
    // of a pipe (SoX) may look at the first bytes only once, and must find
    // more than a lone header there. The samples follow it as libsndfile
    // encodes them for an AU file: headerless, big-endian.
    Bytes = AuStreamHeader(plan.Format, channels, rate);
    // Keeps the plan's sample subtype but drops its container, so libsndfile writes samples only,
    // big-endian as in an AU file.
    info.format = SF_FORMAT_RAW | SF_ENDIAN_BIG | (plan.SndfileFormat & SF_FORMAT_SUBMASK);
    // Points at this object's Bytes; copying is deleted, so the pointer keeps its target. Position
    // counts only libsndfile's bytes, not the header already in Bytes.
    Sink.Memory = &Bytes;
  } else {
    File = std::make_unique<OutputFile>(path);
    Sink.Fd = File->Descriptor();
  }
  // Sink travels as the user pointer into the SinkX callbacks.
  SNDFILE *sound = sf_open_virtual(&kSinkIo, SFM_WRITE, &info, &Sink);
  // Fail throws, so a failed open never reaches the commands below.
  if (!sound) Fail(sf_error(nullptr));
  // Clips floats beyond ±1 for integer subtypes instead of letting them wrap.
  sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (plan.AutoDowngrade) sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // Set last, so Sound is never left holding a handle the constructor did not finish setting up.
  Sound = sound;
}

// Closes libsndfile if Commit never ran; a closed handle is not closed twice.
AudioWriter::~AudioWriter() { CloseLibrary(); }

void AudioWriter::CloseLibrary() noexcept {
  if (Sound) sf_close(static_cast<SNDFILE *>(Sound));
  Sound = nullptr;
}

// Prefers the system errno recorded by the sink, then libsndfile's text for codes 1–999, then the
// bare code. A stream's failure is raised here; a file's goes through its OutputFile.
void AudioWriter::Fail(int libraryError) const {
  // What the system said, when a write failed: libsndfile reports some
  // failures (Vorbis on a full disk) as an internal error, or as a code it
  // has no text for (sf_error_number prints such a code to standard output).
  const std::string why = Sink.Error                             ? std::strerror(Sink.Error)
                          : libraryError > 0 && libraryError < 1000 ? sf_error_number(libraryError)
                                                                    : "libsndfile failed (" +
                                                                          std::to_string(libraryError) + ")";
  if (Stream) throw std::runtime_error("cannot write to standard output: " + why);
  File->Fail(why);
}

// Sends everything gathered, header included on the first call.
void AudioWriter::FlushStream() {
  if (!WriteAll(STDOUT_FILENO, Bytes.data(), Bytes.size()))
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
  Bytes.clear();
  // From now on every Write flushes at once.
  Flushed = true;
}

void AudioWriter::Write(const float *samples, tjs_uint32 frames) {
  // Zero frames encode nothing and would otherwise trigger a flush.
  if (frames == 0) return;
  SNDFILE *sound = static_cast<SNDFILE *>(Sound);
  // Any count short of frames is a failure.
  if (sf_writef_float(sound, samples, frames) != static_cast<sf_count_t>(frames)) Fail(sf_error(sound));
  FramesWritten += frames;
  // The first flush waits for at least 4096 bytes. For s16 stereo, a 1024-frame write plus the
  // 28-byte header flushes at once, while 256-frame writes gather until the fourth.
  if (Stream && (Flushed || Bytes.size() >= kFirstStreamBytes)) FlushStream();  // a first write gathered
}

void AudioWriter::Commit() {
  SNDFILE *sound = static_cast<SNDFILE *>(Sound);
  // A second Commit is refused.
  if (!sound) throw std::runtime_error("cannot write " + Path + ": already closed");
  // Read before closing, since the handle is gone afterwards.
  const int error = sf_error(sound);
  // Cleared before sf_close, so if Fail throws the destructor does not close the handle again.
  Sound = nullptr;
  // Closing writes what the container keeps to the end (sizes, the last
  // Vorbis pages).
  const int closed = sf_close(sound);
  // Reports the earlier error first, then the close result, then any write error the sink kept.
  if (error != SF_ERR_NO_ERROR || closed != 0 || Sink.Error) Fail(error != SF_ERR_NO_ERROR ? error : closed);
  if (Stream) {
    // Sends what closing added, or the header with data that never reached 4096 bytes.
    if (!Bytes.empty()) FlushStream();  // the header and what was gathered
    return;
  }
  // Reached only after a clean close; moves the completed file into place.
  File->Commit();
}

}  // namespace plughost
