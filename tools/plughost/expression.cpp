// expression.cpp — the effect expression parser (recursive descent).
#include "expression.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plughost {

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parser reads Text once from left to right, with Pos as its only cursor. Each method skips blanks
// itself and consumes only what it matches. On a mismatch it throws ParseError, naming what it
// expected and the column at Pos.
class Parser {
 public:
  explicit Parser(std::string_view text) : Text(text) {}

  // The grammar is a class name with its argument list, then any number of '.'-prefixed member
  // steps. Text left after blanks fails: "Foo() x" fails at x, expecting '.' or the end.
  EffectExpression Effect() {
    EffectExpression e;
    e.ClassName = Identifier("a class name");
    e.ConstructorArguments = Arguments();
    while (Accept('.')) e.Steps.push_back(MemberStep());
    SkipBlanks();
    if (Pos != Text.size()) Fail("'.' or the end of the expression");
    return e;
  }

 private:
  Step MemberStep() {
    Step s;
    s.Name = Identifier("a member name");
    // A member followed by '=' is an assignment holding exactly one value. Otherwise the member
    // needs its own parenthesised list, so "Foo().bar" fails expecting '('.
    if (Accept('=')) {
      s.Type = Step::Assign;
      s.Arguments.push_back(ParseValue());
    } else {
      s.Type = Step::Call;
      s.Arguments = Arguments();
    }
    return s;
  }

  std::vector<Value> Arguments() {
    Expect('(');
    std::vector<Value> values;
    // "()" gives no values. Otherwise values are split by commas, and a trailing comma, as in
    // "(1,)", fails expecting a value.
    if (Accept(')')) return values;
    do values.push_back(ParseValue());
    while (Accept(','));
    Expect(')');
    return values;
  }

  Value ParseValue() {
    SkipBlanks();
    if (Pos >= Text.size()) Fail("a value");
    const char c = Text[Pos];
    if (c == '"') return QuotedString();
    // A leading sign or point always goes to Number, so "-x" or ".x" in value position fails there
    // as "expected a number".
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') return Number();
    if (IsIdentStart(c)) {
      const size_t at = Pos;
      const std::string word = Identifier("a value");
      Value v;
      v.Type = Value::Boolean;
      if (word == "true") v.BooleanValue = true;
      else if (word == "false") v.BooleanValue = false;
      else {
        // Pos is rewound so that the error column points at the start of the unknown word, not
        // past it.
        Pos = at;
        Fail("a value (integer, real, true, false or a quoted string)");
      }
      return v;
    }
    Fail("a value");
  }

  Value Number() {
    const size_t start = Pos;
    if (Text[Pos] == '-' || Text[Pos] == '+') ++Pos;
    bool real = false, digits = false;
    // A point belongs to the number only when a digit follows it, so that
    // ".x=5.y=1" reads as two assignments.
    while (Pos < Text.size()) {
      const char c = Text[Pos];
      // Only one point is taken. "1.5.2" stops before the second point, leaving ".2" to the
      // caller, which then fails while expecting ',' or ')'.
      const bool pointOfNumber = c == '.' && !real && Pos + 1 < Text.size() && IsDigit(Text[Pos + 1]);
      if (!IsDigit(c) && !pointOfNumber) break;
      real |= pointOfNumber;
      digits |= IsDigit(c);
      ++Pos;
    }
    if (!digits) {
      Pos = start;
      Fail("a number");
    }
    // An exponent makes the value real even without a point, so "1e5" is a Real. A bare "1e"
    // fails, expecting exponent digits.
    if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
      real = true;
      ++Pos;
      if (Pos < Text.size() && (Text[Pos] == '-' || Text[Pos] == '+')) ++Pos;
      if (Pos >= Text.size() || !IsDigit(Text[Pos])) Fail("exponent digits");
      while (Pos < Text.size() && IsDigit(Text[Pos])) ++Pos;
    }
    const std::string token(Text.substr(start, Pos - start));
    Value v;
    errno = 0;
    char *end = nullptr;
    if (real) {
      v.Type = Value::Real;
      v.RealValue = std::strtod(token.c_str(), &end);
    } else {
      v.Type = Value::Integer;
      v.IntegerValue = std::strtoll(token.c_str(), &end, 10);
    }
    // When strtoll or strtod overflows, errno becomes ERANGE. For example, "99999999999999999999"
    // is refused, and the column points at the number's first character.
    if (errno == ERANGE || end != token.c_str() + token.size()) {
      Pos = start;
      Fail("a number in range");
    }
    return v;
  }

  Value QuotedString() {
    ++Pos;  // opening quote
    Value v;
    v.Type = Value::String;
    while (Pos < Text.size() && Text[Pos] != '"') {
      char c = Text[Pos++];
      if (c == '\\') {
        // A backslash as the last character leaves the loop, and the closing-quote check below
        // then reports the missing quote.
        if (Pos >= Text.size()) break;
        const char e = Text[Pos++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case '"': case '\\': c = e; break;
          // Pos steps back so that the error column points at the unknown escape letter.
          default: --Pos; Fail("an escape (\\\" \\\\ \\n \\t)");
        }
      }
      v.StringValue.push_back(c);
    }
    if (Pos >= Text.size()) Fail("a closing '\"'");
    ++Pos;
    return v;
  }

  std::string Identifier(const char *what) {
    SkipBlanks();
    if (Pos >= Text.size() || !IsIdentStart(Text[Pos])) Fail(what);
    const size_t start = Pos;
    while (Pos < Text.size() && IsIdentChar(Text[Pos])) ++Pos;
    return std::string(Text.substr(start, Pos - start));
  }

  bool Accept(char c) {
    SkipBlanks();
    if (Pos < Text.size() && Text[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Accept(c)) Fail(std::string("'") + c + "'");
  }

  void SkipBlanks() {
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
  }

  // Pos is 0-based, so Pos + 1 gives a 1-based column.
  [[noreturn]] void Fail(const std::string &expected) const {
    throw ParseError("expected " + expected + " at column " + std::to_string(Pos + 1) + " of \"" +
                     std::string(Text) + "\"");
  }

  std::string_view Text;
  size_t Pos = 0;
};

}  // namespace

std::string Value::Describe() const {
  switch (Type) {
    case Integer: return std::to_string(IntegerValue);
    case Real: {
      // Shortest text that reads back the same value, always with a point or
      // an exponent so that it reads back as a real.
      char buffer[40];
      // Precision rises from 1 until the text reads back equal, and 17 significant digits are
      // enough for any double. For example, 0.1 stops at one digit as "0.1".
      for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, RealValue);
        if (std::strtod(buffer, nullptr) == RealValue) break;
      }
      std::string text = buffer;
      // "1" becomes "1.0" so that it parses back as Real. The 'n' in the search leaves "inf" and
      // "nan" untouched.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    case Boolean: return BooleanValue ? "true" : "false";
    // This uses the same four escapes that QuotedString reads, so the text parses back to the same
    // string.
    case String: {
      std::string text = "\"";
      for (char c : StringValue) {
        switch (c) {
          case '"': text += "\\\""; break;
          case '\\': text += "\\\\"; break;
          case '\n': text += "\\n"; break;
          case '\t': text += "\\t"; break;
          default: text += c;
        }
      }
      return text + "\"";
    }
  }
  return "";
}

// Each call builds a fresh Parser over the view, so the text needs to live only for the call.
EffectExpression ParseEffect(std::string_view text) { return Parser(text).Effect(); }

}  // namespace plughost
