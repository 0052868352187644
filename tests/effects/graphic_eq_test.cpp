// graphic_eq_test.cpp — EffectGEQ: flat response, band gains at their
// frequencies, channel independence, reset, and the bands and gains that the
// band formulas cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/graphic_eq.h"
#include "signals.h"

using effects_test::Channel;
using effects_test::Noise;
using effects_test::Rms;
using effects_test::RunBlocks;
using effects_test::Sine;

namespace {

constexpr float kRate = 44100.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

EffectGEQ MakeEq(const std::vector<std::pair<int, float>> &gains, float rate = kRate, int channels = 1) {
  EffectGEQ eq;
  for (const auto &[band, gain] : gains) eq.SetGain(band, gain);
  eq.Setup(rate, channels);
  return eq;
}

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Steady-state gain of a mono equalizer at `frequency` Hz: output RMS over
// input RMS, measured over the second of two seconds.
double SteadyGain(EffectGEQ &eq, double frequency, float rate = kRate) {
  const size_t frames = static_cast<size_t>(2 * rate);
  const std::vector<float> in = Sine(frames, frequency, rate);
  const std::vector<float> out = RunBlocks(eq, in, 1);
  return Rms(out, frames / 2, frames) / Rms(in, frames / 2, frames);
}

// The output sample after two seconds of the constant `level`.
float SettledDc(EffectGEQ &eq, float level = 1.0f) {
  const std::vector<float> out = RunBlocks(eq, std::vector<float>(static_cast<size_t>(2 * kRate), level), 1);
  return out.back();
}

class EqFlat : public ::testing::TestWithParam<float> {};

TEST_P(EqFlat, UnityGainsGiveTheInputSampleForSample) {
  EffectGEQ eq = MakeEq({}, GetParam(), 2);
  const std::vector<float> in = Noise(20000);
  EXPECT_EQ(RunBlocks(eq, in, 2, 777), in);
}

INSTANTIATE_TEST_SUITE_P(Rates, EqFlat, ::testing::Values(8000.0f, 16000.0f, 22050.0f, 44100.0f, 96000.0f));

TEST(Eq, PeakBandDoublesItsCentreAndLeavesTwoOctavesAwayAndDcFlat) {
  EffectGEQ eq = MakeEq({{5, 2.0f}});
  EXPECT_NEAR(SteadyGain(eq, 1000.0), 2.0, 0.01);
  eq.Reset();
  EXPECT_NEAR(Decibels(SteadyGain(eq, 250.0)), 0.0, 0.5);
  eq.Reset();
  EXPECT_NEAR(Decibels(SteadyGain(eq, 4000.0)), 0.0, 0.5);
  eq.Reset();
  EXPECT_NEAR(SettledDc(eq), 1.0f, 1e-5);
}

TEST(Eq, LowShelfDoublesDc) {
  EffectGEQ eq = MakeEq({{0, 2.0f}});
  EXPECT_NEAR(SettledDc(eq, 0.5f), 1.0f, 1e-5);
}

TEST(Eq, HighShelfDoublesHalfTheRateAndLeavesDc) {
  EffectGEQ eq = MakeEq({{9, 2.0f}});
  std::vector<float> alternating(4410);
  for (size_t j = 0; j < alternating.size(); ++j) alternating[j] = (j % 2 == 0) ? 1.0f : -1.0f;
  const std::vector<float> out = RunBlocks(eq, alternating, 1);
  EXPECT_NEAR(out[out.size() - 2], 2.0f, 1e-5);
  EXPECT_NEAR(out.back(), -2.0f, 1e-5);
  eq.Reset();
  EXPECT_NEAR(SettledDc(eq), 1.0f, 1e-5);
}

TEST(Eq, ChannelsAreEqualizedIndependently) {
  const std::vector<std::pair<int, float>> gains = {{0, 3.0f}, {3, 0.25f}, {6, 4.0f}, {9, 0.5f}};
  EffectGEQ stereo = MakeEq(gains, kRate, 2);
  std::vector<float> in = Noise(8000 * 2, 1.0f, 11);
  const std::vector<float> out = RunBlocks(stereo, in, 2, 500);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    EffectGEQ mono = MakeEq(gains, kRate, 1);
    EXPECT_EQ(Channel(out, 2, ch), RunBlocks(mono, Channel(in, 2, ch), 1, 500)) << "channel " << ch;
  }
}

TEST(Eq, AfterResetZeroInputGivesZeroOutputAtOnce) {
  EffectGEQ eq = MakeEq({{0, 4.0f}, {2, 0.1f}, {5, 3.0f}, {8, 2.0f}, {9, 0.3f}}, kRate, 2);
  const std::vector<float> loud = Noise(4096, 1.0f, 5);
  RunBlocks(eq, loud, 2);
  eq.Reset();
  const std::vector<float> silence(512, 0.0f);
  EXPECT_EQ(RunBlocks(eq, silence, 2), silence);
}

TEST(Eq, GainsAreStoredAndReachTheSoundAtTheNextSetup) {
  EffectGEQ eq;
  EXPECT_EQ(EffectGEQ::kForceStereo, false);
  EXPECT_EQ(eq.TailMs(), 0u);
  for (int band = 0; band < EffectGEQ::kBandCount; ++band) EXPECT_EQ(eq.Gain(band), 1.0f);
  eq.Setup(kRate, 1);
  eq.SetGain(3, 0.5f);
  EXPECT_EQ(eq.Gain(3), 0.5f);
  EXPECT_EQ(eq.Coefficients(3).H, 0.0f) << "not applied before Setup";
  eq.Setup(kRate, 1);
  EXPECT_EQ(eq.Coefficients(3).H, -0.25f);
}

TEST(Eq, IndicesOutsideTheBandsAreIgnoredAndReadAsZero) {
  EffectGEQ eq;
  for (int32_t index : {10, -1, 1000, std::numeric_limits<int32_t>::min()}) {
    eq.SetGain(index, 5.0f);
    EXPECT_EQ(eq.Gain(index), 0.0f) << index;
  }
  for (int band = 0; band < EffectGEQ::kBandCount; ++band) EXPECT_EQ(eq.Gain(band), 1.0f);
}

TEST(Eq, ChannelsBeyondThoseSetUpPassThroughDry) {
  EffectGEQ eq = MakeEq({{5, 2.0f}}, kRate, 1);
  const std::vector<float> in = Noise(1000 * 2);
  const std::vector<float> out = RunBlocks(eq, in, 2);
  EXPECT_EQ(Channel(out, 2, 1), Channel(in, 2, 1));
  EXPECT_NE(Channel(out, 2, 0), Channel(in, 2, 0));
}

// --- bands the rate cannot carry -----------------------------------------------

struct RateCase {
  float Rate;
  // Bands whose tangent frequency reaches half the rate.
  std::vector<int> Unrealisable;
};

class EqUnrealisableBands : public ::testing::TestWithParam<RateCase> {};

TEST_P(EqUnrealisableBands, AreLeftOutAndLeaveTheSignalAsItIs) {
  const RateCase &param = GetParam();
  EffectGEQ eq;
  for (int band = 0; band < EffectGEQ::kBandCount; ++band) eq.SetGain(band, 2.0f);
  eq.Setup(param.Rate, 1);
  for (int band = 0; band < EffectGEQ::kBandCount; ++band) {
    const bool off = std::find(param.Unrealisable.begin(), param.Unrealisable.end(), band) != param.Unrealisable.end();
    const BandCoef &coef = eq.Coefficients(band);
    EXPECT_EQ(coef.H == 0.0f, off) << "band " << band;
    if (off) {
      EXPECT_TRUE(coef.C == 0.0f && coef.D == 0.0f) << "band " << band;
    }
  }

  EffectGEQ only = MakeEq({}, param.Rate);
  for (int band : param.Unrealisable) only.SetGain(band, 2.0f);
  only.Setup(param.Rate, 1);
  const std::vector<float> in = Noise(8000);
  EXPECT_EQ(RunBlocks(only, in, 1), in);
}

INSTANTIATE_TEST_SUITE_P(Rates, EqUnrealisableBands,
                         ::testing::Values(RateCase{44100.0f, {}}, RateCase{32000.0f, {9}},
                                           RateCase{22050.0f, {9}}, RateCase{11025.0f, {9}},
                                           RateCase{8000.0f, {8, 9}}, RateCase{0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           RateCase{-44100.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           RateCase{kNaN, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));

// --- gains the formulas are not meant for ---------------------------------------

TEST(Eq, GainsOfZeroOrLessCutTheBandByEightyDecibels) {
  for (float gain : {0.0f, -1.0f, -kInf}) {
    EffectGEQ eq = MakeEq({{5, gain}});
    EXPECT_EQ(eq.Gain(5), gain) << "stored as given";
    // About -80 dB: so deep a cut is limited by single-precision coefficients.
    const double db = Decibels(SteadyGain(eq, 1000.0));
    EXPECT_LT(db, -75.0) << gain;
    EXPECT_GT(db, -85.0) << gain;
  }
}

// Every positive finite gain is designed as given: no -80/+80 dB limits.
TEST(Eq, EveryPositiveGainIsDesignedAsGiven) {
  for (float gain : {1e5f, 1e30f}) {
    EffectGEQ eq = MakeEq({{5, gain}});
    EXPECT_EQ(eq.Coefficients(5).H, static_cast<float>((static_cast<double>(gain) - 1.0) * 0.5)) << gain;
    EXPECT_NEAR(Decibels(SteadyGain(eq, 1000.0)), Decibels(gain), 0.1) << gain;
  }
  // A cut deeper than -80 dB: the coefficients of 1e-5 are not those of 1e-4.
  EffectGEQ deep = MakeEq({{5, 1e-5f}});
  EffectGEQ eighty = MakeEq({{5, 1e-4f}});
  EXPECT_EQ(deep.Coefficients(5).H, static_cast<float>((1e-5 - 1.0) * 0.5));
  EXPECT_NE(deep.Coefficients(5).C, eighty.Coefficients(5).C);
  EXPECT_LT(Decibels(SteadyGain(deep, 1000.0)), Decibels(SteadyGain(eighty, 1000.0)) - 10.0);
}

// What cannot be realised is left out, flat: an infinite gain (H not
// finite), and a positive gain so small that the rounded allpass
// coefficient reaches 1 (a pole on the unit circle).
TEST(Eq, GainsWhoseBandCannotBeRealisedLeaveItFlat) {
  for (float gain : {kInf, 1e-30f}) {
    EffectGEQ eq = MakeEq({{5, gain}});
    EXPECT_EQ(eq.Coefficients(5).H, 0.0f) << gain;
    const std::vector<float> in = Noise(4000);
    EXPECT_EQ(RunBlocks(eq, in, 1), in) << gain;
  }
}

// At 11025 Hz the 8 kHz band's width (5333 Hz) lies below half the rate: the
// band is realised and acts where its centre folds to, 11025 - 8000 Hz.
TEST(Eq, APeakBandWhoseCentreFoldsBelowHalfTheRateStillWorks) {
  constexpr float kFoldingRate = 11025.0f;
  EffectGEQ eq = MakeEq({{8, 2.0f}}, kFoldingRate);
  EXPECT_NE(eq.Coefficients(8).H, 0.0f);
  EXPECT_NEAR(Decibels(SteadyGain(eq, 3025.0, kFoldingRate)), Decibels(2.0), 0.05);
}

// --- a peak band centred exactly at half the rate ---------------------------------

struct HalfRateCase {
  int Band;
  float Rate;  // twice the band's centre
};
void PrintTo(const HalfRateCase &c, std::ostream *os) { *os << "band " << c.Band << " at " << c.Rate << " Hz"; }

class EqHalfRatePeak : public ::testing::TestWithParam<HalfRateCase> {};

// The band has its gain at half the rate (a signal alternating +1, -1 every
// sample), leaves a constant signal unchanged, and stays stable: after loud
// noise and a full-scale tone at half the rate, the output dies away.
TEST_P(EqHalfRatePeak, HasItsGainAtHalfTheRateAndStaysStable) {
  const HalfRateCase &param = GetParam();
  ASSERT_EQ(2.0f * EffectGEQ::kBandFrequencies[param.Band], param.Rate);
  for (float gain : {4.0f, 2.0f, 0.5f, 0.25f, 0.01f}) {
    SCOPED_TRACE("gain " + std::to_string(gain));
    EffectGEQ eq = MakeEq({{param.Band, gain}}, param.Rate);
    EXPECT_EQ(eq.Coefficients(param.Band).H, static_cast<float>((gain - 1.0) * 0.5));
    std::vector<float> alternating(16384);
    for (size_t j = 0; j < alternating.size(); ++j) alternating[j] = (j % 2 == 0) ? 1.0f : -1.0f;
    const std::vector<float> out = RunBlocks(eq, alternating, 1);
    EXPECT_NEAR(out[out.size() - 2], gain, 1e-4f * std::max(gain, 1.0f));
    EXPECT_NEAR(out.back(), -gain, 1e-4f * std::max(gain, 1.0f));
    eq.Reset();
    EXPECT_NEAR(SettledDc(eq), 1.0f, 1e-4f);

    eq.Reset();
    std::vector<float> in = Noise(static_cast<size_t>(param.Rate), 1.0f, 13);
    in.insert(in.end(), alternating.begin(), alternating.end());
    in.insert(in.end(), 65536, 0.0f);
    const std::vector<float> decay = RunBlocks(eq, in, 1);
    float loudest = 0.0f, last = 0.0f;
    for (size_t i = 0; i < decay.size(); ++i) {
      ASSERT_TRUE(std::isfinite(decay[i])) << "sample " << i;
      loudest = std::max(loudest, std::fabs(decay[i]));
      if (i >= decay.size() - 1024) last = std::max(last, std::fabs(decay[i]));
    }
    EXPECT_LE(last, 1e-3f * loudest) << "no decay after the input stopped";
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, EqHalfRatePeak,
                         ::testing::Values(HalfRateCase{8, 16000.0f}, HalfRateCase{7, 8000.0f},
                                           HalfRateCase{6, 4000.0f}, HalfRateCase{5, 2000.0f},
                                           HalfRateCase{1, 126.0f}));

// Stereo, and the same block split anywhere: each channel runs its own
// first-order section, as a mono equalizer would.
TEST(Eq, AHalfRatePeakKeepsEachChannelsOwnMemory) {
  const std::vector<std::pair<int, float>> gains = {{0, 2.0f}, {3, 0.5f}, {8, 3.0f}, {9, 0.7f}};
  EffectGEQ stereo = MakeEq(gains, 16000.0f, 2);
  const std::vector<float> in = Noise(6000 * 2, 1.0f, 17);
  const std::vector<float> out = RunBlocks(stereo, in, 2, 333);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    EffectGEQ mono = MakeEq(gains, 16000.0f, 1);
    EXPECT_EQ(Channel(out, 2, ch), RunBlocks(mono, Channel(in, 2, ch), 1, 1000)) << "channel " << ch;
  }
}

// A rate one hertz off twice a band's centre: the pole pair that cancels
// exactly at half the rate nearly cancels here, and the band sits on the unit
// circle's edge. Whatever its coefficients round to, the band acts as at
// half the rate (the two differ only within a hertz of it), and stays stable.
class EqNearHalfRatePeak : public ::testing::TestWithParam<HalfRateCase> {};

TEST_P(EqNearHalfRatePeak, ActsAsTheBandAtHalfTheRateAndStaysStable) {
  const HalfRateCase &param = GetParam();
  const float halfRate = 2.0f * EffectGEQ::kBandFrequencies[param.Band];
  const double probe = 0.7 * EffectGEQ::kBandFrequencies[param.Band];
  for (float gain : {4.0f, 2.0f, 0.5f, 0.25f, 0.01f}) {
    SCOPED_TRACE("gain " + std::to_string(gain));
    EffectGEQ eq = MakeEq({{param.Band, gain}}, param.Rate);
    EffectGEQ atHalfRate = MakeEq({{param.Band, gain}}, halfRate);
    EXPECT_NEAR(Decibels(SteadyGain(eq, probe, param.Rate)), Decibels(SteadyGain(atHalfRate, probe, halfRate)), 0.1);
    eq.Reset();
    std::vector<float> in = Noise(static_cast<size_t>(param.Rate), 1.0f, 13);
    in.insert(in.end(), 65536, 0.0f);
    const std::vector<float> decay = RunBlocks(eq, in, 1);
    ASSERT_TRUE(std::all_of(decay.begin(), decay.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_LE(std::fabs(decay.back()), 1e-3f);
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, EqNearHalfRatePeak,
                         ::testing::Values(HalfRateCase{8, 15998.0f}, HalfRateCase{8, 15999.0f}, HalfRateCase{8, 16001.0f},
                                           HalfRateCase{8, 16002.0f},
                                           HalfRateCase{7, 7999.0f}, HalfRateCase{7, 8001.0f},
                                           HalfRateCase{1, 125.0f}, HalfRateCase{1, 127.0f}));

// --- every band against an independent reference -------------------------------------
//
// Each band alone, boosted and cut, at several rates, against its difference
// equation evaluated in double precision, designed here from the band's
// nominal frequency and kind (K and the coefficients rounded to single
// precision, as the equalizer keeps them). A band the rate cannot carry (its
// width or shelf frequency at or above half the rate) is flat.

constexpr double kNominalFrequencies[EffectGEQ::kBandCount] = {31.5, 63,   125,  250,  500,
                                                               1000, 2000, 4000, 8000, 16000};

class ReferenceBand {
 public:
  ReferenceBand(int band, double gain, double rate) : Band(band) {
    const double f = kNominalFrequencies[band];
    const bool shelf = band == 0 || band == EffectGEQ::kBandCount - 1;
    const double tangentFrequency = shelf ? f : 2.0 * f / 3.0;
    if (tangentFrequency >= rate / 2.0) return;  // flat
    const double k = static_cast<float>(std::tan(effects_test::kPi * tangentFrequency / rate));
    double c;
    if (gain > 1.0)
      c = (k - 1.0) / (k + 1.0);
    else if (band == EffectGEQ::kBandCount - 1)
      c = (gain * k - 1.0) / (gain * k + 1.0);
    else
      c = (k - gain) / (k + gain);
    C = static_cast<float>(c);
    D = static_cast<float>(shelf ? 0.0 : -(1.0 - c) * std::cos(2.0 * effects_test::kPi * f / rate));
    H = static_cast<float>((gain - 1.0) / 2.0);
  }

  // The input plus the band's contribution: the low shelf adds H (x + A x),
  // a peak and the high shelf add H (x - A x), A the band's allpass:
  // (c + z^-1) / (1 + c z^-1) for a shelf, (-c + d z^-1 + z^-2) /
  // (1 + d z^-1 - c z^-2) for a peak.
  double Step(double x) {
    double a;
    if (Band == 0 || Band == EffectGEQ::kBandCount - 1)
      a = C * x + X1 - C * A1;
    else
      a = -C * x + D * X1 + X2 - D * A1 + C * A2;
    X2 = X1;
    X1 = x;
    A2 = A1;
    A1 = a;
    return Band == 0 ? x + H * (x + a) : x + H * (x - a);
  }

 private:
  int Band;
  double C = 0.0, D = 0.0, H = 0.0;
  double X1 = 0.0, X2 = 0.0, A1 = 0.0, A2 = 0.0;
};

struct ReferenceCase {
  int Band;
  float Gain;
  float Rate;
};
void PrintTo(const ReferenceCase &c, std::ostream *os) {
  *os << "band " << c.Band << " gain " << c.Gain << " at " << c.Rate << " Hz";
}

class EqAgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// Noise plus cosines at the band's frequency and an octave either side:
// the output follows the reference sample for sample, the transient included
// (to within 1e-3; single-precision state keeps the narrowest peak, 63 Hz at
// 96000 Hz, within about 2e-4, while the low shelf designed at 32 Hz instead
// of 31.5 Hz is off by 3e-3 or more at every rate).
TEST_P(EqAgainstReference, EachBandAloneFollowsItsDifferenceEquation) {
  const ReferenceCase &param = GetParam();
  const double f = kNominalFrequencies[param.Band];
  std::vector<float> in = Noise(16384, 0.25f, 41);
  for (size_t j = 0; j < in.size(); ++j) {
    double tones = 0.0;
    for (double tone : {f / 2.0, f, 2.0 * f})
      if (tone <= param.Rate / 2.0) tones += std::cos(2.0 * effects_test::kPi * tone * static_cast<double>(j) / param.Rate);
    in[j] += static_cast<float>(0.25 * tones);
  }
  EffectGEQ eq = MakeEq({{param.Band, param.Gain}}, param.Rate);
  const std::vector<float> out = RunBlocks(eq, in, 1, 500);
  ReferenceBand reference(param.Band, param.Gain, param.Rate);
  double worst = 0.0;
  size_t worstAt = 0;
  for (size_t j = 0; j < in.size(); ++j) {
    const double error = std::fabs(out[j] - reference.Step(in[j]));
    if (error > worst) {
      worst = error;
      worstAt = j;
    }
  }
  EXPECT_LT(worst, 1e-3) << "at sample " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(Bands, EqAgainstReference, ::testing::ValuesIn([] {
                           std::vector<ReferenceCase> cases;
                           for (float rate : {8000.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f})
                             for (int band = 0; band < EffectGEQ::kBandCount; ++band)
                               for (float gain : {3.0f, 0.3f}) cases.push_back({band, gain, rate});
                           return cases;
                         }()));

TEST(Eq, AGainThatIsNotANumberLeavesTheBandFlat) {
  EffectGEQ eq = MakeEq({{5, kNaN}, {0, kNaN}, {9, kNaN}});
  EXPECT_TRUE(std::isnan(eq.Gain(5)));
  const std::vector<float> in = Noise(4000);
  EXPECT_EQ(RunBlocks(eq, in, 1), in);
}

struct ExtremeCase {
  float Rate;
  float Gain;
};

class EqExtremeGains : public ::testing::TestWithParam<ExtremeCase> {};

// Every band at the same extreme gain: finite output for noise, a full-scale
// tone at half the rate, steps and large values, and after the input stops
// the output dies away (every band stable; a deep cut rings longest, its
// poles lying about 1 - G/K from the origin).
TEST_P(EqExtremeGains, KeepTheOutputFiniteAndDecaying) {
  const ExtremeCase &param = GetParam();
  EffectGEQ eq;
  for (int band = 0; band < EffectGEQ::kBandCount; ++band) eq.SetGain(band, param.Gain);
  eq.Setup(param.Rate, 1);

  std::vector<float> in = Noise(static_cast<size_t>(param.Rate), 1.0f, 9);
  for (size_t j = 0; j < 2000; ++j) in.push_back((j % 2 == 0) ? 1.0f : -1.0f);
  in.insert(in.end(), 2000, 1.0f);
  for (float big : {1e3f, -1e3f, 3e4f, -3e4f}) in.insert(in.end(), 10, big);
  const size_t soundEnd = in.size();
  in.insert(in.end(), static_cast<size_t>(4 * param.Rate), 0.0f);

  const std::vector<float> out = RunBlocks(eq, in, 1);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
  const auto peak = [&out](size_t from) {
    float m = 0.0f;
    for (size_t i = from; i < from + 1024; ++i) m = std::max(m, std::fabs(out[i]));
    return m;
  };
  EXPECT_LE(peak(out.size() - 1024), 0.01f * peak(soundEnd)) << "no decay after the input stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EqExtremeGains,
    ::testing::ValuesIn([] {
      std::vector<ExtremeCase> cases;
      for (float rate : {8000.0f, 22050.0f, 44100.0f})
        for (float gain : {0.0f, -1.0f, -1e30f, -kInf, 1e-30f, 1e-4f, 1e4f, 1e30f, kInf, kNaN,
                           std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()})
          cases.push_back({rate, gain});
      return cases;
    }()));

// With no flush-to-zero mode set, fed-back values that have decayed below the
// floor are set to 0, so silence after sound becomes exact zeros, never
// subnormal on the way: the biquad bands, and the first-order band a peak
// at half the rate runs as (band 8 at 16 kHz).
struct SilenceCase {
  const char *Name;
  float Rate;
  std::vector<std::pair<int, float>> Gains;
};
void PrintTo(const SilenceCase &c, std::ostream *os) { *os << c.Name; }

class EqSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(EqSilence, AfterSoundEndsInExactZerosWithNoSubnormals) {
  const SilenceCase &c = GetParam();
  EffectGEQ eq = MakeEq(c.Gains, c.Rate);
  const auto second = static_cast<size_t>(c.Rate);
  std::vector<float> in = Noise(8192, 1.0f, 4);
  const size_t soundEnd = in.size();
  in.insert(in.end(), 5 * second, 0.0f);
  const std::vector<float> out = RunBlocks(eq, in, 1, 512);
  size_t firstZeroRun = out.size();
  while (firstZeroRun > soundEnd && out[firstZeroRun - 1] == 0.0f) --firstZeroRun;
  EXPECT_LT(firstZeroRun, out.size() - second) << "still not silent one second before the end";
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; }), 0);
}

INSTANTIATE_TEST_SUITE_P(Bands, EqSilence,
                         ::testing::Values(SilenceCase{"Biquads", 44100.0f, {{0, 8.0f}, {1, 6.0f}, {4, 0.2f}, {9, 3.0f}}},
                                           SilenceCase{"HalfRatePeak", 16000.0f, {{8, 2.0f}}}),
                         [](const ::testing::TestParamInfo<SilenceCase> &param) { return param.param.Name; });

}  // namespace
