// plughost's decisions that a test cannot reach by rendering: the container
// for outputs too large to write in a test, the decay measure, suggestions.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "audio_out.h"
#include "commands.h"
#include "suggest.h"

namespace {

using namespace plughost;

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(OutputPlan, AWavThatMayExceedFourGibibytesBecomesRf64AndTheClassicContainersAreRefused) {
  struct Case {
    const char *Path;
    uint64_t MostBytes;
    int Format;  // libsndfile major format, 0: refused
    bool AutoDowngrade;
  } cases[] = {
      {"a.wav", 1 * kGiB, SF_FORMAT_WAV, false},
      {"a.wav", kClassicContainerLimit, SF_FORMAT_WAV, false},
      {"a.wav", kClassicContainerLimit + 1, SF_FORMAT_RF64, true},
      {"a.wav", 5 * kGiB, SF_FORMAT_RF64, true},
      {"a.aiff", 5 * kGiB, 0, false},
      {"a.au", 5 * kGiB, 0, false},
      {"a.w64", 5 * kGiB, SF_FORMAT_W64, false},
      {"a.caf", 5 * kGiB, SF_FORMAT_CAF, false},
      {"a.flac", 5 * kGiB, SF_FORMAT_FLAC, false},
      {"a.ogg", 5 * kGiB, SF_FORMAT_OGG, false},
      {"-", 5 * kGiB, SF_FORMAT_AU, false},  // a stream states no length
  };
  for (const auto &c : cases) {
    if (c.Format == 0) {
      EXPECT_THROW(PlanOutput(c.Path, SampleFormat::S16, false, c.MostBytes), std::runtime_error) << c.Path;
      continue;
    }
    const OutputPlan plan = PlanOutput(c.Path, SampleFormat::S16, false, c.MostBytes);
    EXPECT_EQ(plan.SndfileFormat & SF_FORMAT_TYPEMASK, c.Format) << c.Path << " " << c.MostBytes;
    EXPECT_EQ(plan.AutoDowngrade, c.AutoDowngrade) << c.Path << " " << c.MostBytes;
  }
}

TEST(EnergyDecay, AnExponentialDecayFallsSixtyDecibelsWhereItsEnergyDoes) {
  // Amplitude halving every 441 frames: energy -6.02 dB per 441 frames, so
  // the energy left reaches -60 dB after 60 / 6.02 x 441 frames.
  const unsigned rate = 44100;
  std::vector<float> samples(rate * 2);
  for (size_t n = 0; n < samples.size(); ++n) samples[n] = static_cast<float>(std::pow(0.5, n / 441.0));
  const std::vector<double> decay = EnergyDecayDb(samples, 1);
  EXPECT_DOUBLE_EQ(decay[0], 0.0);
  EXPECT_NEAR(decay[441], -6.0206, 1e-3);
  const double expected = 60.0 / (20 * std::log10(2.0)) * 441 / rate;
  EXPECT_NEAR(TimeToFall60Db(decay, rate), expected, 1.5 / rate);
  // Stereo: the channels' energies add up.
  std::vector<float> stereo;
  for (float x : samples) stereo.insert(stereo.end(), {x, x});
  EXPECT_NEAR(TimeToFall60Db(EnergyDecayDb(stereo, 2), rate), expected, 1.5 / rate);
  // A response that never falls that far.
  EXPECT_LT(TimeToFall60Db(EnergyDecayDb(std::vector<float>(1000, 0.5f), 1), rate), 0.0) << "flat to the end";
}

TEST(EnergyDecay, EnergyStillToComeAfterTheCutKeepsTheCurveFromFallingThere) {
  const unsigned rate = 1000;
  // Never decaying: with as much again to come, the energy left at the cut
  // is half the whole (-3 dB), and the curve never reaches -60 dB.
  const std::vector<float> flat(1000, 0.5f);
  const std::vector<double> held = EnergyDecayDb(flat, 1, 1000 * 0.25);
  EXPECT_NEAR(held.back(), 10 * std::log10((0.25 + 250) / 500), 1e-9);
  EXPECT_LT(TimeToFall60Db(held, rate), 0.0);
  // A decay long over by the cut: what little comes after changes nothing.
  std::vector<float> decaying(2000);
  for (size_t n = 0; n < decaying.size(); ++n) decaying[n] = static_cast<float>(std::pow(0.5, n / 10.0));
  EXPECT_EQ(TimeToFall60Db(EnergyDecayDb(decaying, 1, 1e-30), rate), TimeToFall60Db(EnergyDecayDb(decaying, 1), rate));
}

TEST(Suggestions, CloseNamesAreSuggestedAndDistantOnesAreNot) {
  const std::vector<std::string> names = {"StkFreeVerb", "GraphicEqualizer", "DelayEffect"};
  EXPECT_EQ(ClosestName("delayeffect", names), "DelayEffect");
  EXPECT_EQ(ClosestName("DelayEfect", names), "DelayEffect");
  EXPECT_EQ(ClosestName("GraphicEqualiser", names), "GraphicEqualizer");
  EXPECT_EQ(ClosestName("StkFreeVreb", names), "StkFreeVerb") << "a swap counts once";
  EXPECT_EQ(ClosestName("x", {"y"}), "y") << "one letter may always differ";
  EXPECT_EQ(ClosestName("Xylophone", names), "");
  EXPECT_EQ(DidYouMean("Verb", {"StkFreeVerb", "FreeVerb2"}), "") << "part of two names: no guess";
  EXPECT_EQ(DidYouMean("ab", {"abc"}), " (did you mean abc?)") << "spelling still reaches short words";
}

// By meaning when the spelling is far: a word for what a name does, or the
// one name the word is part of; a synonym only where its name is offered.
TEST(Suggestions, NamesAreSuggestedByMeaning) {
  const std::vector<std::string> classes = {"StkFreeVerb", "GraphicEqualizer", "DelayEffect"};
  const std::vector<std::string> verb = {"interface", "effectMix", "roomSize", "damping", "width", "mode", "extend"};
  const std::vector<std::string> delay = {"interface", "init", "finalize"};
  struct Case {
    const char *Word;
    const std::vector<std::string> &Candidates;
    const char *Expected;
  } cases[] = {
      {"Reverb", classes, "StkFreeVerb"}, {"FreeVerb", classes, "StkFreeVerb"}, {"Delay", classes, "DelayEffect"},
      {"echo", classes, "DelayEffect"},   {"EQ", classes, "GraphicEqualizer"},  {"room", verb, "roomSize"},
      {"freeze", verb, "mode"},           {"tail", verb, "extend"},             {"tail", delay, "init"},
      {"feedback", delay, "init"},        {"gain", verb, ""},                   {"Equalizer", classes, "GraphicEqualizer"},
  };
  for (const Case &c : cases) EXPECT_EQ(ClosestName(c.Word, c.Candidates), c.Expected) << c.Word;
}

TEST(Clipping, SamplesBeyondFullScaleAreCountedAndThePeakKept) {
  const float samples[] = {0.5f, -1.0f, 1.0f, 1.5f, -2.0f, NAN, INFINITY};
  const ClipReport report = MeasureClipping(samples, 7, ClipReport());
  EXPECT_EQ(report.Clipped, 2u) << "exactly full scale is not clipped";
  EXPECT_EQ(report.NonFinite, 2u);
  EXPECT_EQ(report.Peak, 2.0f);
  EXPECT_EQ(DescribeClipping(report),
            "plughost: clipping: 2 samples beyond full scale (peak 2, +6.0 dBFS); 2 non-finite samples");
  EXPECT_EQ(DescribeClipping(ClipReport()), "plughost: no clipping (peak 0, -inf dBFS)");
}

}  // namespace
