// engine_contract.h — the binary contract: calling conventions, integer and
// character types, result codes, script value type codes.
// Part of the engine header: include "hostengine.h", which says how the
// contract is chosen and what the operation tags mean.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Calling conventions and export markers
// ---------------------------------------------------------------------------
#if defined(_WIN32) && !defined(_WIN64)
#define TJS_INTF_METHOD __stdcall
#define TJS_ENGINE_CALL __stdcall
#define TJS_LEGACY_CALL __cdecl
#else
#define TJS_INTF_METHOD
#define TJS_ENGINE_CALL
#define TJS_LEGACY_CALL
#endif

// ---------------------------------------------------------------------------
// Integer and character types
// ---------------------------------------------------------------------------
typedef int32_t tjs_int32;
typedef uint32_t tjs_uint32;
typedef int64_t tjs_int64;
typedef uint64_t tjs_uint64;
typedef int32_t tjs_int;   // the engine's plain int: 32 bits everywhere
typedef uint32_t tjs_uint;
typedef char16_t tjs_char;  // one UTF-16 code unit
typedef char tjs_nchar;     // narrow (8-bit) text
typedef double tjs_real;
typedef int64_t tTVInteger;  // script integer
typedef double tTVReal;      // script real
typedef int32_t tjs_error;   // result code of an object operation
typedef int32_t tjs_hresult; // result of V2Link / V2Unlink (S_OK / E_FAIL)

static_assert(sizeof(tjs_char) == 2, "tjs_char is 16 bits on every platform");

// Result codes of object operations: 0 and above succeed.
enum : tjs_error {
  TJS_S_OK = 0,
  TJS_S_TRUE = 1,
  TJS_S_FALSE = 2,
  TJS_E_MEMBERNOTFOUND = -1001,
  TJS_E_NOTIMPL = -1002,
  TJS_E_INVALIDPARAM = -1003,
  TJS_E_BADPARAMCOUNT = -1004,
  TJS_E_ACCESSDENYED = -1007,
  TJS_E_NATIVECLASSCRASH = -1008,
  TJS_E_FAIL = -1,
};
inline bool TJS_SUCCEEDED(tjs_error e) { return e >= 0; }
inline bool TJS_FAILED(tjs_error e) { return e < 0; }

// Results of the exported link entries.
constexpr tjs_hresult TJS_HR_S_OK = 0;
constexpr tjs_hresult TJS_HR_E_FAIL = static_cast<tjs_hresult>(0x80004005u);

// Script value type codes (tTJSVariant::Type).
enum tTJSVariantType : tjs_int32 {
  tvtVoid = 0,
  tvtObject = 1,
  tvtString = 2,
  tvtOctet = 3,
  tvtInteger = 4,
  tvtReal = 5,
};

class iTJSDispatch2;
class iTJSNativeInstance;
class tTJSString;
class tTJSVariant;
typedef tTJSString ttstr;
