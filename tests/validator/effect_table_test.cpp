// The effect table against the really loaded plug-in: every class it lists is
// declared, with exactly its members in its order and of its kinds; the
// defaults it states are what a new object has; its tail and channel rules
// are what the engine hears; each constructor argument reaches its place;
// each method changes the sound from its required arguments on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect_arguments.h"
#include "effects/effect_builders.h"
#include "validator.h"

namespace {

using namespace validator;
using sonafilter_test::ObjectRef;

class EffectTable : public ValidatorTest {};

std::vector<std::string> MemberNames(iTJSDispatch2 *cls) {
  std::vector<std::string> names;
  for (const auto &member : standin::AsNativeClass(cls)->Members()) names.push_back(standin::Utf8(member.Name));
  return names;
}

TEST_F(EffectTable, ListsTheDeclaredClassesWithTheirMembersInOrder) {
  std::vector<std::string> declared;
  for (const auto &member : standin::AsNativeClass(standin::ObjectAt(u"WaveSoundBuffer"))->Members())
    declared.push_back(standin::Utf8(member.Name));
  std::vector<std::string> listed;
  for (const auto &effect : effects::kEffectTable) listed.push_back(effect.ScriptClass);
  EXPECT_EQ(listed, declared);

  for (const auto &effect : effects::kEffectTable) {
    SCOPED_TRACE(effect.ScriptClass);
    std::vector<std::string> members;
    for (const auto &member : effect.Members) members.push_back(member.Name);
    std::vector<std::string> bound = MemberNames(ClassObject(ClassName(&effect)));
    // The class machinery adds the constructor (named as the class),
    // "finalize" and the class store.
    bound.erase(std::remove_if(bound.begin(), bound.end(),
                               [&effect](const std::string &n) {
                                 return n == effect.ScriptClass || n == "finalize" || n == "_*ClassStore*_";
                               }),
                bound.end());
    EXPECT_EQ(members, bound);
    EXPECT_NE(effects::FindEffect(effect.ScriptClass), nullptr);
    EXPECT_EQ(effect.Declare, nullptr) << "outside the plug-in the table is plain data";
  }
}

TEST_F(EffectTable, MemberKindsAndPropertyDefaultsAreWhatANewObjectHas) {
  for (const auto &effect : effects::kEffectTable) {
    ObjectRef object = New(ClassName(&effect));
    for (const auto &member : effect.Members) {
      SCOPED_TRACE(std::string(effect.ScriptClass) + "." + member.Name);
      const std::u16string name = standin::U16(member.Name);
      tTJSVariant value;
      ASSERT_EQ(standin::ScriptGet(object.Get(), name, &value), TJS_S_OK);
      switch (member.Kind) {
        case effects::MemberKind::ReadOnlyProperty:
          EXPECT_NE(standin::TypeOf(value), tvtObject);
          EXPECT_EQ(standin::ScriptSet(object.Get(), name, Integer(0)), TJS_E_ACCESSDENYED);
          break;
        case effects::MemberKind::Property: {
          ASSERT_EQ(member.Parameters.Count, 1u);
          const effects::ParameterDescription &p = member.Parameters.Items[0];
          EXPECT_DOUBLE_EQ(value.AsReal(), p.Default) << "the stated default";
          EXPECT_LE(p.UsefulMin, p.Default);
          EXPECT_GE(p.UsefulMax, p.Default);
          break;
        }
        case effects::MemberKind::Method:
        case effects::MemberKind::QueryMethod:
          EXPECT_EQ(standin::TypeOf(value), tvtObject) << "a method";
          EXPECT_LE(member.Required, member.Parameters.Count);
          break;
      }
    }
  }
}

TEST_F(EffectTable, TheDefaultTailAndTheOutputChannelsAreWhatTheEngineHears) {
  for (const auto &effect : effects::kEffectTable) {
    SCOPED_TRACE(effect.ScriptClass);
    ObjectRef object = New(ClassName(&effect));
    const std::vector<float> input(1000, 0.25f);
    const tTVPWaveFormat mono = standin::WaveFormat(44100, 1, 32, 4, true);
    standin::MemorySource source = standin::MemorySource::OfFloats(44100, 1, input);
    iTVPBasicWaveFilter *filter = Filter(object.Get());
    tTVPSampleAndLabelSource *output = filter->AttachSource(&source);
    BlockPolicy blocks(4096, 0);
    const Pulled pulled = PullUntilShort(*output, blocks, 1000 + 44100 * 60);
    filter->DetachSource();
    EXPECT_EQ(pulled.Frames, 1000 + TailFrames(44100, effect.DefaultTailMs));
    EXPECT_EQ(pulled.Channels, effect.StereoOutput ? 2u : mono.Channels);
  }
}

// ----- the constructor against the table --------------------------------------------------
// The value passed at constructor position `k` of `n`: inside the useful
// range, at a point of its own, so that two positions differ; where that
// point is the parameter's default (a range centred on it), half a step
// further (a whole unit for an integer), so a dropped argument shows too
// (both asserted below). A truth
// value is the other one than its default.
double DistinctValue(const effects::ParameterDescription &p, size_t k, size_t n) {
  if (p.Type == effects::ValueType::Boolean) return p.Default != 0.0 ? 0.0 : 1.0;
  const auto at = [&p, n](double slot) {
    const double value = p.UsefulMin + (p.UsefulMax - p.UsefulMin) * slot / static_cast<double>(n + 2);
    return p.Type == effects::ValueType::Integer ? std::round(value) : value;
  };
  const double value = at(static_cast<double>(k + 1));
  if (value != p.Default) return value;
  if (p.Type == effects::ValueType::Real) return at(static_cast<double>(k) + 1.5);
  return value + 1 <= p.UsefulMax ? value + 1 : value - 1;  // a whole step, inside the range
}

// The values the check passes never sit on a default, even for ranges
// centred on it: every position of a few such parameters.
TEST(EffectTableValues, ADistinctValueIsNeverTheDefault) {
  const effects::ParameterDescription shapes[] = {
      effects::Real("centred").Default(0.0).Range(-1.0, 1.0),
      effects::Real("gain").Default(1.0).Range(0.0, 4.0),
      effects::Integer("mode").Default(1.0).Range(0.0, 2.0),
      effects::Integer("top").Default(2.0).Range(0.0, 2.0),
      effects::Boolean("flag").Range(0.0, 1.0),
  };
  for (const effects::ParameterDescription &p : shapes)
    for (size_t n = 1; n <= 4; ++n)
      for (size_t k = 0; k < n; ++k) {
        const double value = DistinctValue(p, k, n);
        EXPECT_NE(value, p.Default) << p.Name << " at " << k << " of " << n;
        EXPECT_GE(value, p.UsefulMin) << p.Name << " at " << k << " of " << n;
        EXPECT_LE(value, p.UsefulMax) << p.Name << " at " << k << " of " << n;
      }
}

// What the engine hears of one impulse at 1000 Hz (a frame a millisecond),
// on the first channel.
struct Heard {
  double TailMs = 0;
  double EchoSpacing = 0;  // frames from the impulse to the first echo; 0: none
  double EchoDecay = 0;    // the second echo over the first
  double EchoLevel = 0;    // the first echo over the decay
};

Heard Listen(iTVPBasicWaveFilter *filter) {
  standin::MemorySource source = standin::MemorySource::OfFloats(1000, 1, {1.0f});
  tTVPSampleAndLabelSource *output = filter->AttachSource(&source);
  BlockPolicy blocks(4096, 0);
  const Pulled pulled = PullUntilShort(*output, blocks, 1 + 60 * 1000);
  filter->DetachSource();
  Heard heard;
  heard.TailMs = static_cast<double>(pulled.Frames) - 1;
  const auto at = [&pulled](size_t frame) { return static_cast<double>(pulled.Samples[frame * pulled.Channels]); };
  for (size_t j = 1; 2 * j < pulled.Frames; ++j) {
    if (at(j) == 0.0) continue;
    heard.EchoSpacing = static_cast<double>(j);
    heard.EchoDecay = at(2 * j) / at(j);
    heard.EchoLevel = at(j) / heard.EchoDecay;
    break;
  }
  return heard;
}

// Reads back through the member or the sound the table names for `p`;
// false when the table names no way.
bool ReadBack(iTJSDispatch2 *object, const effects::EffectDescription &effect,
              const effects::ParameterDescription &p, const Heard &heard, double *value) {
  tTJSVariant read;
  switch (p.ReadBy.Kind) {
    case effects::ReadBackKind::ByName: {
      const effects::MemberDescription *member = effects::FindMember(effect, p.Name);
      if (member && member->Kind == effects::MemberKind::Property) {
        EXPECT_EQ(standin::ScriptGet(object, standin::U16(p.Name), &read), TJS_S_OK);
        *value = read.AsReal();
        return true;
      }
      if (p.Role != effects::ParameterRole::TailMs) return false;
      *value = heard.TailMs;
      return true;
    }
    case effects::ReadBackKind::Query:
      EXPECT_EQ(standin::ScriptCall(object, standin::U16(p.ReadBy.Member), {Integer(p.ReadBy.Index)}, &read),
                TJS_S_OK);
      *value = read.AsReal();
      return true;
    case effects::ReadBackKind::TailLength: *value = heard.TailMs; return true;
    case effects::ReadBackKind::EchoSpacing: *value = heard.EchoSpacing; return true;
    case effects::ReadBackKind::EchoDecay: *value = heard.EchoDecay; return true;
    case effects::ReadBackKind::EchoLevel: *value = heard.EchoLevel; return true;
  }
  return false;
}

// Every class made through the script path with a distinct value at each
// constructor position; each reads back where the table says, so two
// arguments swapped in a factory show.
TEST_F(EffectTable, EachConstructorArgumentReadsBackAtItsPlace) {
  for (const auto &effect : effects::kEffectTable) {
    SCOPED_TRACE(effect.ScriptClass);
    const size_t n = effect.ConstructorParameters.Count;
    std::vector<double> values;
    standin::Arguments args;
    for (size_t k = 0; k < n; ++k) {
      const effects::ParameterDescription &p = effect.ConstructorParameters.Items[k];
      values.push_back(DistinctValue(p, k, n));
      args.push_back(effect_arguments::ScriptValue(p.Type, values[k]));
      EXPECT_NE(values[k], p.Default) << "position " << k << " would not show a dropped argument";
      EXPECT_EQ(std::count(values.begin(), values.end(), values[k]), 1) << "position " << k << " is not distinct";
    }
    ObjectRef object = New(ClassName(&effect), args);
    const Heard heard = Listen(Filter(object.Get()));
    for (size_t k = 0; k < n; ++k) {
      const effects::ParameterDescription &p = effect.ConstructorParameters.Items[k];
      SCOPED_TRACE("argument " + std::to_string(k) + " (" + p.Name + ")");
      double read = 0;
      ASSERT_TRUE(ReadBack(object.Get(), effect, p, heard, &read)) << "the table names no way to read it back";
      // Reals may be kept in single precision.
      const double tolerance = p.Type == effects::ValueType::Real ? 1e-5 * std::max(1.0, std::fabs(values[k])) : 0.0;
      EXPECT_NEAR(read, values[k], tolerance);
    }
  }
}

// ----- each method's required arguments against the table -----------------------------------
// What the engine hears of one stereo impulse at 44100 Hz, unlike on the
// two channels so that a change between them (a balance) shows too.
std::vector<float> ImpulseResponse(iTVPBasicWaveFilter *filter) {
  standin::MemorySource source = standin::MemorySource::OfFloats(44100, 2, {1.0f, -0.5f});
  tTVPSampleAndLabelSource *output = filter->AttachSource(&source);
  BlockPolicy blocks(4096, 0);
  const Pulled pulled = PullUntilShort(*output, blocks, 1 + 60 * 44100);
  filter->DetachSource();
  return pulled.Samples;
}

// A method called with one argument fewer than the table requires changes
// nothing the engine hears (it does nothing or answers a bad count); called with the required ones it does. plughost
// and the validator rely on the count.
TEST_F(EffectTable, EachMethodChangesTheSoundFromItsRequiredArgumentsOn) {
  for (const auto &effect : effects::kEffectTable) {
    const ObjectRef fresh = New(ClassName(&effect));
    const std::vector<float> untouched = ImpulseResponse(Filter(fresh.Get()));
    for (const auto &member : effect.Members) {
      if (member.Kind != effects::MemberKind::Method || member.Required == 0) continue;
      SCOPED_TRACE(std::string(effect.ScriptClass) + "." + member.Name);
      for (size_t count : {member.Required - 1, member.Required}) {
        ObjectRef object = New(ClassName(&effect));
        tTJSVariant result;
        standin::Arguments args = effect_arguments::Examples(member.Parameters);
        args.resize(count);
        const tjs_error answer = standin::ScriptCall(object.Get(), standin::U16(member.Name), args, &result);
        if (count == member.Required)
          EXPECT_EQ(answer, TJS_S_OK);
        else
          EXPECT_TRUE(answer == TJS_S_OK || answer == TJS_E_BADPARAMCOUNT) << answer;
        const bool changed = ImpulseResponse(Filter(object.Get())) != untouched;
        EXPECT_EQ(changed, count == member.Required) << "called with " << count << " arguments";
      }
    }
  }
}

// The table's builders: a method's required count holds whichever of
// Takes and RequiredArguments comes first; without it every argument counts.
constexpr effects::ParameterDescription kTwoArguments[] = {effects::Real("a"), effects::Real("b")};
constexpr effects::MemberDescription kCountFirst =
    effects::Method("m", "m(a, b)").RequiredArguments(1).Takes(kTwoArguments);
constexpr effects::MemberDescription kCountAfter =
    effects::Method("m", "m(a, b)").Takes(kTwoArguments).RequiredArguments(1);
constexpr effects::MemberDescription kNoCount = effects::Method("m", "m(a, b)").Takes(kTwoArguments);
constexpr effects::MemberDescription kOneOptional =
    effects::Method("m", "m([a])").RequiredArguments(0).Takes(kTwoArguments[0]);
constexpr effects::MemberDescription kOneRequired = effects::Method("m", "m(a)").Takes(kTwoArguments[0]);

TEST(EffectBuilders, ARequiredCountHoldsInEitherOrder) {
  EXPECT_EQ(kCountFirst.Required, 1u);
  EXPECT_EQ(kCountAfter.Required, 1u);
  EXPECT_EQ(kNoCount.Required, 2u);
  EXPECT_EQ(kCountFirst.Parameters.Count, 2u);
  EXPECT_EQ(kOneOptional.Required, 0u);
  EXPECT_EQ(kOneRequired.Required, 1u);
}

}  // namespace
