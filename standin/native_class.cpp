// native_class.cpp — the stand-in engine's native classes: class objects,
// native method objects, class ids, construction through a class object, the
// WaveSoundBuffer class, the script-level helpers and the exported forms of
// the native class functions.
#include "native_class.h"

#include <algorithm>
#include <map>
#include <set>

#include "calls.h"
#include "engine.h"
#include "value_rep.h"

namespace standin {

namespace {

// Every live class object, so that a pointer handed back by a plug-in is only
// treated as a class object when it is one. Process-wide: class objects may
// outlive the engine state (the global object is released after it).
std::set<const iTJSDispatch2 *> &LiveClassObjects() {
  // A function-local static, so the set exists before the first class object is made and is shared
  // by every engine in the process.
  static std::set<const iTJSDispatch2 *> live;
  return live;
}

// The engine's class ids and failure switches.
struct NativeClassState : Engine::ModuleState {
  // Only the address of this member matters: it is the key under which Engine::State finds this
  // module's state.
  static const char Key;
  // std::less<> lets find and count take a u16string_view directly, without building a
  // std::u16string for each lookup.
  std::map<std::u16string, tjs_int32, std::less<>> Ids;
  NativeClassFaults Faults;

  // Answers one above the highest id held, by a linear scan, so ids taken by
  // PreRegisterNativeClass are never handed out again. Example: Ids {A:1, B:7} gives 8; an empty
  // map gives 1.
  tjs_int32 NextId() const {
    tjs_int32 highest = 0;
    for (auto &entry : Ids) highest = std::max(highest, entry.second);
    return highest + 1;
  }
  // Linear scan over every held id; PreRegisterNativeClass uses it to refuse an id that another
  // name already holds.
  bool IdInUse(tjs_int32 classid) const {
    return std::any_of(Ids.begin(), Ids.end(), [&](auto &entry) { return entry.second == classid; });
  }
};
const char NativeClassState::Key = 0;

// Needs a live engine, since Engine::Current raises std::logic_error otherwise. The state is made
// on first use, so each new engine starts with no ids and default failure switches.
NativeClassState &State() { return Engine::Current().State<NativeClassState>(); }

// A native method or constructor: calling the object itself runs the callback.
class NativeMethodObject : public BasicObject<tTJSNativeClassMethod> {
 public:
  // The callback may be null; CallMember then answers TJS_E_NOTIMPL.
  explicit NativeMethodObject(tTJSNativeClassMethodCallback callback) : Callback(callback) {}

  // Only a call of the object itself (null member name) runs the callback. The callback runs
  // inside CallPluginCode, so an engine error that skips plug-in frames lands here.
  tjs_error TJS_INTF_METHOD CallMember(tjs_uint32, const tjs_char *membername, tjs_uint32 *, tTJSVariant *result,
                                       tjs_int numparams, tTJSVariant **param, iTJSDispatch2 *objthis) override {
    STANDIN_ENGINE_CALL("NativeMethod.CallMember");
    if (membername) return TJS_E_MEMBERNOTFOUND;
    if (!Callback) return TJS_E_NOTIMPL;
    return CallPluginCode([&] { return Callback(result, numparams, param, objthis); });
  }
  tjs_error TJS_INTF_METHOD CheckInstanceOf(tjs_uint32, const tjs_char *membername, tjs_uint32 *,
                                            const tjs_char *classname, iTJSDispatch2 *) override {
    STANDIN_ENGINE_CALL("NativeMethod.CheckInstanceOf");
    if (membername) return TJS_E_MEMBERNOTFOUND;
    // The comparison ignores case, so "function" or "OBJECT" also match.
    const bool match = TJS_stricmp(classname, u"Function") == 0 || TJS_stricmp(classname, u"Object") == 0;
    return match ? TJS_S_TRUE : TJS_S_FALSE;
  }

 private:
  tTJSNativeClassMethodCallback Callback;
};

// A null name becomes an empty string.
std::u16string TextOrEmpty(const tjs_char *text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

// ----- class objects -------------------------------------------------------------
NativeClassObject::NativeClassObject(std::u16string name, tTJSCreateNativeInstance factory)
    : ClassName(std::move(name)), InstanceFactory(factory) {
  // Recording the object as live is what lets AsNativeClass accept it later.
  AddClassName(u"Class");
  LiveClassObjects().insert(this);
}

// Forgetting the address keeps a freed, and possibly reused, pointer from being taken for a class
// object.
NativeClassObject::~NativeClassObject() { LiveClassObjects().erase(this); }

// The instance carries the class name and every member except static ones and the constructor,
// which is the member named like the class.
ScriptObject *NativeClassObject::NewObjectWithMembers() const {
  auto *object = new ScriptObject();
  object->AddClassName(ClassName);
  for (const Member &m : Members()) {
    if ((m.Flags & TJS_STATICMEMBER) || m.Name == ClassName) continue;
    object->Put(m.Name, m.Value, m.Flags);
  }
  return object;
}

// The steps run in order: make the instance, attach the factory's native instance under the
// assigned class id, then run the constructor with the new instance as objthis.
tjs_error TJS_INTF_METHOD NativeClassObject::CreateInstance(tjs_uint32, const tjs_char *membername, tjs_uint32 *,
                                                            iTJSDispatch2 **result, tjs_int numparams,
                                                            tTJSVariant **param, iTJSDispatch2 *) {
  STANDIN_ENGINE_CALL("NativeClass.CreateInstance");
  if (membername) return TJS_E_MEMBERNOTFOUND;
  // Checked before any object is made, so a null result pointer costs nothing.
  if (!result) return TJS_E_INVALIDPARAM;
  *result = nullptr;
  ObjectRef object(NewObjectWithMembers());
  if (InstanceFactory) {
    // A factory that answers null leaves the instance without a native part.
    if (iTJSNativeInstance *native = CallPluginCode([&] { return InstanceFactory(); }))
      object->NativeInstanceAccess(TJS_NIS_REGISTER, AssignedClassID, &native);
  }
  tjs_error hr = TJS_S_OK;
  // A class without a constructor member still yields an instance, with TJS_S_OK.
  if (const Member *ctor = Find(ClassName)) {
    tTJSVariant callee(ctor->Value);  // keeps the constructor alive during the call
    if (iTJSDispatch2 *function = callee.AsObjectNoAddRef())
      hr = function->CallMember(0, nullptr, nullptr, nullptr, numparams, param, object.Get());
  }
  if (TJS_FAILED(hr)) return hr;  // the holder releases the unfinished object
  // The holder drops its own reference when it goes out of scope, so this extra one is the single
  // reference handed to the caller.
  object->AddRef();
  *result = object.Get();
  return TJS_S_OK;
}

// The static_cast holds only because the live set contains nothing but NativeClassObject
// constructors' this pointers.
NativeClassObject *AsNativeClass(const iTJSDispatch2 *object) {
  if (!object || !LiveClassObjects().count(object)) return nullptr;
  return static_cast<NativeClassObject *>(const_cast<iTJSDispatch2 *>(object));
}

// ----- class ids and failure switches ------------------------------------------------
bool PreRegisterNativeClass(std::u16string_view name, tjs_int32 classid) {
  NativeClassState &state = State();
  // Example: after registering A with id 5, registering B with id 5 fails, and
  // TJSRegisterNativeClass for a new name then answers 6.
  if (state.Ids.count(name) || state.IdInUse(classid)) return false;
  state.Ids.emplace(std::u16string(name), classid);
  return true;
}

NativeClassFaults &NativeClassFailures() { return State().Faults; }

// ----- WaveSoundBuffer ---------------------------------------------------------------
NativeClassObject *InstallWaveSoundBufferClass(tTJSCreateNativeInstance factory) {
  // A second call answers the class already installed under the global name rather than making
  // another.
  if (NativeClassObject *existing = AsNativeClass(ObjectAt(u"WaveSoundBuffer"))) return existing;
  // Made through the same function plug-ins call, so injected class failures apply here too.
  ObjectRef cls(TJSCreateNativeClassForPlugin(ttstr(u"WaveSoundBuffer"), factory));
  NativeClassObject *installed = AsNativeClass(cls.Get());
  if (!installed) return nullptr;  // refused by an injected failure
  // Reuses the id the name already has, or takes the next free one.
  TJSNativeClassSetClassID(installed, TJSRegisterNativeClass(u"WaveSoundBuffer"));
  if (!TVPRegisterGlobalObject(u"WaveSoundBuffer", installed)) return nullptr;
  return installed;
}

// ----- script-level helpers ------------------------------------------------------------
ObjectRef &ObjectRef::operator=(ObjectRef &&other) noexcept {
  // Self-move leaves the holder alone. Otherwise Reset releases the old object and takes the
  // other's reference without adding one.
  if (this != &other) {
    Reset(other.Object);
    other.Object = nullptr;
  }
  return *this;
}

void ObjectRef::Reset(iTJSDispatch2 *owned) {
  iTJSDispatch2 *old = Object;
  // The new object is stored before the old one is released, so a Release that reads this holder
  // again sees the new object.
  Object = owned;
  if (old) old->Release();
}

namespace {

// The engine's argument array for `args` (null when there are none).
std::vector<tTJSVariant *> ArgumentArray(Arguments &args) {
  std::vector<tTJSVariant *> array;
  for (auto &a : args) array.push_back(&a);
  return array;
}

}  // namespace

// The holder is emptied first, so after a failure it holds only what CreateInstance left in made.
tjs_error ScriptNew(iTJSDispatch2 *cls, const Arguments &args, ObjectRef &object) {
  object.Reset();
  if (!cls) return TJS_E_INVALIDPARAM;
  // CreateInstance takes non-const argument pointers, so it works on a copy and the caller's
  // arguments stay untouched.
  Arguments copy(args);
  std::vector<tTJSVariant *> array = ArgumentArray(copy);
  iTJSDispatch2 *made = nullptr;
  tjs_error hr = cls->CreateInstance(0, nullptr, nullptr, &made, static_cast<tjs_int>(array.size()),
                                     array.empty() ? nullptr : array.data(), cls);
  object.Reset(made);
  return hr;
}

tjs_error ScriptCall(iTJSDispatch2 *object, std::u16string_view name, const Arguments &args, tTJSVariant *result) {
  if (!object) return TJS_E_INVALIDPARAM;
  // Copied so the engine gets a null-terminated name, which a string_view does not promise.
  const std::u16string member(name);
  Arguments copy(args);
  std::vector<tTJSVariant *> array = ArgumentArray(copy);
  return object->CallMember(0, member.c_str(), nullptr, result, static_cast<tjs_int>(array.size()),
                            array.empty() ? nullptr : array.data(), object);
}

tjs_error ScriptGet(iTJSDispatch2 *object, std::u16string_view name, tTJSVariant *result) {
  if (!object) return TJS_E_INVALIDPARAM;
  const std::u16string member(name);
  return object->GetMember(0, member.c_str(), nullptr, result, object);
}

tjs_error ScriptSet(iTJSDispatch2 *object, std::u16string_view name, const tTJSVariant &value) {
  if (!object) return TJS_E_INVALIDPARAM;
  const std::u16string member(name);
  // TJS_MEMBERENSURE makes the member when it does not exist yet.
  return object->SetMember(TJS_MEMBERENSURE, member.c_str(), nullptr, &value, object);
}

tjs_error ScriptInvalidate(iTJSDispatch2 *object) {
  if (!object) return TJS_E_INVALIDPARAM;
  // A null member name makes the call apply to the object itself.
  return object->InvalidateMember(0, nullptr, nullptr, object);
}

// Walks dotted paths from the global object. Example: "System.foo" reads System from the global,
// then foo from it. An empty path answers the global, and empty segments are skipped, so "a..b" is
// read as "a.b". The result is borrowed.
iTJSDispatch2 *ObjectAt(std::u16string_view path) {
  iTJSDispatch2 *current = Engine::Current().Global();
  while (current && !path.empty()) {
    const size_t dot = path.find(u'.');
    const std::u16string segment(path.substr(0, dot));
    // With no dot left the rest becomes empty, so this segment is the last.
    path = dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot + 1);
    if (segment.empty()) continue;
    tTJSVariant value;
    // TJS_IGNOREPROP reads a property object as it stands instead of calling its getter; a failed
    // read answers null.
    if (TJS_FAILED(current->GetMember(TJS_IGNOREPROP, segment.c_str(), nullptr, &value, current))) return nullptr;
    current = value.AsObjectNoAddRef();  // still held by the member it was read from
  }
  return current;
}

}  // namespace standin

using namespace standin;

// ----- engine free functions -------------------------------------------------------------
tTJSNativeClassForPlugin *TJSCreateNativeClassForPlugin(const ttstr &name, tTJSCreateNativeInstance factory) {
  const std::u16string className = TextOf(name);
  const NativeClassFaults &faults = State().Faults;
  // A refusing fault answers null before any class object exists.
  if (faults.RefuseClass && faults.RefuseClass(className)) return nullptr;
  auto *cls = new NativeClassObject(className, factory);
  // The refusal is copied into this class with its name bound, so later changes to the engine's
  // switches do not reach classes already made.
  if (auto refuse = faults.RefuseClassMember)
    cls->RefuseSetMember = [refuse, className](std::u16string_view member) { return refuse(className, member); };
  return cls;
}

tjs_int32 TJSRegisterNativeClass(const tjs_char *name) {
  // Null answers -1. A known name keeps its id, and a new one takes NextId: the first ever gets 1.
  if (!name) return -1;
  NativeClassState &state = State();
  auto it = state.Ids.find(std::u16string_view(name));
  if (it != state.Ids.end()) return it->second;
  const tjs_int32 classid = state.NextId();
  state.Ids.emplace(name, classid);
  return classid;
}

void TJSNativeClassSetClassID(tTJSNativeClass *cls, tjs_int32 classid) {
  // A pointer that is no live class object is ignored.
  if (NativeClassObject *object = AsNativeClass(cls)) object->SetClassID(classid);
}

// Only looks up and never assigns; an unknown name answers -1.
tjs_int32 TJSFindNativeClassID(const tjs_char *name) {
  if (!name) return -1;
  NativeClassState &state = State();
  auto it = state.Ids.find(std::u16string_view(name));
  return it == state.Ids.end() ? -1 : it->second;
}

tTJSNativeClassMethod *TJSCreateNativeClassMethod(tTJSNativeClassMethodCallback callback) {
  return new NativeMethodObject(callback);
}

// Constructors and methods are the same object kind; a constructor is only one registered under
// the class's own name.
tTJSNativeClassMethod *TJSCreateNativeClassConstructor(tTJSNativeClassMethodCallback callback) {
  return new NativeMethodObject(callback);
}

void TJSNativeClassRegisterNCM(tTJSNativeClass *cls, const tjs_char *name, iTJSDispatch2 *member,
                               const tjs_char *classname, tTJSNativeInstanceType type, tjs_uint32 flags) {
  // The holder takes the caller's reference and drops it on return, so even when the class or name
  // is rejected the member is released. The class name and instance type are not used.
  ObjectRef taken(member);  // the class's member holds it from here on
  (void)classname;
  (void)type;
  NativeClassObject *object = AsNativeClass(cls);
  if (!object || !name || !member) return;
  object->Put(TextOrEmpty(name), tTJSVariant(member), flags);
}

// ----- exported forms ------------------------------------------------------------------------
namespace {

// Makes each exported form a file-local function with the engine's calling convention.
#define EX static TJS_ENGINE_CALL

// Each exported form enters through STANDIN_ENGINE_CALL under its own name, then forwards to the
// plain engine function above.
EX tTJSNativeClassForPlugin *F_CreateNativeClassForPlugin(const ttstr &name, tTJSCreateNativeInstance factory) { STANDIN_ENGINE_CALL("F_CreateNativeClassForPlugin");
  return TJSCreateNativeClassForPlugin(name, factory);
}
EX tjs_int32 F_RegisterNativeClass(const tjs_char *name) { STANDIN_ENGINE_CALL("F_RegisterNativeClass"); return TJSRegisterNativeClass(name); }
EX void F_NativeClassSetClassID(tTJSNativeClass *cls, tjs_int32 classid) { STANDIN_ENGINE_CALL("F_NativeClassSetClassID"); TJSNativeClassSetClassID(cls, classid); }
EX tjs_int32 F_FindNativeClassID(const tjs_char *name) { STANDIN_ENGINE_CALL("F_FindNativeClassID"); return TJSFindNativeClassID(name); }
EX tTJSNativeClassMethod *F_CreateNativeClassMethod(tTJSNativeClassMethodCallback callback) { STANDIN_ENGINE_CALL("F_CreateNativeClassMethod");
  return TJSCreateNativeClassMethod(callback);
}
EX tTJSNativeClassMethod *F_CreateNativeClassConstructor(tTJSNativeClassMethodCallback callback) { STANDIN_ENGINE_CALL("F_CreateNativeClassConstructor");
  return TJSCreateNativeClassConstructor(callback);
}
EX void F_NativeClassRegisterNCM(tTJSNativeClass *cls, const tjs_char *name, iTJSDispatch2 *member,
                                 const tjs_char *classname, tTJSNativeInstanceType type, tjs_uint32 flags) { STANDIN_ENGINE_CALL("F_NativeClassRegisterNCM");
  TJSNativeClassRegisterNCM(cls, name, member, classname, type, flags);
}

#undef EX

}  // namespace

namespace standin {

// Add<Id> refuses at build time any function whose type differs from the listed signature.
void RegisterNativeClassFunctions(Exporter &x) {
  x.Add<HostFn::TJSCreateNativeClassForPlugin>(&F_CreateNativeClassForPlugin);
  x.Add<HostFn::TJSRegisterNativeClass>(&F_RegisterNativeClass);
  x.Add<HostFn::TJSNativeClassSetClassID>(&F_NativeClassSetClassID);
  x.Add<HostFn::TJSFindNativeClassID>(&F_FindNativeClassID);
  x.Add<HostFn::TJSCreateNativeClassMethod>(&F_CreateNativeClassMethod);
  x.Add<HostFn::TJSCreateNativeClassConstructor>(&F_CreateNativeClassConstructor);
  x.Add<HostFn::TJSNativeClassRegisterNCM>(&F_NativeClassRegisterNCM);
}

}  // namespace standin
