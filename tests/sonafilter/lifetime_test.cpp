// What the engine can still reach decides when sonafilter may go: an
// effect's filter outlives its script object while a sound buffer pulls it,
// and V2Unlink refuses, changing nothing, while such a filter could still
// call into the module after it is unloaded. A class object held beyond
// WaveSoundBuffer's member is withdrawn from it and holds the unlink until
// it goes. Engine errors at link and unlink reach the engine, or end in the
// destructor that met them; an interrupted link takes back only its own
// classes.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "effect_arguments.h"
#include "sonafilter_fixture.h"

namespace {

using namespace sonafilter_test;
using effect_arguments::EffectClasses;

class LifetimeTest : public SonafilterTest, public ::testing::WithParamInterface<Generation> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// A delay of 2 ms at 1000 Hz: an impulse comes back every 2 samples, halved.
TEST_P(LifetimeTest, AFilterWhoseScriptObjectGoesPlaysOnUntilDetached) {
  ObjectRef delay = New(u"DelayEffect", {Integer(2), Real(0.5), Real(1.0), Integer(0)});
  standin::MemorySource input = standin::MemorySource::OfFloats(1000, 1, Impulses(8, {0}));
  standin::SoundBuffer buffer(input);
  buffer.AddFilterByInterface(Interface(delay.Get()));
  buffer.Attach();
  ASSERT_EQ(buffer.PullBlock(4), 4u);
  delay.Reset();  // the script drops its last reference: the object is invalidated and destroyed
  EXPECT_EQ(Unlink(), kFail) << "the buffer still pulls the filter";
  ASSERT_EQ(buffer.PullBlock(4), 4u);
  EXPECT_EQ(buffer.Played().Floats(), (std::vector<float>{1, 0, 0.5f, 0, 0.25f, 0, 0.125f, 0}))
      << "the filter went on working after its script object was gone";
  EXPECT_EQ(Unlink(), kFail);
  ObjectRef other = New(u"GraphicEqualizer");
  EXPECT_NE(Interface(other.Get()), 0) << "the refused unlink changed nothing";
  other.Reset();
  buffer.Detach();  // the filter ends here
  EXPECT_EQ(Unlink(), kOk);
}

TEST_P(LifetimeTest, AnUnattachedFilterGoesWithItsScriptObject) {
  ObjectRef eq = New(u"GraphicEqualizer");
  standin::MemorySource input = standin::MemorySource::OfFloats(1000, 1, {0.5f});
  {
    standin::SoundBuffer buffer(input);
    buffer.AddFilterByInterface(Interface(eq.Get()));
    buffer.Play(4);  // attached, played, detached
  }
  eq.Reset();
  EXPECT_EQ(Unlink(), kOk);
}

// A script holds a class object beyond WaveSoundBuffer's member: the class
// object would call the module's code as it goes, so the unlink refuses
// while it lives. It has withdrawn the classes from WaveSoundBuffer all the
// same; the held class keeps working. Once the script lets go, the next
// unlink completes.
TEST_P(LifetimeTest, AClassObjectHeldByAScriptIsWithdrawnAndHoldsTheUnlinkUntilReleased) {
  for (const std::u16string &cls : EffectClasses()) {
    SCOPED_TRACE(standin::Utf8(cls));
    tTJSVariant held = Get(standin::ObjectAt(u"WaveSoundBuffer"), cls);  // var c = WaveSoundBuffer.<cls>;
    ASSERT_NE(held.AsObjectNoAddRef(), nullptr);
    EXPECT_EQ(Unlink(), kFail);
    for (const std::u16string &any : EffectClasses())
      EXPECT_EQ(ClassObject(any), nullptr) << standin::Utf8(any) << " is withdrawn from WaveSoundBuffer";
    ObjectRef made;
    ASSERT_EQ(standin::ScriptNew(held.AsObjectNoAddRef(), {}, made), TJS_S_OK);
    EXPECT_NE(Interface(made.Get()), 0) << "the held class still works";
    made.Reset();
    EXPECT_EQ(Unlink(), kFail) << "still held";
    held.Clear();
    EXPECT_EQ(Unlink(), kOk) << "the holder let go";
    EXPECT_EQ(Link(), kOk) << "and links again";
  }
}

// An engine whose member storage takes two references on the object it
// stores (the contract leaves the number open): nothing but the member holds
// the class objects, so the unlink goes through at once. The test keeps the
// second reference for the member and gives it up as the member goes.
TEST_P(LifetimeTest, MembersHoldingTwoReferencesDoNotHoldTheUnlink) {
  standin::NativeClassObject *parent = standin::AsNativeClass(standin::ObjectAt(u"WaveSoundBuffer"));
  for (const std::u16string &cls : EffectClasses()) ClassObject(cls)->AddRef();
  parent->RefuseRemoveMember = [this](std::u16string_view name) {
    if (iTJSDispatch2 *classObject = ClassObject(std::u16string(name))) classObject->Release();
    return false;
  };
  EXPECT_EQ(Unlink(), kOk);
  parent->RefuseRemoveMember = nullptr;
}

// A script that runs while the unlink removes the classes (the engine may
// run script as a member goes) and makes an effect of a class not yet
// removed: the effect's native instance lives on after every class store has
// gone, so the unlink refuses until it goes too.
TEST_P(LifetimeTest, AnEffectMadeWhileTheClassesAreRemovedHoldsTheUnlink) {
  standin::NativeClassObject *parent = standin::AsNativeClass(standin::ObjectAt(u"WaveSoundBuffer"));
  ObjectRef made;
  parent->RefuseRemoveMember = [&](std::u16string_view) {
    if (!made) made = New(u"GraphicEqualizer");
    return false;
  };
  EXPECT_EQ(Unlink(), kFail) << "the effect made meanwhile still lives";
  parent->RefuseRemoveMember = nullptr;
  made.Reset();
  EXPECT_EQ(Unlink(), kOk);
}

// An engine that keeps no member of the class in its objects: the object's
// native instance alone still ties it to the module.
TEST_P(LifetimeTest, UnlinkIsRefusedWhileANativeInstanceLivesWithoutAnyStore) {
  ObjectRef eq = New(u"GraphicEqualizer");
  auto *object = static_cast<standin::ScriptObject *>(eq.Get());
  while (!object->Members().empty()) object->Erase(object->Members().front().Name);
  EXPECT_EQ(Unlink(), kFail);
  EXPECT_NE(ClassObject(u"GraphicEqualizer"), nullptr) << "nothing removed";
  eq.Reset();
  EXPECT_EQ(Unlink(), kOk);
}

// ----- engine errors at link and unlink ------------------------------------------------
// Each engine function the unlink step reaches raises once, at its first
// call in V2Unlink: the error reaches the engine's call, the process goes
// on, nothing has been removed, and the next V2Unlink succeeds.
constexpr char kInjected[] = "injected engine error";
bool RaiseOnce = false;
int CallsBeforeRaise = 0;  // calls of an armed function that go through before the one that raises

void RaiseIfArmed() {
  if (!RaiseOnce) return;
  if (CallsBeforeRaise > 0) {
    --CallsBeforeRaise;
    return;
  }
  RaiseOnce = false;
  TVPThrowExceptionMessage(standin::U16(kInjected).c_str());
}

// The engine's function `Id`, raising first when armed.
template <HostFn Id, class Pointer = EnginePointer<Id>>
struct RaisingOnce;
template <HostFn Id, class R, class... A>
struct RaisingOnce<Id, R(TJS_ENGINE_CALL *)(A...)> {
  static inline void *Original = nullptr;
  static R TJS_ENGINE_CALL Call(A... args) {
    RaiseIfArmed();
    return reinterpret_cast<EnginePointer<Id>>(Original)(args...);
  }
};
// A destructor that does its work, then raises when armed.
template <HostFn Id, class Pointer = EnginePointer<Id>>
struct RaisingDestructor;
template <HostFn Id, class T>
struct RaisingDestructor<Id, void(TJS_ENGINE_CALL *)(T *)> {
  static inline void *Original = nullptr;
  static void TJS_ENGINE_CALL Call(T *object) {
    reinterpret_cast<EnginePointer<Id>>(Original)(object);
    RaiseIfArmed();
  }
};

struct UnlinkFunction {
  const char *Name;  // the list id's name
  const char *Signature;
  void **Original;
  void *Raising;
};
// Test names show the signature, not the bytes of the pointers.
void PrintTo(const UnlinkFunction &f, std::ostream *out) { *out << f.Signature; }

// The engine function `Id` replaced by `Fake<Id>`, of exactly its type.
template <HostFn Id, template <HostFn, class> class Fake>
UnlinkFunction Faked() {
  using Replacement = Fake<Id, EnginePointer<Id>>;
  const EnginePointer<Id> call = &Replacement::Call;
  return {HostFunction<Id>::Name, HostFunction<Id>::Signature, &Replacement::Original, reinterpret_cast<void *>(call)};
}

// Replaces `f` in the exporter by its raising form (before the link).
void InstallRaising(standin::Exporter &exporter, const UnlinkFunction &f) {
  const tjs_nchar *names[1] = {f.Signature};
  ASSERT_TRUE(exporter.LookUpByNarrowNames(names, f.Original, 1));
  exporter.Add(f.Signature, f.Raising);
}

const UnlinkFunction kUnlinkFunctions[] = {
    Faked<HostFn::String_ctor_wide, RaisingOnce>(),
    Faked<HostFn::String_ctor_wide_len, RaisingOnce>(),
    Faked<HostFn::TVPGetScriptDispatch, RaisingOnce>(),
    Faked<HostFn::String_c_str, RaisingOnce>(),
    Faked<HostFn::Variant_ctor, RaisingOnce>(),
    Faked<HostFn::Variant_AsObjectNoAddRef, RaisingOnce>(),
};

class UnlinkErrorTest : public SonafilterTest, public ::testing::WithParamInterface<UnlinkFunction> {};

TEST_P(UnlinkErrorTest, AnEngineErrorAtUnlinkReachesTheEngineAndRemovesNothing) {
  const UnlinkFunction &f = GetParam();
  ASSERT_NE(standin::InstallWaveSoundBufferClass(), nullptr);
  Load();
  InstallRaising(E().GetExporter(), f);
  ASSERT_EQ(Link(), kOk);
  RaiseOnce = true;
  EXPECT_EQ(testing_support::EngineErrorOf([&] { Unlink(); }), kInjected);
  EXPECT_FALSE(RaiseOnce) << "the function was reached at unlink";
  RaiseOnce = false;
  for (const std::u16string &cls : EffectClasses()) {
    ObjectRef made = New(cls);
    EXPECT_NE(Interface(made.Get()), 0) << standin::Utf8(cls) << " is still declared";
  }
  EXPECT_EQ(Unlink(), kOk);
}

INSTANTIATE_TEST_SUITE_P(Functions, UnlinkErrorTest, ::testing::ValuesIn(kUnlinkFunctions), CaseName());

// A destructor's engine error ends in that destructor: V2Link and V2Unlink
// answer as they would without it and raise nothing, then or later, and
// nothing more reaches the engine (not even its log).
const UnlinkFunction kUnlinkDestructors[] = {
    Faked<HostFn::String_dtor, RaisingDestructor>(),
    Faked<HostFn::Variant_dtor, RaisingDestructor>(),
};

class DestructorErrorTest : public SonafilterTest, public ::testing::WithParamInterface<UnlinkFunction> {
 protected:
  void SetUp() override {
    ASSERT_NE(standin::InstallWaveSoundBufferClass(), nullptr);
    Load();
    InstallRaising(E().GetExporter(), GetParam());
  }
  // Runs `step` with the destructor armed; the step neither raises nor
  // changes its answer, and the engine's log gets nothing but a link's
  // licence notice.
  template <class Step>
  tjs_hresult ArmedStep(Step step) {
    E().ClearLog();
    RaiseOnce = true;
    tjs_hresult hr = kFail;
    EXPECT_EQ(testing_support::EngineErrorOf([&] { hr = step(); }), "");
    EXPECT_FALSE(RaiseOnce) << "the destructor was reached";
    RaiseOnce = false;
    for (const std::string &line : E().Log()) EXPECT_EQ(line.rfind("stk license:", 0), 0u) << line;
    return hr;
  }
  void ExpectDeclared(bool declared) {
    for (const std::u16string &cls : EffectClasses())
      EXPECT_EQ(ClassObject(cls) != nullptr, declared) << standin::Utf8(cls);
  }
};

TEST_P(DestructorErrorTest, AtLinkEndsThereAndTheLaterUnlinkSucceeds) {
  EXPECT_EQ(ArmedStep([this] { return Link(); }), kOk);
  ExpectDeclared(true);
  EXPECT_EQ(Unlink(), kOk);
  ExpectDeclared(false);
}

TEST_P(DestructorErrorTest, AtUnlinkEndsThereAndTheUnlinkSucceeds) {
  ASSERT_EQ(Link(), kOk);
  EXPECT_EQ(ArmedStep([this] { return Unlink(); }), kOk);
  ExpectDeclared(false);
  ASSERT_EQ(Link(), kOk) << "links again";
}

INSTANTIATE_TEST_SUITE_P(Functions, DestructorErrorTest, ::testing::ValuesIn(kUnlinkDestructors), CaseName());

// An engine error interrupts a second V2Link while the first link's classes
// are declared: the second link declared nothing itself, so its rollback
// takes nothing away. Each case raises at the given call of one function
// within the second link.
struct SecondLinkFault {
  const char *Name;
  UnlinkFunction Function;
  int CallsBefore;  // calls of it in the second link that go through first
};
void PrintTo(const SecondLinkFault &fault, std::ostream *out) { PrintTo(fault.Function, out); }

const SecondLinkFault kSecondLinkFaults[] = {
    {"ScriptDispatch", Faked<HostFn::TVPGetScriptDispatch, RaisingOnce>(), 0},
    {"ParentPathString", Faked<HostFn::String_ctor_wide, RaisingOnce>(), 0},
    {"AlreadyCreatedLogLine", Faked<HostFn::TVPAddImportantLog, RaisingOnce>(), 1},
};

class SecondLinkFaultTest : public SonafilterTest, public ::testing::WithParamInterface<SecondLinkFault> {};

TEST_P(SecondLinkFaultTest, LeavesTheFirstLinksClassesWorking) {
  ASSERT_NE(standin::InstallWaveSoundBufferClass(), nullptr);
  Load();
  InstallRaising(E().GetExporter(), GetParam().Function);
  ASSERT_EQ(Link(), kOk);
  ObjectRef delay = New(u"DelayEffect");
  RaiseOnce = true;
  CallsBeforeRaise = GetParam().CallsBefore;
  EXPECT_EQ(testing_support::EngineErrorOf([&] { Plugin->Link(E()); }), kInjected);
  EXPECT_FALSE(RaiseOnce) << "the fault was reached";
  RaiseOnce = false;
  EXPECT_EQ(standin::ScriptCall(delay.Get(), u"init", {Integer(1), Real(0.5), Real(0.5)}), TJS_S_OK)
      << "an effect made before still works";
  for (const std::u16string &cls : EffectClasses()) {
    ObjectRef made = New(cls);
    EXPECT_NE(Interface(made.Get()), 0) << standin::Utf8(cls) << " is still declared";
  }
  delay.Reset();
  EXPECT_EQ(Unlink(), kOk);
}

INSTANTIATE_TEST_SUITE_P(Faults, SecondLinkFaultTest, ::testing::ValuesIn(kSecondLinkFaults), CaseName());

INSTANTIATE_TEST_SUITE_P(Engines, LifetimeTest, ::testing::Values(Generation::Current, Generation::Legacy),
                         [](const ::testing::TestParamInfo<Generation> &engine) {
                           return std::string(engine.param == Generation::Legacy ? "Legacy" : "Current");
                         });

}  // namespace
