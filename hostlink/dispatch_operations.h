// dispatch_operations.h — the 29 operations of the engine's object interface
// (iTJSDispatch2 in hostengine.h, which stays written out) as one list, for
// the classes that implement every one of them: tTJSDispatch (dispatch.h),
// the stand-in's objects and its released-object poison.
//
// DISPATCH_OPERATIONS(X) calls X(Result, Name, Default, Parameters) once
// per operation (one a line), in the interface's order: Result is tjs_uint (AddRef,
// Release) or tjs_error, Parameters the parenthesised parameter list with the
// interface's parameter names, and Default what an object that does not
// implement the operation answers (tTJSDispatch and the stand-in's
// BasicObject both do so):
//   Named           -1001 (TJS_E_MEMBERNOTFOUND) for a member name, -1002
//                   (TJS_E_NOTIMPL) for the object itself (a null name);
//   NotImplemented  -1002;
//   ByNumber        what its by-name sibling answers for the member number's
//                   decimal text, with no hint (DISPATCH_BY_NAME_<Name>);
//   Own             no default: each class writes its own (the reference
//                   count, ApplyOperation's read-modify-write).
// A class generates its defaults by pasting Default onto a macro name of its
// own, one macro per kind (see dispatch.cpp).
//
// The list is checked against the interface wherever it is expanded:
// DISPATCH_OVERRIDE_DECLARATION marks each declaration `override`, so an
// entry whose name, result or parameter types differ from the interface's
// does not compile, and a class missing an entry stays abstract and cannot
// be made.
#pragma once

#include "hostengine.h"

#define DISPATCH_OPERATIONS(X) \
  X(tjs_uint, AddRef, Own, ()) \
  X(tjs_uint, Release, Own, ()) \
  X(tjs_error, CallMember, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, tjs_int numparams, tTJSVariant **param, iTJSDispatch2 *objthis)) \
  X(tjs_error, CallMemberByNum, ByNumber, (tjs_uint32 flag, tjs_int num, tTJSVariant *result, tjs_int numparams, tTJSVariant **param, iTJSDispatch2 *objthis)) \
  X(tjs_error, GetMember, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, iTJSDispatch2 *objthis)) \
  X(tjs_error, GetMemberByNum, ByNumber, (tjs_uint32 flag, tjs_int num, tTJSVariant *result, iTJSDispatch2 *objthis)) \
  X(tjs_error, SetMember, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, const tTJSVariant *param, iTJSDispatch2 *objthis)) \
  X(tjs_error, SetMemberByNum, ByNumber, (tjs_uint32 flag, tjs_int num, const tTJSVariant *param, iTJSDispatch2 *objthis)) \
  X(tjs_error, CountMembers, NotImplemented, (tjs_int *result, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis)) \
  X(tjs_error, CountMembersByNum, ByNumber, (tjs_int *result, tjs_int num, iTJSDispatch2 *objthis)) \
  X(tjs_error, SetMemberByStringObject, NotImplemented, (tjs_uint32 flag, const tTJSString *membername, const tTJSVariant *param, iTJSDispatch2 *objthis)) \
  X(tjs_error, EnumerateMembers, NotImplemented, (tjs_uint32 flag, tTJSVariantClosure *callback, iTJSDispatch2 *objthis)) \
  X(tjs_error, RemoveMember, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis)) \
  X(tjs_error, RemoveMemberByNum, ByNumber, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis)) \
  X(tjs_error, InvalidateMember, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis)) \
  X(tjs_error, InvalidateMemberByNum, ByNumber, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis)) \
  X(tjs_error, CheckMemberValid, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis)) \
  X(tjs_error, CheckMemberValidByNum, ByNumber, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis)) \
  X(tjs_error, CreateInstance, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 **result, tjs_int numparams, tTJSVariant **param, iTJSDispatch2 *objthis)) \
  X(tjs_error, CreateInstanceByNum, ByNumber, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 **result, tjs_int numparams, tTJSVariant **param, iTJSDispatch2 *objthis)) \
  X(tjs_error, SpareA, NotImplemented, ()) \
  X(tjs_error, CheckInstanceOf, Named, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, const tjs_char *classname, iTJSDispatch2 *objthis)) \
  X(tjs_error, CheckInstanceOfByNum, ByNumber, (tjs_uint32 flag, tjs_int num, const tjs_char *classname, iTJSDispatch2 *objthis)) \
  X(tjs_error, ApplyOperation, Own, (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, const tTJSVariant *param, iTJSDispatch2 *objthis)) \
  X(tjs_error, ApplyOperationByNum, ByNumber, (tjs_uint32 flag, tjs_int num, tTJSVariant *result, const tTJSVariant *param, iTJSDispatch2 *objthis)) \
  X(tjs_error, NativeInstanceAccess, NotImplemented, (tjs_uint32 flag, tjs_int32 classid, iTJSNativeInstance **pointer)) \
  X(tjs_error, ClassInstanceQuery, NotImplemented, (tjs_uint32 flag, const tjs_char *classname, iTJSDispatch2 **result)) \
  X(tjs_error, SpareB, NotImplemented, ()) \
  X(tjs_error, SpareC, NotImplemented, ())

// What each ByNumber operation calls: its by-name sibling, with `name` (the
// member number's decimal text) as the member name and no hint.
#define DISPATCH_BY_NAME_CallMemberByNum CallMember(flag, name, nullptr, result, numparams, param, objthis)
#define DISPATCH_BY_NAME_GetMemberByNum GetMember(flag, name, nullptr, result, objthis)
#define DISPATCH_BY_NAME_SetMemberByNum SetMember(flag, name, nullptr, param, objthis)
#define DISPATCH_BY_NAME_CountMembersByNum CountMembers(result, name, nullptr, objthis)
#define DISPATCH_BY_NAME_RemoveMemberByNum RemoveMember(flag, name, nullptr, objthis)
#define DISPATCH_BY_NAME_InvalidateMemberByNum InvalidateMember(flag, name, nullptr, objthis)
#define DISPATCH_BY_NAME_CheckMemberValidByNum CheckMemberValid(flag, name, nullptr, objthis)
#define DISPATCH_BY_NAME_CreateInstanceByNum CreateInstance(flag, name, nullptr, result, numparams, param, objthis)
#define DISPATCH_BY_NAME_CheckInstanceOfByNum CheckInstanceOf(flag, name, nullptr, classname, objthis)
#define DISPATCH_BY_NAME_ApplyOperationByNum ApplyOperation(flag, name, nullptr, result, param, objthis)

// One operation declared as an override of the interface's; for use as X in
// a class body: DISPATCH_OPERATIONS(DISPATCH_OVERRIDE_DECLARATION)
#define DISPATCH_OVERRIDE_DECLARATION(Result, Name, Default, Parameters) Result TJS_INTF_METHOD Name Parameters override;
