// The stand-in engine's own values, strings and object services.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace {

using standin::VariantOf;
using testing_support::EngineErrorOf;

// The engine alone, with no plug-in linked.
class EngineValues : public testing_support::EngineTest {};

TEST_F(EngineValues, StringsConstructCompareAndConcatenate) {
  // d keeps the first 5 units of "Hello, world", so it equals "Hello"; c is built from the integer
  // -42.
  ttstr a(u"Hello"), b("Hello"), c(tjs_int(-42)), d(u"Hello, world", 5), empty;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == d);
  EXPECT_EQ(standin::ToUtf8(c), "-42");
  EXPECT_TRUE(empty.IsEmpty());
  // A char16_t literal on the left of + joins with a ttstr.
  EXPECT_EQ(standin::ToUtf8(u"<" + a + u">"), "<Hello>");
  ttstr e = a + b;
  e += u"!";
  EXPECT_EQ(standin::ToUtf8(e), "HelloHello!");
  ttstr mixed("MiXeD/Path.OGG");
  mixed.ToLowerCase();
  EXPECT_EQ(standin::ToUtf8(mixed), "mixed/path.ogg");
  mixed.Clear();
  EXPECT_TRUE(mixed.IsEmpty());
  EXPECT_NE(mixed.GetHint(), nullptr) << "even an empty string has a hint slot";
  ttstr copy;
  copy = a;
  copy = u"x";
  // A narrow literal is taken as UTF-8 and comes back unchanged from ToUtf8.
  copy = "日本";
  EXPECT_EQ(standin::ToUtf8(copy), "日本");
}

TEST_F(EngineValues, VariantConversions) {
  struct Case {
    tTJSVariant Value;
    double Real;
    tTVInteger Integer;
    bool Truth;
  };
  // Worked cases: -2.75 truncates to -2; "12.5abc" reads its numeric prefix, 12.5 and 12; "abc" is
  // 0 yet true; NaN converts to integer 0; 1e300 saturates at INT64_MAX.
  Case cases[] = {
      {tTJSVariant(), 0, 0, false},
      {VariantOf(tTVInteger{7}), 7, 7, true},
      {VariantOf(-2.75), -2.75, -2, true},
      {VariantOf("12.5abc"), 12.5, 12, true},
      {VariantOf("abc"), 0, 0, true},
      {VariantOf(std::nan("")), std::nan(""), 0, true},
      {VariantOf(1e300), 1e300, INT64_MAX, true},
  };
  for (auto &c : cases) {
    // NaN never compares equal to itself, so it is checked with isnan.
    if (std::isnan(c.Real)) EXPECT_TRUE(std::isnan(c.Value.AsReal()));
    else EXPECT_DOUBLE_EQ(c.Value.AsReal(), c.Real);
    EXPECT_EQ(c.Value.AsInteger(), c.Integer);
    EXPECT_EQ(static_cast<bool>(c.Value), c.Truth);
  }
  // 0x1'0000'0005 as a 32-bit int keeps its low 32 bits, 5.
  tTJSVariant big = VariantOf(tTVInteger{0x1'0000'0005});
  EXPECT_EQ(static_cast<tjs_int>(big), 5) << "int conversion keeps the low 32 bits";
  tTJSVariant s = VariantOf("text");
  EXPECT_EQ(s.Type(), tvtString);
  EXPECT_EQ(std::u16string(s.GetString()), u"text");
  // GetString gives null for a value that is not a string.
  EXPECT_EQ(VariantOf(tTVInteger{1}).GetString(), nullptr);
}

TEST_F(EngineValues, ObjectValuesHoldReferencesAndFailNumericConversion) {
  iTJSDispatch2 *dict = TJSCreateDictionaryObject(nullptr);
  {
    // Creation holds one reference, v one, and closure two (object and context are both dict): 4
    // in all.
    tTJSVariant v(dict), closure(dict, dict);
    EXPECT_EQ(static_cast<standin::ObjectBase *>(dict)->RefCount(), 4u);
    EXPECT_EQ(v.AsObjectNoAddRef(), dict);
    // Converting an object to a number raises an engine error; only a non-empty message is
    // checked.
    EXPECT_NE(EngineErrorOf([&] { v.AsReal(); }), "");
    tTJSVariant copy;
    copy.CopyRef(v);
    copy.Clear();
  }
  // Leaving the block drops v, closure and copy's references, back to the creator's one.
  EXPECT_EQ(static_cast<standin::ObjectBase *>(dict)->RefCount(), 1u);
  dict->Release();
}

TEST_F(EngineValues, OperatorCodes) {
  struct Case {
    tjs_int Op;
    tTVInteger A, B, Expect;
  };
  // Worked cases: code 1 gives 12,10→8, code 2 →14, code 3 →6; code 8 gives 17,5→3 and code 6 →2;
  // code 14 shifts -1 by 60 unsigned, leaving 15; code 12 gives -8,1→-4.
  Case cases[] = {{1, 12, 10, 8},  {2, 12, 10, 14}, {3, 12, 10, 6},   {4, 5, 7, -2},  {5, 5, 7, 12},
                  {6, 17, 5, 2},   {8, 17, 5, 3},   {9, 6, 7, 42},    {10, 0, 3, 1},  {11, 2, 0, 0},
                  {12, -8, 1, -4}, {13, 1, 4, 16},  {14, -1, 60, 15}, {15, 9, 0, 10}, {16, 9, 0, 8}};
  for (auto &c : cases) {
    tTJSVariant target = VariantOf(c.A), operand = VariantOf(c.B);
    // Codes 15 and 16 take no operand and get null.
    TJSDoVariantOperation(c.Op, target, (c.Op >= 15) ? nullptr : &operand);
    EXPECT_EQ(target.AsInteger(), c.Expect) << "code " << c.Op;
  }
  tTJSVariant r = VariantOf(tTVInteger{1}), half = VariantOf(2.0);
  // Code 7 with integer 1 and real 2.0 yields the real 0.5, unlike code 8's integer 3 for 17,5.
  TJSDoVariantOperation(7, r, &half);
  EXPECT_DOUBLE_EQ(r.AsReal(), 0.5);
  tTJSVariant s = VariantOf("a"), n = VariantOf(tTVInteger{1});
  // On a string, code 5 appends the operand's text: "a" with 1 gives "a1".
  TJSDoVariantOperation(5, s, &n);
  EXPECT_EQ(standin::ToUtf8(s), "a1");
  tTJSVariant zero = VariantOf(tTVInteger{0});
  // Code 8 with an integer zero operand raises "Divide by zero.".
  EXPECT_EQ(EngineErrorOf([&] { TJSDoVariantOperation(8, n, &zero); }), "Divide by zero.");
}

TEST_F(EngineValues, NumberTextAndCaseInsensitiveCompare) {
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int; 34 units hold
  // the 11 characters and the terminator.
  tjs_char buffer[34];
  EXPECT_EQ(std::u16string(TJS_int_to_str(-2147483647 - 1, buffer)), u"-2147483648");
  EXPECT_EQ(TJS_stricmp(u"Function", u"fUNCTION"), 0);
  EXPECT_NE(TJS_stricmp(u"Function", u"Functions"), 0);
  // Case is folded before ordering, so "a" sorts before "B".
  EXPECT_LT(TJS_stricmp(u"a", u"B"), 0);
}

TEST_F(EngineValues, ExceptionMessagesReplacePercentOne) {
  EXPECT_EQ(EngineErrorOf([] { TVPThrowExceptionMessage(u"invalid channels."); }), "invalid channels.");
  // %1 in the message is replaced by the second argument.
  EXPECT_EQ(EngineErrorOf([] { TVPThrowExceptionMessage(u"cannot open proxyfile:%1", ttstr(u"BGM/a.ogg")); }),
            "cannot open proxyfile:BGM/a.ogg");
}

TEST_F(EngineValues, GlobalObjectsAndDictionaries) {
  iTJSDispatch2 *dict = TJSCreateDictionaryObject(nullptr);
  EXPECT_TRUE(TVPRegisterGlobalObject(u"Map", dict));
  // Released at once: the global keeps its own reference, as the GetMember below shows.
  dict->Release();
  iTJSDispatch2 *global = TVPGetScriptDispatch();
  tTJSVariant got;
  ASSERT_EQ(global->GetMember(0, u"Map", nullptr, &got, global), TJS_S_OK);
  EXPECT_EQ(got.AsObjectNoAddRef(), dict);
  tTJSVariant value = VariantOf("x");
  ASSERT_EQ(dict->SetMember(TJS_MEMBERENSURE, u"k", nullptr, &value, dict), TJS_S_OK);
  tjs_int count = -1;
  EXPECT_EQ(dict->CountMembers(&count, nullptr, nullptr, dict), TJS_S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dict->CheckInstanceOf(0, nullptr, nullptr, u"dictionary", dict), TJS_S_TRUE);
  EXPECT_EQ(dict->GetMember(0, u"missing", nullptr, &got, dict), TJS_E_MEMBERNOTFOUND);
  // Drops got's reference before the global's is removed.
  got.Clear();
  EXPECT_TRUE(TVPRemoveGlobalObject(u"Map"));
  // A second removal of the same name reports false.
  EXPECT_FALSE(TVPRemoveGlobalObject(u"Map"));
  global->Release();
}

TEST_F(EngineValues, LogKeepsEveryLine) {
  TVPAddImportantLog(ttstr(u"one"));
  // An embedded newline stays within one log entry.
  TVPAddImportantLog(ttstr("two\nlines"));
  ASSERT_EQ(E().Log().size(), 2u);
  EXPECT_EQ(E().Log()[1], "two\nlines");
}

}  // namespace
