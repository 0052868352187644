// objects.cpp — the stand-in engine's script objects.
#include "objects.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "calls.h"
#include "engine.h"
#include "quarantine.h"
#include "value_rep.h"

namespace standin {

namespace {

// A named member the object does not have answers TJS_E_MEMBERNOTFOUND (-1001). An operation on
// the object itself answers TJS_E_NOTIMPL (-1002), which the property rules read as "not a
// property".
tjs_error NamedOrSelf(const tjs_char *membername) {
  return membername ? TJS_E_MEMBERNOTFOUND : TJS_E_NOTIMPL;
}

// ----- strict argument checks (plug-in calls only) ------------------------------
// Member flags with a meaning for reading, calling and removing members;
// TJS_MEMBERENSURE only means something when a member is written.
constexpr tjs_uint32 kMemberMustExist = 0x400;
// Only these bits may reach a plug-in's read, call or remove. CheckedMemberCall refuses any other
// bit and reports exactly the bits that fall outside this set.
constexpr tjs_uint32 kReadFlags = kMemberMustExist | TJS_IGNOREPROP | TJS_HIDDENMEMBER | TJS_STATICMEMBER;
constexpr tjs_uint32 kWriteFlags = kReadFlags | TJS_MEMBERENSURE;
// Enumeration accepts only two bits: names without values, and hidden members.
constexpr tjs_uint32 kEnumerateFlags = TJS_ENUM_NO_VALUE | TJS_HIDDENMEMBER;

// Records the violation and returns TJS_E_INVALIDPARAM, so a caller can report and answer in one
// statement, as the parameter check in CallMember does.
tjs_error Refuse(const std::string &what) {
  ReportViolation(what);
  return TJS_E_INVALIDPARAM;
}

// Formats a value for violation messages. The 16-byte buffer holds "0x", up to eight hex digits
// and the terminator.
std::string Hex(tjs_uint32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

// A member operation from a plug-in: only flags with a meaning for it, a
// this-object (every member operation is made on behalf of one), and a hint
// that is either unused (0) or the one this engine stored for that very name.
// The engine stores the name's hash in a hint it is given, as its lookup
// cache; a hint carried over from another name is stale.
bool CheckedMemberCall(const char *operation, tjs_uint32 flag, tjs_uint32 allowed, const tjs_char *membername,
                       tjs_uint32 *hint, iTJSDispatch2 *objthis) {
  // The checks run in a fixed order: flags first, then the this-object, then the hint. Only the
  // first failure is reported. A write-only bit such as TJS_MEMBERENSURE passed to GetMember fails
  // at the flag check.
  const std::string op(operation);
  if (flag & ~allowed) {
    Refuse(op + ": flag bits " + Hex(flag & ~allowed) + " have no meaning here (flag " + Hex(flag) + ")");
    return false;
  }
  if (!objthis) {
    Refuse(op + ": no this-object given");
    return false;
  }
  // A hint of 0 counts as unused and passes. A nonzero hint must equal the hash of this name. A
  // hint pointer passed without a name is refused even when it holds 0.
  if (hint) {
    if (!membername) {
      Refuse(op + ": a hint given without a member name");
      return false;
    }
    const tjs_uint32 expected = MemberNameHash(membername);
    if (*hint != 0 && *hint != expected) {
      Refuse(op + ": stale hint " + Hex(*hint) + " for member \"" + Utf8(membername) + "\"");
      return false;
    }
  }
  return true;
}

// The engine caches the name's hash in the hint it is given, whoever calls.
void FillHint(const tjs_char *membername, tjs_uint32 *hint) {
  // Runs only after the checks. A plug-in's stale hint is therefore refused before it could be
  // overwritten, while the engine's own calls simply get the slot refreshed.
  if (hint && membername) *hint = MemberNameHash(membername);
}

// What AddRef and Release answer for the new count (HostReadings::CountAnswers).
tjs_uint CountAnswerOf(tjs_uint count) {
  // Without an engine the real count is returned. Otherwise the reading can make every answer 1 or
  // 0. Only the returned number changes; References itself always moves by one.
  if (!Engine::Exists()) return count;
  switch (Engine::Current().Readings().CountAnswers) {
    case CountAnswer::One: return 1;
    case CountAnswer::Zero: return 0;
    case CountAnswer::Exact: break;
  }
  return count;
}

// The member name a ByNumber operation uses for `num`, as TJS_int_to_str writes it into the
// buffer.
std::u16string NumberName(tjs_int num) {
  tjs_char buffer[34];
  TJS_int_to_str(num, buffer);
  return buffer;
}

}  // namespace

// ----- BasicObject -------------------------------------------------------------
template <class I>
BasicObject<I>::BasicObject() {
  // Live objects are counted up here and down in the destructor, so a leaked reference shows as a
  // nonzero count.
  CountObject(+1);
}
template <class I>
BasicObject<I>::~BasicObject() {
  CountObject(-1);
}
template <class I>
void *BasicObject<I>::operator new(std::size_t size) {
  return ::operator new(size);
}
template <class I>
void BasicObject<I>::operator delete(void *memory, std::size_t size) {
  // The freed memory goes to quarantine instead of being returned at once. A late call on a
  // released object then lands in poisoned memory rather than in a reused block.
  QuarantineReleasedObject(memory, size);
}

template <class I>
tjs_uint TJS_INTF_METHOD BasicObject<I>::AddRef() {
  // The real count always rises, whatever CountAnswerOf reports back to the caller.
  STANDIN_SAFE_ENGINE_CALL("AddRef");
  return CountAnswerOf(++References);
}
template <class I>
tjs_uint TJS_INTF_METHOD BasicObject<I>::Release() {
  // The reference is dropped before any injected exception is raised. The object may already be
  // destroyed when the exception leaves, and the exception only fires for plug-in calls.
  const bool fromPlugin = STANDIN_SAFE_ENGINE_CALL("Release");
  const tjs_uint left = DropReference();
  if (fromPlugin) RaiseIfReleasesRaise("Release");
  return CountAnswerOf(left);
}
template <class I>
tjs_uint BasicObject<I>::DropReference() {
  // At count 1 the hook runs while the count is still 1 and the object is intact. If the hook
  // takes a reference, the count goes from 2 back to 1 and the object survives. Otherwise it is
  // deleted and 0 is returned.
  if (References > 1) return --References;
  OnFinalRelease();
  if (References > 1) return --References;  // revived by the final-release hook
  delete this;
  return 0;
}

// The defaults, one per kind (dispatch_operations.h), each counted as a call
// of its own; a ByNumber operation reaches its sibling through the table.
#define DEFAULT_OPERATION(Result, Name, Default, Parameters) DEFAULT_##Default(Result, Name, Parameters)
// Expands to nothing: operations of this kind have their bodies written out separately.
#define DEFAULT_Own(Result, Name, Parameters)
#define DEFAULT_Named(Result, Name, Parameters)                \
  template <class I>                                           \
  Result TJS_INTF_METHOD BasicObject<I>::Name Parameters {     \
    STANDIN_ENGINE_CALL(#Name);                                \
    return NamedOrSelf(membername);                            \
  }
#define DEFAULT_NotImplemented(Result, Name, Parameters)       \
  template <class I>                                           \
  Result TJS_INTF_METHOD BasicObject<I>::Name Parameters {     \
    STANDIN_ENGINE_CALL(#Name);                                \
    return TJS_E_NOTIMPL;                                      \
  }
// The text of the number becomes the member name. `text` lives until the forwarded call returns,
// so `name` stays valid throughout.
#define DEFAULT_ByNumber(Result, Name, Parameters)             \
  template <class I>                                           \
  Result TJS_INTF_METHOD BasicObject<I>::Name Parameters {     \
    STANDIN_ENGINE_CALL(#Name);                                \
    const std::u16string text = NumberName(num);               \
    const tjs_char *name = text.c_str();                       \
    return DISPATCH_BY_NAME_##Name;                            \
  }
// One default body is expanded per entry of the operation table.
DISPATCH_OPERATIONS(DEFAULT_OPERATION)

template <class I>
tjs_error TJS_INTF_METHOD BasicObject<I>::ApplyOperation(tjs_uint32 flag, const tjs_char *membername,
                                                         tjs_uint32 *hint, tTJSVariant *result,
                                                         const tTJSVariant *param, iTJSDispatch2 *objthis) {
  STANDIN_ENGINE_CALL("ApplyOperation");
  // The low five bits select the operation. Codes 1 to 16 are accepted; every code except 15 and
  // 16 needs a parameter. The read-modify-write goes through this object's own GetMember and
  // SetMember with flag 0, so properties take part. `result` is filled only after the write
  // succeeds.
  const tjs_uint32 code = flag & 0x1f;
  if (code < 1 || code > 16 || (code != 15 && code != 16 && !param)) return TJS_E_INVALIDPARAM;
  tTJSVariant value;
  tjs_error hr = GetMember(0, membername, hint, &value, objthis);
  if (TJS_FAILED(hr)) return hr;
  TJSDoVariantOperation(static_cast<tjs_int>(code), value, param);
  hr = SetMember(0, membername, hint, &value, objthis);
  if (TJS_FAILED(hr)) return hr;
  if (result) result->CopyRef(value);
  return TJS_S_OK;
}

// ----- BasicScriptObject -----------------------------------------------------------
template <class B>
BasicScriptObject<B>::BasicScriptObject() = default;

template <class B>
BasicScriptObject<B>::~BasicScriptObject() {
  // Members go first (they may refer back to engine state), then the native
  // instances get their final call.
  std::vector<Member> members;
  // The members are swapped out first, so anything their release reaches sees an empty member
  // list. After that each native instance gets OnDestruct exactly once.
  members.swap(MemberList);
  members.clear();
  auto natives = std::move(Natives);
  for (auto &entry : natives)
    if (entry.second) entry.second->OnDestruct();
}

template <class B>
void BasicScriptObject<B>::OnFinalRelease() {
  // Invalidating here means OnInvalidate always precedes OnDestruct, and runs while the members
  // still exist.
  Invalidate();
}

template <class B>
void BasicScriptObject<B>::Invalidate() {
  // The Valid flag makes invalidation happen once. An explicit invalidate followed by the final
  // release calls OnInvalidate only once.
  if (!Valid) return;
  Valid = false;
  for (auto &entry : Natives)
    if (entry.second) entry.second->OnInvalidate();
}

template <class B>
ObjectMember *BasicScriptObject<B>::FindMutable(std::u16string_view name) {
  // A linear search that returns the first match. Names are unique because Put replaces an
  // existing member instead of adding a second one.
  for (auto &m : MemberList)
    if (m.Name == name) return &m;
  return nullptr;
}

template <class B>
const ObjectMember *BasicScriptObject<B>::Find(std::u16string_view name) const {
  return const_cast<BasicScriptObject *>(this)->FindMutable(name);
}

template <class B>
void BasicScriptObject<B>::Put(std::u16string_view name, const tTJSVariant &value, tjs_uint32 flags) {
  if (Member *m = FindMutable(name)) {
    // The member already holds the new value when the old one is released. Its flags are replaced
    // too: Put without flags stores 0.
    tTJSVariant old(m->Value);  // released after the new value is in place
    m->Value = value;
    m->Flags = flags;
    return;
  }
  // New names are appended, which is what gives enumeration its insertion order.
  MemberList.push_back(Member{std::u16string(name), flags, value});
}

template <class B>
bool BasicScriptObject<B>::Erase(std::u16string_view name) {
  auto it = std::find_if(MemberList.begin(), MemberList.end(), [&](const Member &m) { return m.Name == name; });
  if (it == MemberList.end()) return false;
  // The value is released only after the erase, so code run by that release finds the member
  // already gone.
  tTJSVariant old(it->Value);  // released after the member is gone
  MemberList.erase(it);
  return true;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::CallMember(tjs_uint32 flag, const tjs_char *membername,
                                                           tjs_uint32 *hint, tTJSVariant *result, tjs_int numparams,
                                                           tTJSVariant **param, iTJSDispatch2 *objthis) {
  // Strict checks apply only to plug-in calls. Engine calls skip them but still get the hint
  // filled in.
  const bool fromPlugin = STANDIN_ENGINE_CALL("CallMember");
  if (fromPlugin && !CheckedMemberCall("CallMember", flag, kReadFlags, membername, hint, objthis))
    return TJS_E_INVALIDPARAM;
  FillHint(membername, hint);
  // A positive parameter count with no array is refused only for plug-ins.
  if (fromPlugin && numparams > 0 && !param) return Refuse("CallMember: parameters counted but not given");
  if (!membername) return TJS_E_NOTIMPL;
  const Member *m = Find(membername);
  if (!m) return TJS_E_MEMBERNOTFOUND;
  // The copy keeps the callee alive even if the call removes or replaces this member.
  // TJS_IGNOREPROP is stripped before the call is passed on.
  tTJSVariant value(m->Value);  // keeps the callee alive during the call
  iTJSDispatch2 *callee = value.AsObjectNoAddRef();
  if (!callee) return TJS_E_INVALIDPARAM;
  iTJSDispatch2 *context = ClosureThisOf(value);
  return CallPluginCode([&] {
    return callee->CallMember(flag & ~TJS_IGNOREPROP, nullptr, nullptr, result, numparams, param,
                              context ? context : objthis);
  });
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::GetMember(tjs_uint32 flag, const tjs_char *membername,
                                                          tjs_uint32 *hint, tTJSVariant *result,
                                                          iTJSDispatch2 *objthis) {
  const bool fromPlugin = STANDIN_ENGINE_CALL("GetMember");
  if (fromPlugin && !CheckedMemberCall("GetMember", flag, kReadFlags, membername, hint, objthis))
    return TJS_E_INVALIDPARAM;
  FillHint(membername, hint);
  // Only calls that passed the strict checks are recorded. The hint has already been filled in by
  // then.
  if (Calls) {
    MemberCallRecord call{"GetMember", flag, membername ? membername : u"", hint != nullptr, false, objthis};
    call.HintOfName = hint && membername && IsHintOf(hint, membername);
    Calls->push_back(std::move(call));
  }
  if (!membername) return TJS_E_NOTIMPL;
  const Member *m = Find(membername);
  if (!m) return TJS_E_MEMBERNOTFOUND;
  tTJSVariant value(m->Value);
  iTJSDispatch2 *object = value.AsObjectNoAddRef();
  // A dictionary member answers TJS_E_NOTIMPL to a null-name GetMember, so reading it yields the
  // dictionary itself. Any other code comes from a getter and is returned as is; `result` is
  // written only on success.
  if (object && !(flag & TJS_IGNOREPROP)) {
    iTJSDispatch2 *context = ClosureThisOf(value);
    tTJSVariant got;
    tjs_error hr =
        CallPluginCode([&] { return object->GetMember(0, nullptr, nullptr, &got, context ? context : objthis); });
    if (hr != TJS_E_NOTIMPL) {
      if (TJS_SUCCEEDED(hr) && result) *result = got;
      return hr;
    }
  }
  if (result) *result = value;
  return TJS_S_OK;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::SetMember(tjs_uint32 flag, const tjs_char *membername,
                                                          tjs_uint32 *hint, const tTJSVariant *param,
                                                          iTJSDispatch2 *objthis) {
  // The refusal predicate is consulted only after the name and value are known to be present. A
  // property setter that answers anything but TJS_E_NOTIMPL stores nothing here.
  const bool fromPlugin = STANDIN_ENGINE_CALL("SetMember");
  if (fromPlugin && !CheckedMemberCall("SetMember", flag, kWriteFlags, membername, hint, objthis))
    return TJS_E_INVALIDPARAM;
  FillHint(membername, hint);
  if (!membername) return TJS_E_NOTIMPL;
  if (!param) return fromPlugin ? Refuse("SetMember: no value given") : TJS_E_INVALIDPARAM;
  if (RefuseSetMember && RefuseSetMember(membername)) return TJS_E_ACCESSDENYED;
  if (const Member *m = Find(membername); m && !(flag & TJS_IGNOREPROP)) {
    tTJSVariant value(m->Value);
    if (iTJSDispatch2 *object = value.AsObjectNoAddRef()) {
      iTJSDispatch2 *context = ClosureThisOf(value);
      tjs_error hr =
          CallPluginCode([&] { return object->SetMember(0, nullptr, nullptr, param, context ? context : objthis); });
      if (hr != TJS_E_NOTIMPL) return hr;
    }
  }
  // The operation's flag becomes the member's stored flags, replacing the old ones, TJS_IGNOREPROP
  // or TJS_MEMBERENSURE included.
  Put(membername, *param, flag);
  return TJS_S_OK;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::CountMembers(tjs_int *result, const tjs_char *membername,
                                                             tjs_uint32 *, iTJSDispatch2 *) {
  STANDIN_ENGINE_CALL("CountMembers");
  // Counts every member, hidden or not. A named request answers -1001.
  if (membername) return TJS_E_MEMBERNOTFOUND;
  if (result) *result = static_cast<tjs_int>(MemberList.size());
  return TJS_S_OK;
}

// Enumeration. The callback's CallMember gets, per member, the name and the
// member flags, and the value unless TJS_ENUM_NO_VALUE asks for names
// without values. Strict readings (engine.h, HostReadings): the engine holds
// a reference on the callback's object and context for the walk, and goes on
// only while the callback answers true (void stops it as false does).
template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::EnumerateMembers(tjs_uint32 flag, tTJSVariantClosure *callback,
                                                                 iTJSDispatch2 *objthis) {
  // The call is recorded before the callback is checked, so a missing callback still appears in
  // the record.
  const bool fromPlugin = STANDIN_ENGINE_CALL("EnumerateMembers");
  if (fromPlugin && !CheckedMemberCall("EnumerateMembers", flag, kEnumerateFlags, nullptr, nullptr, objthis))
    return TJS_E_INVALIDPARAM;
  if (Calls) {
    MemberCallRecord call{"EnumerateMembers", flag, u"", false, false, objthis};
    if (callback) {
      call.CallbackObject = callback->Object;
      call.CallbackObjThis = callback->ObjThis;
    }
    Calls->push_back(std::move(call));
  }
  if (!callback || !callback->Object)
    return fromPlugin ? Refuse("EnumerateMembers: no callback object") : TJS_E_INVALIDPARAM;
  const HostReadings &readings = Engine::Current().Readings();
  // The closure as the engine keeps it for the walk: with its own references
  // when the engine takes them.
  iTJSDispatch2 *callee = callback->Object;
  iTJSDispatch2 *context = callback->ObjThis;
  const bool referenced = readings.ReferenceEnumerationCallback;
  // The references are taken before the walk. `unreference` drops them on every way out: a normal
  // end, an error return or an exception.
  if (referenced) {
    callee->AddRef();
    if (context) context->AddRef();
  }
  struct Unreference {
    iTJSDispatch2 *Callee, *Context;
    bool Referenced;
    ~Unreference() {
      if (!Referenced) return;
      if (Context) Context->Release();
      Callee->Release();
    }
  } unreference{callee, context, referenced};
  const bool withValues = !(flag & TJS_ENUM_NO_VALUE);
  // Walk a snapshot: the callback may change the members.
  std::vector<Member> snapshot(MemberList);
  for (auto &m : snapshot) {
    tTJSVariant name = VariantOf(std::string_view(Utf8(m.Name)));
    tTJSVariant flags = VariantOf(static_cast<tTVInteger>(m.Flags));
    tTJSVariant value(m.Value);
    tTJSVariant *params[3] = {&name, &flags, &value};
    tTJSVariant answer;
    tjs_error hr = CallPluginCode(
        [&] { return callee->CallMember(0, nullptr, nullptr, &answer, withValues ? 3 : 2, params, context); });
    // A failing callback ends the walk and its error code is returned.
    if (TJS_FAILED(hr)) return hr;
    // A void answer continues the walk unless EnumerationNeedsTrue is set. Any other answer is
    // converted to bool.
    const bool goOn = TypeOf(answer) == tvtVoid ? !readings.EnumerationNeedsTrue : static_cast<bool>(answer);
    if (!goOn) break;
  }
  return TJS_S_OK;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::RemoveMember(tjs_uint32 flag, const tjs_char *membername,
                                                             tjs_uint32 *hint, iTJSDispatch2 *objthis) {
  const bool fromPlugin = STANDIN_ENGINE_CALL("RemoveMember");
  if (fromPlugin && !CheckedMemberCall("RemoveMember", flag, kReadFlags, membername, hint, objthis))
    return TJS_E_INVALIDPARAM;
  FillHint(membername, hint);
  if (!membername) return TJS_E_NOTIMPL;
  // Removal is refused with TJS_E_ACCESSDENYED only when the predicate agrees; otherwise a missing
  // name answers -1001.
  if (RefuseRemoveMember && RefuseRemoveMember(membername)) return TJS_E_ACCESSDENYED;
  return Erase(membername) ? TJS_S_OK : TJS_E_MEMBERNOTFOUND;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::CheckInstanceOf(tjs_uint32, const tjs_char *membername,
                                                                tjs_uint32 *, const tjs_char *classname,
                                                                iTJSDispatch2 *) {
  STANDIN_ENGINE_CALL("CheckInstanceOf");
  if (membername) return TJS_E_MEMBERNOTFOUND;
  // The comparison ignores case, and "Object" always matches. A named request answers -1001.
  if (TJS_stricmp(classname, u"Object") == 0) return TJS_S_TRUE;
  for (auto &n : ClassNames)
    if (TJS_stricmp(classname, n.c_str()) == 0) return TJS_S_TRUE;
  return TJS_S_FALSE;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::NativeInstanceAccess(tjs_uint32 flag, tjs_int32 classid,
                                                                     iTJSNativeInstance **pointer) {
  STANDIN_ENGINE_CALL("NativeInstanceAccess");
  // A null instance may be registered. GETINSTANCE then returns null with TJS_S_OK, and the
  // invalidation and destruction loops skip it.
  if (!pointer) return TJS_E_INVALIDPARAM;
  if (flag == TJS_NIS_GETINSTANCE) {
    auto it = Natives.find(classid);
    if (it == Natives.end()) return TJS_E_FAIL;
    *pointer = it->second;
    return TJS_S_OK;
  }
  if (flag == TJS_NIS_REGISTER) {
    // Registering again under the same id replaces the previous instance without calling anything
    // on it.
    Natives[classid] = *pointer;
    return TJS_S_OK;
  }
  return TJS_E_NOTIMPL;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::InvalidateMember(tjs_uint32, const tjs_char *membername,
                                                                 tjs_uint32 *, iTJSDispatch2 *) {
  STANDIN_ENGINE_CALL("InvalidateMember");
  // A named request only checks that the member exists; nothing is invalidated.
  if (membername) return Find(membername) ? TJS_S_OK : TJS_E_MEMBERNOTFOUND;
  Invalidate();
  return TJS_S_OK;
}

template <class B>
tjs_error TJS_INTF_METHOD BasicScriptObject<B>::CheckMemberValid(tjs_uint32, const tjs_char *membername,
                                                                 tjs_uint32 *, iTJSDispatch2 *) {
  STANDIN_ENGINE_CALL("CheckMemberValid");
  // A named request answers TJS_S_TRUE for any existing member. Otherwise the answer reflects this
  // object's own Valid flag.
  if (membername) return Find(membername) ? TJS_S_TRUE : TJS_E_MEMBERNOTFOUND;
  return Valid ? TJS_S_TRUE : TJS_S_FALSE;
}

// The engine object types built on these templates.
template class BasicObject<iTJSDispatch2>;
template class BasicObject<tTJSNativeClassForPlugin>;
template class BasicObject<tTJSNativeClassMethod>;
template class BasicScriptObject<ObjectBase>;
// The native class object's type: script members layered on the class interface.
template class BasicScriptObject<BasicObject<tTJSNativeClassForPlugin>>;

ScriptObject *NewDictionary() {
  // The object starts with one reference, which passes to the caller.
  auto *d = new ScriptObject();
  d->AddClassName(u"Dictionary");
  return d;
}

}  // namespace standin
