// delay.cpp — EffectDelay's lines: sizing, the per-sample comb and clearing.
#include "effects/delay.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/finite_samples.h"

namespace {

// A value sent into a line: exact zero once it has decayed below the floor
// (or if it is not a number), held at the ceiling once it has grown beyond it.
inline float LineValue(float v) {
  if (!(std::fabs(v) >= DelayLine::kSilenceFloor)) return 0.0f;
  return std::clamp(v, -DelayLine::kLineCeiling, DelayLine::kLineCeiling);
}

// Copies one channel of an interleaved block dry (non-finite samples as 0).
void CopyChannelDry(float *out, const float *in, uint32_t frames, uint32_t channels, uint32_t channel) {
  for (size_t j = 0; j < frames; ++j) {
    const size_t index = j * channels + channel;
    out[index] = finite_samples::Input(in[index]);
  }
}

// Position `frames` samples after `pos` on a line of `length` samples.
uint32_t Advance(uint32_t pos, uint32_t frames, uint32_t length) {
  return static_cast<uint32_t>((static_cast<uint64_t>(pos) + frames) % length);
}

}  // namespace

// A delay of 0 ms (the default) or one shorter than a sample leaves no room
// between the positions and a negative delay has no meaning: both give 0,
// "no echo". Milliseconds times rate can pass 32 bits; the product is taken
// in 64 bits, so such a delay is honoured as long as its lines can be had
// rather than wrapped to a shorter one.
uint64_t DelayLine::DelayInSamples(int32_t delayMs, uint32_t sampleRate) {
  if (delayMs <= 0) return 0;
  return static_cast<uint64_t>(delayMs) * sampleRate / 1000u;
}

// Lines beyond the limit are refused before anything is changed.
void DelayLine::Setup(uint32_t sampleRate, uint32_t channels) {
  const uint64_t samples = DelayInSamples(DelayMs, sampleRate);
  // Under one sample of delay the effect stays dry: nothing is allocated and
  // lines from an earlier, longer delay are kept for a later one.
  if (samples == 0) {
    DelaySamples = 0;
    ReadPos = 0;
    WritePos = 0;
    return;
  }
  const uint64_t length = std::max<uint64_t>(Length, samples);
  // Divided, not multiplied: samples times lines can pass 64 bits. Without
  // channels the length is still held to one line's limit, so it fits 32 bits.
  if (length > kMaxLinesBytes / sizeof(float) / std::max<uint32_t>(channels, 1)) throw std::bad_alloc();
  SizeLines(static_cast<uint32_t>(length), channels);
  Length = static_cast<uint32_t>(length);
  DelaySamples = static_cast<uint32_t>(samples);
  ReadPos = Length - DelaySamples;
  WritePos = 0;
  ZeroLines();
}

// Lines of the right length are kept as they are; their contents do not
// matter, since Setup clears them.
void DelayLine::SizeLines(uint32_t length, uint32_t channels) {
  try {
    Buffers.resize(channels);
    for (LineSamples &line : Buffers) {
      if (line.size() == length) continue;
      LineSamples().swap(line);
      LineSamples(length).swap(line);
    }
  } catch (const std::bad_alloc &) {
    DropLines();
    throw;
  }
}

void DelayLine::DropLines() {
  std::vector<LineSamples>().swap(Buffers);
  Length = 0;
  DelaySamples = 0;
  ReadPos = 0;
  WritePos = 0;
  FramesSinceClear = 0;
}

void DelayLine::CompleteClear() {
  const uint32_t unwritten = Length - FramesSinceClear;
  const uint32_t toEnd = std::min(unwritten, Length - WritePos);
  for (LineSamples &line : Buffers) {
    std::fill_n(line.begin() + WritePos, toEnd, 0.0f);
    std::fill_n(line.begin(), unwritten - toEnd, 0.0f);
  }
  FramesSinceClear = Length;
}

void DelayLine::Process(float *out, const float *in, uint32_t frames, uint32_t channels) {
  if (!Echoes()) {
    const size_t samples = static_cast<size_t>(frames) * channels;
    for (size_t i = 0; i < samples; ++i) out[i] = finite_samples::Input(in[i]);
    return;
  }
  if (channels == 0) return;
  // Lines this block leaves out must hold their zeros, as their slots are
  // not written in step with the positions.
  if (channels < Buffers.size() && FramesSinceClear < Length) CompleteClear();
  const uint32_t unwrittenReads =
      FramesSinceClear < DelaySamples ? std::min(frames, DelaySamples - FramesSinceClear) : 0;
  // The block is checked once, so that the common case runs without a
  // per-sample input guard; the output is held within the float range in
  // one pass after.
  const size_t samples = static_cast<size_t>(frames) * channels;
  const bool finiteInput = finite_samples::AllWithin(in, samples, finite_samples::kFloatMax);
  // Every channel runs through the block from the same positions.
  for (uint32_t ch = 0; ch < channels; ++ch) {
    if (ch >= Buffers.size())
      CopyChannelDry(out, in, frames, channels, ch);
    else if (finiteInput)
      ProcessChannel<false>(Buffers[ch], out, in, frames, channels, ch, unwrittenReads);
    else
      ProcessChannel<true>(Buffers[ch], out, in, frames, channels, ch, unwrittenReads);
  }
  finite_samples::HoldOutputs(out, samples);
  ReadPos = Advance(ReadPos, frames, Length);
  WritePos = Advance(WritePos, frames, Length);
  FramesSinceClear = static_cast<uint32_t>(std::min<uint64_t>(Length, uint64_t{FramesSinceClear} + frames));
}

template <bool kGuardInput>
void DelayLine::ProcessChannel(LineSamples &line, float *out, const float *in, uint32_t frames,
                               uint32_t channels, uint32_t channel, uint32_t unwrittenReads) const {
  uint32_t readPos = ReadPos;
  uint32_t writePos = WritePos;
  EchoFrames<kGuardInput, true>(line.data(), out, in, 0, unwrittenReads, channels, channel, readPos, writePos);
  EchoFrames<kGuardInput, false>(line.data(), out, in, unwrittenReads, frames, channels, channel, readPos, writePos);
}

// The slot at the read position is read before the write of the same step, so
// with the delay equal to Length (positions equal) the echo is Length late.
template <bool kGuardInput, bool kUnwritten>
void DelayLine::EchoFrames(float *slots, float *out, const float *in, size_t from, size_t to, uint32_t channels,
                           uint32_t channel, uint32_t &readPos, uint32_t &writePos) const {
  const float feedback = Feedback;
  const float wet = WetLevel;
  const uint32_t length = Length;
  uint32_t read = readPos;
  uint32_t write = writePos;
  for (size_t j = from; j < to; ++j) {
    const size_t index = j * channels + channel;
    const float x = kGuardInput ? finite_samples::Input(in[index]) : in[index];
    const float delayed = kUnwritten ? 0.0f : slots[read];
    if (++read == length) read = 0;
    const float sum = x + delayed;
    slots[write] = LineValue(sum * feedback);
    if (++write == length) write = 0;
    out[index] = x + delayed * wet;
  }
  readPos = read;
  writePos = write;
}

void EffectDelay::Init(int32_t delayMs, float feedback, float wetLevel) {
  Line.DelayMs = delayMs;
  SetFeedback(feedback);
  SetWetLevel(wetLevel);
}

// Keeps the lines and the output finite: an infinite level would turn a
// silent line (0 x infinity) into NaN.
float EffectDelay::UsableLevel(float level) {
  if (std::isnan(level)) return 0.0f;
  return std::clamp(level, -finite_samples::kFloatMax, finite_samples::kFloatMax);
}

int32_t EffectDelay::Process(float *out, const float *in, uint32_t frames, uint32_t channels) {
  Line.Process(out, in, frames, channels);
  return static_cast<int32_t>(frames);
}
