// engine_calls.cpp — the plug-in side of tTJSString, tTJSVariant, the
// engine's script services and its native classes: each forwards to the
// engine function listed for it in host_functions.def (resolved on first
// use, see hostlink.h).
#include <cstdlib>

#include "engine_calls.h"

namespace {

// A [[noreturn]] engine call that came back: the engine broke its contract.
[[noreturn]] void EngineReturnedFromThrow() { std::abort(); }

}  // namespace

// ----- tTJSString ----------------------------------------------------------
tTJSString::tTJSString() { ForwardToEngine<HostFn::String_ctor>(this); }
// The copy goes through the engine's own copy constructor, so the engine decides how the text is
// shared or duplicated between the two strings.
tTJSString::tTJSString(const tTJSString &rhs) { ForwardToEngine<HostFn::String_ctor_copy>(this, rhs); }
tTJSString::tTJSString(const tjs_char *text) { ForwardToEngine<HostFn::String_ctor_wide>(this, text); }
// `length` is passed to the engine unchanged; this overload takes a count of UTF-16 units, while
// the one above takes a terminated string.
tTJSString::tTJSString(const tjs_char *text, int length) {
  ForwardToEngine<HostFn::String_ctor_wide_len>(this, text, length);
}
tTJSString::tTJSString(const tjs_nchar *text) { ForwardToEngine<HostFn::String_ctor_narrow>(this, text); }
tTJSString::tTJSString(tjs_int number) { ForwardToEngine<HostFn::String_ctor_int>(this, number); }
// The destructors never let an engine error out: it ends there (see
// DropEngineErrorInTeardown). Their engine functions are resolved at link,
// so only an error the engine raises itself can reach them.
tTJSString::~tTJSString() {
  // A destructor is implicitly noexcept, so an engine error escaping here would end the program at
  // an unknown point; catching it routes every such error to DropEngineErrorInTeardown instead.
  try {
    ForwardToEngine<HostFn::String_dtor>(this);
  } catch (...) {
    DropEngineErrorInTeardown();
  }
}

tTJSString &tTJSString::operator=(const tTJSString &rhs) {
  // The second template argument must match one operator= overload exactly, so the build picks the
  // tTJSString-argument overload here and rejects a mismatched engine id type.
  return ForwardToEngine<HostFn::String_assign, &tTJSString::operator=>(this, rhs);
}
tTJSString &tTJSString::operator=(const tjs_char *rhs) {
  return ForwardToEngine<HostFn::String_assign_wide, &tTJSString::operator=>(this, rhs);
}
tTJSString &tTJSString::operator=(const tjs_nchar *rhs) {
  return ForwardToEngine<HostFn::String_assign_narrow, &tTJSString::operator=>(this, rhs);
}

// The result is built by the engine and returned by value; `this` and `rhs` are left unchanged, as
// the const qualifier requires.
tTJSString tTJSString::operator+(const tTJSString &rhs) const {
  return ForwardToEngine<HostFn::String_plus, &tTJSString::operator+>(this, rhs);
}
tTJSString tTJSString::operator+(const tjs_char *rhs) const {
  return ForwardToEngine<HostFn::String_plus_wide, &tTJSString::operator+>(this, rhs);
}
// This free operator has no `this`: a wide string on the left, e.g. u"a" + s, forwards both
// operands to the engine's wide-plus function, named here as the free &operator+.
tTJSString operator+(const tjs_char *lhs, const tTJSString &rhs) {
  return ForwardToEngine<HostFn::String_wide_plus, &operator+>(lhs, rhs);
}
// Returns void, so appends cannot be chained; each call changes the string in place.
void tTJSString::operator+=(const tjs_char *rhs) {
  ForwardToEngine<HostFn::String_append_wide, &tTJSString::operator+=>(this, rhs);
}
bool tTJSString::operator==(const tTJSString &rhs) const {
  return ForwardToEngine<HostFn::String_equal, &tTJSString::operator==>(this, rhs);
}
// The pointer comes from the engine and refers into this string's storage as the engine keeps it.
const tjs_char *tTJSString::c_str() const { return ForwardToEngine<HostFn::String_c_str, &tTJSString::c_str>(this); }
bool tTJSString::IsEmpty() const { return ForwardToEngine<HostFn::String_IsEmpty, &tTJSString::IsEmpty>(this); }
void tTJSString::Clear() { ForwardToEngine<HostFn::String_Clear, &tTJSString::Clear>(this); }
void tTJSString::ToLowerCase() { ForwardToEngine<HostFn::String_ToLowerCase, &tTJSString::ToLowerCase>(this); }
// Not const, unlike the other queries, so the engine may hand back a writable hint for this
// string.
tjs_uint32 *tTJSString::GetHint() { return ForwardToEngine<HostFn::String_GetHint, &tTJSString::GetHint>(this); }

// ----- tTJSVariant ---------------------------------------------------------
tTJSVariant::tTJSVariant() { ForwardToEngine<HostFn::Variant_ctor>(this); }
// Delegating to the default constructor first lets the engine set up an empty variant, so the
// assignment below acts on an initialised value; a copy therefore costs two engine calls.
tTJSVariant::tTJSVariant(const tTJSVariant &rhs) : tTJSVariant() { *this = rhs; }
tTJSVariant::tTJSVariant(iTJSDispatch2 *object) { ForwardToEngine<HostFn::Variant_ctor_object>(this, object); }
tTJSVariant::tTJSVariant(iTJSDispatch2 *object, iTJSDispatch2 *objthis) {
  ForwardToEngine<HostFn::Variant_ctor_closure>(this, object, objthis);
}
// Same teardown rule as the string destructor: any engine error is handed to
// DropEngineErrorInTeardown and never leaves the destructor.
tTJSVariant::~tTJSVariant() {
  try {
    ForwardToEngine<HostFn::Variant_dtor>(this);
  } catch (...) {
    DropEngineErrorInTeardown();
  }
}

tTJSVariant &tTJSVariant::operator=(const tTJSVariant &rhs) {
  return ForwardToEngine<HostFn::Variant_assign, &tTJSVariant::operator=>(this, rhs);
}
tTJSVariant &tTJSVariant::operator=(bool value) {
  return ForwardToEngine<HostFn::Variant_assign_bool, &tTJSVariant::operator=>(this, value);
}
tTJSVariant &tTJSVariant::operator=(tjs_real value) {
  return ForwardToEngine<HostFn::Variant_assign_real, &tTJSVariant::operator=>(this, value);
}
// A tjs_int32 argument, e.g. 5 typed as tjs_int32, selects this overload and the engine's 32-bit
// assign.
tTJSVariant &tTJSVariant::operator=(tjs_int32 value) {
  return ForwardToEngine<HostFn::Variant_assign_int32, &tTJSVariant::operator=>(this, value);
}
// A 64-bit tTVInteger argument selects this overload and the engine's integer assign; a plain int
// literal is an exact match for neither this nor the tjs_int32 overload.
tTJSVariant &tTJSVariant::operator=(const tTVInteger value) {
  return ForwardToEngine<HostFn::Variant_assign_integer, &tTJSVariant::operator=>(this, value);
}
void tTJSVariant::Clear() { ForwardToEngine<HostFn::Variant_Clear, &tTJSVariant::Clear>(this); }
void tTJSVariant::CopyRef(const tTJSVariant &rhs) {
  ForwardToEngine<HostFn::Variant_CopyRef, &tTJSVariant::CopyRef>(this, rhs);
}
// Declared non-const, so it cannot be called on a const variant; the result is one of the
// tTJSVariantType codes.
tTJSVariantType tTJSVariant::Type() { return ForwardToEngine<HostFn::Variant_Type, &tTJSVariant::Type>(this); }
// As the name says, no reference is added: the caller borrows the object and must not release it.
iTJSDispatch2 *tTJSVariant::AsObjectNoAddRef() const {
  return ForwardToEngine<HostFn::Variant_AsObjectNoAddRef, &tTJSVariant::AsObjectNoAddRef>(this);
}
const tjs_char *tTJSVariant::GetString() const {
  return ForwardToEngine<HostFn::Variant_GetString, &tTJSVariant::GetString>(this);
}
tTVReal tTJSVariant::AsReal() const { return ForwardToEngine<HostFn::Variant_AsReal, &tTJSVariant::AsReal>(this); }
tTVInteger tTJSVariant::AsInteger() const {
  return ForwardToEngine<HostFn::Variant_AsInteger, &tTJSVariant::AsInteger>(this);
}
tTJSVariant::operator bool() const {
  return ForwardToEngine<HostFn::Variant_to_bool, &tTJSVariant::operator bool>(this);
}
// tjs_int is 32 bits, so this conversion yields the engine's 32-bit reading of the value, separate
// from AsInteger's 64-bit one.
tTJSVariant::operator tjs_int() const {
  return ForwardToEngine<HostFn::Variant_to_int, &tTJSVariant::operator tjs_int>(this);
}

// ----- script services -----------------------------------------------------
void TJSDoVariantOperation(tjs_int op, tTJSVariant &target, const tTJSVariant *operand) {
  // `op` runs from 1 to 16; `operand` may be null only for operators 15 and 16, and `target` is
  // changed in place.
  ForwardToEngine<HostFn::TJSDoVariantOperation, &TJSDoVariantOperation>(op, target, operand);
}
// `buffer` must hold at least 34 units; the engine's returned pointer is passed back as is.
tjs_char *TJS_int_to_str(tjs_int value, tjs_char *buffer) {
  return ForwardToEngine<HostFn::TJS_int_to_str, &TJS_int_to_str>(value, buffer);
}
tjs_int TJS_stricmp(const tjs_char *a, const tjs_char *b) {
  return ForwardToEngine<HostFn::TJS_stricmp, &TJS_stricmp>(a, b);
}
// The global object comes back as a new reference, which the caller must release.
iTJSDispatch2 *TVPGetScriptDispatch() {
  return ForwardToEngine<HostFn::TVPGetScriptDispatch, &TVPGetScriptDispatch>();
}
// `classout` may be null; when it is not, it receives the class object as a new reference that the
// caller releases.
iTJSDispatch2 *TJSCreateDictionaryObject(iTJSDispatch2 **classout) {
  return ForwardToEngine<HostFn::TJSCreateDictionaryObject, &TJSCreateDictionaryObject>(classout);
}
// On success the engine keeps its own reference, so the caller keeps and still releases its own.
bool TVPRegisterGlobalObject(const tjs_char *name, iTJSDispatch2 *object) {
  return ForwardToEngine<HostFn::TVPRegisterGlobalObject, &TVPRegisterGlobalObject>(name, object);
}
bool TVPRemoveGlobalObject(const tjs_char *name) {
  return ForwardToEngine<HostFn::TVPRemoveGlobalObject, &TVPRemoveGlobalObject>(name);
}
void TVPAddImportantLog(const ttstr &line) {
  ForwardToEngine<HostFn::TVPAddImportantLog, &TVPAddImportantLog>(line);
}
void TVPThrowExceptionMessage(const tjs_char *message) {
  // The engine call is meant to raise. If it ever returns, leaving a [[noreturn]] function would
  // be undefined behaviour, so the program aborts here instead.
  ForwardToEngine<HostFn::TVPThrowExceptionMessage, &TVPThrowExceptionMessage>(message);
  EngineReturnedFromThrow();
}
void TVPThrowExceptionMessage(const tjs_char *message, const ttstr &arg) {
  // The engine puts `arg` in place of "%1" in `message` before raising; the abort that follows has
  // the same reason as above.
  ForwardToEngine<HostFn::TVPThrowExceptionMessage_arg, &TVPThrowExceptionMessage>(message, arg);
  EngineReturnedFromThrow();
}

// ----- native classes ------------------------------------------------------
tTJSNativeClassForPlugin *TJSCreateNativeClassForPlugin(const ttstr &name, tTJSCreateNativeInstance factory) {
  // The new class object comes with one reference for the caller; `factory` makes the native
  // instance of each new script object of the class.
  return ForwardToEngine<HostFn::TJSCreateNativeClassForPlugin, &TJSCreateNativeClassForPlugin>(name, factory);
}
tjs_int32 TJSRegisterNativeClass(const tjs_char *name) {
  return ForwardToEngine<HostFn::TJSRegisterNativeClass, &TJSRegisterNativeClass>(name);
}
void TJSNativeClassSetClassID(tTJSNativeClass *cls, tjs_int32 classid) {
  ForwardToEngine<HostFn::TJSNativeClassSetClassID, &TJSNativeClassSetClassID>(cls, classid);
}
// A negative result means no class of that name is registered.
tjs_int32 TJSFindNativeClassID(const tjs_char *name) {
  return ForwardToEngine<HostFn::TJSFindNativeClassID, &TJSFindNativeClassID>(name);
}
tTJSNativeClassMethod *TJSCreateNativeClassMethod(tTJSNativeClassMethodCallback callback) {
  return ForwardToEngine<HostFn::TJSCreateNativeClassMethod, &TJSCreateNativeClassMethod>(callback);
}
tTJSNativeClassMethod *TJSCreateNativeClassConstructor(tTJSNativeClassMethodCallback callback) {
  return ForwardToEngine<HostFn::TJSCreateNativeClassConstructor, &TJSCreateNativeClassConstructor>(callback);
}
void TJSNativeClassRegisterNCM(tTJSNativeClass *cls, const tjs_char *name, iTJSDispatch2 *member,
                               const tjs_char *classname, tTJSNativeInstanceType type, tjs_uint32 flags) {
  // The engine takes over the caller's reference on `member` only when this returns; if it raises,
  // the caller still owns that reference and must release it.
  ForwardToEngine<HostFn::TJSNativeClassRegisterNCM, &TJSNativeClassRegisterNCM>(cls, name, member, classname, type,
                                                                               flags);
}
