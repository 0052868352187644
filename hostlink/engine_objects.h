// engine_objects.h — the object interface (iTJSDispatch2), native instances
// and classes, the function exporter, the link entries and the engine's
// script services.
// Part of the engine header: include "hostengine.h", which says how the
// contract is chosen and what the operation tags mean.
#pragma once

#include "engine_values.h"

// ---------------------------------------------------------------------------
// iTJSDispatch2: the engine's object interface, 29 operations in this order.
// Implemented by the engine's objects and by the plug-ins' (tTJSDispatch).
// Every operation except AddRef/Release reports its own failures as a
// tjs_error and raises none of its own; an engine error raised by what it
// runs (script code, a conversion) passes through it.
// `membername` null addresses the object itself; `hint` may be null;
// `objthis` is the object on whose behalf the operation runs.
// ---------------------------------------------------------------------------
class iTJSDispatch2 {
 public:
  // [script thread] [never raises] (open point: raising-releases) returns: the
  // new count, which no caller relies on (open point: count answers)
  virtual tjs_uint TJS_INTF_METHOD AddRef() = 0;   // returns the new count
  virtual tjs_uint TJS_INTF_METHOD Release() = 0;  // returns the new count
  // [script thread] [passes errors on] returns: result code; *result (may be null) receives a value
  // the caller owns
  virtual tjs_error TJS_INTF_METHOD CallMember(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                               tTJSVariant *result, tjs_int numparams, tTJSVariant **param,
                                               iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD CallMemberByNum(tjs_uint32 flag, tjs_int num, tTJSVariant *result,
                                                    tjs_int numparams, tTJSVariant **param,
                                                    iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code; *result receives a value the caller
  // owns
  virtual tjs_error TJS_INTF_METHOD GetMember(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                              tTJSVariant *result, iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD GetMemberByNum(tjs_uint32 flag, tjs_int num, tTJSVariant *result,
                                                   iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code; `param` borrowed (the object copies
  // it)
  virtual tjs_error TJS_INTF_METHOD SetMember(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                              const tTJSVariant *param, iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD SetMemberByNum(tjs_uint32 flag, tjs_int num, const tTJSVariant *param,
                                                   iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code; *result: a count
  virtual tjs_error TJS_INTF_METHOD CountMembers(tjs_int *result, const tjs_char *membername, tjs_uint32 *hint,
                                                 iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD CountMembersByNum(tjs_int *result, tjs_int num, iTJSDispatch2 *objthis) = 0;
  // The engine's own; plug-ins neither call nor implement it.
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD SetMemberByStringObject(tjs_uint32 flag, const tTJSString *membername,
                                                            const tTJSVariant *param, iTJSDispatch2 *objthis) = 0;
  // Calls callback->Object's CallMember once per member (see the engine).
  // [script thread] [passes errors on] returns: result code; `callback` borrowed (open point:
  // enumeration references)
  virtual tjs_error TJS_INTF_METHOD EnumerateMembers(tjs_uint32 flag, tTJSVariantClosure *callback,
                                                     iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD RemoveMember(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                                 iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD RemoveMemberByNum(tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD InvalidateMember(tjs_uint32 flag, const tjs_char *membername,
                                                     tjs_uint32 *hint, iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD InvalidateMemberByNum(tjs_uint32 flag, tjs_int num,
                                                          iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: result code (1 valid, 2 not)
  virtual tjs_error TJS_INTF_METHOD CheckMemberValid(tjs_uint32 flag, const tjs_char *membername,
                                                     tjs_uint32 *hint, iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD CheckMemberValidByNum(tjs_uint32 flag, tjs_int num,
                                                          iTJSDispatch2 *objthis) = 0;
  // `result` receives a new object with one reference for the caller.
  // [script thread] [passes errors on] returns: result code; out: *result new reference, caller
  // releases
  virtual tjs_error TJS_INTF_METHOD CreateInstance(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                                   iTJSDispatch2 **result, tjs_int numparams,
                                                   tTJSVariant **param, iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD CreateInstanceByNum(tjs_uint32 flag, tjs_int num, iTJSDispatch2 **result,
                                                        tjs_int numparams, tTJSVariant **param,
                                                        iTJSDispatch2 *objthis) = 0;
  // The engine's own: plug-ins never call it, and their objects answer "not
  // implemented".
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD SpareA() = 0;
  // 1 (true) when the object is an instance of `classname`, 2 (false) if not.
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD CheckInstanceOf(tjs_uint32 flag, const tjs_char *membername,
                                                    tjs_uint32 *hint, const tjs_char *classname,
                                                    iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD CheckInstanceOfByNum(tjs_uint32 flag, tjs_int num, const tjs_char *classname,
                                                         iTJSDispatch2 *objthis) = 0;
  // Read-modify-write with operator code (flag & 0x1f) and `param`.
  // [script thread] [passes errors on] returns: result code; *result (may be null) receives a value
  // the caller owns
  virtual tjs_error TJS_INTF_METHOD ApplyOperation(tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint,
                                                   tTJSVariant *result, const tTJSVariant *param,
                                                   iTJSDispatch2 *objthis) = 0;
  virtual tjs_error TJS_INTF_METHOD ApplyOperationByNum(tjs_uint32 flag, tjs_int num, tTJSVariant *result,
                                                        const tTJSVariant *param, iTJSDispatch2 *objthis) = 0;
  // flag 2 (TJS_NIS_GETINSTANCE): read the native instance kept under
  // `classid` into *pointer; flag 1 (TJS_NIS_REGISTER): keep *pointer there.
  // [script thread] [passes errors on] returns: result code; out: *pointer
  // borrowed (the object keeps the instance it was given)
  virtual tjs_error TJS_INTF_METHOD NativeInstanceAccess(tjs_uint32 flag, tjs_int32 classid,
                                                         iTJSNativeInstance **pointer) = 0;
  // The engine's own: plug-ins never call them, and their objects answer
  // "not implemented".
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD ClassInstanceQuery(tjs_uint32 flag, const tjs_char *classname,
                                                       iTJSDispatch2 **result) = 0;
  virtual tjs_error TJS_INTF_METHOD SpareB() = 0;
  virtual tjs_error TJS_INTF_METHOD SpareC() = 0;

 protected:
  ~iTJSDispatch2() = default;  // objects die through Release
};

constexpr tjs_uint32 TJS_NIS_REGISTER = 1;
constexpr tjs_uint32 TJS_NIS_GETINSTANCE = 2;

// Member flags and enumeration flags that the plug-ins pass through.
constexpr tjs_uint32 TJS_MEMBERENSURE = 0x200;
constexpr tjs_uint32 TJS_IGNOREPROP = 0x800;
constexpr tjs_uint32 TJS_HIDDENMEMBER = 0x1000;
constexpr tjs_uint32 TJS_STATICMEMBER = 0x10000;
constexpr tjs_uint32 TJS_ENUM_NO_VALUE = 0x800;  // EnumerateMembers flag

// ---------------------------------------------------------------------------
// iTJSNativeInstance: the native data the engine keeps with a script object.
// ---------------------------------------------------------------------------
class iTJSNativeInstance {
 public:
  // Construction arguments of the script object; returns a result code.
  // [script thread] [passes errors on] returns: result code
  virtual tjs_error TJS_INTF_METHOD OnConstruct(tjs_int numparams, tTJSVariant **param,
                                                iTJSDispatch2 *objthis) = 0;
  // [script thread] [passes errors on] returns: nothing
  virtual void TJS_INTF_METHOD OnInvalidate() = 0;  // the object is invalidated
  virtual void TJS_INTF_METHOD OnDestruct() = 0;    // the engine is done with it

 protected:
  ~iTJSNativeInstance() = default;
};

// ---------------------------------------------------------------------------
// Native classes. A class object made for a plug-in is at once a dispatch
// object (tTJSNativeClass derives from iTJSDispatch2) and a native class.
// ---------------------------------------------------------------------------
class tTJSNativeClass : public iTJSDispatch2 {
 protected:
  ~tTJSNativeClass() = default;
};
class tTJSNativeClassForPlugin : public tTJSNativeClass {
 protected:
  ~tTJSNativeClassForPlugin() = default;
};
class tTJSNativeClassMethod : public iTJSDispatch2 {
 protected:
  ~tTJSNativeClassMethod() = default;
};

// Factory of the native instance of each new script object of a class.
// [script thread] [may raise] returns: a new instance the engine owns (it ends
// it with OnDestruct)
typedef iTJSNativeInstance *(TJS_ENGINE_CALL *tTJSCreateNativeInstance)();
// Native method: (result, numparams, param, objthis) -> result code.
// [script thread] [passes errors on] returns: result code; *result (may be
// null) receives a value the caller owns
typedef tjs_error(TJS_ENGINE_CALL *tTJSNativeClassMethodCallback)(tTJSVariant *result, tjs_int numparams,
                                                                 tTJSVariant **param, iTJSDispatch2 *objthis);
// Member kind passed to TJSNativeClassRegisterNCM (1: method).
typedef tjs_int32 tTJSNativeInstanceType;
constexpr tTJSNativeInstanceType nitMethod = 1;

// ---------------------------------------------------------------------------
// iTVPFunctionExporter: hands engine functions to a plug-in by signature.
// ---------------------------------------------------------------------------
class iTVPFunctionExporter {
 public:
  // The engine's; never called by the plug-ins (wide-character names).
  // [script thread] [never raises] returns: true when all found; out:
  // functions[i], the engine's, valid while the engine runs
  virtual bool TJS_INTF_METHOD LookUpByNames(const tjs_char **names, void **functions, tjs_uint count) = 0;
  // Fills functions[i] for the narrow signature names[i]; true when all found.
  // [script thread] [never raises] returns: as above
  virtual bool TJS_INTF_METHOD LookUpByNarrowNames(const tjs_nchar **names, void **functions,
                                                   tjs_uint count) = 0;

 protected:
  ~iTVPFunctionExporter() = default;
};

// Exported entries of a plug-in. The plug-in's own entries return S_OK (0)
// or E_FAIL (0x80004005).
// [script thread] [may raise] (an engine error of the plug-in's link step
// passes on) returns: S_OK or E_FAIL; `exporter` borrowed, kept
extern "C" {
typedef tjs_hresult(TJS_ENGINE_CALL *tTVPV2LinkProc)(iTVPFunctionExporter *exporter);
typedef tjs_hresult(TJS_ENGINE_CALL *tTVPV2UnlinkProc)();
}

// ---------------------------------------------------------------------------
// Engine functions (free functions). Defined by the engine; forwarded by
// hostlink/ in the plug-ins. Each raises engine exceptions as the engine does.
// ---------------------------------------------------------------------------
// Applies operator `op` (1..16) to `target` with `operand` (null allowed for
// 15 and 16).
// [script thread] [may raise] returns: nothing; `target` changed in place
void TJSDoVariantOperation(tjs_int op, tTJSVariant &target, const tTJSVariant *operand);
// [script thread] [may raise] returns: a value, or `buffer` (the caller's)
tjs_char *TJS_int_to_str(tjs_int value, tjs_char *buffer);  // needs 34 units
tjs_int TJS_stricmp(const tjs_char *a, const tjs_char *b);  // 0: equal ignoring case
// [script thread] [may raise] returns: new reference, caller releases
iTJSDispatch2 *TVPGetScriptDispatch();  // the global object
// New dictionary; `classout` may be null, else it receives the class object,
// a new reference the caller releases.
iTJSDispatch2 *TJSCreateDictionaryObject(iTJSDispatch2 **classout);
// [script thread] [may raise] returns: true when done; the engine keeps its
// own reference on a registered object
bool TVPRegisterGlobalObject(const tjs_char *name, iTJSDispatch2 *object);
bool TVPRemoveGlobalObject(const tjs_char *name);  // open point: what it answers
// [script thread] [may raise] returns: nothing
void TVPAddImportantLog(const ttstr &line);
// [script thread] [may raise] (always: that is what they do) returns: never
[[noreturn]] void TVPThrowExceptionMessage(const tjs_char *message);
// Raises `message` with "%1" replaced by `arg`.
[[noreturn]] void TVPThrowExceptionMessage(const tjs_char *message, const ttstr &arg);
[[noreturn]] void TVPThrowPluginUnboundFunctionError(const char *signature);

// [script thread] [may raise] returns: the new class object, with one
// reference for the caller
tTJSNativeClassForPlugin *TJSCreateNativeClassForPlugin(const ttstr &name, tTJSCreateNativeInstance factory);
// [script thread] [may raise] returns: a value
tjs_int32 TJSRegisterNativeClass(const tjs_char *name);
void TJSNativeClassSetClassID(tTJSNativeClass *cls, tjs_int32 classid);
tjs_int32 TJSFindNativeClassID(const tjs_char *name);  // negative: none
// [script thread] [may raise] returns: new reference, caller releases
tTJSNativeClassMethod *TJSCreateNativeClassMethod(tTJSNativeClassMethodCallback callback);
tTJSNativeClassMethod *TJSCreateNativeClassConstructor(tTJSNativeClassMethodCallback callback);
// [script thread] [may raise] returns: nothing; takes over the caller's
// reference on `member` when it returns (not when it raises)
void TJSNativeClassRegisterNCM(tTJSNativeClass *cls, const tjs_char *name, iTJSDispatch2 *member,
                               const tjs_char *classname, tTJSNativeInstanceType type, tjs_uint32 flags);
