// tTJSDispatch, the default dispatch object, as a plug-in object seen by the
// engine: reference counting, the destruction hook, default result codes,
// by-number forwarding and ApplyOperation.
#include <gtest/gtest.h>

#include <cstring>

#include "probe_api.h"
#include "test_support.h"

namespace {

// Each test starts with the probe plug-in linked and must leave nothing referenced, since TearDown
// expects the unlink to succeed; tests that release every object they make therefore pass the
// final check, while the lifetime tests below use their own fixture.
class DefaultDispatch : public testing_support::EngineTest {
 protected:
  // ASSERT stops the test at once when linking fails, so no test runs against an unlinked plug-in.
  void SetUp() override { ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK); }
  void TearDown() override { EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK); }

  template <class Fn>
  Fn Probe(const char *name) {
    // Fn is the function type the test calls the named probe entry through.
    return testing_support::ProbeEntry<Fn>(Plugin, name);
  }
  // The plug-in's running reference total; tests compare with a value read at their start rather
  // than with zero.
  tjs_int32 RefTotal() { return Probe<ProbeIntFn>("ProbeRefTotal")(); }
  // Read again after each call, since it returns the recorder's latest record.
  const ProbeRecord &Record() { return *Probe<ProbeRecordFn>("ProbeLastRecord")(); }

  standin::PluginModule Plugin{PROBE_PLUGIN_PATH};
};

// AddRef and Release return the new count, and every change shows in the plug-in total: start+1 on
// creation, start+2 after AddRef, back to start after the last Release.
TEST_F(DefaultDispatch, ReferenceCountFeedsThePluginTotal) {
  const tjs_int32 start = RefTotal();
  iTJSDispatch2 *object = Probe<ProbeNewObjectFn>("ProbeNewDefault")();
  EXPECT_EQ(RefTotal(), start + 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(RefTotal(), start + 2);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(RefTotal(), start);
}

// The first Release reaches zero and runs the hook, which takes a reference back, so Release
// returns 1 and the total stays at start+1; the second reaching zero finds the hook spent and the
// object goes.
TEST_F(DefaultDispatch, DestructionHookMayReviveTheObjectOnce) {
  const tjs_int32 start = RefTotal();
  iTJSDispatch2 *object = Probe<ProbeNewObjectFn>("ProbeNewReviver")();
  EXPECT_EQ(object->Release(), 1u) << "the hook took a reference";
  EXPECT_EQ(RefTotal(), start + 1);
  EXPECT_EQ(object->Release(), 0u) << "the hook does not run a second time";
  EXPECT_EQ(RefTotal(), start);
}

// A named call answers TJS_E_MEMBERNOTFOUND, a call on the object itself (null name)
// TJS_E_NOTIMPL.
TEST_F(DefaultDispatch, DefaultResultCodes) {
  iTJSDispatch2 *o = Probe<ProbeNewObjectFn>("ProbeNewDefault")();
  tTJSVariant v;
  tjs_int count = 0;
  iTJSDispatch2 *made = nullptr;
  iTJSNativeInstance *native = nullptr;
  struct Case {
    const char *What;
    tjs_error Named, Self;
  };
  // Runs one operation twice, first with the name "x" and then with a null name, giving the pair
  // (named result, self result).
  auto both = [&](auto op) { return std::make_pair(op(u"x"), op(nullptr)); };
  std::pair<tjs_error, tjs_error> got[] = {
      both([&](const tjs_char *n) { return o->CallMember(0, n, nullptr, &v, 0, nullptr, o); }),
      both([&](const tjs_char *n) { return o->GetMember(0, n, nullptr, &v, o); }),
      both([&](const tjs_char *n) { return o->SetMember(0, n, nullptr, &v, o); }),
      both([&](const tjs_char *n) { return o->RemoveMember(0, n, nullptr, o); }),
      both([&](const tjs_char *n) { return o->InvalidateMember(0, n, nullptr, o); }),
      both([&](const tjs_char *n) { return o->CheckMemberValid(0, n, nullptr, o); }),
      both([&](const tjs_char *n) { return o->CreateInstance(0, n, nullptr, &made, 0, nullptr, o); }),
      both([&](const tjs_char *n) { return o->CheckInstanceOf(0, n, nullptr, u"Object", o); }),
  };
  for (auto &g : got) {
    EXPECT_EQ(g.first, TJS_E_MEMBERNOTFOUND);
    EXPECT_EQ(g.second, TJS_E_NOTIMPL);
  }
  // These answer TJS_E_NOTIMPL whether or not a name is given, CountMembers with "x" included.
  tjs_error notImplemented[] = {
      o->CountMembers(&count, u"x", nullptr, o),
      o->CountMembers(&count, nullptr, nullptr, o),
      o->EnumerateMembers(0, nullptr, o),
      o->SetMemberByStringObject(0, nullptr, &v, o),
      o->NativeInstanceAccess(TJS_NIS_GETINSTANCE, 1, &native),
      o->SpareA(),
      o->ClassInstanceQuery(0, u"x", &made),
      o->SpareB(),
      o->SpareC(),
  };
  for (tjs_error e : notImplemented) EXPECT_EQ(e, TJS_E_NOTIMPL);
  // Releases the only reference so the TearDown unlink succeeds.
  o->Release();
}

// A by-number call is forwarded as the named call with the number's decimal text and a null hint:
// -12 becomes "-12", 2147483647 becomes "2147483647".
TEST_F(DefaultDispatch, ByNumberOperationsForwardTheDecimalTextWithNullHint) {
  iTJSDispatch2 *o = Probe<ProbeNewObjectFn>("ProbeNewRecorder")();
  tTJSVariant v;
  EXPECT_EQ(o->GetMemberByNum(0, -12, &v, o), TJS_S_OK);
  EXPECT_STREQ(Record().LastName, "-12");
  EXPECT_TRUE(Record().HintWasNull);
  EXPECT_EQ(o->SetMemberByNum(0, 2147483647, &v, o), TJS_S_OK);
  EXPECT_STREQ(Record().LastName, "2147483647");
  // The default CallMember answers for a name, so forwarding shows as -1001.
  EXPECT_EQ(o->CallMemberByNum(0, 7, &v, 0, nullptr, o), TJS_E_MEMBERNOTFOUND);
  // Forwarded to CountMembers, which answers TJS_E_NOTIMPL even with a name.
  EXPECT_EQ(o->CountMembersByNum(nullptr, 7, o), TJS_E_NOTIMPL);
  EXPECT_EQ(o->RemoveMemberByNum(0, 7, o), TJS_E_MEMBERNOTFOUND);
  // The rest answer for a name too (not "not implemented") once forwarded.
  iTJSDispatch2 *made = nullptr;
  EXPECT_EQ(o->InvalidateMemberByNum(0, 7, o), TJS_E_MEMBERNOTFOUND);
  EXPECT_EQ(o->CheckMemberValidByNum(0, 7, o), TJS_E_MEMBERNOTFOUND);
  EXPECT_EQ(o->CreateInstanceByNum(0, 7, &made, 0, nullptr, o), TJS_E_MEMBERNOTFOUND);
  // A failed CreateInstance leaves the output pointer null.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(o->CheckInstanceOfByNum(0, 7, u"Array", o), TJS_E_MEMBERNOTFOUND);
  o->Release();
}

// Invalid codes and a missing operand are rejected with TJS_E_INVALIDPARAM before the member is
// read.
TEST_F(DefaultDispatch, ApplyOperationRejectsBadCodesAndMissingOperands) {
  iTJSDispatch2 *o = Probe<ProbeNewObjectFn>("ProbeNewRecorder")();
  tTJSVariant operand = standin::VariantOf(tTVInteger{1});
  tTJSVariant result;
  EXPECT_EQ(o->ApplyOperation(0, u"n", nullptr, &result, &operand, o), TJS_E_INVALIDPARAM);
  EXPECT_EQ(o->ApplyOperation(20, u"n", nullptr, &result, &operand, o), TJS_E_INVALIDPARAM);
  // Code 5 needs an operand; only codes such as 15 work without one.
  EXPECT_EQ(o->ApplyOperation(5, u"n", nullptr, &result, nullptr, o), TJS_E_INVALIDPARAM);
  EXPECT_EQ(Record().GetCalls, 0) << "rejected before reading the member";
  o->Release();
}

// ApplyOperation gets the member, applies the code and sets the member, one call each.
TEST_F(DefaultDispatch, ApplyOperationReadsModifiesAndWrites) {
  iTJSDispatch2 *o = Probe<ProbeNewObjectFn>("ProbeNewRecorder")();
  tTJSVariant result;
  // Code 15 (increment) works without an operand: the member reads 41.
  EXPECT_EQ(o->ApplyOperation(15, u"n", nullptr, &result, nullptr, o), TJS_S_OK);
  EXPECT_EQ(result.AsInteger(), 42);
  EXPECT_EQ(Record().GetCalls, 1);
  EXPECT_EQ(Record().SetCalls, 1);
  tTJSVariant two = standin::VariantOf(tTVInteger{2});
  // The recorder answers 41 again, so code 9 gives 82; the member's name is the decimal text of 3.
  EXPECT_EQ(o->ApplyOperationByNum(9, 3, &result, &two, o), TJS_S_OK);  // 41 * 2
  EXPECT_EQ(result.AsInteger(), 82);
  EXPECT_STREQ(Record().LastName, "3");
  o->Release();
}

// The default object's read fails, and ApplyOperation returns that error unchanged; a null result
// pointer is accepted.
TEST_F(DefaultDispatch, ApplyOperationPassesMemberErrorsThrough) {
  iTJSDispatch2 *plain = Probe<ProbeNewObjectFn>("ProbeNewDefault")();
  tTJSVariant operand = standin::VariantOf(tTVInteger{1});
  EXPECT_EQ(plain->ApplyOperation(5, u"n", nullptr, nullptr, &operand, plain), TJS_E_MEMBERNOTFOUND);
  plain->Release();

  iTJSDispatch2 *o = Probe<ProbeNewObjectFn>("ProbeNewRecorder")();
  // The first argument is the recorder's answer to reads and the second to writes: here the read
  // succeeds and the write's error is returned.
  Probe<ProbeRecorderAnswersFn>("ProbeRecorderAnswers")(TJS_S_OK, TJS_E_ACCESSDENYED);
  EXPECT_EQ(o->ApplyOperation(5, u"n", nullptr, nullptr, &operand, o), TJS_E_ACCESSDENYED);
  // Now the read fails, so its error is returned and no write follows; SetCalls is still 1, from
  // the previous call.
  Probe<ProbeRecorderAnswersFn>("ProbeRecorderAnswers")(TJS_E_MEMBERNOTFOUND, TJS_S_OK);
  EXPECT_EQ(o->ApplyOperation(5, u"n", nullptr, nullptr, &operand, o), TJS_E_MEMBERNOTFOUND);
  EXPECT_EQ(Record().SetCalls, 1) << "a failed read never writes";
  // Both answers are reset to TJS_S_OK so later recorder objects behave normally.
  Probe<ProbeRecorderAnswersFn>("ProbeRecorderAnswers")(TJS_S_OK, TJS_S_OK);
  o->Release();
}

// ----- references that cannot be accounted for -----------------------------------
class DispatchLifetime : public testing_support::EngineTest {
 protected:
  // No TearDown check here: these tests leave references behind or check the unlink themselves.
  void SetUp() override { ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK); }
  template <class Fn>
  Fn Probe(const char *name) {
    return testing_support::ProbeEntry<Fn>(Plugin, name);
  }
  tjs_int32 RefTotal() { return Probe<ProbeIntFn>("ProbeRefTotal")(); }

  standin::PluginModule Plugin{PROBE_PLUGIN_PATH};
};

// The engine holds two references when the object is destroyed without its
// final Release: both stay counted, since the engine may still use its
// pointer, and the plug-in refuses to be unlinked from then on.
TEST_F(DispatchLifetime, AnObjectDestroyedWithoutItsFinalReleaseKeepsItsReferencesCounted) {
  const tjs_int32 start = RefTotal();
  iTJSDispatch2 *object = Probe<ProbeNewObjectFn>("ProbeNewDefault")();
  object->AddRef();
  // Destroys the object while two references (creation and AddRef) are still outstanding; the
  // total keeps both.
  Probe<ProbeDeleteObjectFn>("ProbeDeleteObject")(object);
  EXPECT_EQ(RefTotal(), start + 2);
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_E_FAIL);
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_E_FAIL) << "and from then on";
}

// A derived constructor that raises after the tTJSDispatch part was made
// takes the creator's reference back in its own unwinding.
TEST_F(DispatchLifetime, ARaisingDerivedConstructorLeavesTheTotalWhereItWas) {
  // The unborn object raises from its constructor; EngineErrorOf returns the engine error's
  // message.
  const tjs_int32 start = RefTotal();
  EXPECT_EQ(testing_support::EngineErrorOf([&] { Probe<ProbeNewObjectFn>("ProbeNewUnborn")(); }),
            "constructor failed: unborn");
  // The creator's reference was taken back, so the total is unchanged and the unlink succeeds.
  EXPECT_EQ(RefTotal(), start);
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
}

}  // namespace
