// values.cpp — the stand-in engine's strings and script values, and the
// engine's value services (operators, number text, case-insensitive compare).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "engine.h"

#include "value_rep.h"

namespace standin {

namespace {
// TextOf and GetString return this for strings that have no body, so a null body reads as empty
// text.
const std::u16string kEmpty;

// Folds only ASCII A–Z, and other code units pass through unchanged.
tjs_char LowerAscii(tjs_char c) { return (c >= u'A' && c <= u'Z') ? static_cast<tjs_char>(c + 32) : c; }

std::u16string Decimal(tTVInteger v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Real numbers as text: shortest form that reads back the same value.
std::u16string RealText(tTVReal v) {
  // Tries precisions 1 to 17 and stops at the first that reads back equal. For example, 0.1 stops
  // at 1, giving "0.1". NaN never compares equal, so it ends at 17 and prints as snprintf writes
  // NaN.
  char buf[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s(buf);
  return std::u16string(s.begin(), s.end());
}

// Strings convert to numbers by their leading number text; no number gives 0.
tTVReal StringToReal(const std::u16string &text) {
  std::string narrow;
  // Non-ASCII code units become spaces, so strtod stops at them. strtod skips leading spaces, so "
  // 12abc" gives 12 and "abc" gives 0. It also accepts its other forms, such as "0x10" giving 16.
  for (tjs_char c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
  return std::strtod(narrow.c_str(), nullptr);
}

tTVInteger SaturatingInteger(tTVReal r) {
  if (std::isnan(r)) return 0;
  // The bounds are ±2^63. Values at or beyond them saturate, so 1e19 gives the maximum. Values
  // inside truncate toward zero, so -2.7 gives -2.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<tTVInteger>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<tTVInteger>::min();
  return static_cast<tTVInteger>(r);  // truncates toward zero
}

// References a variant holds on its object and on its context
// (HostReadings::ReferencesPerHold).
int HoldCount() {
  // With no current engine, the count comes from the readings the environment names.
  return Engine::Exists() ? Engine::Current().Readings().ReferencesPerHold
                          : ReadingsNamed(EnvironmentReading()).ReferencesPerHold;
}
void Hold(iTJSDispatch2 *object) {
  if (!object) return;
  // Adds HoldCount references per hold. LetGo removes the same number, so the count must not
  // change between a hold and its release.
  for (int i = HoldCount(); i > 0; --i) object->AddRef();
}
void LetGo(iTJSDispatch2 *object) {
  if (!object) return;
  for (int i = HoldCount(); i > 0; --i) object->Release();
}

// Always leaves the rep void with a zero integer, whatever it held before.
void ReleaseRep(VariantRep &r) {
  switch (r.Type) {
    case tvtObject:
      LetGo(r.Obj.Object);
      LetGo(r.Obj.ObjThis);
      break;
    case tvtString:
      DeleteBody(r.String);
      break;
    default:
      break;
  }
  r.Type = tvtVoid;
  r.Integer = 0;
}

void CopyRep(VariantRep &dst, const VariantRep &src) {
  // Works on a copy and takes its references before releasing dst, so assigning a variant that
  // holds the same object keeps that object alive. Strings are copied deeply, so each variant owns
  // its own body.
  VariantRep copy = src;
  if (copy.Type == tvtObject) {
    Hold(copy.Obj.Object);
    Hold(copy.Obj.ObjThis);
  } else if (copy.Type == tvtString) {
    copy.String = src.String ? NewBody(src.String->Text) : nullptr;
  }
  ReleaseRep(dst);
  dst = copy;
}

[[noreturn]] void Raise(const char16_t *message) { RaiseEngineError(message); }
}  // namespace

const std::u16string &TextOf(const tTJSString &s) {
  StringBody *b = Body(s);
  return b ? b->Text : kEmpty;
}

// Empty text yields no body, so an empty string holds null. Every body created here is counted
// through CountString.
StringBody *NewBody(std::u16string_view text) {
  if (text.empty()) return nullptr;
  CountString(+1);
  return new StringBody{std::u16string(text), 0};
}

namespace {
// Bodies whose hint slot has been handed out by GetHint and that still live:
// lets IsHintOf tell a genuine hint from any other pointer without reading
// through it.
std::set<const StringBody *> &HintedBodies() {
  static std::set<const StringBody *> bodies;
  return bodies;
}
}  // namespace

void DeleteBody(StringBody *body) {
  if (!body) return;
  CountString(-1);
  // The body is erased from the set before delete, so IsHintOf never matches a freed body whose
  // address is later reused.
  HintedBodies().erase(body);
  delete body;
}

// Compares addresses only and never reads through hint. A pointer not obtained from GetHint, or
// one whose body was since deleted, gives false.
bool IsHintOf(const tjs_uint32 *hint, std::u16string_view text) {
  for (const StringBody *body : HintedBodies())
    if (&body->Hint == hint) return body->Text == text;
  return false;
}

std::string ToUtf8(const tTJSString &text) { return Utf8(TextOf(text)); }

}  // namespace standin

using namespace standin;

// ----- tTJSString (engine implementation) -----------------------------------
tTJSString::tTJSString() { Body(*this) = nullptr; }
// A copy gets a body of its own, so no two strings share a body.
tTJSString::tTJSString(const tTJSString &rhs) { Body(*this) = NewBody(TextOf(rhs)); }
tTJSString::tTJSString(const tjs_char *text) {
  Body(*this) = text ? NewBody(std::u16string_view(text)) : nullptr;
}
tTJSString::tTJSString(const tjs_char *text, int length) {
  // A null text or a length of zero or less gives an empty string with no body.
  Body(*this) = (text && length > 0) ? NewBody(std::u16string_view(text, static_cast<size_t>(length))) : nullptr;
}
tTJSString::tTJSString(const tjs_nchar *text) { Body(*this) = text ? NewBody(U16(text)) : nullptr; }
tTJSString::tTJSString(tjs_int number) { Body(*this) = NewBody(Decimal(number)); }
tTJSString::~tTJSString() { DeleteBody(Body(*this)); }

tTJSString &tTJSString::operator=(const tTJSString &rhs) {
  if (this != &rhs) {
    StringBody *fresh = NewBody(TextOf(rhs));
    DeleteBody(Body(*this));
    Body(*this) = fresh;
  }
  return *this;
}
tTJSString &tTJSString::operator=(const tjs_char *rhs) {
  // The new body is built before the old one is deleted, so rhs may point into this string's own
  // text.
  StringBody *fresh = rhs ? NewBody(std::u16string_view(rhs)) : nullptr;
  DeleteBody(Body(*this));
  Body(*this) = fresh;
  return *this;
}
tTJSString &tTJSString::operator=(const tjs_nchar *rhs) {
  StringBody *fresh = rhs ? NewBody(U16(rhs)) : nullptr;
  DeleteBody(Body(*this));
  Body(*this) = fresh;
  return *this;
}
tTJSString tTJSString::operator+(const tTJSString &rhs) const {
  // An empty concatenation produces no body, as NewBody gives null for empty text.
  return tTJSString(FillTag{}, [&](tTJSString *r) { Body(*r) = NewBody(TextOf(*this) + TextOf(rhs)); });
}
tTJSString tTJSString::operator+(const tjs_char *rhs) const {
  return tTJSString(FillTag{}, [&](tTJSString *r) {
    Body(*r) = NewBody(TextOf(*this) + (rhs ? std::u16string(rhs) : std::u16string()));
  });
}
tTJSString operator+(const tjs_char *lhs, const tTJSString &rhs) {
  return tTJSString(tTJSString::FillTag{}, [&](tTJSString *r) {
    Body(*r) = NewBody((lhs ? std::u16string(lhs) : std::u16string()) + TextOf(rhs));
  });
}
void tTJSString::operator+=(const tjs_char *rhs) {
  // A null or empty suffix leaves the string, its body and any hint untouched.
  if (!rhs || !*rhs) return;
  // A nonempty suffix replaces the body. A hint handed out earlier then belongs to a deleted body,
  // and IsHintOf stops accepting it.
  StringBody *fresh = NewBody(TextOf(*this) + rhs);
  DeleteBody(Body(*this));
  Body(*this) = fresh;
}
bool tTJSString::operator==(const tTJSString &rhs) const { return TextOf(*this) == TextOf(rhs); }
const tjs_char *tTJSString::c_str() const { return TextOf(*this).c_str(); }
bool tTJSString::IsEmpty() const { return TextOf(*this).empty(); }
void tTJSString::Clear() {
  DeleteBody(Body(*this));
  Body(*this) = nullptr;
}
void tTJSString::ToLowerCase() {
  if (StringBody *b = Body(*this)) {
    for (auto &c : b->Text) c = LowerAscii(c);
    // ToLowerCase keeps the same body, so the hint slot stays valid and only its cached value
    // resets.
    b->Hint = 0;  // the hint cached the old text's hash
  }
}
tjs_uint32 *tTJSString::GetHint() {
  // An empty string gets a body of its own so that it has a slot to offer.
  if (!Body(*this)) {
    CountString(+1);
    Body(*this) = new StringBody{};
  }
  // Inserting an already registered body changes nothing. The slot stays valid until the body is
  // replaced or deleted.
  HintedBodies().insert(Body(*this));
  return &Body(*this)->Hint;
}

// ----- tTJSVariant (engine implementation) ----------------------------------
tTJSVariant::tTJSVariant() {
  Rep(*this).Type = tvtVoid;
  Rep(*this).Obj = {nullptr, nullptr};
}
// Delegates to the default constructor so that CopyRep releases a valid void rep before copying.
tTJSVariant::tTJSVariant(const tTJSVariant &rhs) : tTJSVariant() { CopyRep(Rep(*this), Rep(rhs)); }
tTJSVariant::tTJSVariant(iTJSDispatch2 *object) : tTJSVariant(object, nullptr) {}
tTJSVariant::tTJSVariant(iTJSDispatch2 *object, iTJSDispatch2 *objthis) {
  VariantRep &r = Rep(*this);
  r.Type = tvtObject;
  r.Obj = {object, objthis};
  // Each non-null pointer gets its references here. The destructor gives them back through
  // ReleaseRep.
  Hold(object);
  Hold(objthis);
}
tTJSVariant::~tTJSVariant() { ReleaseRep(Rep(*this)); }

tTJSVariant &tTJSVariant::operator=(const tTJSVariant &rhs) {
  if (this != &rhs) CopyRep(Rep(*this), Rep(rhs));
  return *this;
}
// A bool is stored as integer 1 or 0, not as a type of its own.
tTJSVariant &tTJSVariant::operator=(bool value) { return *this = static_cast<tTVInteger>(value ? 1 : 0); }
tTJSVariant &tTJSVariant::operator=(tjs_real value) {
  ReleaseRep(Rep(*this));
  Rep(*this).Type = tvtReal;
  Rep(*this).Real = value;
  return *this;
}
tTJSVariant &tTJSVariant::operator=(tjs_int32 value) { return *this = static_cast<tTVInteger>(value); }
tTJSVariant &tTJSVariant::operator=(const tTVInteger value) {
  ReleaseRep(Rep(*this));
  Rep(*this).Type = tvtInteger;
  Rep(*this).Integer = value;
  return *this;
}
void tTJSVariant::Clear() { ReleaseRep(Rep(*this)); }
// Behaves the same as plain assignment: objects gain references and strings get their own copy.
void tTJSVariant::CopyRef(const tTJSVariant &rhs) { *this = rhs; }
tTJSVariantType tTJSVariant::Type() { return Rep(*this).Type; }
iTJSDispatch2 *tTJSVariant::AsObjectNoAddRef() const {
  return Rep(*this).Type == tvtObject ? Rep(*this).Obj.Object : nullptr;
}
const tjs_char *tTJSVariant::GetString() const {
  const VariantRep &r = Rep(*this);
  if (r.Type != tvtString) return nullptr;
  // A string variant with a null body yields "" rather than null. Any other type yields null.
  return r.String ? r.String->Text.c_str() : kEmpty.c_str();
}
tTVReal tTJSVariant::AsReal() const {
  const VariantRep &r = Rep(*this);
  switch (r.Type) {
    case tvtVoid: return 0;
    case tvtInteger: return static_cast<tTVReal>(r.Integer);
    case tvtReal: return r.Real;
    case tvtString: return r.String ? StringToReal(r.String->Text) : 0;
    // Objects, and any type not listed, cannot become numbers and raise.
    default: Raise(u"Cannot convert the value to a number");
  }
}
tTVInteger tTJSVariant::AsInteger() const {
  const VariantRep &r = Rep(*this);
  switch (r.Type) {
    case tvtVoid: return 0;
    case tvtInteger: return r.Integer;
    case tvtReal: return SaturatingInteger(r.Real);
    case tvtString: return r.String ? SaturatingInteger(StringToReal(r.String->Text)) : 0;
    default: Raise(u"Cannot convert the value to a number");
  }
}
tTJSVariant::operator bool() const {
  const VariantRep &r = Rep(*this);
  switch (r.Type) {
    case tvtVoid: return false;
    // An object variant is true only when its object pointer is non-null; the context pointer does
    // not count.
    case tvtObject: return r.Obj.Object != nullptr;
    case tvtString: return r.String != nullptr && !r.String->Text.empty();
    case tvtInteger: return r.Integer != 0;
    case tvtReal: return r.Real != 0;
    default: return false;
  }
}
// Keeps the low 32 bits. For example, 4294967301 (2^32 + 5) gives 5, and 2147483648 gives
// -2147483648.
tTJSVariant::operator tjs_int() const { return static_cast<tjs_int>(static_cast<tjs_uint32>(AsInteger())); }

namespace standin {

tTJSVariant VariantOf(tTVInteger value) {
  tTJSVariant v;
  v = value;
  return v;
}
tTJSVariant VariantOf(double value) {
  tTJSVariant v;
  v = value;
  return v;
}
tTJSVariant VariantOf(bool value) {
  tTJSVariant v;
  v = value;
  return v;
}
tTJSVariant VariantOf(std::string_view utf8) {
  tTJSVariant v;
  Rep(v).Type = tvtString;
  Rep(v).String = NewBody(U16(utf8));
  return v;
}
// A null pointer gives an empty string variant with no body.
tTJSVariant VariantOf(const char *utf8) { return VariantOf(std::string_view(utf8 ? utf8 : "")); }
tTJSVariant VariantOfString(const tTJSString &text) {
  tTJSVariant v;
  Rep(v).Type = tvtString;
  Rep(v).String = NewBody(TextOf(text));
  return v;
}
tTJSVariantType TypeOf(const tTJSVariant &value) { return Rep(value).Type; }
iTJSDispatch2 *ClosureThisOf(const tTJSVariant &value) {
  return Rep(value).Type == tvtObject ? Rep(value).Obj.ObjThis : nullptr;
}

std::string ToUtf8(const tTJSVariant &value) {
  const VariantRep &r = Rep(value);
  switch (r.Type) {
    case tvtString: return r.String ? Utf8(r.String->Text) : std::string();
    case tvtInteger: return std::to_string(r.Integer);
    case tvtReal: return Utf8(RealText(r.Real));
    // An object variant prints as "(object)", or as "(null)" when its object pointer is null.
    case tvtObject: return r.Obj.Object ? "(object)" : "(null)";
    default: return std::string();
  }
}

}  // namespace standin

// ----- value services ---------------------------------------------------------
// Operator codes of TJSDoVariantOperation (the target is changed in place):
//   1 bitwise and, 2 bitwise or, 3 bitwise xor, 4 subtract, 5 add (strings
//   concatenate when either side is a string), 6 integer remainder,
//   7 real division, 8 integer division, 9 multiply, 10 logical or,
//   11 logical and, 12 arithmetic shift right, 13 shift left,
//   14 logical shift right, 15 increment, 16 decrement.
// Integers stay integers except for 7; a real operand makes 4, 5 and 9 real.
// Integer division or remainder by zero raises "Divide by zero.".
void TJSDoVariantOperation(tjs_int op, tTJSVariant &target, const tTJSVariant *operand) {
  // Only increment and decrement may omit the operand. Every other code, including unknown ones,
  // needs it.
  if ((op != 15 && op != 16) && operand == nullptr) RaiseEngineError(u"Missing operand.");
  const VariantRep &a = Rep(target);
  // This is decided before target changes. a refers into target's rep and is read only before each
  // assignment.
  const bool realMath = a.Type == tvtReal || (operand && Rep(*operand).Type == tvtReal);
  auto ai = [&] { return target.AsInteger(); };
  auto bi = [&] { return operand->AsInteger(); };
  auto ar = [&] { return target.AsReal(); };
  auto br = [&] { return operand->AsReal(); };
  // The count is masked to 0–63, so a shift by 64 acts as 0 and a shift by 65 as 1.
  auto shiftCount = [&] { return static_cast<int>(bi() & 63); };
  switch (op) {
    case 1: target = static_cast<tTVInteger>(ai() & bi()); break;
    case 2: target = static_cast<tTVInteger>(ai() | bi()); break;
    case 3: target = static_cast<tTVInteger>(ai() ^ bi()); break;
    case 4:
      if (realMath) target = ar() - br();
      else target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) - static_cast<tjs_uint64>(bi()));
      break;
    case 5:
      // Concatenates the ToUtf8 text of each side. For example, "a" + 1 gives "a1" and "a" + 0.5
      // gives "a0.5". A void side adds nothing, and an object adds "(object)".
      if (a.Type == tvtString || Rep(*operand).Type == tvtString) {
        std::u16string s = U16(ToUtf8(target)) + U16(ToUtf8(*operand));
        target.Clear();
        Rep(target).Type = tvtString;
        Rep(target).String = NewBody(s);
      } else if (realMath) {
        target = ar() + br();
      } else {
        target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) + static_cast<tjs_uint64>(bi()));
      }
      break;
    case 6: {
      tTVInteger d = bi();
      if (d == 0) RaiseEngineError(u"Divide by zero.");
      // x % -1 is 0 for every x, so that case is answered directly without the % operation.
      target = (d == -1) ? tTVInteger(0) : ai() % d;
      break;
    }
    // Real division never raises. Dividing by zero gives an infinity or NaN.
    case 7: target = ar() / br(); break;
    case 8: {
      tTVInteger d = bi(), n = ai();
      if (d == 0) RaiseEngineError(u"Divide by zero.");
      // Dividing by -1 negates through uint64, so the minimum integer divided by -1 gives the
      // minimum back.
      target = (d == -1) ? static_cast<tTVInteger>(0 - static_cast<tjs_uint64>(n)) : n / d;
      break;
    }
    case 9:
      if (realMath) target = ar() * br();
      else target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) * static_cast<tjs_uint64>(bi()));
      break;
    // Both logical operators store an integer 1 or 0, decided by each side's operator bool.
    case 10: target = static_cast<bool>(target) || static_cast<bool>(*operand); break;
    case 11: target = static_cast<bool>(target) && static_cast<bool>(*operand); break;
    // The shift keeps the sign, so -8 shifted right by 1 gives -4.
    case 12: target = static_cast<tTVInteger>(ai() >> shiftCount()); break;
    case 13: target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) << shiftCount()); break;
    // Zero-fills through uint64, so -1 shifted right by 60 gives 15.
    case 14: target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) >> shiftCount()); break;
    case 15:
      // Only target's type chooses real or integer. A string target becomes its integer value plus
      // 1, so "5" becomes 6.
      if (a.Type == tvtReal) target = ar() + 1;
      else target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) + 1);
      break;
    case 16:
      if (a.Type == tvtReal) target = ar() - 1;
      else target = static_cast<tTVInteger>(static_cast<tjs_uint64>(ai()) - 1);
      break;
    default: RaiseEngineError(u"Invalid operator code.");
  }
}

// The buffer must hold the digits, the sign and a terminator, which is 12 units for -2147483648.
tjs_char *TJS_int_to_str(tjs_int value, tjs_char *buffer) {
  std::u16string text = Decimal(value);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return buffer;
}

// A null string counts as empty, and only ASCII letters are folded. The first difference decides:
// "abc" against "ABD" gives -1, and "ab" against "abc" gives -1 because the terminator 0 sorts
// first.
tjs_int TJS_stricmp(const tjs_char *a, const tjs_char *b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    tjs_char ca = LowerAscii(*a), cb = LowerAscii(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}
