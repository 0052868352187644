// GraphicEqualizer through the loaded plug-in: flat at unity, the 1000 Hz
// band, gains heard from the next attach on, index checks, the constructor,
// argument counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sonafilter_fixture.h"

namespace {

using namespace sonafilter_test;

// Sample rate for most tests: kRate / 2 is 22050 frames (half a second) and kRate / 10 is 4410
// frames (100 ms).
constexpr tjs_uint32 kRate = 44100;

class EqualizerScriptTest : public SonafilterTest {
 protected:
  void SetUp() override { Start(); }

  // With no arguments every band starts at gain 1, as the None constructor case below expects.
  ObjectRef Equalizer(const Arguments &args = {}) { return New(u"GraphicEqualizer", args); }
  tTJSVariant GainOf(iTJSDispatch2 *eq, tTVInteger band) { return Call(eq, u"getGain", {Integer(band)}); }
  // Reads bands 0 through 9 through getGain, one script call each, as doubles, so whole gain sets
  // compare with one EXPECT_EQ.
  std::vector<double> Gains(iTJSDispatch2 *eq) {
    std::vector<double> gains;
    for (tTVInteger band = 0; band < 10; ++band) gains.push_back(GainOf(eq, band).AsReal());
    return gains;
  }

  // Output over input amplitude of a steady mono sine, over its last 100 ms.
  double SteadyGain(iTJSDispatch2 *eq, double frequency) {
    // Each call renders through a fresh attach, so gains set before it are heard; measuring only
    // the last 4410 samples leaves the filter's settling out of the ratio.
    const std::vector<float> in = effects_test::Sine(kRate / 2, frequency, kRate, 0.25f);
    const std::vector<float> out = Render(kRate, 1, in, {eq});
    const size_t from = in.size() - kRate / 10;
    return effects_test::Rms(out, from, in.size()) / effects_test::Rms(in, from, in.size());
  }
};

// A gain of 2 gives about 6.02 dB, so the ±0.5 dB bounds below allow roughly 6% amplitude change.
double Decibels(double gain) { return 20.0 * std::log10(gain); }

TEST_F(EqualizerScriptTest, UnityGainsGiveTheInputSampleForSample) {
  ObjectRef eq = Equalizer();
  const std::vector<float> in = effects_test::Noise(2 * 8192, 0.9f, 5);
  // Exact equality, not a tolerance: flat gains must not touch a single sample of the 8192 stereo
  // frames.
  EXPECT_EQ(Render(kRate, 2, in, {eq.Get()}), in);
}

// A gain is rounded to single precision: beyond the float range it is
// infinite and leaves its band flat; just within, the largest float boosts.
TEST_F(EqualizerScriptTest, AGainBeyondTheFloatRangeIsInfiniteAndLeavesItsBandFlat) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double largest = std::numeric_limits<float>::max();
  // 1e300 and 1e39 exceed the float range and become +inf, -1e39 becomes -inf; FLT_MAX times (1 +
  // 1e-9) is far closer to FLT_MAX than to the next step, so it stays finite.
  ObjectRef eq = Equalizer({Real(1e300), Real(1e39), Real(kInf), Real(-1e39), Real(largest * (1 + 1e-9))});
  EXPECT_EQ(GainOf(eq.Get(), 0).AsReal(), kInf);
  EXPECT_EQ(GainOf(eq.Get(), 1).AsReal(), kInf);
  EXPECT_EQ(GainOf(eq.Get(), 2).AsReal(), kInf);
  EXPECT_EQ(GainOf(eq.Get(), 3).AsReal(), -kInf);
  EXPECT_EQ(GainOf(eq.Get(), 4).AsReal(), largest) << "rounds down to the largest float";
  // After these writes bands 0 to 3 are infinite and the rest are 1, so an exactly unchanged
  // render shows that infinite bands stay flat.
  Call(eq.Get(), u"setGain", {Integer(3), Real(kInf)});
  Call(eq.Get(), u"setGain", {Integer(4), Real(1.0)});
  const std::vector<float> in = effects_test::Noise(2 * 8192, 0.9f, 5);
  EXPECT_EQ(Render(kRate, 2, in, {eq.Get()}), in);
}

TEST_F(EqualizerScriptTest, TheThousandHertzBandDoublesItsCentreOnly) {
  ObjectRef eq = Equalizer();
  // Band 5 is the 1000 Hz band; 250 and 4000 Hz lie two octaves away on either side and must stay
  // within 0.5 dB.
  Call(eq.Get(), u"setGain", {Integer(5), Real(2.0)});
  EXPECT_NEAR(SteadyGain(eq.Get(), 1000.0), 2.0, 0.01);
  EXPECT_NEAR(Decibels(SteadyGain(eq.Get(), 250.0)), 0.0, 0.5);
  EXPECT_NEAR(Decibels(SteadyGain(eq.Get(), 4000.0)), 0.0, 0.5);
  // The last sample of half a second of constant 0.5 is checked, long after any settling.
  const std::vector<float> dc = Render(kRate, 1, std::vector<float>(kRate / 2, 0.5f), {eq.Get()});
  EXPECT_NEAR(dc.back(), 0.5f, 1e-5) << "a constant signal comes out unchanged";
}

// GraphicEqualizer(1, 1, 1, 1, 1, 1, 1, 1, 4.0) on a 16000 Hz stream: the
// 8 kHz band, centred at half the rate, quadruples a signal alternating +1,
// -1 every sample once settled.
TEST_F(EqualizerScriptTest, ThePeakBandAtHalfTheRateHasItsGainThere) {
  // The ninth argument sets band 8; at 16000 Hz a sign flip on every sample is 8000 Hz, so ±0.25
  // times 4 should settle at ±1.
  ObjectRef eq = Equalizer({Real(1), Real(1), Real(1), Real(1), Real(1), Real(1), Real(1), Real(1), Real(4.0)});
  std::vector<float> alternating(4096);
  for (size_t j = 0; j < alternating.size(); ++j) alternating[j] = (j % 2 == 0) ? 0.25f : -0.25f;
  const std::vector<float> out = Render(16000, 1, alternating, {eq.Get()});
  ASSERT_EQ(out.size(), alternating.size());
  // Even indices carry +0.25, so the second-to-last output is the positive peak.
  EXPECT_NEAR(out[out.size() - 2], 1.0f, 1e-4f);
  EXPECT_NEAR(out.back(), -1.0f, 1e-4f);
}

TEST_F(EqualizerScriptTest, AGainIsStoredAtOnceAndHeardFromTheNextAttach) {
  ObjectRef eq = Equalizer();
  const std::vector<float> sine = effects_test::Sine(4096, 1000.0, kRate, 0.25f);
  standin::MemorySource source = standin::MemorySource::OfFloats(kRate, 1, sine);
  standin::SoundBuffer buffer(source);
  buffer.AddFilterByInterface(Interface(eq.Get()));
  buffer.Attach();
  // The first half is pulled at unity gain before setGain runs.
  buffer.PullBlock(2048);
  Call(eq.Get(), u"setGain", {Integer(5), Real(2.0)});
  EXPECT_EQ(GainOf(eq.Get(), 5).AsReal(), 2.0) << "read back at once";
  buffer.PullBlock(2048);
  buffer.Detach();
  // Both pulls of the same attach play the sine unchanged, although the new gain already reads
  // back.
  EXPECT_EQ(buffer.Played().Floats(), sine) << "not heard while attached";

  // SteadyGain attaches again, and the stored gain of 2 now applies.
  EXPECT_NEAR(SteadyGain(eq.Get(), 1000.0), 2.0, 0.01) << "heard after the next attach";
}

TEST_F(EqualizerScriptTest, SetGainClearsTheResultAndGetGainAnswersAReal) {
  ObjectRef eq = Equalizer();
  // Starting from a non-void value shows that setGain writes void into the result instead of
  // leaving it alone.
  tTJSVariant result = Integer(7);
  EXPECT_EQ(standin::ScriptCall(eq.Get(), u"setGain", {Integer(3), Real(0.5)}, &result), TJS_S_OK);
  EXPECT_EQ(standin::TypeOf(result), tvtVoid);
  const tTJSVariant gain = GainOf(eq.Get(), 3);
  EXPECT_EQ(standin::TypeOf(gain), tvtReal);
  EXPECT_EQ(gain.AsReal(), 0.5);
}

TEST_F(EqualizerScriptTest, IndicesOutsideTheBandsAreIgnoredAndReadAsZero) {
  ObjectRef eq = Equalizer();
  // 10 and -1 are just past each end of bands 0..9.
  for (tTVInteger index : {tTVInteger{10}, tTVInteger{-1}}) {
    Call(eq.Get(), u"setGain", {Integer(index), Real(3.0)});
    EXPECT_EQ(GainOf(eq.Get(), index).AsReal(), 0.0) << index;
  }
  // None of the out-of-range writes changed any real band.
  EXPECT_EQ(Gains(eq.Get()), std::vector<double>(10, 1.0));
  // The index goes through the engine's integer conversion, which keeps the
  // low 32 bits: 2^32 + 3 is band 3.
  Call(eq.Get(), u"setGain", {Integer(tTVInteger{1} << 32 | 3), Real(3.0)});
  EXPECT_EQ(GainOf(eq.Get(), 3).AsReal(), 3.0);
}

TEST_F(EqualizerScriptTest, GainsAreConvertedFromAnyNumberLikeValue) {
  ObjectRef eq = Equalizer();
  // Both string arguments go through the engine's conversions: "2" selects band 2 and "0.25"
  // becomes the gain.
  Call(eq.Get(), u"setGain", {VariantOf("2"), VariantOf("0.25")});
  EXPECT_EQ(GainOf(eq.Get(), 2).AsReal(), 0.25);
}

struct ConstructorCase {
  const char *Name;
  // Passed as reals to the constructor; Gains are the ten values expected back.
  std::vector<double> Arguments;
  std::vector<double> Gains;
};
void PrintTo(const ConstructorCase &c, std::ostream *os) { *os << c.Name; }

class EqualizerConstructorTest : public EqualizerScriptTest, public ::testing::WithParamInterface<ConstructorCase> {};

TEST_P(EqualizerConstructorTest, StoresTheFirstTenGainsFromBandZeroUp) {
  const ConstructorCase &c = GetParam();
  Arguments args;
  for (double gain : c.Arguments) args.push_back(Real(gain));
  ObjectRef eq = Equalizer(args);
  EXPECT_EQ(Gains(eq.Get()), c.Gains);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EqualizerConstructorTest,
    ::testing::Values(ConstructorCase{"None", {}, std::vector<double>(10, 1.0)},
                      ConstructorCase{"Two", {2.0, 0.5}, {2.0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1}},
                      ConstructorCase{"Twelve",
                                      {0.5, 0.75, 1.25, 1.5, 2.0, 0.25, 3.0, 4.0, 0.125, 8.0, 9.0, 10.0},
                                      {0.5, 0.75, 1.25, 1.5, 2.0, 0.25, 3.0, 4.0, 0.125, 8.0}}),
    CaseName());

TEST_F(EqualizerScriptTest, ConstructorGainsAreHeard) {
  // The sixth argument is band 5, the 1000 Hz band.
  ObjectRef eq = Equalizer({Real(1), Real(1), Real(1), Real(1), Real(1), Real(2.0)});
  EXPECT_NEAR(SteadyGain(eq.Get(), 1000.0), 2.0, 0.01);
}

TEST_F(EqualizerScriptTest, TooFewArgumentsAreRefusedBeforeTheEqualizerIsReached) {
  ObjectRef eq = Equalizer();
  // setGain needs two arguments and getGain one; each call is refused with TJS_E_BADPARAMCOUNT,
  // and the gains are left at 1.
  EXPECT_EQ(standin::ScriptCall(eq.Get(), u"setGain", {Integer(5)}), TJS_E_BADPARAMCOUNT);
  EXPECT_EQ(standin::ScriptCall(eq.Get(), u"getGain", {}), TJS_E_BADPARAMCOUNT);
  EXPECT_EQ(Gains(eq.Get()), std::vector<double>(10, 1.0));
}

}  // namespace
