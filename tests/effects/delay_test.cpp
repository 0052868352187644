// delay_test.cpp — EffectDelay: echo timing and levels, line sizing, reset,
// and the handling of delays that a line cannot represent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "effects/delay.h"
#include "effects/finite_samples.h"
#include "signals.h"

using effects_test::Channel;
using effects_test::Noise;
using effects_test::RunBlocks;

namespace {

constexpr uint32_t kRate = 44100;

EffectDelay MakeDelay(int32_t delayMs, float feedback, float wet, uint32_t channels, uint32_t rate = kRate) {
  EffectDelay delay;
  delay.Init(delayMs, feedback, wet);
  delay.Setup(rate, channels);
  return delay;
}

// A stereo block: a unit impulse at frame 0 of channel 0 and one of 0.25 at
// frame 100 of channel 1.
std::vector<float> TwoImpulses(size_t frames) {
  std::vector<float> in(frames * 2, 0.0f);
  in[0] = 1.0f;
  in[2 * 100 + 1] = 0.25f;
  return in;
}

// Every sample of `v` is 0 except the listed (index, value) pairs, exactly.
void ExpectSparse(const std::vector<float> &v, const std::vector<std::pair<size_t, float>> &expected) {
  std::vector<float> want(v.size(), 0.0f);
  for (const auto &[index, value] : expected) want[index] = value;
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], want[i]) << "at sample " << i;
}

class DelayImpulse : public ::testing::TestWithParam<size_t> {};

// Blocks of any size give the same exact echoes, 441 samples apart and
// halving; each channel echoes only its own input.
TEST_P(DelayImpulse, TenMsAtHalfFeedbackEchoesEvery441Samples) {
  EffectDelay delay = MakeDelay(10, 0.5f, 1.0f, 2);
  const std::vector<float> out = RunBlocks(delay, TwoImpulses(2000), 2, GetParam());
  ExpectSparse(Channel(out, 2, 0), {{0, 1.0f}, {441, 0.5f}, {882, 0.25f}, {1323, 0.125f}, {1764, 0.0625f}});
  ExpectSparse(Channel(out, 2, 1), {{100, 0.25f}, {541, 0.125f}, {982, 0.0625f}, {1423, 0.03125f}, {1864, 0.015625f}});
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DelayImpulse, ::testing::Values(2000, 512, 441, 64, 1));

TEST(Delay, WetLevelScalesEchoesButNotTheDrySignal) {
  EffectDelay delay = MakeDelay(10, 0.5f, 0.25f, 1);
  std::vector<float> in(1000, 0.0f);
  in[0] = 1.0f;
  ExpectSparse(RunBlocks(delay, in, 1), {{0, 1.0f}, {441, 0.125f}, {882, 0.0625f}});
}

struct DryCase {
  int32_t DelayMs;
  float Wet;
};

class DelayWithoutFeedback : public ::testing::TestWithParam<DryCase> {};

TEST_P(DelayWithoutFeedback, LeavesTheInputUntouched) {
  EffectDelay delay = MakeDelay(GetParam().DelayMs, 0.0f, GetParam().Wet, 2);
  const std::vector<float> in = Noise(8192);
  EXPECT_EQ(RunBlocks(delay, in, 2, 333), in);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayWithoutFeedback,
                         ::testing::Values(DryCase{10, 1.0f}, DryCase{1, 5.0f}, DryCase{300, -2.0f}, DryCase{0, 1.0f}));

TEST(Delay, PositionsMoveByTheFrameCountNotTheSampleCount) {
  EffectDelay delay = MakeDelay(100, 0.5f, 1.0f, 2);
  delay.SetDelayMs(50);
  delay.Setup(kRate, 2);
  const DelayLine &line = delay.LineState();
  ASSERT_EQ(line.Length, 4410u);
  EXPECT_EQ(line.ReadPos, 4410u - 2205u);
  EXPECT_EQ(line.WritePos, 0u);

  std::vector<float> in = Noise(512 * 2), out(in.size());
  delay.Process(out.data(), in.data(), 512, 2);
  EXPECT_EQ(line.ReadPos, 2205u + 512u);
  EXPECT_EQ(line.WritePos, 512u);
  for (int i = 0; i < 4; ++i) delay.Process(out.data(), in.data(), 512, 2);  // wraps past Length
  EXPECT_EQ(line.ReadPos, (2205u + 5u * 512u) % 4410u);
  EXPECT_EQ(line.WritePos, 5u * 512u);
}

TEST(Delay, AShorterDelayKeepsTheLongerLinesAndEchoesAtTheNewDelay) {
  EffectDelay delay = MakeDelay(100, 0.5f, 1.0f, 1);
  delay.SetDelayMs(50);
  delay.Setup(kRate, 1);
  EXPECT_EQ(delay.LineState().Length, 4410u);
  for (const LineSamples &line : delay.LineState().Buffers) EXPECT_EQ(line.size(), 4410u);

  std::vector<float> in(10000, 0.0f);
  in[0] = 1.0f;
  ExpectSparse(RunBlocks(delay, in, 1), {{0, 1.0f}, {2205, 0.5f}, {4410, 0.25f}, {6615, 0.125f}, {8820, 0.0625f}});
}

TEST(Delay, ResetDropsTheEchoOfEverythingBeforeItAndKeepsTheDelay) {
  EffectDelay delay = MakeDelay(10, 0.9f, 1.0f, 2);
  std::vector<float> loud = Noise(700 * 2), out(loud.size());
  delay.Process(out.data(), loud.data(), 700, 2);
  delay.Reset();

  std::vector<float> in(3000 * 2, 0.0f);
  in[2 * 100 + 1] = 1.0f;  // an impulse on channel 1 after the reset
  const std::vector<float> after = RunBlocks(delay, in, 2, 256);
  ExpectSparse(Channel(after, 2, 0), {});
  ExpectSparse(Channel(after, 2, 1),
               {{100, 1.0f}, {541, 0.9f}, {982, 0.9f * 0.9f}, {1423, 0.9f * 0.9f * 0.9f},
                {1864, 0.9f * 0.9f * 0.9f * 0.9f}, {2305, 0.9f * 0.9f * 0.9f * 0.9f * 0.9f},
                {2746, 0.9f * 0.9f * 0.9f * 0.9f * 0.9f * 0.9f}});
}

TEST(Delay, DefaultsAndSetters) {
  EffectDelay delay;
  EXPECT_EQ(delay.TailMs(), 1000u);
  EXPECT_EQ(delay.DelayMs(), 0);
  EXPECT_EQ(delay.Feedback(), 0.0f);
  EXPECT_EQ(delay.WetLevel(), 0.0f);
  EXPECT_FALSE(EffectDelay::kForceStereo);
  delay.Init(300, 0.5f, 0.8f);
  delay.SetExtend(2500);
  EXPECT_EQ(delay.DelayMs(), 300);
  EXPECT_EQ(delay.Feedback(), 0.5f);
  EXPECT_EQ(delay.WetLevel(), 0.8f);
  EXPECT_EQ(delay.TailMs(), 2500u);
  EXPECT_EQ(delay.LineState().Length, 0u) << "a new delay waits for Setup";
}

// --- delays a line cannot represent ------------------------------------------

struct SamplesCase {
  int32_t DelayMs;
  uint32_t Rate;
  uint64_t Samples;
};

class DelayInSamples : public ::testing::TestWithParam<SamplesCase> {};

TEST_P(DelayInSamples, IsMillisecondsTimesRateOverAThousandNeverWrapped) {
  EXPECT_EQ(DelayLine::DelayInSamples(GetParam().DelayMs, GetParam().Rate), GetParam().Samples);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayInSamples,
    ::testing::Values(SamplesCase{10, 44100, 441}, SamplesCase{1, 44100, 44}, SamplesCase{0, 44100, 0},
                      SamplesCase{1, 999, 0},                      // under one sample
                      SamplesCase{-5, 44100, 0},                   // negative counts as 0
                      SamplesCase{std::numeric_limits<int32_t>::min(), 44100, 0},
                      SamplesCase{90000, 44100, 3969000},          // 90 s: no cap
                      SamplesCase{97391, 44100, 4294943},          // the largest product below 2^32
                      SamplesCase{100000, 44100, 4410000},         // 4.41e9 in 32 bits would wrap
                      SamplesCase{std::numeric_limits<int32_t>::max(), 0xFFFFFFFFu,
                                  uint64_t{0x7FFFFFFF} * 0xFFFFFFFFu / 1000}));

class DelayUnderOneSample : public ::testing::TestWithParam<int32_t> {};

// No echo at all: the dry signal, and no line is allocated.
TEST_P(DelayUnderOneSample, PassesTheInputDryAndAllocatesNothing) {
  EffectDelay delay = MakeDelay(GetParam(), 0.5f, 1.0f, 2, 999);
  EXPECT_EQ(delay.LineState().Length, 0u);
  EXPECT_TRUE(delay.LineState().Buffers.empty());
  const std::vector<float> in = Noise(4096);
  EXPECT_EQ(RunBlocks(delay, in, 2, 500), in);
  delay.Reset();
  EXPECT_EQ(RunBlocks(delay, in, 2, 500), in);
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayUnderOneSample,
                         ::testing::Values(0, 1, -1, -300, std::numeric_limits<int32_t>::min()));

TEST(Delay, UnderOneSampleAfterALongerDelayIsDryAndKeepsTheLinesForLater) {
  EffectDelay delay = MakeDelay(100, 0.5f, 1.0f, 1);
  delay.SetDelayMs(0);
  delay.Setup(kRate, 1);
  EXPECT_EQ(delay.LineState().Length, 4410u);
  const std::vector<float> in = Noise(10000, 1.0f, 3);
  EXPECT_EQ(RunBlocks(delay, in, 1), in);

  delay.SetDelayMs(10);
  delay.Setup(kRate, 1);
  std::vector<float> impulse(1000, 0.0f);
  impulse[0] = 1.0f;
  ExpectSparse(RunBlocks(delay, impulse, 1), {{0, 1.0f}, {441, 0.5f}, {882, 0.25f}});
}

// 90 s at 44100 Hz is 3 969 000 samples: the echo comes exactly that late.
TEST(Delay, ALongDelayIsHonouredInFull) {
  EffectDelay delay = MakeDelay(90000, 0.5f, 1.0f, 1);
  ASSERT_EQ(delay.LineState().Length, 3969000u);
  std::vector<float> in(3969000 + 10, 0.0f);
  in[3] = 1.0f;
  ExpectSparse(RunBlocks(delay, in, 1, 16384), {{3, 1.0f}, {3 + 3969000, 0.5f}});
}

// Lines beyond what a 32-bit process could hold are refused with
// std::bad_alloc, and the effect stays exactly as it was: its earlier lines,
// positions and echo.
TEST(Delay, LinesThatCannotBeHadAreRefusedAndChangeNothing) {
  EffectDelay delay = MakeDelay(10, 0.5f, 1.0f, 2);
  std::vector<float> impulse(2000, 0.0f);
  impulse[0] = 1.0f;
  RunBlocks(delay, std::vector<float>(2 * 100, 0.0f), 2);  // positions moved
  const DelayLine before = delay.LineState();
  struct Case {
    int32_t DelayMs;
    uint32_t Rate, Channels;
  };
  for (const Case c : {Case{std::numeric_limits<int32_t>::max(), 44100, 1},  // 9.5e10 samples
                       Case{6087000, 44100, 2},  // two lines of 268 436 700 samples: just over 2 GiB
                       Case{1000, 0xFFFFFFFFu, 1},
                       // 2^20 lines of 2^44 + 1 samples: their count times the lines is 2^20 modulo 2^64
                       Case{2147453764, 8192114, 1u << 20}}) {
    SCOPED_TRACE(std::to_string(c.DelayMs) + " ms at " + std::to_string(c.Rate));
    delay.SetDelayMs(c.DelayMs);
    EXPECT_THROW(delay.Setup(c.Rate, c.Channels), std::bad_alloc);
    EXPECT_EQ(delay.LineState().Length, before.Length);
    EXPECT_EQ(delay.LineState().Buffers.size(), 2u);
    EXPECT_EQ(delay.LineState().ReadPos, before.ReadPos);
    EXPECT_EQ(delay.LineState().WritePos, before.WritePos);
    EXPECT_EQ(delay.LineState().DelaySamples, 441u);
  }
  std::vector<float> stereo(2 * 1000, 0.0f);
  stereo[0] = 1.0f;
  ExpectSparse(Channel(RunBlocks(delay, stereo, 2), 2, 0), {{0, 1.0f}, {441, 0.5f}, {882, 0.25f}});
}

TEST(Delay, ChannelsWithoutALinePassThroughDry) {
  EffectDelay delay = MakeDelay(10, 0.5f, 1.0f, 1);
  std::vector<float> in = TwoImpulses(1000);
  const std::vector<float> noise = Noise(1000, 1.0f, 8);
  for (size_t j = 0; j < 1000; ++j) in[2 * j + 1] = noise[j];
  const std::vector<float> out = RunBlocks(delay, in, 2);
  ExpectSparse(Channel(out, 2, 0), {{0, 1.0f}, {441, 0.5f}, {882, 0.25f}});
  EXPECT_EQ(Channel(out, 2, 1), noise);
}

// With no flush-to-zero mode set, a slowly decaying echo reaches exact
// silence: nothing subnormal circulates in the lines.
TEST(Delay, ADecayingEchoEndsInExactZerosWithoutSubnormals) {
  EffectDelay delay = MakeDelay(1, 0.9f, 1.0f, 1);
  std::vector<float> in(200000, 0.0f);
  in[0] = 1.0f;
  const std::vector<float> out = RunBlocks(delay, in, 1);
  for (float s : out) ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL);
  for (size_t i = out.size() - 1000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  for (float s : delay.LineState().Buffers[0]) ASSERT_EQ(s, 0.0f);
}

// --- lazy clearing gives exactly the output of clearing every slot -------------------------
//
// The lines as they were kept before clearing became lazy, written out
// plainly: every Setup makes every line anew, full of zeros, and every clear
// fills every slot with zeros. The effect must give exactly (bit for bit)
// the same output and positions through any run of attaches with changing
// delays, channel counts and rates, clears in the middle of a stream,
// blocks of any size, channel counts that differ from the lines', levels of
// every magnitude and input that is not finite.
class ZeroFilledLines {
 public:
  void Setup(int32_t delayMs, uint32_t rate, uint32_t channels) {
    const uint64_t samples = DelayLine::DelayInSamples(delayMs, rate);
    Read = 0;
    Write = 0;
    Delay = static_cast<uint32_t>(samples);
    if (samples == 0) return;
    Length = std::max(Length, Delay);
    Lines.assign(channels, std::vector<float>(Length, 0.0f));
    Read = Length - Delay;
  }
  void Clear() {
    for (std::vector<float> &line : Lines) std::fill(line.begin(), line.end(), 0.0f);
  }
  void Process(float *out, const float *in, uint32_t frames, uint32_t channels, float feedback, float wet) {
    const size_t samples = static_cast<size_t>(frames) * channels;
    if (Delay == 0 || Length == 0) {
      for (size_t i = 0; i < samples; ++i) out[i] = finite_samples::Input(in[i]);
      return;
    }
    if (channels == 0) return;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      uint32_t read = Read, write = Write;
      for (size_t j = 0; j < frames; ++j) {
        const size_t index = j * channels + ch;
        const float x = finite_samples::Input(in[index]);
        if (ch >= Lines.size()) {
          out[index] = x;
          continue;
        }
        std::vector<float> &line = Lines[ch];
        const float delayed = line[read];
        read = (read + 1) % Length;
        line[write] = SentIntoLine((x + delayed) * feedback);
        write = (write + 1) % Length;
        out[index] = x + delayed * wet;
      }
    }
    finite_samples::HoldOutputs(out, samples);
    Read = static_cast<uint32_t>((uint64_t{Read} + frames) % Length);
    Write = static_cast<uint32_t>((uint64_t{Write} + frames) % Length);
  }
  uint32_t Read = 0, Write = 0, Length = 0, Delay = 0;

 private:
  static float SentIntoLine(float v) {
    if (!(std::fabs(v) >= DelayLine::kSilenceFloor)) return 0.0f;
    return std::clamp(v, -DelayLine::kLineCeiling, DelayLine::kLineCeiling);
  }
  std::vector<std::vector<float>> Lines;
};

std::vector<uint32_t> Bits(const std::vector<float> &v) {
  std::vector<uint32_t> bits(v.size());
  if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
  return bits;
}

class DelayLazyClear : public ::testing::TestWithParam<unsigned> {};

TEST_P(DelayLazyClear, GivesExactlyTheOutputOfZeroFilledLines) {
  std::mt19937 rng(GetParam());
  const auto pick = [&rng](auto... choices) {
    const std::vector<std::common_type_t<decltype(choices)...>> list = {choices...};
    return list[rng() % list.size()];
  };
  EffectDelay delay;
  ZeroFilledLines reference;
  float feedback = 0.5f, wet = 0.7f;
  delay.Init(10, feedback, wet);
  uint32_t rate = 8000, channels = 2;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    switch (rng() % 8) {
      case 0: {  // attach, often with a new delay, rate or channel count
        const int32_t delayMs = pick(0, 1, 2, 3, 7, 10, 25, 40, 60, -5);
        rate = pick(999u, 8000u, 11025u, 44100u);
        channels = pick(1u, 2u);
        delay.SetDelayMs(delayMs);
        delay.Setup(rate, channels);
        reference.Setup(delayMs, rate, channels);
        break;
      }
      case 1:
        delay.Reset();
        reference.Clear();
        break;
      case 2:
        feedback = pick(0.0f, 0.5f, -0.9f, 1.0f, 1.5f, -3.0f, 1e-20f, finite_samples::kFloatMax);
        wet = pick(0.0f, 1.0f, -2.0f, 1e30f);
        delay.SetFeedback(feedback);
        delay.SetWetLevel(wet);
        break;
      default: {  // a block, now and then on fewer or more channels than the lines
        const uint32_t frames = pick(0u, 1u, 7u, 64u, 333u, 1024u, 3000u);
        const uint32_t blockChannels = rng() % 10 == 0 ? pick(0u, 1u, 2u, 3u) : channels;
        std::vector<float> in = Noise(static_cast<size_t>(frames) * blockChannels, 1.0f, static_cast<unsigned>(rng()));
        if (!in.empty() && rng() % 6 == 0)
          in[rng() % in.size()] = pick(std::numeric_limits<float>::infinity(), std::nanf(""), 3e38f, -0.0f);
        std::vector<float> out(in.size()), expected(in.size());
        delay.Process(out.data(), in.data(), frames, blockChannels);
        reference.Process(expected.data(), in.data(), frames, blockChannels, feedback, wet);
        ASSERT_EQ(Bits(out), Bits(expected)) << frames << " frames of " << blockChannels << " channels";
        break;
      }
    }
    const DelayLine &line = delay.LineState();
    if (line.DelaySamples != 0) {
      ASSERT_EQ(line.Length, reference.Length);
      ASSERT_EQ(line.ReadPos, reference.Read);
      ASSERT_EQ(line.WritePos, reference.Write);
    }
    ASSERT_EQ(line.DelaySamples, reference.Delay);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DelayLazyClear, ::testing::Range(1u, 41u));

}  // namespace
