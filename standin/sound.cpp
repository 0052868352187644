// sound.cpp — the stand-in engine's sound side: the PCM converter it exports,
// sample sources over memory and files, and the sound buffer.
#include "sound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "calls.h"
#include "engine.h"
#include "native_class.h"

#if defined(STANDIN_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace {

// Incremented on every call of TVPConvertPCMToFloat, including calls that go on to throw for an
// unsupported format; PcmConversions reads it.
long ConversionCount = 0;

// The signed value of a little-endian integer sample of `bytes` bytes, in the
// top of a 32-bit container, with the bits below the `bits` significant ones
// cleared. 8-bit samples are unsigned with silence at 128.
int32_t ContainerValue(const uint8_t *sample, tjs_uint32 bits, tjs_uint32 bytes) {
  // Byte i lands at bit 8*(i+4-bytes), so the last byte is always at the top. For example, 3 bytes
  // {0x56,0x34,0x12} give 0x12345600.
  uint32_t raw = 0;
  for (tjs_uint32 i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(sample[i]) << (8 * (i + 4 - bytes));
  // For one byte, 0x80 becomes 0x80000000 and the flip turns it into 0, which is silence.
  if (bytes == 1) raw ^= 0x80000000u;  // offset binary to two's complement
  // The bits >= 32 branch avoids shifting by 32. With 24 bits in 4 bytes the mask is 0xffffff00,
  // which clears the padding byte.
  const uint32_t significant = bits >= 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  return static_cast<int32_t>(raw & significant);
}

// Float is accepted only as 32 bits in 4 bytes. Integers need 1 to 4 bytes and no more significant
// bits than the storage holds. Channels is not checked here.
bool CanConvert(const tTVPWaveFormat &f) {
  if (f.IsFloat) return f.BytesPerSample == 4 && f.BitsPerSample == 32;
  return f.BytesPerSample >= 1 && f.BytesPerSample <= 4 && f.BitsPerSample >= 1 &&
         f.BitsPerSample <= 8 * f.BytesPerSample;
}

}  // namespace

// The engine's converter. Every integer format divides its signed 32-bit
// container value by 2^31, which is the same as dividing the sample by
// 2^(8B-1) for B storage bytes (see sound.h).
void TVPConvertPCMToFloat(float *dest, const void *src, const tTVPWaveFormat &format, tjs_int frames) {
  ++ConversionCount;
  if (!CanConvert(format)) TVPThrowExceptionMessage(u"unsupported PCM format");
  // Validation comes first, so a bad format throws even when no frames are asked for.
  if (frames <= 0) return;
  // Channels are interleaved, so 100 stereo frames are 200 samples.
  const size_t samples = static_cast<size_t>(frames) * format.Channels;
  if (format.IsFloat) {
    // Float samples are copied bit for bit, with no clamping to [-1, 1].
    std::memcpy(dest, src, samples * sizeof(float));
    return;
  }
  const auto *in = static_cast<const uint8_t *>(src);
  // The factor is 2^-31. A 16-bit 0x4000 becomes container 0x40000000, which gives 0.5.
  const float scale = 1.0f / 2147483648.0f;
  // The pointer steps by BytesPerSample, so 3-byte samples are read packed, with no padding
  // between them.
  for (size_t i = 0; i < samples; ++i, in += format.BytesPerSample)
    dest[i] = static_cast<float>(ContainerValue(in, format.BitsPerSample, format.BytesPerSample)) * scale;
}

namespace {

void TJS_ENGINE_CALL F_ConvertPCMToFloat(float *dest, const void *src, const tTVPWaveFormat &format,
                                         tjs_int frames) {
  STANDIN_ENGINE_CALL("F_ConvertPCMToFloat");
  // The exported entry goes through the same converter, so calls from plug-ins are counted too.
  TVPConvertPCMToFloat(dest, src, format, frames);
}

}  // namespace

namespace standin {

void RegisterSoundFunctions(Exporter &x) {
  x.Add<HostFn::TVPConvertPCMToFloat>(&F_ConvertPCMToFloat);
}

long PcmConversions() { return ConversionCount; }

// ----- engine generations --------------------------------------------------------------
namespace {

// Per-engine sound state, reached through Engine::State<SoundState>(). Legacy starts false, so a
// new engine is of the current generation.
struct SoundState : Engine::ModuleState {
  static const char Key;
  bool Legacy = false;  // a legacy engine
};
const char SoundState::Key = 0;

// The class carries the id already, or gets it now.
bool RegisterMarkerClass(std::u16string_view name, tjs_int32 classid) {
  // True also when the name already carries this id, so enabling the legacy generation twice still
  // succeeds.
  return PreRegisterNativeClass(name, classid) || TJSFindNativeClassID(std::u16string(name).c_str()) == classid;
}

// An all-zero format. Its FrameBytes is 0, which callers treat as no frames.
const tTVPWaveFormat kNoFormat{};

// The entries of a LegacySourceWrapper: the wrapped source's operations.
void TJS_LEGACY_CALL WrapperDecode(tTVPLegacySampleSource *self, void *dest, tjs_uint32 frames,
                                   tjs_uint32 *rendered, tTVPWaveLabels *labels) {
  STANDIN_ENGINE_CALL("LegacySource.Decode");
  tTVPSampleAndLabelSource *source = static_cast<LegacySourceWrapper *>(self)->Source();
  // Stands in when the caller passes no labels, so the wrapped source always gets a label object.
  tTVPWaveLabels unused;
  // Starts at 0, so a source that never sets its count reports nothing rendered.
  tjs_uint32 count = 0;
  CallPluginCode([&] { source->Decode(dest, frames, count, labels ? *labels : unused); });
  if (rendered) *rendered = count;
}
const tTVPWaveFormat *TJS_LEGACY_CALL WrapperGetFormat(tTVPLegacySampleSource *self) {
  STANDIN_ENGINE_CALL("LegacySource.GetFormat");
  // Hands out the address of the wrapped source's own format record, so it stays valid only as
  // long as that record does.
  return &static_cast<LegacySourceWrapper *>(self)->Source()->GetFormat();
}
// Fills the table's two remaining entries, which do nothing for a wrapper.
void TJS_LEGACY_CALL WrapperNothing(tTVPLegacySampleSource *) {}

// Shared by every LegacySourceWrapper; the order must match the fields of
// tTVPLegacySampleSourceEntries.
const tTVPLegacySampleSourceEntries kWrapperEntries = {&WrapperDecode, &WrapperGetFormat, &WrapperNothing,
                                                       &WrapperNothing};

}  // namespace

// Both names are registered first, so a failure at the second leaves the
// first registered: an engine with only CDDASoundBuffer at 9 is a current one.
bool EnableLegacyGeneration() {
  // The && stops early, so MIDISoundBuffer is not tried when CDDASoundBuffer fails.
  const bool marked = RegisterMarkerClass(u"CDDASoundBuffer", TVP_LEGACY_CDDA_CLASSID) &&
                      RegisterMarkerClass(u"MIDISoundBuffer", TVP_LEGACY_MIDI_CLASSID);
  if (marked) Engine::Current().State<SoundState>().Legacy = true;
  return marked;
}

// Exists is checked first so that Current is never called without an engine.
bool IsLegacyGeneration() { return Engine::Exists() && Engine::Current().State<SoundState>().Legacy; }

LegacySourceWrapper::LegacySourceWrapper(tTVPSampleAndLabelSource *source)
    : tTVPLegacySampleSource{&kWrapperEntries}, Wrapped(source) {}

void TJS_INTF_METHOD NativeSourceWrapper::Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered,
                                                 tTVPWaveLabels &labels) {
  // Cleared first, so a null wrapped source, or an entry that does not write the count, yields 0
  // frames.
  rendered = 0;
  if (Wrapped) Wrapped->Entries->Decode(Wrapped, dest, frames, &rendered, &labels);
}

const tTVPWaveFormat &TJS_INTF_METHOD NativeSourceWrapper::GetFormat() {
  const tTVPWaveFormat *format = Wrapped ? Wrapped->Entries->GetFormat(Wrapped) : nullptr;
  // A null wrapped source, or a null answer from its entry, falls back to kNoFormat.
  return format ? *format : kNoFormat;
}

tTVPWaveFormat WaveFormat(tjs_uint32 rate, tjs_uint32 channels, tjs_uint32 bits, tjs_uint32 bytes, bool isFloat) {
  // Value-initialised, so every field not set below stays zero.
  tTVPWaveFormat format{};
  format.SamplesPerSec = rate;
  format.Channels = channels;
  format.BitsPerSample = bits;
  format.BytesPerSample = bytes;
  format.IsFloat = isFloat ? 1 : 0;
  return format;
}

// For example, stereo 16-bit gives 2*2 = 4. Zero channels give 0, and callers guard against that.
tjs_uint32 FrameBytes(const tTVPWaveFormat &format) { return format.Channels * format.BytesPerSample; }

// ----- MemorySource ----------------------------------------------------------------
MemorySource::MemorySource(const tTVPWaveFormat &format, std::vector<uint8_t> bytes)
    : Format(format), Bytes(std::move(bytes)) {}
MemorySource::~MemorySource() = default;

MemorySource MemorySource::OfFloats(tjs_uint32 rate, tjs_uint32 channels, const std::vector<float> &samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(float));
  // The guard skips memcpy when the vector is empty, since data() may then be null.
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return MemorySource(WaveFormat(rate, channels, 32, 4, true), std::move(bytes));
}

MemorySource MemorySource::OfInt16(tjs_uint32 rate, tjs_uint32 channels, const std::vector<int16_t> &samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    // The bytes are written low byte first whatever the host's order. For example, -2 becomes
    // 0xfffe, stored as fe ff.
    const auto u = static_cast<uint16_t>(s);
    bytes.push_back(static_cast<uint8_t>(u & 0xff));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return MemorySource(WaveFormat(rate, channels, 16, 2), std::move(bytes));
}

// Labels are kept in insertion order and need no sorting, because Decode scans all of them on each
// call.
void MemorySource::AddLabel(tjs_uint64 frame, std::string name) { Labels.emplace_back(frame, std::move(name)); }

void TJS_INTF_METHOD MemorySource::Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered,
                                          tTVPWaveLabels &labels) {
  STANDIN_ENGINE_CALL("Source.Decode");
  ++DecodeCount;
  LastDestination = dest;
  LastLabelsGiven = &labels;
  const tjs_uint32 frameBytes = FrameBytes(Format);
  // Only whole frames count. For example, 10 bytes of stereo 16-bit give 2 frames, and the 2
  // leftover bytes are never handed out.
  const tjs_uint64 total = frameBytes ? Bytes.size() / frameBytes : 0;
  // min keeps the subtraction from wrapping when HandedOut is past the end.
  const tjs_uint64 left = total - std::min(HandedOut, total);
  // For example, with 1000 frames in total, 900 handed out and 256 asked for, rendered is 100: the
  // short final block.
  rendered = static_cast<tjs_uint32>(std::min<tjs_uint64>(left, frames));
  if (rendered) std::memcpy(dest, Bytes.data() + HandedOut * frameBytes, static_cast<size_t>(rendered) * frameBytes);
  // Labels are appended, not replaced. A label at or beyond the total is never reported, and each
  // label's offset becomes relative to the block.
  for (const auto &label : Labels)
    if (label.first >= HandedOut && label.first < HandedOut + rendered)
      labels.Items.push_back({static_cast<tjs_uint32>(label.first - HandedOut), label.second});
  HandedOut += rendered;
}

// ----- FileSource ----------------------------------------------------------------------
#if defined(STANDIN_HAVE_SNDFILE)
struct FileSource::File {
  SNDFILE *Handle = nullptr;
  ~File() {
    if (Handle) sf_close(Handle);
  }
};

FileSource::FileSource(const std::string &path) : SoundFile(std::make_unique<File>()), Format() {
  SF_INFO info{};
  SoundFile->Handle = sf_open(path.c_str(), SFM_READ, &info);
  // With a null handle, sf_strerror gives the error of the failed open.
  if (!SoundFile->Handle) throw EngineError(U16("cannot open sound file: " + path + " (" + sf_strerror(nullptr) + ")"));
  PromisedFrames = static_cast<tjs_uint64>(info.frames);
  tjs_uint32 bits = 32, bytes = 4;
  bool isFloat = false;
  // Signed and unsigned 8-bit both become 1 byte; Decode produces offset binary for both. PCM_32
  // keeps the defaults of 32 bits in 4 bytes.
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: bits = 8; bytes = 1; break;
    case SF_FORMAT_PCM_16: bits = 16; bytes = 2; break;
    case SF_FORMAT_PCM_24: bits = 24; bytes = 3; break;
    case SF_FORMAT_PCM_32: break;
    // Every other subtype, including double and compressed formats, is read as 32-bit float.
    default: isFloat = true; break;
  }
  Format = WaveFormat(static_cast<tjs_uint32>(info.samplerate), static_cast<tjs_uint32>(info.channels), bits, bytes,
                       isFloat);
}

FileSource::~FileSource() = default;

std::string FileSource::ReadError() const {
  if (sf_error(SoundFile->Handle) == SF_ERR_NO_ERROR) return "";
  return sf_strerror(SoundFile->Handle);
}

// libsndfile hands integer samples out at the top of a 32-bit value; the
// engine's format keeps the top BytesPerSample bytes of each.
namespace {
// Evaluated once at start-up: the low byte of 1 comes first only on a little-endian host.
const bool kLittleEndian = [] {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t *>(&probe) == 1;
}();
}  // namespace

void TJS_INTF_METHOD FileSource::Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered, tTVPWaveLabels &) {
  if (Format.IsFloat) {
    rendered = static_cast<tjs_uint32>(sf_readf_float(SoundFile->Handle, static_cast<float *>(dest), frames));
    return;
  }
  // 16-bit and 32-bit samples are libsndfile's own on a little-endian host:
  // read them straight into the engine's buffer.
  if (Format.BytesPerSample == 2 && kLittleEndian) {
    rendered = static_cast<tjs_uint32>(sf_readf_short(SoundFile->Handle, static_cast<short *>(dest), frames));
    return;
  }
  if (Format.BytesPerSample == 4 && kLittleEndian) {
    rendered = static_cast<tjs_uint32>(sf_readf_int(SoundFile->Handle, static_cast<int *>(dest), frames));
    return;
  }
  // Used for 1- and 3-byte samples, and for 2- and 4-byte samples on a big-endian host. Samples
  // are read as full 32-bit ints and narrowed below.
  Scratch.resize(static_cast<size_t>(frames) * Format.Channels);
  rendered = static_cast<tjs_uint32>(sf_readf_int(SoundFile->Handle, Scratch.data(), frames));
  const tjs_uint32 bytes = Format.BytesPerSample;
  auto *out = static_cast<uint8_t *>(dest);
  const size_t samples = static_cast<size_t>(rendered) * Format.Channels;
  for (size_t i = 0; i < samples; ++i) {
    uint32_t value = static_cast<uint32_t>(Scratch[i]);
    // libsndfile's most negative value, 0x80000000, becomes 0, giving the unsigned byte 0x00.
    if (bytes == 1) value ^= 0x80000000u;  // two's complement to offset binary
    // Keeps the top `bytes` bytes, low byte first. For example, 24-bit 0x12345600 is written as 56
    // 34 12.
    for (tjs_uint32 b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>(value >> (8 * (b + 4 - bytes)));
  }
}

#endif  // STANDIN_HAVE_SNDFILE

// ----- PlayedSound ------------------------------------------------------------------------
tjs_uint64 PlayedSound::Frames() const {
  const tjs_uint32 frameBytes = FrameBytes(Format);
  return frameBytes ? Bytes.size() / frameBytes : 0;
}

std::vector<float> PlayedSound::Floats() const {
  std::vector<float> out(static_cast<size_t>(Frames()) * Format.Channels);
  // The empty check also covers a zero frame size, where Frames() is 0.
  if (!out.empty()) TVPConvertPCMToFloat(out.data(), Bytes.data(), Format, static_cast<tjs_int>(Frames()));
  return out;
}

// ----- SoundBuffer --------------------------------------------------------------------------
SoundBuffer::SoundBuffer(tTVPSampleAndLabelSource &source) : Source(source) {}

// Detaching here means filters never keep a chain after the buffer is gone.
SoundBuffer::~SoundBuffer() { Detach(); }

void SoundBuffer::AddFilter(iTVPBasicWaveFilter *filter) { Filters.push_back({filter, nullptr}); }

void SoundBuffer::AddLegacyFilter(tTVPLegacyWaveFilter *filter) { Filters.push_back({nullptr, filter}); }

void SoundBuffer::AddFilterByInterface(tTVInteger value) {
  // Going through intptr_t truncates the widened value back to the pointer's width.
  void *address = reinterpret_cast<void *>(static_cast<std::intptr_t>(value));
  if (!address) TVPThrowExceptionMessage(u"not a wave filter: 0");
  // The generation is read when the filter is added, not at Attach.
  if (IsLegacyGeneration())
    AddLegacyFilter(static_cast<tTVPLegacyWaveFilter *>(address));
  else
    AddFilter(static_cast<iTVPBasicWaveFilter *>(address));
}

void SoundBuffer::Attach() {
  // Detaching first makes a second Attach start from a clean chain with no old wrappers.
  Detach();
  tTVPSampleAndLabelSource *output = &Source;
  try {
    for (ChainFilter &filter : Filters) {
      output = CallPluginCode(
          [&] { return filter.Legacy ? AttachLegacy(filter.Legacy, output) : filter.Native->AttachSource(output); });
      // Counted only after AttachSource returns, so Detach undoes exactly the filters that
      // attached.
      ++Attached;
    }
  } catch (...) {
    Detach();
    throw;
  }
  ChainOutput = output;
  // Each Attach starts a fresh record in the chain's output format.
  PlayedSoFar = PlayedSound();
  PlayedSoFar.Format = ChainOutput->GetFormat();
}

tTVPSampleAndLabelSource *SoundBuffer::AttachLegacy(tTVPLegacyWaveFilter *filter, tTVPSampleAndLabelSource *input) {
  tTVPLegacySampleSource *upstream = LegacyFaceOf(input);
  return NativeFaceOf(filter->Entries->AttachSource(filter, upstream));
}

tTVPLegacySampleSource *SoundBuffer::LegacyFaceOf(tTVPSampleAndLabelSource *source) {
  // If `source` is a wrapper this buffer made around a legacy source, that source is handed back
  // rather than wrapped twice.
  for (auto &wrapper : NativeWrappers)
    if (wrapper.get() == source) return wrapper->Source();
  LegacyWrappers.push_back(std::make_unique<LegacySourceWrapper>(source));
  return LegacyWrappers.back().get();
}

tTVPSampleAndLabelSource *SoundBuffer::NativeFaceOf(tTVPLegacySampleSource *source) {
  // The mirror case: a legacy source that is this buffer's wrapper is unwrapped to the
  // current-generation source inside it.
  for (auto &wrapper : LegacyWrappers)
    if (wrapper.get() == source) return wrapper->Source();
  NativeWrappers.push_back(std::make_unique<NativeSourceWrapper>(source));
  return NativeWrappers.back().get();
}

void SoundBuffer::ResetState() {
  for (ChainFilter &filter : Filters) {
    CallPluginCode([&] {
      if (filter.Legacy)
        filter.Legacy->Entries->ResetState(filter.Legacy);
      else
        filter.Native->ResetState();
    });
  }
}

tjs_uint32 SoundBuffer::PullBlock(tjs_uint32 frames) {
  if (!ChainOutput) throw std::logic_error("SoundBuffer::PullBlock before Attach");
  const tjs_uint32 frameBytes = FrameBytes(PlayedSoFar.Format);
  // resize keeps the capacity, so repeated pulls of the same size do not reallocate.
  Block.resize(static_cast<size_t>(frames) * frameBytes);
  // Sources append labels, so the previous block's labels must be cleared first.
  Labels.Items.clear();
  tjs_uint32 rendered = 0;
  CallPluginCode([&] { ChainOutput->Decode(Block.data(), frames, rendered, Labels); });
  // Clamped so that a filter reporting more frames than asked for cannot make the copy read past
  // Block.
  rendered = std::min(rendered, frames);
  if (!KeepsPlayed) return rendered;
  // The frames played before this block turn block-relative label offsets into absolute ones. For
  // example, 512 + 10 gives 522.
  const tjs_uint64 start = PlayedSoFar.Frames();
  PlayedSoFar.Bytes.insert(PlayedSoFar.Bytes.end(), Block.begin(), Block.begin() + static_cast<size_t>(rendered) * frameBytes);
  PlayedSoFar.Blocks.push_back(rendered);
  for (const auto &label : Labels.Items)
    PlayedSoFar.Labels.push_back({static_cast<tjs_uint32>(start + label.Frame), label.Name});
  return rendered;
}

void SoundBuffer::Detach() {
  while (Attached > 0) {
    // Pre-decrement walks from the last attached filter to the first.
    ChainFilter &filter = Filters[--Attached];
    CallPluginCode([&] {
      if (filter.Legacy)
        filter.Legacy->Entries->DetachSource(filter.Legacy);
      else
        filter.Native->DetachSource();
    });
  }
  ChainOutput = nullptr;
  // The wrappers go only after every filter has detached, since attached filters may still point
  // to them.
  LegacyWrappers.clear();
  NativeWrappers.clear();
}

PlayedSound SoundBuffer::Play(tjs_uint32 blockFrames, size_t maxBlocks) {
  Attach();
  try {
    for (size_t i = 0; i < maxBlocks; ++i)
      if (PullBlock(blockFrames) < blockFrames) break;
  } catch (...) {
    Detach();
    throw;
  }
  Detach();
  // Returns a copy. With KeepPlayed(false) it holds only the format and whatever was recorded
  // before keeping was turned off.
  return PlayedSoFar;
}

}  // namespace standin
