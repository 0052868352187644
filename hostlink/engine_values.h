// engine_values.h — the engine's values: tTJSString and tTJSVariant,
// opaque storage whose every operation is an engine function.
// Part of the engine header: include "hostengine.h", which says how the
// contract is chosen and what the operation tags mean.
#pragma once

#include "engine_contract.h"

// ---------------------------------------------------------------------------
// tTJSString: engine string of tjs_char units. Opaque to plug-ins.
// ---------------------------------------------------------------------------
class tTJSString {
 public:
  // [script thread] [may raise] returns: nothing; the owner destroys the string
  tTJSString();
  tTJSString(const tTJSString &rhs);
  tTJSString(const tjs_char *text);            // null gives an empty string
  tTJSString(const tjs_char *text, int length);  // the first `length` units
  tTJSString(const tjs_nchar *text);           // narrow (UTF-8) text
  explicit tTJSString(tjs_int number);         // decimal text of the number
  // [script thread] [never raises] (open point: raising-releases)
  ~tTJSString();

  // [script thread] [may raise] returns: this string
  tTJSString &operator=(const tTJSString &rhs);
  tTJSString &operator=(const tjs_char *rhs);
  tTJSString &operator=(const tjs_nchar *rhs);

  // [script thread] [may raise] returns: a new string, caller owns
  tTJSString operator+(const tTJSString &rhs) const;
  tTJSString operator+(const tjs_char *rhs) const;
  friend tTJSString operator+(const tjs_char *lhs, const tTJSString &rhs);
  // [script thread] [may raise] returns: nothing
  void operator+=(const tjs_char *rhs);
  void ToLowerCase();  // in place, ASCII letters only

  // [script thread] [never raises] returns: a value, or borrowed from this string
  bool operator==(const tTJSString &rhs) const;
  const tjs_char *c_str() const;  // never null; valid until the string changes
  bool IsEmpty() const;
  void Clear();

  // [script thread] [may raise] returns: borrowed from this string
  tjs_uint32 *GetHint();  // the string's hash-hint slot for member lookups

  // Fill construction: `fill` is an engine function returning a ttstr by
  // value (see the header comment); it constructs this string in place.
  // Used only by the forwarders in hostlink/.
  struct FillTag {};
  template <class Fill>
  tTJSString(FillTag, Fill &&fill) { fill(this); }

 private:
  [[maybe_unused]] void *Storage;  // engine-owned representation (plug-ins never read it)
};
static_assert(sizeof(tTJSString) == sizeof(void *), "tTJSString is one slot");

// ---------------------------------------------------------------------------
// tTJSVariant: engine script value. Opaque to plug-ins.
// ---------------------------------------------------------------------------
#define TJS_VARIANT_STORAGE (8 + 2 * sizeof(void *))

class tTJSVariant {
 public:
  // [script thread] [may raise] returns: nothing; the owner destroys the value
  tTJSVariant();                              // void
  tTJSVariant(const tTJSVariant &rhs);
  explicit tTJSVariant(iTJSDispatch2 *object);  // object, takes a reference
  // Closure of `object` with context `objthis`; takes a reference on each
  // non-null one.
  tTJSVariant(iTJSDispatch2 *object, iTJSDispatch2 *objthis);
  // [script thread] [never raises] (open point: raising-releases) drops the
  // references the value holds
  ~tTJSVariant();

  // [script thread] [may raise] returns: this value
  tTJSVariant &operator=(const tTJSVariant &rhs);
  tTJSVariant &operator=(bool value);
  tTJSVariant &operator=(tjs_real value);
  tTJSVariant &operator=(tjs_int32 value);
  tTJSVariant &operator=(const tTVInteger value);

  // [script thread] [never raises] returns: a value, or borrowed from this value
  void Clear();                             // back to void; drops its references
  tTJSVariantType Type();
  iTJSDispatch2 *AsObjectNoAddRef() const;  // null when no object is held
  const tjs_char *GetString() const;        // null unless a string is held

  // [script thread] [may raise] returns: a value
  void CopyRef(const tTJSVariant &rhs);  // refer to the same value as rhs
  tTVReal AsReal() const;        // engine conversion; raises on failure
  tTVInteger AsInteger() const;  // engine conversion; raises on failure
  operator bool() const;
  operator tjs_int() const;

 private:
  [[maybe_unused]] alignas(8) unsigned char Storage[TJS_VARIANT_STORAGE];
};
static_assert(sizeof(tTJSVariant) == (sizeof(void *) == 4 ? 16 : 24),
              "tTJSVariant storage size");

// The object and context that a closure variant carries; passed by pointer to
// EnumerateMembers. Neither pointer holds a reference of its own.
struct tTJSVariantClosure {
  iTJSDispatch2 *Object;
  iTJSDispatch2 *ObjThis;
};

// Engine function: the concatenation with a text on the left.
// [script thread] [may raise] returns: a new string, caller owns
tTJSString operator+(const tjs_char *lhs, const tTJSString &rhs);
