// float_source.cpp — SimpleFloatSource: pull, convert, adapt channels, pad,
// extend and process one block per Decode.
#include "float_source.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "denormals.h"

namespace {

constexpr tjs_uint32 kMaxChannels = 2;
constexpr tjs_uint32 kFloatBytes = 4;
constexpr tjs_uint32 kFloatBits = 32;

const tjs_char kInvalidChannels[] = u"invalid channels.";
const tjs_char kHiResNotSupported[] = u"HiRes format not supported.";
const tjs_char kAlreadyConnected[] = u"Cannot connect multiple wave sound buffer at once.";

bool IsFloat32(const tTVPWaveFormat &format) {
  return format.BitsPerSample == kFloatBits && format.BytesPerSample == kFloatBytes && format.IsFloat != 0;
}

// Copies samples through to the engine; a sample that is not finite (only a
// float upstream can deliver one) goes out as silence, as the effects take it.
void CopySamplesThrough(float *to, const float *from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
}

void ZeroSamples(float *to, std::size_t count) {
  if (count != 0) std::memset(to, 0, count * sizeof(float));
}

// Writes `frames` frames with `outChannels` samples from frames with
// `inChannels` samples: mono is duplicated into both channels, stereo is
// averaged into one.
void AdaptChannels(float *to, const float *from, tjs_uint32 frames, tjs_uint32 inChannels, tjs_uint32 outChannels) {
  if (inChannels == 1 && outChannels == 2) {
    for (tjs_uint32 i = 0; i < frames; ++i) to[2 * i] = to[2 * i + 1] = from[i];
  } else if (inChannels == 2 && outChannels == 1) {
    for (tjs_uint32 i = 0; i < frames; ++i) to[i] = (from[2 * i] + from[2 * i + 1]) * 0.5f;
  }
}

}  // namespace

// ----- WorkBuffer ------------------------------------------------------------
void WorkBuffer::GrowToFrames(tjs_uint32 frames) {
  const std::uint64_t wanted = static_cast<std::uint64_t>(frames) * kMaxChannels;
  if (wanted > Samples.max_size()) throw std::bad_alloc();
  const auto samples = static_cast<std::size_t>(wanted);
  if (samples > Samples.size()) Samples.resize(samples);  // the new floats are zero
}

// ----- SimpleFloatSource: connection -------------------------------------------
SimpleFloatSource::SimpleFloatSource()
    : Context(nullptr),
      Routine(nullptr),
      Conversion(kDirectFloat),
      TailLengthMs(0),
      TailFramesLeft(0),
      AttachedUpstream(nullptr),
      InputFormat(),
      OutputFormat() {}

SimpleFloatSource::~SimpleFloatSource() = default;

void SimpleFloatSource::SetProcessor(void *routineContext, ProcessRoutine routine) {
  Context = routineContext;
  Routine = routine;
}

// A null `source` is taken as a stream without channels: it is not stored, so
// the source stays detached, and the channel check raises "invalid channels.".
const tTVPWaveFormat &SimpleFloatSource::Connect(tTVPSampleAndLabelSource *source, tjs_uint32 tailLength) {
  if (AttachedUpstream) TVPThrowExceptionMessage(kAlreadyConnected);
  AttachedUpstream = source;
  InputFormat = source ? source->GetFormat() : tTVPWaveFormat();
  if (InputFormat.BitsPerSample > kFloatBits || InputFormat.BytesPerSample > kFloatBytes)
    TVPThrowExceptionMessage(kHiResNotSupported);
  OutputFormat = InputFormat;
  OutputFormat.BitsPerSample = kFloatBits;
  OutputFormat.BytesPerSample = kFloatBytes;
  OutputFormat.IsFloat = 1;
  if (tailLength != 0) {
    TailLengthMs = tailLength;
    TailFramesLeft = TailBudget(OutputFormat.SamplesPerSec, TailLengthMs);
  }
  SetChannels(InputFormat.Channels);
  return OutputFormat;
}

void SimpleFloatSource::SetChannels(tjs_uint32 channels) {
  if (channels == 0 || channels > kMaxChannels) TVPThrowExceptionMessage(kInvalidChannels);
  OutputFormat.Channels = channels;
  UpdateConversionMode();
}

void SimpleFloatSource::ForceStereo() {
  OutputFormat.Channels = 2;
  UpdateConversionMode();
}

void SimpleFloatSource::RearmTail() {
  if (TailLengthMs != 0) TailFramesLeft = TailBudget(OutputFormat.SamplesPerSec, TailLengthMs);
}

void SimpleFloatSource::Disconnect() {
  InputFormat = tTVPWaveFormat();
  OutputFormat = tTVPWaveFormat();
  AttachedUpstream = nullptr;
  Conversion = kDirectFloat;
  TailFramesLeft = 0;
  RawBlock.Clear();
  ConvertedBlock.Clear();
}

// The exact budget of a very long tail (over 2^32 frames, about 27 hours at
// 44.1 kHz) does not fit the 32-bit counter; it saturates rather than wrapping
// to a shorter tail.
tjs_uint32 SimpleFloatSource::TailBudget(tjs_uint32 rate, tjs_uint32 tailLengthMs) {
  const std::uint64_t frames = static_cast<std::uint64_t>(rate) * tailLengthMs / 1000u;
  const std::uint64_t most = std::numeric_limits<tjs_uint32>::max();
  return static_cast<tjs_uint32>(frames < most ? frames : most);
}

void SimpleFloatSource::UpdateConversionMode() {
  if (OutputFormat.Channels != InputFormat.Channels)
    Conversion = kAdaptChannels;
  else
    Conversion = IsFloat32(InputFormat) ? kDirectFloat : kConvert;
}

// A source whose Connect failed on the format keeps its upstream until
// Disconnect, but its formats may describe frames larger than the buffers
// hold (too many channels or bytes): such a source reads nothing.
bool SimpleFloatSource::IsStreaming() const {
  return AttachedUpstream != nullptr && OutputFormat.Channels >= 1 && OutputFormat.Channels <= kMaxChannels &&
         OutputFormat.BytesPerSample == kFloatBytes && InputFormat.Channels >= 1 &&
         InputFormat.Channels <= kMaxChannels;
}

// ----- SimpleFloatSource: the sample path ------------------------------------------
// A detached source (or one left over from a failed Connect) reports no
// frames, writes nothing to `dest` and does not run the effect.
void TJS_INTF_METHOD SimpleFloatSource::Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered,
                                               tTVPWaveLabels &labels) {
  if (!IsStreaming()) {
    rendered = 0;
    return;
  }
  float *block = ReadBlock(frames, rendered, labels);
  PadAndExtend(block, frames, rendered);
  ProcessInto(static_cast<float *>(dest), block, frames);
}

float *SimpleFloatSource::ReadBlock(tjs_uint32 frames, tjs_uint32 &rendered, tTVPWaveLabels &labels) {
  RawBlock.GrowToFrames(frames);
  rendered = 0;
  AttachedUpstream->Decode(RawBlock.Bytes(), frames, rendered, labels);
  if (rendered > frames) rendered = frames;  // an upstream that overstates never drives the loops past the block
  if (Conversion == kDirectFloat) return RawBlock.Floats();

  ConvertedBlock.GrowToFrames(frames);
  float *floats = RawBlock.Floats();
  float *spare = ConvertedBlock.Floats();
  if (InputFormat.IsFloat == 0) {
    TVPConvertPCMToFloat(ConvertedBlock.Floats(), RawBlock.Bytes(), InputFormat, static_cast<tjs_int>(rendered));
    floats = ConvertedBlock.Floats();
    spare = RawBlock.Floats();
  }
  if (Conversion == kConvert) return floats;
  AdaptChannels(spare, floats, rendered, InputFormat.Channels, OutputFormat.Channels);
  return spare;
}

void SimpleFloatSource::PadAndExtend(float *block, tjs_uint32 frames, tjs_uint32 &rendered) {
  if (rendered >= frames) return;
  const std::size_t channels = OutputFormat.Channels;
  ZeroSamples(block + rendered * channels, (frames - rendered) * channels);
  if (TailFramesLeft == 0) return;
  // 64 bits: a budget near the 32-bit maximum plus a partial block must not wrap.
  const std::uint64_t total = static_cast<std::uint64_t>(TailFramesLeft) + rendered;
  if (total <= frames) {
    rendered = static_cast<tjs_uint32>(total);
    TailFramesLeft = 0;
  } else {
    TailFramesLeft = static_cast<tjs_uint32>(total - frames);
    rendered = frames;
  }
}

// A routine that reports a negative count wrote nothing usable: the whole
// block then passes through, so the engine never plays stale buffer content.
void SimpleFloatSource::ProcessInto(float *out, const float *block, tjs_uint32 frames) {
  const tjs_uint32 channels = OutputFormat.Channels;
  const tjs_int32 written = RunProcessRoutine(out, block, frames, channels);
  const tjs_uint32 done = written < 0 ? 0u : static_cast<tjs_uint32>(written);
  if (done >= frames) return;
  CopySamplesThrough(out + static_cast<std::size_t>(done) * channels,
                     block + static_cast<std::size_t>(done) * channels,
                     static_cast<std::size_t>(frames - done) * channels);
}

// Flush-to-zero and denormals-are-zero hold only while the effect runs: the
// upstream's Decode and the engine's converter, which run before, see the
// caller's floating-point mode, and it is back before Decode returns.
tjs_int32 SimpleFloatSource::RunProcessRoutine(float *out, const float *block, tjs_uint32 frames,
                                               tjs_uint32 channels) {
  if (!Routine) return 0;
  ScopedFlushDenormals flushDenormals;
  return Routine(Context, block, out, frames, channels);
}

const tTVPWaveFormat &TJS_INTF_METHOD SimpleFloatSource::GetFormat() { return OutputFormat; }

void TJS_INTF_METHOD SimpleFloatSource::Notify() {}
