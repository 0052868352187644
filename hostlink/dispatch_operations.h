// dispatch_operations.h — the 29 operations of the engine's object interface
// (iTJSDispatch2 in hostengine.h, which stays written out) as one list, for
// the classes that implement every one of them: tTJSDispatch (dispatch.h),
// the stand-in's objects and its released-object poison.
//
// DISPATCH_OPERATIONS(X) calls X(Result, Name, Parameters) once per
// operation, in the interface's order: Result is tjs_uint (AddRef, Release)
// or tjs_error, Parameters the parenthesised parameter list with the
// interface's parameter names.
//
// The list is checked against the interface wherever it is expanded:
// DISPATCH_OVERRIDE_DECLARATION marks each declaration `override`, so an
// entry whose name, result or parameter types differ from the interface's
// does not compile, and a class missing an entry stays abstract and cannot
// be made.
#pragma once

#include "hostengine.h"

#define DISPATCH_OPERATIONS(X)                                                                                        \
  X(tjs_uint, AddRef, ())                                                                                             \
  X(tjs_uint, Release, ())                                                                                            \
  X(tjs_error, CallMember,                                                                                            \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, tjs_int numparams,           \
     tTJSVariant **param, iTJSDispatch2 *objthis))                                                                    \
  X(tjs_error, CallMemberByNum,                                                                                       \
    (tjs_uint32 flag, tjs_int num, tTJSVariant *result, tjs_int numparams, tTJSVariant **param,                       \
     iTJSDispatch2 *objthis))                                                                                         \
  X(tjs_error, GetMember,                                                                                             \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, iTJSDispatch2 *objthis))     \
  X(tjs_error, GetMemberByNum, (tjs_uint32 flag, tjs_int num, tTJSVariant *result, iTJSDispatch2 *objthis))           \
  X(tjs_error, SetMember,                                                                                             \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, const tTJSVariant *param,                         \
     iTJSDispatch2 *objthis))                                                                                         \
  X(tjs_error, SetMemberByNum, (tjs_uint32 flag, tjs_int num, const tTJSVariant *param, iTJSDispatch2 *objthis))      \
  X(tjs_error, CountMembers,                                                                                          \
    (tjs_int *result, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis))                          \
  X(tjs_error, CountMembersByNum, (tjs_int *result, tjs_int num, iTJSDispatch2 *objthis))                             \
  X(tjs_error, SetMemberByStringObject,                                                                               \
    (tjs_uint32 flag, const tTJSString *membername, const tTJSVariant *param, iTJSDispatch2 *objthis))                \
  X(tjs_error, EnumerateMembers, (tjs_uint32 flag, tTJSVariantClosure *callback, iTJSDispatch2 *objthis))             \
  X(tjs_error, RemoveMember,                                                                                          \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis))                          \
  X(tjs_error, RemoveMemberByNum, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis))                             \
  X(tjs_error, InvalidateMember,                                                                                      \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis))                          \
  X(tjs_error, InvalidateMemberByNum, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis))                         \
  X(tjs_error, CheckMemberValid,                                                                                      \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 *objthis))                          \
  X(tjs_error, CheckMemberValidByNum, (tjs_uint32 flag, tjs_int num, iTJSDispatch2 *objthis))                         \
  X(tjs_error, CreateInstance,                                                                                        \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, iTJSDispatch2 **result, tjs_int numparams,        \
     tTJSVariant **param, iTJSDispatch2 *objthis))                                                                    \
  X(tjs_error, CreateInstanceByNum,                                                                                   \
    (tjs_uint32 flag, tjs_int num, iTJSDispatch2 **result, tjs_int numparams, tTJSVariant **param,                    \
     iTJSDispatch2 *objthis))                                                                                         \
  X(tjs_error, SpareA, ())                                                                                            \
  X(tjs_error, CheckInstanceOf,                                                                                       \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, const tjs_char *classname,                        \
     iTJSDispatch2 *objthis))                                                                                         \
  X(tjs_error, CheckInstanceOfByNum,                                                                                  \
    (tjs_uint32 flag, tjs_int num, const tjs_char *classname, iTJSDispatch2 *objthis))                                \
  X(tjs_error, ApplyOperation,                                                                                        \
    (tjs_uint32 flag, const tjs_char *membername, tjs_uint32 *hint, tTJSVariant *result, const tTJSVariant *param,    \
     iTJSDispatch2 *objthis))                                                                                         \
  X(tjs_error, ApplyOperationByNum,                                                                                   \
    (tjs_uint32 flag, tjs_int num, tTJSVariant *result, const tTJSVariant *param, iTJSDispatch2 *objthis))            \
  X(tjs_error, NativeInstanceAccess, (tjs_uint32 flag, tjs_int32 classid, iTJSNativeInstance **pointer))              \
  X(tjs_error, ClassInstanceQuery, (tjs_uint32 flag, const tjs_char *classname, iTJSDispatch2 **result))              \
  X(tjs_error, SpareB, ())                                                                                            \
  X(tjs_error, SpareC, ())

// One operation declared as an override of the interface's; for use as X in
// a class body: DISPATCH_OPERATIONS(DISPATCH_OVERRIDE_DECLARATION)
#define DISPATCH_OVERRIDE_DECLARATION(Result, Name, Parameters) Result TJS_INTF_METHOD Name Parameters override;
