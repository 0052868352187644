// relaystore's link and unlink steps: the global "ProxyStorageMap", the
// "proxy" media, their order and their lives; and the whole road a script
// takes through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relaystore_fixture.h"

namespace {

using relaystore_test::kMapName;
using relaystore_test::RelayStoreTest;
using relaystore_test::FilesFolder;
using testing_support::EngineErrorOf;

constexpr const char *kDictionarySignature = "iTJSDispatch2 * ::TJSCreateDictionaryObject(iTJSDispatch2 * *)";

// Stand-ins for engine functions, installed in the exporter by single tests.
iTJSDispatch2 *TJS_ENGINE_CALL NoDictionary(iTJSDispatch2 **) { return nullptr; }
bool TJS_ENGINE_CALL RaisingPublish(const tjs_char *, iTJSDispatch2 *) {
  TVPThrowExceptionMessage(u"global object refused");
}

class Registration : public RelayStoreTest {
 protected:
  ~Registration() override { standin::ObserveMediaRegistration(nullptr); }
};

TEST_F(Registration, LinkPublishesAnEmptyMapAndRegistersTheProxyMedia) {
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(Proxy(), nullptr);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  ASSERT_NE(Map(), nullptr);
  EXPECT_TRUE(Map()->Members().empty());
  EXPECT_EQ(Map()->CheckInstanceOf(0, nullptr, nullptr, u"Dictionary", Map()), TJS_S_TRUE);
  ASSERT_NE(Proxy(), nullptr);
  ttstr name;
  Proxy()->GetMediaName(name);
  EXPECT_EQ(standin::ToUtf8(name), "proxy");
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(Proxy(), nullptr);
}

TEST_F(Registration, TheMapIsPublishedBeforeTheMediaComesAndRemovedAfterItGoes) {
  std::vector<std::string> events;
  standin::ObserveMediaRegistration([&](iTVPStorageMedia *, bool registered) {
    events.push_back(std::string(registered ? "registered" : "withdrawn") + (Map() ? " with map" : " without map"));
  });
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(events, (std::vector<std::string>{"registered with map", "withdrawn with map"}));
  EXPECT_EQ(Map(), nullptr);
}

TEST_F(Registration, ASecondLinkIsRefusedAndChangesNothing) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"kept.txt", "mem://kept");
  standin::ScriptObject *map = Map();
  iTVPStorageMedia *media = Proxy();
  EXPECT_EQ(Link(), TJS_HR_E_FAIL);
  EXPECT_EQ(Map(), map);
  EXPECT_EQ(Proxy(), media);
  EXPECT_TRUE(standin::StorageExists("proxy://kept.txt"));
  EXPECT_EQ(standin::RegisteredMediaNames(), (std::vector<std::string>{"file", "mem", "proxy"}));
}

TEST_F(Registration, RelinkingBuildsAFreshEmptyMap) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"old.txt", "mem://old");
  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  ASSERT_NE(Map(), nullptr);
  EXPECT_TRUE(Map()->Members().empty());
  EXPECT_FALSE(standin::StorageExists("proxy://old.txt"));
}

TEST_F(Registration, UnlinkWithoutALinkSucceeds) {
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
}

// Left open by the engine's contract: no dictionary from the engine. The
// media could never find anything, so the link is refused and nothing stays.
TEST_F(Registration, NoDictionaryFromTheEngineRefusesTheLink) {
  auto &exporter = E().GetExporter();
  exporter.Add<HostFn::TJSCreateDictionaryObject>(&NoDictionary);
  const standin::LiveCounts before = standin::Live();
  EXPECT_EQ(Link(), TJS_HR_E_FAIL);
  ASSERT_EQ(exporter.LookUps(kDictionarySignature), 1) << "the plug-in asked this engine for a dictionary";
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(standin::Live(), before);
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

TEST_F(Registration, AnEngineErrorWhileBuildingTheMediaLeavesNothingBehind) {
  E().GetExporter().Add<HostFn::TVPRegisterGlobalObject>(&RaisingPublish);
  const standin::LiveCounts before = standin::Live();
  EXPECT_EQ(EngineErrorOf([&] { Link(); }), "global object refused");
  EXPECT_EQ(standin::Live(), before) << "the dictionary and the partly built media are gone";
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(Unlink(), TJS_HR_S_OK) << "nothing was linked";
}

TEST_F(Registration, ARefusedGlobalNameLeavesAWorkingMediaWithAnUnreachableMap) {
  Global()->RefuseSetMember = [](std::u16string_view name) { return name == kMapName; };
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
  ASSERT_NE(Proxy(), nullptr);
  EXPECT_FALSE(standin::StorageExists("proxy://any.txt"));
  EXPECT_TRUE(standin::ListStorageFolder("proxy://").empty());
  Global()->RefuseSetMember = nullptr;
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

TEST_F(Registration, ReplacingTheGlobalMapRedirectsNothing) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  tTJSVariant original(Global()->Find(kMapName)->Value);  // a script keeps the old map
  iTJSDispatch2 *replacement = TJSCreateDictionaryObject(nullptr);
  TVPRegisterGlobalObject(kMapName, replacement);
  replacement->Release();
  Assign(u"new.txt", standin::PutMemoryStorage("new.txt", "new"));
  EXPECT_FALSE(standin::StorageExists("proxy://new.txt")) << "the replacement is never consulted";
  const tTJSVariant target = standin::VariantOf(standin::PutMemoryStorage("old.txt", "old"));
  iTJSDispatch2 *kept = original.AsObjectNoAddRef();
  ASSERT_GE(kept->SetMember(TJS_MEMBERENSURE, u"old.txt", nullptr, &target, kept), 0);
  EXPECT_EQ(standin::ReadStorage("proxy://old.txt"), "old") << "the media keeps the map it made";
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

TEST_F(Registration, AMediaTheEngineStillHoldsKeepsItsMapUntilTheLastRelease) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"held.txt", standin::PutMemoryStorage("held.txt", "held"));
  iTVPStorageMedia *media = Proxy();
  media->AddRef();  // the engine keeps a reference of its own
  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Proxy(), nullptr) << "the media is withdrawn at once";
  ASSERT_NE(Map(), nullptr) << "the map lives as long as the media";
  EXPECT_TRUE(media->StorageExists(ttstr(u"HELD.txt")));
  media->Release();
  EXPECT_EQ(Map(), nullptr);
}

// Also under an engine whose errors are of a foreign class and whose
// releases raise: the undoing's own engine errors then meet the
// registration's while it passes (a second foreign error caught inside the
// handler of the first would end the process).
class RegistrationUnderReadings : public Registration, public ::testing::WithParamInterface<const char *> {};

TEST_P(RegistrationUnderReadings, AnEngineErrorWhileRegisteringUndoesTheLink) {
  if (*GetParam()) E().Readings() = standin::ReadingsNamed(GetParam());
  class Squatter final : public iTVPStorageMedia {  // another media already named "proxy"
   public:
    void TJS_INTF_METHOD AddRef() override {}
    void TJS_INTF_METHOD Release() override {}
    void TJS_INTF_METHOD GetMediaName(ttstr &name) override { name = "Proxy"; }
    void TJS_INTF_METHOD NormalizeDomain(ttstr &) override {}
    void TJS_INTF_METHOD NormalizePath(ttstr &) override {}
    bool TJS_INTF_METHOD StorageExists(const ttstr &) override { return false; }
    tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &, tjs_uint32) override { return nullptr; }
    void TJS_INTF_METHOD ListFolder(const ttstr &, iTVPStorageLister *) override {}
    void TJS_INTF_METHOD ToLocalName(ttstr &) override {}
  } squatter;
  TVPRegisterStorageMedia(&squatter);
  EXPECT_EQ(EngineErrorOf([&] { Link(); }), "storage media already registered: proxy");
  EXPECT_EQ(Map(), nullptr) << "the map went with the refused media";
  TVPUnregisterStorageMedia(&squatter);
  ASSERT_EQ(Link(), TJS_HR_S_OK) << "a later link starts afresh";
  EXPECT_NE(Proxy(), &squatter);
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

INSTANTIATE_TEST_SUITE_P(Readings, RegistrationUnderReadings,
                         ::testing::Values("", "raising-releases+foreign-exceptions"));

TEST_F(Registration, AnOldMediaGoingAfterARelinkLeavesTheNewMapItsName) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  iTVPStorageMedia *old = Proxy();
  old->AddRef();  // the engine keeps the old media beyond the unlink
  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  standin::ScriptObject *fresh = Map();
  ASSERT_NE(fresh, nullptr);
  Assign(u"kept.txt", standin::PutMemoryStorage("kept.txt", "kept"));
  old->Release();  // the old media goes now
  EXPECT_EQ(Map(), fresh) << "the global name still refers to the new map";
  EXPECT_EQ(standin::ReadStorage("proxy://kept.txt"), "kept");
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr) << "the new media withdraws its own map's name";
}

// ----- engine errors at unlink --------------------------------------------------
// Each engine function relaystore reaches at unlink, withheld by the engine
// or raising: the error reaches the engine's call (V2Link or V2Unlink), or
// ends in the destructor or Release that met it; the process goes on,
// nothing leaks, and the plug-in links and unlinks cleanly afterwards.
constexpr const char *kUnregisterSignature = "void ::TVPUnregisterStorageMedia(iTVPStorageMedia *)";
constexpr const char *kRemoveSignature = "bool ::TVPRemoveGlobalObject(const tjs_char *)";
constexpr const char *kVariantDtorSignature = "tTJSVariant::~ tTJSVariant()";
constexpr const char *kStringDtorSignature = "tTJSString::~ tTJSString()";

bool RaiseOnce = false;  // the next call of an armed function raises
bool TakeRaise() {
  const bool raise = RaiseOnce;
  RaiseOnce = false;
  return raise;
}
// The engine refuses before doing anything.
void TJS_ENGINE_CALL RaisingUnregister(iTVPStorageMedia *media) {
  if (TakeRaise()) TVPThrowExceptionMessage(u"unregister failed");
  TVPUnregisterStorageMedia(media);
}
bool TJS_ENGINE_CALL RaisingRemove(const tjs_char *name) {
  if (TakeRaise()) TVPThrowExceptionMessage(u"remove failed");
  return TVPRemoveGlobalObject(name);
}
// The engine destroys the value, then raises.
void TJS_ENGINE_CALL RaisingVariantDtor(tTJSVariant *value) {
  value->~tTJSVariant();
  if (TakeRaise()) TVPThrowExceptionMessage(u"variant destructor failed");
}

// Opening drops the plug-in's reference to the engine's stream from a
// scoped holder's destructor: an engine error there ends in that destructor.
// The open completes, nothing is kept for later (the next V2Unlink answers
// as if nothing happened) and nothing is logged (relaystore has no log).
TEST_F(Registration, AnEngineErrorFromAReleaseInADestructorEndsThere) {
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"a.txt", standin::PutMemoryStorage("a.txt", "bytes"));
  standin::RaiseFromNextStreamRelease(true);
  EXPECT_EQ(standin::ReadStorage("proxy://a.txt"), "bytes");
  EXPECT_FALSE(standin::StreamReleaseRaisePending()) << "the plug-in dropped its reference";
  tjs_hresult hr = TJS_HR_E_FAIL;
  EXPECT_EQ(EngineErrorOf([&] { hr = Unlink(); }), "");
  EXPECT_EQ(hr, TJS_HR_S_OK);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_TRUE(E().Log().empty());
}

class UnlinkErrors : public Registration, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnlinkErrors, AWithheldFunctionRefusesTheLinkWithNothingBehind) {
  const std::string signature = GetParam();
  const standin::LiveCounts before = standin::Live();
  E().GetExporter().Withhold(signature);
  EXPECT_EQ(EngineErrorOf([&] { Link(); }), "Plug-in function not bound: " + signature);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(standin::Live(), before);
  E().GetExporter().Withhold(signature, false);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Functions, UnlinkErrors,
                         ::testing::Values(kUnregisterSignature, kRemoveSignature, kVariantDtorSignature,
                                           kStringDtorSignature),
                         [](const ::testing::TestParamInfo<const char *> &function) {
                           return std::to_string(function.index);
                         });

TEST_F(Registration, RaisingFromWithdrawingTheMediaLeavesThePluginLinkedAsItWas) {
  E().GetExporter().Add<HostFn::TVPUnregisterStorageMedia>(&RaisingUnregister);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  RaiseOnce = true;
  EXPECT_EQ(EngineErrorOf([&] { Unlink(); }), "unregister failed");
  ASSERT_NE(Proxy(), nullptr) << "still registered";
  ASSERT_NE(Map(), nullptr);
  Assign(u"still.txt", standin::PutMemoryStorage("still.txt", "still"));
  EXPECT_EQ(standin::ReadStorage("proxy://still.txt"), "still");
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(Map(), nullptr);
}

TEST_F(Registration, RaisingFromWithdrawingTheMapNameReachesTheUnlinkWithTheMediaGone) {
  E().GetExporter().Add<HostFn::TVPRemoveGlobalObject>(&RaisingRemove);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  RaiseOnce = true;
  EXPECT_EQ(EngineErrorOf([&] { Unlink(); }), "remove failed");
  EXPECT_EQ(Proxy(), nullptr) << "the media was withdrawn and freed";
  EXPECT_NE(Map(), nullptr) << "the engine kept the name it failed to remove";
  EXPECT_EQ(Unlink(), TJS_HR_S_OK) << "nothing linked any more";
  ASSERT_EQ(Link(), TJS_HR_S_OK) << "a new link publishes a fresh map under the name";
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
}

// The map's variant destructor raises as the media goes at unlink: the
// error ends in that destructor, the unlink completes.
TEST_F(Registration, RaisingFromDestroyingTheMapEndsInItsDestructor) {
  E().GetExporter().Add<HostFn::Variant_dtor>(&RaisingVariantDtor);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  RaiseOnce = true;
  tjs_hresult hr = TJS_HR_E_FAIL;
  EXPECT_EQ(EngineErrorOf([&] { hr = Unlink(); }), "");
  EXPECT_FALSE(RaiseOnce) << "the destructor was reached";
  EXPECT_EQ(hr, TJS_HR_S_OK);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(Map(), nullptr) << "name withdrawn and map destroyed";
  EXPECT_TRUE(E().Log().empty());
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

// The engine holds the media beyond the unlink, so the map's name goes at
// the engine's last Release. The engine's Release expects no error: one
// from withdrawing the name ends there, and the media is freed.
TEST_F(Registration, TheMediasLastReleaseNeverRaises) {
  E().GetExporter().Add<HostFn::TVPRemoveGlobalObject>(&RaisingRemove);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  iTVPStorageMedia *media = Proxy();
  media->AddRef();  // the engine keeps a reference of its own
  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  ASSERT_NE(Map(), nullptr) << "the name waits for the media's last reference";
  RaiseOnce = true;
  EXPECT_EQ(EngineErrorOf([&] { media->Release(); }), "");
  EXPECT_FALSE(RaiseOnce) << "the name's withdrawal was tried";
  EXPECT_TRUE(E().Log().empty());
  ASSERT_EQ(Link(), TJS_HR_S_OK) << "a new link publishes a fresh map under the name";
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
}

// An engine error in the constructor of the folder listing's callback
// object (lower-casing the folder name): the object never existed, so the
// reference total is back where it was and the unlink goes through.
void TJS_ENGINE_CALL RaisingToLowerCase(tTJSString *text) {
  if (TakeRaise()) TVPThrowExceptionMessage(u"lower case failed");
  text->ToLowerCase();
}

TEST_F(Registration, AListingWhoseCallbackCannotBeMadeLeavesNoReferenceBehind) {
  E().GetExporter().Add<HostFn::String_ToLowerCase>(&RaisingToLowerCase);
  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"d/a.txt", "mem://a");
  RaiseOnce = true;
  EXPECT_EQ(EngineErrorOf([] { standin::ListStorageFolder("proxy://d/"); }), "lower case failed");
  EXPECT_FALSE(RaiseOnce);
  EXPECT_EQ(standin::ListStorageFolder("proxy://d/"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Unlink(), TJS_HR_S_OK);
}

// The whole road: link, a script fills the map, the engine opens, lists and
// localises through proxy://, unlink, and every engine object is gone.
TEST_F(Registration, EndToEnd) {
  FilesFolder folder;
  const std::string title = folder.Write("audio/title.ogg", "OggS title music");
  const std::string jingle = standin::PutMemoryStorage("sound/jingle.ogg", "jingle");
  const standin::LiveCounts beforeLink = standin::Live();

  ASSERT_EQ(Link(), TJS_HR_S_OK);
  Assign(u"bgm/title.ogg", title);
  Assign(u"bgm/jingle.ogg", jingle);
  Assign(u"bgm/title-again.ogg", "proxy://bgm/title.ogg");

  EXPECT_TRUE(standin::StorageExists("proxy://BGM/Title.ogg"));
  EXPECT_EQ(standin::ReadStorage("proxy://BGM/Title.ogg"), "OggS title music");
  EXPECT_EQ(standin::ReadStorage("proxy://bgm/title-again.ogg"), "OggS title music");
  EXPECT_EQ(standin::ReadStorage("proxy://bgm/jingle.ogg"), "jingle");
  EXPECT_EQ(standin::ListStorageFolder("proxy://bgm/"),
            (std::vector<std::string>{"title.ogg", "jingle.ogg", "title-again.ogg"}));
  EXPECT_EQ(standin::LocalNameOf("proxy://bgm/title.ogg"), folder.LocalPath("audio/title.ogg"));
  EXPECT_EQ(standin::LocalNameOf("proxy://bgm/jingle.ogg"), "");
  IStream *stream = TVPCreateIStream(ttstr(u"proxy://bgm/title.ogg"), TJS_BS_READ);
  ASSERT_NE(stream, nullptr);
  char head[4] = {};
  tjs_uint32 read = 0;
  EXPECT_EQ(standin::ReadFromStream(stream, head, sizeof head, &read), 0);
  EXPECT_EQ(std::string(head, read), "OggS");
  stream->Release();

  ASSERT_EQ(Unlink(), TJS_HR_S_OK);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(Proxy(), nullptr);
  EXPECT_EQ(standin::Live(), beforeLink) << "every engine object and string the plug-in took is released";
}

}  // namespace
