// The stand-in engine's native classes, used directly: class ids, class
// objects and their native methods, construction through a class object,
// native instance calls, failure switches, the WaveSoundBuffer class and the
// script-level helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_class.h"
#include "test_support.h"

namespace {

using standin::ObjectRef;
using standin::VariantOf;
using testing_support::EngineErrorOf;

// What the engine did with the test's native instances and methods.
std::vector<std::string> Events;
// The objthis and numparams of the latest constructor or method call; -1 means no call has been
// recorded yet.
iTJSDispatch2 *LastThis = nullptr;
tjs_int LastCount = -1;
// Switches a test sets before construction, making RecordingConstructor fail by error code or by
// raising.
tjs_error ConstructorAnswer = TJS_S_OK;
bool ConstructorRaises = false;

// Logs each callback the engine makes on a native instance into Events; OnDestruct deletes the
// instance itself, so nothing may use it after that call.
class RecordingNative : public iTJSNativeInstance {
 public:
  virtual ~RecordingNative() = default;
  tjs_error TJS_INTF_METHOD OnConstruct(tjs_int, tTJSVariant **, iTJSDispatch2 *) override {
    Events.push_back("construct");
    return TJS_S_OK;
  }
  void TJS_INTF_METHOD OnInvalidate() override { Events.push_back("invalidate"); }
  void TJS_INTF_METHOD OnDestruct() override {
    Events.push_back("destruct");
    delete this;
  }
};

// Logs "factory" before returning, which lets tests check that the native is made before the
// constructor runs.
iTJSNativeInstance *TJS_ENGINE_CALL MakeRecording() {
  Events.push_back("factory");
  return new RecordingNative();
}

// One constructor serves three cases: it raises when ConstructorRaises is set, and otherwise
// returns ConstructorAnswer, which is TJS_S_OK unless a test changes it.
tjs_error TJS_ENGINE_CALL RecordingConstructor(tTJSVariant *, tjs_int numparams, tTJSVariant **,
                                               iTJSDispatch2 *objthis) {
  Events.push_back("constructor");
  LastThis = objthis;
  LastCount = numparams;
  if (ConstructorRaises) TVPThrowExceptionMessage(u"constructor raised");
  return ConstructorAnswer;
}

// Writes "called" only when the caller passed a result slot, because calls without one pass null.
tjs_error TJS_ENGINE_CALL RecordingMethod(tTJSVariant *result, tjs_int numparams, tTJSVariant **,
                                          iTJSDispatch2 *objthis) {
  LastThis = objthis;
  LastCount = numparams;
  if (result) *result = VariantOf("called");
  return TJS_S_OK;
}

class NativeClasses : public testing_support::EngineTest {
 protected:
  // The recording globals outlive each test, so they are reset here; otherwise events and the last
  // call from an earlier test would leak into the next.
  NativeClasses() {
    Events.clear();
    LastThis = nullptr;
    LastCount = -1;
    ConstructorAnswer = TJS_S_OK;
    ConstructorRaises = false;
  }

  // A class object "Probe" with the recording factory, an id, a constructor,
  // the method "act", a static member and a plain value; one reference.
  ObjectRef MakeProbeClass(bool withConstructor = true, tTJSCreateNativeInstance factory = &MakeRecording) {
    // The factory may be null, which gives a class that makes no native.
    ObjectRef cls(TJSCreateNativeClassForPlugin(ttstr(u"Probe"), factory));
    standin::NativeClassObject *probe = standin::AsNativeClass(cls.Get());
    // NativeOf looks the native up under this same id, so the id must be set before any instance
    // is made.
    TJSNativeClassSetClassID(probe, TJSRegisterNativeClass(u"Probe"));
    if (withConstructor)
      TJSNativeClassRegisterNCM(probe, u"Probe", TJSCreateNativeClassConstructor(&RecordingConstructor), u"Probe",
                                nitMethod, 0);
    TJSNativeClassRegisterNCM(probe, u"act", TJSCreateNativeClassMethod(&RecordingMethod), u"Probe", nitMethod, 0);
    // Marked static, "shared" stays on the class object and is not copied to instances, while
    // "plain" is copied.
    probe->Put(u"shared", VariantOf(tTVInteger{7}), TJS_STATICMEMBER);
    probe->Put(u"plain", VariantOf(tTVInteger{5}), 0);
    return cls;
  }
  // Returns whatever NativeInstanceAccess leaves in native; it stays null when the call writes
  // nothing.
  iTJSNativeInstance *NativeOf(iTJSDispatch2 *object) {
    iTJSNativeInstance *native = nullptr;
    object->NativeInstanceAccess(TJS_NIS_GETINSTANCE, TJSFindNativeClassID(u"Probe"), &native);
    return native;
  }
};

// Pre-registering ids 9 and 10 pushes fresh ids past the largest id taken, so First gets 11 and
// Second 12; the refused request for 12 reserves nothing, since Second still gets 12.
TEST_F(NativeClasses, ClassIdsAreStablePerNameAndPreRegisteredIdsAreKept) {
  EXPECT_EQ(TJSFindNativeClassID(u"CDDASoundBuffer"), -1) << "the current engine has none by default";
  ASSERT_TRUE(standin::PreRegisterNativeClass(u"CDDASoundBuffer", 9));
  ASSERT_TRUE(standin::PreRegisterNativeClass(u"MIDISoundBuffer", 10));
  EXPECT_FALSE(standin::PreRegisterNativeClass(u"MIDISoundBuffer", 12)) << "a name keeps its id";
  EXPECT_FALSE(standin::PreRegisterNativeClass(u"Other", 9)) << "an id keeps its name";
  EXPECT_EQ(TJSFindNativeClassID(u"CDDASoundBuffer"), 9);
  EXPECT_EQ(TJSRegisterNativeClass(u"MIDISoundBuffer"), 10);
  const tjs_int32 first = TJSRegisterNativeClass(u"First");
  EXPECT_EQ(first, 11);
  EXPECT_EQ(TJSRegisterNativeClass(u"Second"), 12);
  EXPECT_EQ(TJSRegisterNativeClass(u"First"), first);
  EXPECT_EQ(TJSFindNativeClassID(u"First"), first);
  EXPECT_EQ(TJSFindNativeClassID(u"first"), -1) << "names are exact";
  EXPECT_EQ(TJSFindNativeClassID(nullptr), -1);
}

// Each test's engine numbers classes from scratch, so ids from earlier tests never carry over.
TEST_F(NativeClasses, AFreshEngineStartsIdsAtOne) {
  EXPECT_EQ(TJSRegisterNativeClass(u"A"), 1);
  EXPECT_EQ(TJSRegisterNativeClass(u"B"), 2);
}

TEST_F(NativeClasses, ConstructionMakesTheNativeRunsTheConstructorAndCopiesTheInstanceMembers) {
  ObjectRef cls = MakeProbeClass();
  ObjectRef obj;
  // Two arguments, so LastCount shows the count reaching the constructor as 2.
  ASSERT_EQ(standin::ScriptNew(cls.Get(), {VariantOf(tTVInteger{1}), VariantOf("two")}, obj), TJS_S_OK);
  ASSERT_TRUE(obj);
  EXPECT_EQ(Events, (std::vector<std::string>{"factory", "constructor"})) << "the engine never calls OnConstruct";
  EXPECT_EQ(LastThis, obj.Get());
  EXPECT_EQ(LastCount, 2);
  EXPECT_NE(NativeOf(obj.Get()), nullptr);
  EXPECT_EQ(obj->CheckInstanceOf(0, nullptr, nullptr, u"Probe", obj.Get()), TJS_S_TRUE);

  auto *object = static_cast<standin::ScriptObject *>(obj.Get());
  EXPECT_NE(object->Find(u"act"), nullptr);
  EXPECT_NE(object->Find(u"plain"), nullptr);
  EXPECT_EQ(object->Find(u"shared"), nullptr) << "static members stay with the class";
  EXPECT_EQ(object->Find(u"Probe"), nullptr) << "the constructor stays with the class";

  tTJSVariant result;
  EXPECT_EQ(standin::ScriptCall(obj.Get(), u"act", {VariantOf(tTVInteger{1})}, &result), TJS_S_OK);
  EXPECT_EQ(LastThis, obj.Get()) << "a copied method runs on the new object";
  EXPECT_EQ(standin::ToUtf8(result), "called");

  // Invalidating twice still answers TJS_S_OK but logs "invalidate" only once, and the later
  // release then only destructs.
  Events.clear();
  EXPECT_EQ(standin::ScriptInvalidate(obj.Get()), TJS_S_OK);
  EXPECT_EQ(standin::ScriptInvalidate(obj.Get()), TJS_S_OK);
  obj.Reset();
  EXPECT_EQ(Events, (std::vector<std::string>{"invalidate", "destruct"}));
}

TEST_F(NativeClasses, ReleaseInvalidatesThenDestructs) {
  ObjectRef cls = MakeProbeClass();
  ObjectRef obj;
  ASSERT_EQ(standin::ScriptNew(cls.Get(), {}, obj), TJS_S_OK);
  EXPECT_EQ(LastCount, 0);
  Events.clear();
  obj.Reset();
  EXPECT_EQ(Events, (std::vector<std::string>{"invalidate", "destruct"}));
}

// Both failure paths, an error code and a raised exception, tear the native down after the
// constructor (invalidate, then destruct) and leave obj empty.
TEST_F(NativeClasses, FailedOrRaisingConstructorLeavesNoObject) {
  ObjectRef cls = MakeProbeClass();
  ConstructorAnswer = TJS_E_INVALIDPARAM;
  ObjectRef obj;
  EXPECT_EQ(standin::ScriptNew(cls.Get(), {}, obj), TJS_E_INVALIDPARAM);
  EXPECT_FALSE(obj);
  EXPECT_EQ(Events, (std::vector<std::string>{"factory", "constructor", "invalidate", "destruct"}));

  Events.clear();
  ConstructorAnswer = TJS_S_OK;
  ConstructorRaises = true;
  // obj is still empty from the failed attempt above, so it is expected to remain so after the
  // exception.
  EXPECT_EQ(EngineErrorOf([&] { standin::ScriptNew(cls.Get(), {}, obj); }), "constructor raised");
  EXPECT_FALSE(obj);
  EXPECT_EQ(Events, (std::vector<std::string>{"factory", "constructor", "invalidate", "destruct"}));
}

// With neither a factory nor a constructor, construction still succeeds; no native exists and no
// recording code runs, so Events stays empty.
TEST_F(NativeClasses, ClassesWithoutConstructorOrFactoryStillConstruct) {
  ObjectRef bare = MakeProbeClass(false, nullptr);
  ObjectRef obj;
  EXPECT_EQ(standin::ScriptNew(bare.Get(), {}, obj), TJS_S_OK);
  ASSERT_TRUE(obj);
  EXPECT_EQ(NativeOf(obj.Get()), nullptr);
  EXPECT_TRUE(Events.empty());
}

TEST_F(NativeClasses, ObjectsOutliveTheirClassObject) {
  ObjectRef cls = MakeProbeClass();
  ObjectRef obj;
  ASSERT_EQ(standin::ScriptNew(cls.Get(), {}, obj), TJS_S_OK);
  // Live().Objects counts live engine objects; dropping the class's only reference lowers it,
  // while obj keeps its copied "act" and can still call it.
  const long before = standin::Live().Objects;
  cls.Reset();
  EXPECT_LT(standin::Live().Objects, before) << "the object does not hold its class object";
  EXPECT_EQ(standin::ScriptCall(obj.Get(), u"act"), TJS_S_OK);
}

TEST_F(NativeClasses, NativeMethodObjectsAnswerAsFunctions) {
  ObjectRef method(TJSCreateNativeClassMethod(&RecordingMethod));
  EXPECT_EQ(method->CheckInstanceOf(0, nullptr, nullptr, u"Function", nullptr), TJS_S_TRUE);
  EXPECT_EQ(method->CheckInstanceOf(0, nullptr, nullptr, u"Property", nullptr), TJS_S_FALSE);
  // A method object has no members, so a named call is not found; a call with a null name runs the
  // function with objthis passed straight through as LastThis.
  EXPECT_EQ(method->CallMember(0, u"x", nullptr, nullptr, 0, nullptr, nullptr), TJS_E_MEMBERNOTFOUND);
  EXPECT_EQ(method->CallMember(0, nullptr, nullptr, nullptr, 0, nullptr, method.Get()), TJS_S_OK);
  EXPECT_EQ(LastThis, method.Get());
  // A method object built from a null function answers TJS_E_NOTIMPL when called.
  ObjectRef nothing(TJSCreateNativeClassMethod(nullptr));
  EXPECT_EQ(nothing->CallMember(0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), TJS_E_NOTIMPL);
}

TEST_F(NativeClasses, RegisterNCMTakesOverTheReferenceEvenWhenItCannotRegister) {
  // The count returns to this value only if both method objects were released even though neither
  // registration happened, once for a null class and once for a dictionary.
  const long before = standin::Live().Objects;
  TJSNativeClassRegisterNCM(nullptr, u"x", TJSCreateNativeClassMethod(&RecordingMethod), u"X", nitMethod, 0);
  iTJSDispatch2 *dict = TJSCreateDictionaryObject(nullptr);
  // Not a class object: nothing is registered, and the dictionary is untouched.
  TJSNativeClassRegisterNCM(reinterpret_cast<tTJSNativeClass *>(dict), u"x",
                            TJSCreateNativeClassMethod(&RecordingMethod), u"X", nitMethod, 0);
  EXPECT_EQ(static_cast<standin::ScriptObject *>(dict)->Find(u"x"), nullptr);
  dict->Release();
  EXPECT_EQ(standin::Live().Objects, before);
}

TEST_F(NativeClasses, FailureSwitchesRefuseClassesAndClassMembers) {
  // These predicates are consulted when a class is created and when a member is set; "No" is
  // refused outright, and only "guarded" on "Yes" is denied, with TJS_E_ACCESSDENYED.
  standin::NativeClassFailures().RefuseClass = [](std::u16string_view name) { return name == u"No"; };
  standin::NativeClassFailures().RefuseClassMember = [](std::u16string_view cls, std::u16string_view member) {
    return cls == u"Yes" && member == u"guarded";
  };
  EXPECT_EQ(TJSCreateNativeClassForPlugin(ttstr(u"No"), nullptr), nullptr);
  ObjectRef yes(TJSCreateNativeClassForPlugin(ttstr(u"Yes"), nullptr));
  ASSERT_TRUE(yes);
  tTJSVariant value = VariantOf(tTVInteger{1});
  EXPECT_EQ(yes->SetMember(TJS_MEMBERENSURE, u"guarded", nullptr, &value, yes.Get()), TJS_E_ACCESSDENYED);
  EXPECT_EQ(yes->SetMember(TJS_MEMBERENSURE, u"open", nullptr, &value, yes.Get()), TJS_S_OK);
}

TEST_F(NativeClasses, WaveSoundBufferIsInstalledOnRequestOnly) {
  // The class is absent until installed; a second install returns the same object rather than
  // making another.
  EXPECT_EQ(standin::ObjectAt(u"WaveSoundBuffer"), nullptr);
  standin::NativeClassObject *wsb = standin::InstallWaveSoundBufferClass();
  ASSERT_NE(wsb, nullptr);
  EXPECT_EQ(standin::ObjectAt(u"WaveSoundBuffer"), wsb);
  EXPECT_EQ(wsb->Name(), u"WaveSoundBuffer");
  EXPECT_EQ(wsb->ClassID(), TJSFindNativeClassID(u"WaveSoundBuffer"));
  EXPECT_EQ(standin::InstallWaveSoundBufferClass(), wsb);
  EXPECT_EQ(wsb->CheckInstanceOf(0, nullptr, nullptr, u"Class", wsb), TJS_S_TRUE);
}

TEST_F(NativeClasses, HelpersRunScriptOperations) {
  iTJSDispatch2 *dict = TJSCreateDictionaryObject(nullptr);
  ASSERT_TRUE(TVPRegisterGlobalObject(u"D", dict));
  // dict is still used after this release, so the global object's reference is what keeps it
  // alive.
  dict->Release();
  EXPECT_EQ(standin::ObjectAt(u"D"), dict);
  // ObjectAt walks dotted paths from the global object, ignoring leading and trailing dots; an
  // empty path yields the global itself, and a missing step yields null.
  EXPECT_EQ(standin::ObjectAt(u".D."), dict);
  EXPECT_EQ(standin::ObjectAt(u""), E().Global());
  EXPECT_EQ(standin::ObjectAt(u"D.missing"), nullptr);
  EXPECT_EQ(standin::ScriptSet(dict, u"k", VariantOf("v")), TJS_S_OK);
  tTJSVariant got;
  EXPECT_EQ(standin::ScriptGet(dict, u"k", &got), TJS_S_OK);
  EXPECT_EQ(standin::ToUtf8(got), "v");
  EXPECT_EQ(standin::ScriptCall(dict, u"missing"), TJS_E_MEMBERNOTFOUND);
  EXPECT_EQ(standin::AsNativeClass(dict), nullptr);
  ObjectRef none;
  // ScriptNew answers TJS_E_NOTIMPL for an object that is not a native class and
  // TJS_E_INVALIDPARAM for null, leaving none empty in both cases.
  EXPECT_EQ(standin::ScriptNew(dict, {}, none), TJS_E_NOTIMPL) << "a dictionary is no class";
  EXPECT_EQ(standin::ScriptNew(nullptr, {}, none), TJS_E_INVALIDPARAM);
}

}  // namespace
