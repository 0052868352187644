// The link protocol and the lazy engine function table, through the probe
// plug-in loaded into the stand-in engine.
#include <gtest/gtest.h>

#include "probe_api.h"
#include "test_support.h"

namespace {

using testing_support::EngineErrorOf;

// Exact signature texts the exporter counts lookups by, and that an unbound-function error message
// must contain.
constexpr const char *kLogSignature = "void ::TVPAddImportantLog(const ttstr &)";
constexpr const char *kDictSignature = "iTJSDispatch2 * ::TJSCreateDictionaryObject(iTJSDispatch2 * *)";

// No link in SetUp: each test links itself, some with the probe set to refuse or to publish.
class LinkProtocol : public testing_support::EngineTest {
 protected:
  template <class Fn>
  Fn Probe(const char *name) {
    return testing_support::ProbeEntry<Fn>(Plugin, name);
  }
  tjs_int32 RefTotal() { return Probe<ProbeIntFn>("ProbeRefTotal")(); }
  tjs_int32 RefTotalAtLink() { return Probe<ProbeIntFn>("ProbeRefTotalAtLink")(); }
  // References the engine takes when it holds an object (in a variant or a
  // member): one or two, as the engine's reading says.
  tjs_int32 Hold() { return E().Readings().ReferencesPerHold; }

  standin::PluginModule Plugin{PROBE_PLUGIN_PATH};
};

TEST_F(LinkProtocol, RefusedLinkReturnsEFailAndKeepsOldBaseline) {
  // Probe settings such as this one are set back at each test's end so later tests link normally.
  Probe<ProbeSetLinkResultFn>("ProbeSetLinkResult")(false);
  EXPECT_EQ(Plugin.Link(E()), TJS_HR_E_FAIL);
  EXPECT_EQ(RefTotalAtLink(), 0);
  // Unlink compares with the old baseline (0): nothing is held, so it passes.
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
  Probe<ProbeSetLinkResultFn>("ProbeSetLinkResult")(true);
}

// A refused link keeps the baseline of the last successful one, also when
// the reference total has moved since: a script's extra reference must still
// hold the plug-in afterwards.
TEST_F(LinkProtocol, RefusedLinkKeepsANonZeroBaselineWhileAScriptHoldsAReference) {
  // With publishing on, the link step registers ProbeObject in the global, which holds Hold()
  // references to it.
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(true);
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  ASSERT_EQ(RefTotalAtLink(), Hold());
  tTJSVariant held(Global()->Find(u"ProbeObject")->Value);  // a script's extra reference
  // The global's hold plus the script's copy.
  ASSERT_EQ(RefTotal(), 2 * Hold());
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(false);
  Probe<ProbeSetLinkResultFn>("ProbeSetLinkResult")(false);
  EXPECT_EQ(Plugin.Link(E()), TJS_HR_E_FAIL);
  EXPECT_EQ(RefTotalAtLink(), Hold()) << "the refused link must not record the total as baseline";
  // The total, 2 × Hold(), is above the kept baseline of Hold().
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_E_FAIL) << "the script still holds a reference beyond the baseline";
  Probe<ProbeSetLinkResultFn>("ProbeSetLinkResult")(true);
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(true);
  held.Clear();
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(false);
}

TEST_F(LinkProtocol, LinkRecordsReferencesLeftByTheLinkStepAsBaseline) {
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(true);
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  EXPECT_EQ(RefTotalAtLink(), Hold());  // the global's reference to ProbeObject
  EXPECT_EQ(RefTotal(), Hold());
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
  // Unlinking removed ProbeObject and released every reference.
  EXPECT_EQ(RefTotal(), 0);
  EXPECT_EQ(Global()->Find(u"ProbeObject"), nullptr);
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(false);
}

TEST_F(LinkProtocol, UnlinkRefusedWhileAScriptHoldsAReference) {
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(true);
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  tTJSVariant held(Global()->Find(u"ProbeObject")->Value);  // a script's extra reference
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_E_FAIL);
  EXPECT_NE(Global()->Find(u"ProbeObject"), nullptr) << "refused unlink must leave everything registered";
  held.Clear();
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(false);
}

TEST_F(LinkProtocol, UnlinkBelowBaselineSucceeds) {
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(true);
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  // Erasing drops the global's reference, leaving the total under the baseline; only a total above
  // it blocks the unlink.
  ASSERT_TRUE(Global()->Erase(u"ProbeObject"));  // a script drops the published object
  EXPECT_LT(RefTotal(), RefTotalAtLink());
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
  Probe<ProbeSetPublishFn>("ProbeSetPublish")(false);
}

TEST_F(LinkProtocol, EachFunctionIsLookedUpOnceOnFirstUse) {
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  auto &x = E().GetExporter();
  // Twenty log calls before counting fill the log slot with a single lookup.
  for (int i = 0; i < 20; ++i) Probe<ProbeLogFn>("ProbeLogA")("many");
  const int before = x.TotalLookUps();
  // No dictionary call yet, so nothing has looked that slot up.
  EXPECT_EQ(x.LookUps(kDictSignature), 0);
  EXPECT_TRUE(Probe<ProbeDictionaryFn>("ProbeMakeDictionary")());
  EXPECT_EQ(x.LookUps(kDictSignature), 1);
  EXPECT_EQ(x.TotalLookUps(), before + 1);
  EXPECT_TRUE(Probe<ProbeDictionaryFn>("ProbeMakeDictionary")());
  EXPECT_EQ(x.LookUps(kDictSignature), 1) << "a filled slot is never looked up again";
  EXPECT_EQ(x.LookUps(kLogSignature), 1);
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
}

TEST_F(LinkProtocol, TwoCallSitesShareOneSlot) {
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  Probe<ProbeLogFn>("ProbeLogA")("first");
  Probe<ProbeLogFn>("ProbeLogB")("second");
  // Both call sites resolve the log function through one slot, looked up once; ProbeLogB prefixes
  // its text with "B:".
  EXPECT_EQ(E().GetExporter().LookUps(kLogSignature), 1);
  ASSERT_EQ(E().Log().size(), 2u);
  EXPECT_EQ(E().Log()[0], "first");
  EXPECT_EQ(E().Log()[1], "B:second");
}

TEST_F(LinkProtocol, MissingFunctionRaisesUnboundErrorAndIsLookedUpAgain) {
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  auto &x = E().GetExporter();
  // Lookups of this signature now fail.
  x.Withhold(kDictSignature);
  std::string message = EngineErrorOf([&] { Probe<ProbeDictionaryFn>("ProbeMakeDictionary")(); });
  EXPECT_NE(message.find(kDictSignature), std::string::npos) << message;
  EXPECT_EQ(x.LookUps(kDictSignature), 1);
  message = EngineErrorOf([&] { Probe<ProbeDictionaryFn>("ProbeMakeDictionary")(); });
  EXPECT_NE(message.find(kDictSignature), std::string::npos);
  // A failed lookup caches nothing, so each call looks up again.
  EXPECT_EQ(x.LookUps(kDictSignature), 2) << "nothing is cached for a missing function";
  x.Withhold(kDictSignature, false);
  EXPECT_TRUE(Probe<ProbeDictionaryFn>("ProbeMakeDictionary")());
  // After release the third lookup succeeds and fills the slot.
  EXPECT_EQ(x.LookUps(kDictSignature), 3);
}

TEST_F(LinkProtocol, EngineExceptionPassesThroughPluginCodeWithoutLeaks) {
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  EXPECT_EQ(EngineErrorOf([&] { Probe<ProbeRaiseFn>("ProbeRaise")("disk.ogg"); }), "probe failed: disk.ogg");
  // The fixture checks that the plug-in's temporary strings were released.
}

using LinkProtocolDeath = LinkProtocol;

TEST_F(LinkProtocolDeath, NeitherFunctionNorFallbackStopsNamingTheSignature) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  E().GetExporter().Withhold(kDictSignature);
  E().GetExporter().Withhold("void ::TVPThrowPluginUnboundFunctionError(const char *)");
  // With neither the function nor the unbound-error fallback available the process stops, and its
  // output must name the function; the "threadsafe" style re-runs the test binary for the death
  // test.
  EXPECT_DEATH(Probe<ProbeDictionaryFn>("ProbeMakeDictionary")(), "TJSCreateDictionaryObject");
}

}  // namespace
