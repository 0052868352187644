// strict_engine_test.cpp — the stand-in engine as the strictest host: each
// contract fault a plug-in can commit is caught and recorded, calls from
// script code are not held to the plug-ins' rules, and each open point of
// the contract can be read both ways.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calls.h"
#include "native_class.h"
#include "storage.h"
#include "test_support.h"

namespace {

using standin::VariantOf;

class StrictEngine : public testing_support::EngineTest {};

// ----- contract faults of a plug-in ---------------------------------------------------
struct FaultCase {
  const char *Name;
  int Which;            // the misbehaving plug-in's fault number
  const char *Expected;  // part of the recorded violation; null for none
};

// Which follows the order of the Fault enum in misbehaving_plugin.cpp, 0 to 12. Expected is
// matched as a substring, so only that part of the message must agree. Faults 1 and 6 both pass
// TJS_MEMBERENSURE, which the messages report as flag bits 0x200.
const FaultCase kFaults[] = {
    {"WellBehaved", 0, nullptr},
    {"EnsureOnRead", 1, "GetMember: flag bits 0x200 have no meaning here"},
    {"UnknownFlagBit", 2, "GetMember: flag bits 0x40000000 have no meaning here"},
    {"NoThisObject", 3, "GetMember: no this-object given"},
    {"StaleHint", 4, "GetMember: stale hint"},
    {"HintWithoutName", 5, "GetMember: a hint given without a member name"},
    {"UnknownEnumerationFlag", 6, "EnumerateMembers: flag bits 0x200 have no meaning here"},
    {"NoCallback", 7, "EnumerateMembers: no callback object"},
    {"NoValueToSet", 8, "SetMember: no value given"},
    {"ParametersMissing", 9, "CallMember: parameters counted but not given"},
    {"UsedAfterRelease", 10, "engine object used after its last release: GetMember"},
    {"ReleasedTooOften", 11, "engine object used after its last release: Release"},
    {"ClosureAfterRelease", 12, "engine object used after its last release: CallMember"},
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.Name; }

class ContractViolation : public StrictEngine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ContractViolation, IsRecordedAsAViolation) {
  const FaultCase &c = GetParam();
  standin::PluginModule plugin(MISBEHAVING_PLUGIN_PATH);
  ASSERT_EQ(plugin.Link(E()), TJS_HR_S_OK);
  using CommitFn = void (*)(int, iTJSDispatch2 *);
  auto commit = reinterpret_cast<CommitFn>(plugin.Symbol("MisbehavingPluginCommit"));
  ASSERT_NE(commit, nullptr);
  // The dictionary is given a real "member" set to 1, so a faulty read still finds it and any
  // violation comes from the form of the call alone.
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  const tTJSVariant one = VariantOf(tTVInteger{1});
  dictionary->SetMember(TJS_MEMBERENSURE, u"member", nullptr, &one, dictionary.Get());

  // The dictionary's SetMember above comes from test code, which is not checked, so only the
  // commit itself can add a violation.
  commit(c.Which, dictionary.Get());

  const std::vector<std::string> violations = standin::TakeViolations();
  if (!c.Expected) {
    // The streamed message is built only when the expectation fails, that is when violations is
    // non-empty, so front() then has an element.
    EXPECT_TRUE(violations.empty()) << violations.front();
  } else {
    // Exactly one entry is required. StaleHint makes two GetMember calls, but only the second
    // reuses the hint under another name.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find(c.Expected), std::string::npos) << violations[0];
  }
  // Whatever fault was committed, including an extra Release, the plug-in must still unlink.
  EXPECT_EQ(plugin.Unlink(), TJS_HR_S_OK);
}

// Names each instance after the case, e.g. .../IsRecordedAsAViolation/StaleHint; gtest accepts
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Faults, ContractViolation, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &p) { return std::string(p.param.Name); });

// Script code (here the test itself) is answered as a script would be: no
// this-object and odd flags are the engine's own business there.
TEST_F(StrictEngine, ScriptCallsAreNotHeldToThePluginRules) {
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  tTJSVariant value;
  // Both the ensure flag and the missing this-object would be faults 1 and 3 from a plug-in; from
  // test code neither is recorded.
  dictionary->GetMember(TJS_MEMBERENSURE, u"member", nullptr, &value, nullptr);
  EXPECT_TRUE(standin::TakeViolations().empty());
}

// An operation by member number is its by-name sibling for the number's
// decimal text; what the engine's objects do not implement answers -1002.
TEST_F(StrictEngine, ByNumberOperationsUseTheNumbersText) {
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  iTJSDispatch2 *d = dictionary.Get();
  const tTJSVariant value = standin::VariantOf(tTVInteger{42});
  tTJSVariant got;
  iTJSDispatch2 *made = nullptr;
  // By number, -7 is the member named "-7", which the name lookup that follows finds.
  EXPECT_EQ(d->SetMemberByNum(0, -7, &value, d), TJS_S_OK);
  ASSERT_EQ(d->GetMember(0, u"-7", nullptr, &got, d), TJS_S_OK);
  EXPECT_EQ(got.AsInteger(), 42);
  got.Clear();
  ASSERT_EQ(d->GetMemberByNum(0, -7, &got, d), TJS_S_OK);
  EXPECT_EQ(got.AsInteger(), 42);
  EXPECT_EQ(d->CheckMemberValidByNum(0, -7, d), TJS_S_TRUE);
  EXPECT_EQ(d->InvalidateMemberByNum(0, -7, d), TJS_S_OK);
  // Operation 15 on 42 leaves 43 in got.
  EXPECT_EQ(d->ApplyOperationByNum(15, -7, &got, nullptr, d), TJS_S_OK);  // increment
  EXPECT_EQ(got.AsInteger(), 43);
  EXPECT_EQ(d->RemoveMemberByNum(0, -7, d), TJS_S_OK);
  EXPECT_EQ(d->GetMember(0, u"-7", nullptr, &got, d), TJS_E_MEMBERNOTFOUND);
  // After the removal, -7 is gone and 3 was never set, so every by-number lookup answers
  // member-not-found.
  const tjs_error byNumber[] = {
      d->GetMemberByNum(0, -7, &got, d),
      d->CallMemberByNum(0, 3, &got, 0, nullptr, d),
      d->CountMembersByNum(nullptr, 3, d),
      d->CreateInstanceByNum(0, 3, &made, 0, nullptr, d),
      d->CheckInstanceOfByNum(0, 3, u"Object", d),
  };
  for (tjs_error e : byNumber) EXPECT_EQ(e, TJS_E_MEMBERNOTFOUND);
  const tjs_error notImplemented[] = {d->SpareA(), d->SpareB(), d->SpareC(), d->ClassInstanceQuery(0, u"x", &made),
                                      d->SetMemberByStringObject(0, nullptr, &value, d)};
  for (tjs_error e : notImplemented) EXPECT_EQ(e, TJS_E_NOTIMPL);
  EXPECT_TRUE(standin::TakeViolations().empty());
}

// A hint is filled with the name's hash; the same name finds it again, and
// a string changed in place (lower-cased) gives up its old hint.
TEST_F(StrictEngine, HintsBelongToTheNameTheyWereFilledFor) {
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  ttstr name(u"Member");
  // The hint is the string's own slot and reads 0 until a lookup fills it.
  tjs_uint32 *hint = name.GetHint();
  EXPECT_EQ(*hint, 0u);
  tTJSVariant value;
  dictionary->GetMember(0, name.c_str(), hint, &value, dictionary.Get());
  EXPECT_EQ(*hint, standin::MemberNameHash(u"Member")) << "a lookup fills the hint";
  // Lower-casing rewrites the text in place, so the slot is reset rather than left holding the
  // hash of "Member".
  name.ToLowerCase();
  EXPECT_EQ(*name.GetHint(), 0u) << "the body's text changed: its hint starts over";
  EXPECT_EQ(standin::MemberNameHash(u"member"), standin::MemberNameHash(name.c_str()));
  EXPECT_NE(standin::MemberNameHash(u"member"), standin::MemberNameHash(u"other"));
  // Since 0 marks an unused hint, no name may hash to 0, not even the empty one.
  EXPECT_NE(standin::MemberNameHash(u""), 0u) << "0 means an unused hint";
}

// ----- readings of the open points ------------------------------------------------------
// A callback object that answers each call as told and counts them, and
// records how many references it had during the walk.
class CountingCallback : public standin::ObjectBase {
 public:
  enum class Answer { True, False, Void };
  explicit CountingCallback(Answer answer) : Reply(answer) {}
  tjs_error TJS_INTF_METHOD CallMember(tjs_uint32, const tjs_char *, tjs_uint32 *, tTJSVariant *result, tjs_int numparams,
                                       tTJSVariant **, iTJSDispatch2 *) override {
    // Calls counts every call. Params and RefsDuringWalk keep only the values seen on the last
    // call.
    ++Calls;
    Params = numparams;
    RefsDuringWalk = RefCount();
    // With Void the result is left untouched, so the engine sees a void answer. Otherwise it gets
    // a boolean.
    if (result && Reply != Answer::Void) *result = Reply == Answer::True;
    return TJS_S_OK;
  }
  int Calls = 0;
  int Params = 0;
  tjs_uint RefsDuringWalk = 0;

 private:
  Answer Reply;
};

// NeedsTrue and Referenced are stored into the engine's readings before the walk. Calls, Params
// and Refs are what the callback must have seen afterwards.
struct EnumerationCase {
  const char *Name;
  CountingCallback::Answer Answer;
  bool NeedsTrue;
  bool Referenced;
  tjs_uint32 Flag;
  int Calls, Params;
  tjs_uint Refs;
};

void PrintTo(const EnumerationCase &c, std::ostream *out) { *out << c.Name; }

class EnumerationReading : public StrictEngine, public ::testing::WithParamInterface<EnumerationCase> {};

TEST_P(EnumerationReading, WalksAsTheReadingSays) {
  const EnumerationCase &c = GetParam();
  E().Readings().EnumerationNeedsTrue = c.NeedsTrue;
  E().Readings().ReferenceEnumerationCallback = c.Referenced;
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  for (const char16_t *name : {u"a", u"b", u"c"}) {
    const tTJSVariant v = VariantOf(tTVInteger{1});
    dictionary->SetMember(TJS_MEMBERENSURE, name, nullptr, &v, dictionary.Get());
  }
  // The callback starts with the single reference owned by the test, which the test drops at the
  // end.
  auto *callback = new CountingCallback(c.Answer);
  tTJSVariantClosure closure{callback, nullptr};
  EXPECT_EQ(dictionary->EnumerateMembers(c.Flag, &closure, dictionary.Get()), TJS_S_OK);
  EXPECT_EQ(callback->Calls, c.Calls);
  EXPECT_EQ(callback->Params, c.Params);
  EXPECT_EQ(callback->RefsDuringWalk, c.Refs);
  EXPECT_EQ(callback->RefCount(), 1u) << "the walk's own references are gone";
  callback->Release();
}

using A = CountingCallback::Answer;
// Each walk covers three members. TrueGoesOn makes 3 calls and FalseStops makes 1. Refs of 2 means
// the test's reference plus one held by the walk; a borrowed callback shows 1. TJS_ENUM_NO_VALUE
// passes one parameter fewer, 2 instead of 3.
const EnumerationCase kEnumerations[] = {
    {"TrueGoesOn", A::True, true, true, 0, 3, 3, 2},
    {"FalseStops", A::False, true, true, 0, 1, 3, 2},
    {"VoidStops", A::Void, true, true, 0, 1, 3, 2},
    {"VoidGoesOnWhenRead", A::Void, false, true, 0, 3, 3, 2},
    {"BorrowedCallback", A::True, true, false, 0, 3, 3, 1},
    {"NamesWithoutValues", A::True, true, true, TJS_ENUM_NO_VALUE, 3, 2, 2},
};
INSTANTIATE_TEST_SUITE_P(Readings, EnumerationReading, ::testing::ValuesIn(kEnumerations),
                         [](const ::testing::TestParamInfo<EnumerationCase> &p) { return std::string(p.param.Name); });

// An engine as made takes the harder readings: a void answer stops the walk,
// the callback is referenced, globals go first, removal answers true.
TEST_F(StrictEngine, TheDefaultReadingsAreTheHarderOnes) {
  // The defaults are only checked for the unnamed reading; a STANDIN_READING set in the
  // environment would change them.
  if (!standin::EnvironmentReading().empty()) GTEST_SKIP() << "the engine was made under another reading";
  standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
  for (const char16_t *name : {u"a", u"b"}) {
    const tTJSVariant v = VariantOf(tTVInteger{1});
    dictionary->SetMember(TJS_MEMBERENSURE, name, nullptr, &v, dictionary.Get());
  }
  auto *callback = new CountingCallback(CountingCallback::Answer::Void);
  tTJSVariantClosure closure{callback, nullptr};
  dictionary->EnumerateMembers(0, &closure, dictionary.Get());
  EXPECT_EQ(callback->Calls, 1) << "a void answer stops the walk";
  EXPECT_EQ(callback->RefsDuringWalk, 2u) << "the walk holds its own reference";
  callback->Release();
  EXPECT_TRUE(E().Readings().GlobalsBeforeMedia);
  EXPECT_TRUE(E().Readings().RemoveGlobalAnswersTrue);
}

// The readings named for STANDIN_READING: each changes what it says.
TEST_F(StrictEngine, CountsAnswerAsTheReadingSays) {
  const struct {
    const char *Reading;
    tjs_uint AddRefAnswer, ReleaseAnswer;
  } cases[] = {{"", 2, 1}, {"count-answers-one", 1, 1}, {"count-answers-zero", 0, 0}};
  // With the empty reading the answers follow the count, 2 after AddRef and 1 after Release. The
  // named readings answer a fixed 1 or 0 instead.
  for (const auto &c : cases) {
    E().Readings() = standin::ReadingsNamed(c.Reading);
    standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
    EXPECT_EQ(dictionary->AddRef(), c.AddRefAnswer) << c.Reading;
    EXPECT_EQ(dictionary->Release(), c.ReleaseAnswer) << c.Reading;
    // Whatever AddRef and Release answered, the real count is back at the single reference from
    // creation.
    EXPECT_EQ(static_cast<standin::ScriptObject *>(dictionary.Get())->RefCount(), 1u) << "counted exactly";
  }
  E().Readings() = standin::ReadingsNamed(standin::EnvironmentReading());
}

TEST_F(StrictEngine, AVariantHoldsAsManyReferencesAsTheReadingSays) {
  for (const char *reading : {"", "two-references-per-hold"}) {
    E().Readings() = standin::ReadingsNamed(reading);
    auto *dictionary = static_cast<standin::ScriptObject *>(TJSCreateDictionaryObject(nullptr));
    {
      const tTJSVariant held(dictionary);
      // Each variant adds ReferencesPerHold references. With two per hold, holding gives 1+2=3 and
      // the copy gives 1+4=5.
      EXPECT_EQ(dictionary->RefCount(), 1u + static_cast<tjs_uint>(E().Readings().ReferencesPerHold)) << reading;
      const tTJSVariant copy(held);
      EXPECT_EQ(dictionary->RefCount(), 1u + 2u * static_cast<tjs_uint>(E().Readings().ReferencesPerHold)) << reading;
    }
    // Once both variants leave scope only the creation reference is left, and the next line
    // releases it.
    EXPECT_EQ(dictionary->RefCount(), 1u);
    dictionary->Release();
  }
  E().Readings() = standin::ReadingsNamed(standin::EnvironmentReading());
}

// A foreign engine error: catch (...) sees it, std::current_exception()
// cannot keep it, and the stand-in still tells its message. (Linux: the
// Windows stand-in raises C++ exceptions under every reading.)
#if !defined(_WIN32)
TEST_F(StrictEngine, ForeignErrorsAreSeenOnlyByCatchAll) {
  E().Readings() = standin::ReadingsNamed("foreign-exceptions");
  bool typedHandler = false, kept = true;
  std::string message;
  try {
    try {
      TVPThrowExceptionMessage(u"foreign failure");
    } catch (const std::exception &) {
      typedHandler = true;
    }
  } catch (...) {
    // Under this reading the engine error is not a C++ exception std::current_exception can
    // capture, so kept ends false.
    kept = static_cast<bool>(std::current_exception());
    if (const std::u16string *text = standin::EngineErrorInFlight()) message = standin::Utf8(*text);
  }
  EXPECT_FALSE(typedHandler);
  EXPECT_FALSE(kept);
  EXPECT_EQ(message, "foreign failure");
  EXPECT_EQ(testing_support::EngineErrorOf([] { TVPThrowExceptionMessage(u"again"); }), "again");
  E().Readings() = standin::ReadingsNamed(standin::EnvironmentReading());
}
#endif

TEST(StrictEngineReadings, EveryNameSelectsAReadingAndNoOtherNameDoes) {
  for (const std::string &name : standin::ReadingNames()) EXPECT_NO_THROW(standin::ReadingsNamed(name)) << name;
  // A name outside ReadingNames must be rejected rather than silently giving the defaults.
  EXPECT_THROW(standin::ReadingsNamed("no-such-reading"), std::invalid_argument);
}

TEST_F(StrictEngine, RemovingAGlobalAnswersAsTheReadingSays) {
  for (bool answersTrue : {true, false}) {
    E().Readings().RemoveGlobalAnswersTrue = answersTrue;
    standin::ObjectRef dictionary(TJSCreateDictionaryObject(nullptr));
    ASSERT_TRUE(TVPRegisterGlobalObject(u"Name", dictionary.Get()));
    EXPECT_EQ(TVPRemoveGlobalObject(u"Name"), answersTrue);
    // The reading changes only the answer; the global is gone in both cases.
    EXPECT_EQ(Global()->Find(u"Name"), nullptr) << "removed either way";
    EXPECT_FALSE(TVPRemoveGlobalObject(u"Name")) << "nothing to remove";
  }
}

// A media that records, at its last Release, whether globals still exist.
class TeardownWitness : public iTVPStorageMedia {
 public:
  explicit TeardownWitness(int *globalsAtRelease) : Seen(globalsAtRelease) {}
  void TJS_INTF_METHOD AddRef() override { ++Refs; }
  void TJS_INTF_METHOD Release() override {
    // Refs starts at 1, and the witness deletes itself when the count reaches zero.
    if (--Refs > 0) return;
    *Seen = standin::Engine::Current().Global() != nullptr;
    delete this;
  }
  void TJS_INTF_METHOD GetMediaName(ttstr &name) override { name = u"witness"; }
  void TJS_INTF_METHOD NormalizeDomain(ttstr &) override {}
  void TJS_INTF_METHOD NormalizePath(ttstr &) override {}
  bool TJS_INTF_METHOD StorageExists(const ttstr &) override { return false; }
  tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &, tjs_uint32) override { return nullptr; }
  void TJS_INTF_METHOD ListFolder(const ttstr &, iTVPStorageLister *) override {}
  void TJS_INTF_METHOD ToLocalName(ttstr &) override {}
  virtual ~TeardownWitness() = default;

 private:
  int *Seen;
  int Refs = 1;
};

TEST(StrictEngineTeardown, GlobalsGoBeforeOrAfterTheMediaAsTheReadingSays) {
  for (bool globalsFirst : {true, false}) {
    int globalsAtRelease = -1;
    {
      standin::Engine engine;
      engine.Readings().GlobalsBeforeMedia = globalsFirst;
      auto *media = new TeardownWitness(&globalsAtRelease);
      TVPRegisterStorageMedia(media);
      // After this, only the engine's registration holds the media, so its final Release happens
      // while the engine is torn down at the end of the block.
      media->Release();  // the engine's registration holds it now
    }
    // With globals first they are already gone when the media goes, giving 0; otherwise 1.
    EXPECT_EQ(globalsAtRelease, globalsFirst ? 0 : 1) << "globals first: " << globalsFirst;
  }
}

}  // namespace
