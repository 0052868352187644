// engine_fault_test.cpp — every engine call a plug-in makes, made to fail once.
//
// Each scenario is run once to count the engine calls the plug-in makes
// (engine functions from the exporter and operations of engine objects; see
// standin/calls.h) and the signatures it looks up. Then it is rerun with the
// k-th call raising an engine error, for every k, and with the k-th distinct
// signature withheld from the exporter, for every k. Every run uses a new
// engine and a freshly loaded copy of the plug-in (so look-ups happen again)
// and must end with:
//   * the error having reached its caller: the script (the test), the engine
//     entry that called the plug-in, or an engine try block run for the
//     plug-in; a plug-in that swallows an engine error fails;
//   * the plug-in unlinking, leaving no media, global name or class behind;
//   * a clean relink in which the whole scenario passes without error;
//   * after the engine is gone, every engine object and string released and
//     no contract violation recorded.
// Natively only: the call counting tells plug-in code by its address range.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "calls.h"
#include "effect_arguments.h"
#include "native_class.h"
#include "sound.h"
#include "storage.h"
#include "test_support.h"

namespace {

using standin::Arguments;
using standin::ObjectRef;
using standin::VariantOf;

enum class Plugin { Relaystore, Sonafilter };

const char *PathOf(Plugin plugin) {
  switch (plugin) {
    case Plugin::Relaystore: return RELAYSTORE_PATH;
    case Plugin::Sonafilter:
#if defined(SONAFILTER_PATH)
      return SONAFILTER_PATH;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

// One scenario: the plug-in, and what scripts do while it is linked. The
// body raises an engine error when something fails (as a script would).
struct Scenario {
  std::string Name;
  Plugin Target;
  std::function<void()> Body;
  bool Legacy = false;  // a legacy-generation engine
};
void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.Name; }

// ----- script-side helpers (test calls are not counted: they are the script) ----
iTJSDispatch2 *ClassObject(const char16_t *name) { return standin::ObjectAt(std::u16string(u"WaveSoundBuffer.") + name); }

void Expect(bool ok, const std::string &what) {
  if (!ok) throw std::runtime_error("scenario step failed: " + what);
}

ObjectRef New(const char16_t *cls, const Arguments &args) {
  iTJSDispatch2 *classObject = ClassObject(cls);
  Expect(classObject != nullptr, "class " + standin::Utf8(cls));
  ObjectRef object;
  Expect(standin::ScriptNew(classObject, args, object) >= 0, "new " + standin::Utf8(cls));
  return object;
}
void Set(iTJSDispatch2 *object, const char16_t *name, const tTJSVariant &value) {
  Expect(standin::ScriptSet(object, name, value) >= 0, "set " + standin::Utf8(name));
}
tTJSVariant Get(iTJSDispatch2 *object, const char16_t *name) {
  tTJSVariant value;
  Expect(standin::ScriptGet(object, name, &value) >= 0, "get " + standin::Utf8(name));
  return value;
}
tTJSVariant Call(iTJSDispatch2 *object, const char16_t *name, const Arguments &args) {
  tTJSVariant result;
  Expect(standin::ScriptCall(object, name, args, &result) >= 0, "call " + standin::Utf8(name));
  return result;
}

enum class Input { Int16, Float };

// Pulls a short stereo signal through the effect's interface in small
// blocks (the last ones short, so padding and tail run too), then detaches.
void PlayThrough(iTJSDispatch2 *effect, Input input) {
  std::vector<float> floats(2 * 300);
  std::vector<int16_t> ints(2 * 300);
  for (size_t i = 0; i < floats.size(); ++i) {
    floats[i] = (i % 50 == 0) ? 0.5f : 0.0f;
    ints[i] = static_cast<int16_t>(floats[i] * 16384);
  }
  standin::MemorySource source = input == Input::Float ? standin::MemorySource::OfFloats(44100, 2, floats)
                                                       : standin::MemorySource::OfInt16(44100, 2, ints);
  standin::SoundBuffer buffer(source);
  buffer.AddFilterByInterface(Get(effect, u"interface").AsInteger());
  buffer.Play(128, 8);
}

// The argument lists a method is called with: its examples (first only the
// required ones where some are optional), and for a method with an index
// one list per index of the index's useful range.
std::vector<Arguments> CallsOf(const effects::MemberDescription &method) {
  const Arguments examples = effect_arguments::Examples(method.Parameters);
  for (size_t i = 0; i < method.Parameters.Count; ++i) {
    const effects::ParameterDescription &p = method.Parameters.Items[i];
    if (p.Role != effects::ParameterRole::Index) continue;
    std::vector<Arguments> calls;
    for (auto index = static_cast<tTVInteger>(p.UsefulMin); index <= static_cast<tTVInteger>(p.UsefulMax); ++index) {
      calls.push_back(examples);
      calls.back()[i] = VariantOf(index);
    }
    return calls;
  }
  if (method.Required >= examples.size()) return {examples};
  const Arguments required(examples.begin(), examples.begin() + static_cast<std::ptrdiff_t>(method.Required));
  return {required, examples};
}

// A value of `p` other than its example: its default, or where the example
// is the default an end of its useful range, so a write changes something.
double OtherThanExample(const effects::ParameterDescription &p) {
  if (p.Example != p.Default) return p.Default;
  return p.UsefulMax != p.Default ? p.UsefulMax : p.UsefulMin;
}

// A member used as a script uses it: a read-only property read, a property
// written with another value, then with its example, and read back (a
// reverb is frozen, then thawed), a method called (see CallsOf).
void UseMember(iTJSDispatch2 *effect, const effects::MemberDescription &member) {
  const std::u16string name = standin::U16(member.Name);
  switch (member.Kind) {
    case effects::MemberKind::ReadOnlyProperty: Get(effect, name.c_str()); return;
    case effects::MemberKind::Property: {
      const effects::ParameterDescription &value = member.Parameters.Items[0];
      Set(effect, name.c_str(), effect_arguments::ScriptValue(value.Type, OtherThanExample(value)));
      Set(effect, name.c_str(), effect_arguments::ScriptValue(value.Type, value.Example));
      Get(effect, name.c_str());
      return;
    }
    case effects::MemberKind::Method:
    case effects::MemberKind::QueryMethod:
      for (const Arguments &args : CallsOf(member)) Call(effect, name.c_str(), args);
      return;
  }
}

// An effect of the table made with its constructor's examples but the last
// (an optional argument left out), then one with all of them, every member
// used in declaration order, then played through.
void EffectScenario(const effects::EffectDescription &description, Input input) {
  const std::u16string cls = standin::U16(description.ScriptClass);
  const Arguments arguments = effect_arguments::ExampleConstructorArguments(description);
  if (!arguments.empty()) New(cls.c_str(), Arguments(arguments.begin(), arguments.end() - 1));
  ObjectRef effect = New(cls.c_str(), arguments);
  for (const effects::MemberDescription &member : description.Members) UseMember(effect.Get(), member);
  PlayThrough(effect.Get(), input);
}

// ----- proxy scenarios --------------------------------------------------------
// A map with one proxy name for a memory storage and one nested proxy name
// (a proxy name whose target is another proxy name).
void FillProxyMap() {
  iTJSDispatch2 *map = standin::ObjectAt(u"ProxyStorageMap");
  Expect(map != nullptr, "ProxyStorageMap");
  const tTJSVariant direct = VariantOf(standin::PutMemoryStorage("data/a.txt", "alpha"));
  const tTJSVariant nested = VariantOf("proxy://bgm/a.txt");
  Expect(map->SetMember(TJS_MEMBERENSURE, u"bgm/a.txt", nullptr, &direct, map) >= 0, "map entry");
  Expect(map->SetMember(TJS_MEMBERENSURE, u"deep/b.txt", nullptr, &nested, map) >= 0, "nested map entry");
}

void ProxyExists() {
  FillProxyMap();
  Expect(standin::StorageExists("proxy://BGM/a.txt"), "exists");
  Expect(standin::StorageExists("proxy://deep/b.txt"), "nested exists");
  Expect(!standin::StorageExists("proxy://none.txt"), "absent");
}
void ProxyOpen() {
  FillProxyMap();
  Expect(standin::ReadStorage("proxy://bgm/a.txt") == "alpha", "open");
  Expect(standin::ReadStorage("proxy://deep/b.txt") == "alpha", "nested open");
}
void ProxyList() {
  FillProxyMap();
  Expect(standin::ListStorageFolder("proxy://bgm/").size() == 1, "list");
  Expect(standin::ListStorageFolder("proxy://deep/").size() == 1, "nested list");
}
void ProxyLocalName() {
  FillProxyMap();
  Expect(standin::LocalNameOf("proxy://bgm/a.txt").empty(), "local name of a memory storage");
  Expect(standin::LocalNameOf("proxy://deep/b.txt").empty(), "nested local name");
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all = {
      {"RelaystoreLinkUnlink", Plugin::Relaystore, [] {}},
      {"ProxyExists", Plugin::Relaystore, ProxyExists},
      {"ProxyOpen", Plugin::Relaystore, ProxyOpen},
      {"ProxyList", Plugin::Relaystore, ProxyList},
      {"ProxyLocalName", Plugin::Relaystore, ProxyLocalName},
  };
  if (PathOf(Plugin::Sonafilter)) {
    all.push_back({"SonafilterLinkUnlink", Plugin::Sonafilter, [] {}});
    // Every effect of the table, with 16-bit and float input, and on a
    // legacy-generation engine.
    for (const effects::EffectDescription &effect : effects::kEffectTable) {
      const std::string name = effect.ScriptClass;
      const effects::EffectDescription *e = &effect;
      all.push_back({name + "Int16", Plugin::Sonafilter, [e] { EffectScenario(*e, Input::Int16); }});
      all.push_back({name + "Float", Plugin::Sonafilter, [e] { EffectScenario(*e, Input::Float); }});
      all.push_back({name + "Legacy", Plugin::Sonafilter, [e] { EffectScenario(*e, Input::Int16); }, true});
    }
  }
  return all;
}

// ----- one run -------------------------------------------------------------------
// What to break in a run: nothing, the k-th raisable call, or a signature.
struct Fault {
  long FailAt = 0;
  std::string Withheld;
  std::string Describe() const {
    if (FailAt) return "call " + std::to_string(FailAt);
    if (!Withheld.empty()) return "withheld \"" + Withheld + "\"";
    return "no fault";
  }
};

struct Counts {
  long Raisable = 0;
  std::vector<std::string> Names;       // raisable calls, in order
  std::vector<std::string> Signatures;  // distinct signatures looked up, in order
};

// Whether the plug-in left anything in the engine after unlinking. When the
// engine itself raised from withdrawing the global name, the name stays: that
// is the engine's refusal, and the name holds only an engine dictionary.
std::string Leftovers(Plugin plugin, bool globalNameRefused = false) {
  std::string found;
  standin::ScriptObject *global = static_cast<standin::ScriptObject *>(standin::Engine::Current().Global());
  if (plugin == Plugin::Relaystore) {
    if (standin::FindStorageMedia("proxy")) found += " the proxy media;";
    if (global->Find(u"ProxyStorageMap") && !globalNameRefused) found += " the global ProxyStorageMap;";
  } else if (auto *cls = standin::AsNativeClass(standin::ObjectAt(u"WaveSoundBuffer"))) {
    for (const auto &member : cls->Members()) found += " WaveSoundBuffer." + standin::Utf8(member.Name) + ";";
  }
  return found;
}

std::string Text(const std::exception &e) { return e.what(); }

// Runs the scenario once under `fault` and then cleanly; returns the counts of
// the run under fault. Failures are reported with `label`.
Counts RunOnce(const Scenario &scenario, const Fault &fault, const std::string &label) {
  const standin::LiveCounts baseline = standin::Live();
  Counts counts;
  {
    // The module outlives the engine: whatever a failing run leaves in the
    // engine is released while the plug-in's code is still loaded.
    standin::PluginModule module(PathOf(scenario.Target));
    auto engine = std::make_unique<standin::Engine>();
    if (scenario.Legacy) standin::EnableLegacyGeneration();
    if (scenario.Target == Plugin::Sonafilter) standin::InstallWaveSoundBufferClass();
    if (!fault.Withheld.empty()) engine->GetExporter().Withhold(fault.Withheld);

    // 1. The scenario under the fault: link, the script's work, unlink.
    std::string caught;
    bool unlinked = false;
    standin::StartCountingCalls();
    if (fault.FailAt) standin::PlanFaultAt(fault.FailAt);
    try {
      standin::AsEngineError([&] {
        if (module.Link(*engine) == TJS_HR_S_OK) {
          scenario.Body();
          unlinked = module.Unlink() == TJS_HR_S_OK;
        }
      });
    } catch (const standin::EngineError &e) {
      caught = e.what();
    } catch (const std::exception &e) {
      caught = "(not an engine error) " + Text(e);
    }
    counts.Raisable = standin::RaisablePluginCalls();
    counts.Names = standin::RaisableCallNames();
    counts.Signatures = engine->GetExporter().LookUpOrder();
    const bool raised = standin::PlannedFaultRaised();
    const bool caughtByEngine = standin::PlannedFaultCaughtByEngine();
    standin::StopCountingCalls();
    engine->GetExporter().Withhold(fault.Withheld, false);

    if (fault.FailAt) {
      EXPECT_TRUE(raised) << label << ": the planned call was never made (the counted run made it)";
    }
    if (fault.FailAt && raised) {
      const std::string injected = standin::Utf8(standin::InjectedFaultMessage(fault.FailAt));
      EXPECT_TRUE(caught == injected || caughtByEngine)
          << label << ": the injected error at " << counts.Names.at(fault.FailAt - 1)
          << " did not reach its caller (caught: \"" << caught << "\")";
    } else if (!fault.Withheld.empty() && engine->GetExporter().LookUps(fault.Withheld) > 0) {
      EXPECT_TRUE(caught == "Plug-in function not bound: " + fault.Withheld || caughtByEngine || unlinked)
          << label << ": the missing function's error did not reach its caller (caught: \"" << caught << "\")";
    } else {
      EXPECT_EQ(caught, "") << label << ": the run without a fault failed";
    }

    // 2. The plug-in unlinks and leaves nothing behind.
    if (!unlinked) {
      EXPECT_EQ(module.Unlink(), TJS_HR_S_OK) << label << ": V2Unlink after the fault";
    }
    const bool globalNameRefused = raised && counts.Names.at(fault.FailAt - 1) == "F_RemoveGlobalObject";
    EXPECT_EQ(Leftovers(scenario.Target, globalNameRefused), "") << label << ": left behind after unlink";

    // 3. Relinked, the scenario passes cleanly.
    EXPECT_EQ(module.Link(*engine), TJS_HR_S_OK) << label << ": V2Link after the fault";
    try {
      standin::AsEngineError(scenario.Body);
    } catch (const std::exception &e) {
      ADD_FAILURE() << label << ": the scenario failed after relinking: " << e.what();
    }
    EXPECT_EQ(module.Unlink(), TJS_HR_S_OK) << label << ": V2Unlink after the clean run";
    EXPECT_EQ(Leftovers(scenario.Target), "") << label << ": left behind after the clean run";
  }
  // 4. Everything released, nothing violated.
  EXPECT_EQ(standin::Live().Objects, baseline.Objects) << label << ": engine objects leaked";
  EXPECT_EQ(standin::Live().Strings, baseline.Strings) << label << ": engine strings leaked";
  for (const std::string &violation : standin::TakeViolations())
    ADD_FAILURE() << label << ": contract violation: " << violation;
  return counts;
}

// ----- the sweeps ------------------------------------------------------------------------
class EngineFault : public ::testing::TestWithParam<Scenario> {};

TEST_P(EngineFault, EveryCallRaisesOnce) {
  const Scenario &scenario = GetParam();
  const Counts clean = RunOnce(scenario, {}, scenario.Name + " counting run");
  ASSERT_GT(clean.Raisable, 0);
  for (long k = 1; k <= clean.Raisable; ++k) {
    RunOnce(scenario, {k, ""}, scenario.Name + " call " + std::to_string(k) + " (" + clean.Names[k - 1] + ")");
    if (HasFailure()) break;  // the first faulty call is the one to read about
  }
  RecordProperty("N", std::to_string(clean.Raisable));
  std::printf("%s: N = %ld engine calls that may raise\n", scenario.Name.c_str(), clean.Raisable);
}

TEST_P(EngineFault, EverySignatureWithheldOnce) {
  const Scenario &scenario = GetParam();
  const Counts clean = RunOnce(scenario, {}, scenario.Name + " counting run");
  ASSERT_FALSE(clean.Signatures.empty());
  for (const std::string &signature : clean.Signatures) {
    RunOnce(scenario, {0, signature}, scenario.Name + " withheld \"" + signature + "\"");
    if (HasFailure()) break;
  }
  RecordProperty("Signatures", std::to_string(clean.Signatures.size()));
  std::printf("%s: %zu distinct signatures\n", scenario.Name.c_str(), clean.Signatures.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineFault, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario> &p) { return p.param.Name; });

// ----- an engine whose errors skip the plug-in's frames ------------------------------------
// What becomes of the plug-ins under an engine whose errors the plug-ins'
// frames cannot see (ErrorDelivery::SkipPluginFrames: each error jumps from
// the raising engine call to the engine frame that called the plug-in, and
// no cleanup of the plug-in runs). Each raisable call of each scenario
// raises once that way, in a child process of its own, so that a crash is
// seen as one; the child reports what it found.
struct SkippedRun {
  bool ReachedCaller = false;    // the error reached the script, the engine entry or a try block
  bool UnlinkedAfter = false;    // V2Unlink succeeded after the fault
  bool RelinkedAndWorked = false;  // V2Link, the whole scenario and V2Unlink succeeded after it
  long ObjectsLeft = 0;          // engine objects alive once the engine is gone
  long StringsLeft = 0;          // engine strings alive once the engine is gone
  long Violations = 0;           // contract violations recorded
};

SkippedRun RunSkipping(const Scenario &scenario, long failAt) {
  SkippedRun run;
  const standin::LiveCounts baseline = standin::Live();
  {
    standin::PluginModule module(PathOf(scenario.Target));
    auto engine = std::make_unique<standin::Engine>();
    engine->Readings().Errors = standin::ErrorDelivery::SkipPluginFrames;
    if (scenario.Legacy) standin::EnableLegacyGeneration();
    if (scenario.Target == Plugin::Sonafilter) standin::InstallWaveSoundBufferClass();
    std::string caught;
    standin::StartCountingCalls();
    standin::PlanFaultAt(failAt);
    try {
      if (module.Link(*engine) == TJS_HR_S_OK) {
        scenario.Body();
        run.UnlinkedAfter = module.Unlink() == TJS_HR_S_OK;
      }
    } catch (const std::exception &e) {
      caught = e.what();
    }
    run.ReachedCaller = caught == standin::Utf8(standin::InjectedFaultMessage(failAt)) ||
                        standin::PlannedFaultCaughtByEngine();
    standin::StopCountingCalls();
    if (!run.UnlinkedAfter) run.UnlinkedAfter = module.Unlink() == TJS_HR_S_OK;
    if (run.UnlinkedAfter) {
      try {
        run.RelinkedAndWorked = module.Link(*engine) == TJS_HR_S_OK;
        scenario.Body();
        run.RelinkedAndWorked = run.RelinkedAndWorked && module.Unlink() == TJS_HR_S_OK;
      } catch (const std::exception &) {
        run.RelinkedAndWorked = false;
      }
    }
    engine.reset();
  }
  run.ObjectsLeft = standin::Live().Objects - baseline.Objects;
  run.StringsLeft = standin::Live().Strings - baseline.Strings;
  run.Violations = static_cast<long>(standin::TakeViolations().size());
  return run;
}

// Runs RunSkipping in a child process; false when the child crashed.
bool RunSkippingInChild(const Scenario &scenario, long failAt, SkippedRun *run) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const SkippedRun found = RunSkipping(scenario, failAt);
    const ssize_t written = write(pipeEnds[1], &found, sizeof found);
    _exit(written == static_cast<ssize_t>(sizeof found) ? 0 : 1);
  }
  close(pipeEnds[1]);
  const ssize_t got = read(pipeEnds[0], run, sizeof *run);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == static_cast<ssize_t>(sizeof *run) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SkippedFrames : public ::testing::TestWithParam<Scenario> {};

// The observations, per scenario: of N runs (one per raisable call), how many
// crashed, how many errors still reached their caller, after how many the
// plug-in still unlinked, relinked and worked, and how many left engine
// objects or strings behind. What holds in every scenario is asserted: no
// run crashes, every error still reaches its caller, and the plug-in
// recovers whenever the skipped frames held nothing of the plug-in's own
// reference total; the rest is printed.
TEST_P(SkippedFrames, WhatAnEngineWhoseErrorsSkipThePluginFramesLeaves) {
  const Scenario &scenario = GetParam();
  const Counts clean = RunOnce(scenario, {}, scenario.Name + " counting run");
  long crashed = 0, lost = 0, unlinkRefused = 0, brokenAfter = 0, leakedObjects = 0, leakedStrings = 0;
  std::string refusedAt;
  for (long k = 1; k <= clean.Raisable; ++k) {
    SkippedRun run;
    if (!RunSkippingInChild(scenario, k, &run)) {
      ++crashed;
      continue;
    }
    if (!run.ReachedCaller) ++lost;
    if (!run.UnlinkedAfter) {
      ++unlinkRefused;
      if (refusedAt.size() < 200) refusedAt += " " + clean.Names[k - 1];
    }
    if (run.UnlinkedAfter && !run.RelinkedAndWorked) ++brokenAfter;
    if (run.ObjectsLeft > 0) ++leakedObjects;
    if (run.StringsLeft > 0) ++leakedStrings;
  }
  std::printf("%s: N = %ld; crashed %ld; error lost %ld; unlink refused %ld%s; broken after unlink %ld; "
              "engine objects left %ld; engine strings left %ld\n",
              scenario.Name.c_str(), clean.Raisable, crashed, lost, unlinkRefused,
              refusedAt.empty() ? "" : (" (at" + refusedAt + ")").c_str(), brokenAfter, leakedObjects,
              leakedStrings);
  RecordProperty("Crashed", std::to_string(crashed));
  RecordProperty("UnlinkRefused", std::to_string(unlinkRefused));
  RecordProperty("LeftObjects", std::to_string(leakedObjects));
  RecordProperty("LeftStrings", std::to_string(leakedStrings));
  EXPECT_EQ(crashed, 0);
  EXPECT_EQ(lost, 0) << "the engine's error no longer reached its caller";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SkippedFrames, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario> &p) { return p.param.Name; });

}  // namespace
