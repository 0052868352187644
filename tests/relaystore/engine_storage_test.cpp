// The stand-in engine's storage system that relaystore relies on: name
// splitting, the built-in media, streams, the media registry and the
// try/catch/finally block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relaystore_fixture.h"

namespace {

using relaystore_test::FilesFolder;
using testing_support::EngineErrorOf;

class EngineStorage : public testing_support::EngineTest {};

TEST_F(EngineStorage, NamesSplitAtTheLastSlash) {
  const struct {
    const char16_t *Name, *Path, *File;
  } cases[] = {
      {u"bgm/title.ogg", u"bgm/", u"title.ogg"},
      {u"title.ogg", u"", u"title.ogg"},
      {u"a/b/c/", u"a/b/c/", u""},
      {u"proxy://bgm/Title.OGG", u"proxy://bgm/", u"Title.OGG"},
      {u"proxy://title.ogg", u"proxy://", u"title.ogg"},
      {u"", u"", u""},
  };
  for (const auto &c : cases) {
    const ttstr name(c.Name);
    // ttstr is compared with == inside EXPECT_TRUE, and the case's name is streamed as UTF-8 so a
    // failure shows which case it was.
    EXPECT_TRUE(TVPExtractStoragePath(name) == ttstr(c.Path)) << standin::Utf8(c.Name);
    EXPECT_TRUE(TVPExtractStorageName(name) == ttstr(c.File)) << standin::Utf8(c.Name);
  }
}

TEST_F(EngineStorage, TheBuiltInMediaServeLocalFilesAndMemory) {
  FilesFolder folder;
  const std::string b = folder.Write("dir/b.txt", "bee");
  folder.Write("dir/a.txt", "ay");
  folder.Write("dir/sub/c.txt", "sea");
  // FileStorageName turns a local path into a storage name; here it is used for the folder, which
  // is then listed.
  const std::string dir = standin::FileStorageName(folder.LocalPath("dir"));
  EXPECT_TRUE(standin::StorageExists(b));
  EXPECT_TRUE(standin::StorageExists("FILE://" + folder.LocalPath("dir/b.txt"))) << "media names ignore case";
  EXPECT_FALSE(standin::StorageExists(dir)) << "a folder is no storage";
  EXPECT_EQ(standin::ReadStorage(b), "bee");
  // The expected order is by name although b.txt was written first, and dir/sub with its c.txt is
  // left out of the listing.
  EXPECT_EQ(standin::ListStorageFolder(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(standin::LocalNameOf(b), folder.LocalPath("dir/b.txt"));

  const std::string m = standin::PutMemoryStorage("pack/Voice.bin", "voice");
  standin::PutMemoryStorage("pack/inner/x.bin", "x");
  EXPECT_EQ(m, "mem://pack/Voice.bin");
  EXPECT_TRUE(standin::StorageExists(m));
  EXPECT_FALSE(standin::StorageExists("mem://pack/voice.bin")) << "memory paths are exact";
  EXPECT_EQ(standin::ReadStorage(m), "voice");
  EXPECT_EQ(standin::ListStorageFolder("mem://pack"), (std::vector<std::string>{"Voice.bin"}));
  EXPECT_EQ(standin::LocalNameOf(m), "");

  ttstr local(b.c_str());
  // TVPGetLocalName rewrites its argument in place.
  TVPGetLocalName(local);
  EXPECT_EQ(standin::ToUtf8(local), folder.LocalPath("dir/b.txt"));
}

// The media name in "no such storage media" comes back lower case ("Nosuch" becomes "nosuch"). A
// name without "://", or with an empty media part before it, is an invalid storage name.
TEST_F(EngineStorage, RequestsTheEngineCannotServeRaise) {
  const std::string m = standin::PutMemoryStorage("a.bin", "a");
  const struct {
    std::function<void()> Request;
    std::string Error;
  } cases[] = {
      {[] { standin::ReadStorage("no-separator"); }, "invalid storage name: no-separator"},
      {[] { standin::ReadStorage("://x"); }, "invalid storage name: ://x"},
      {[] { standin::StorageExists("Nosuch://x"); }, "no such storage media: nosuch"},
      {[] { standin::ReadStorage("mem://b.bin"); }, "storage not found: mem://b.bin"},
      {[] { standin::ReadStorage("file:///nonexistent/at/all"); }, "storage not found: file:///nonexistent/at/all"},
      {[&] { standin::ReadStorage(m, TJS_BS_UPDATE); }, "storage is read-only: mem://a.bin"},
      {[&] {
         // Unlike standin::LocalNameOf, which answers "" for a memory name, the engine's
         // TVPGetLocalName raises.
         ttstr name(m.c_str());
         TVPGetLocalName(name);
       },
       "no local file name for storage: mem://a.bin"},
      {[] { TVPCreateIStream(ttstr(u"mem://b.bin"), TJS_BS_READ); }, "storage not found: mem://b.bin"},
  };
  // Each message must match exactly, so any change to the engine's wording fails its case here.
  for (const auto &c : cases) EXPECT_EQ(EngineErrorOf(c.Request), c.Error);
}

TEST_F(EngineStorage, StreamsAreCountedAndTheAdapterKeepsItsOwnReference) {
  // The live counts are taken first so that the final check proves the stream and adapter left no
  // object behind.
  const standin::LiveCounts before = standin::Live();
  IStream *stream = TVPCreateIStream(ttstr(standin::PutMemoryStorage("s.bin", "0123456789").c_str()), TJS_BS_READ);
  ASSERT_NE(stream, nullptr);
  EXPECT_GT(standin::Live().Objects, before.Objects);
  // The stream starts with one reference, so AddRef answers 2 and Release answers 1 again.
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);

  void *same = nullptr;
  const tTVPInterfaceId streamId = {0x0C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // The query for this id answers 0 with the stream itself and adds a reference, which the Release
  // just below returns.
  EXPECT_EQ(stream->QueryInterface(streamId, &same), 0);
  EXPECT_EQ(same, stream);
  stream->Release();
  // The out pointer is preset to non-null so the test sees the failed query clear it.
  void *other = &same;
  const tTVPInterfaceId otherId = {0x0D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_LT(stream->QueryInterface(otherId, &other), 0);
  EXPECT_EQ(other, nullptr);

  tjs_uint64 at = 0;
  // SeekStream with origin 0 seeks from the start. Reading 4 bytes from position 2 then gives
  // "2345" and leaves the position at 6.
  EXPECT_EQ(standin::SeekStream(stream, 2, 0, &at), 0);
  EXPECT_EQ(at, 2u);
  char bytes[4];
  tjs_uint32 read = 0;
  EXPECT_EQ(standin::ReadFromStream(stream, bytes, 4, &read), 0);
  EXPECT_EQ(std::string(bytes, read), "2345");
  // Neither the refused seek nor the refused write moves the position: the adapter still reads on
  // from 6.
  EXPECT_LT(standin::SeekStream(stream, -1, 0, &at), 0) << "before the start";
  EXPECT_LT(stream->Write("x", 1, nullptr), 0) << "read-only";

  // The adapter wraps the stream at its current position and takes a reference of its own.
  standin::BinaryStreamPtr adapter(TVPCreateBinaryStreamAdapter(stream));
  ASSERT_NE(adapter, nullptr);
  stream->Release();  // the adapter's own reference keeps the stream
  EXPECT_EQ(adapter->ReadRest(), "6789");
  // Origin 2 counts from the end of the 10 bytes, so 10 - 3 gives 7. Origin 1 counts from the
  // current position: after ReadRest that is 10, and 10 + 1 gives 11. Seeking past the end is
  // allowed, but -20 from 11 would fall before the start and raises.
  EXPECT_EQ(adapter->Seek(-3, 2), 7u);
  EXPECT_EQ(adapter->ReadRest(), "789");
  EXPECT_EQ(adapter->Seek(1, 1), 11u);
  EXPECT_EQ(adapter->ReadRest(), "") << "past the end reads nothing";
  EXPECT_NE(EngineErrorOf([&] { adapter->Seek(-20, 1); }), "");
  adapter.reset();
  // Dropping the adapter returns the last reference to the stream, and the counts are back where
  // they began.
  EXPECT_EQ(standin::Live(), before);
  EXPECT_EQ(TVPCreateBinaryStreamAdapter(nullptr), nullptr);
}

TEST_F(EngineStorage, TheRegistryHoldsEachMediaOnceUnderOneName) {
  // The media counts its references, starting at 1 for the test's own hold. NormalizePath maps
  // every path to "normalized", so StorageExists is true for any name, while OpenStream always
  // answers null.
  class Counted final : public iTVPStorageMedia {
   public:
    explicit Counted(const char *name) : Name(name) {}
    void TJS_INTF_METHOD AddRef() override { ++References; }
    void TJS_INTF_METHOD Release() override { --References; }
    void TJS_INTF_METHOD GetMediaName(ttstr &name) override { name = Name; }
    void TJS_INTF_METHOD NormalizeDomain(ttstr &) override {}
    void TJS_INTF_METHOD NormalizePath(ttstr &name) override { name = "normalized"; }
    bool TJS_INTF_METHOD StorageExists(const ttstr &name) override { return standin::ToUtf8(name) == "normalized"; }
    tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &, tjs_uint32) override { return nullptr; }
    void TJS_INTF_METHOD ListFolder(const ttstr &, iTVPStorageLister *) override {}
    void TJS_INTF_METHOD ToLocalName(ttstr &) override {}
    const char *Name;
    int References = 1;
  } first("Extra"), second("extra");
  std::vector<std::pair<iTVPStorageMedia *, bool>> seen;
  // Only real changes are reported: the refused registrations and the second unregister add
  // nothing to seen.
  standin::ObserveMediaRegistration([&](iTVPStorageMedia *m, bool registered) { seen.emplace_back(m, registered); });

  TVPRegisterStorageMedia(&first);
  EXPECT_EQ(first.References, 2);
  // Lookup ignores case, and registering "extra" clashes with "Extra". The refusal message names
  // the media in lower case.
  EXPECT_EQ(standin::FindStorageMedia("EXTRA"), &first);
  EXPECT_TRUE(standin::StorageExists("extra://anything")) << "the media normalises the path it is handed";
  EXPECT_EQ(EngineErrorOf([&] { TVPRegisterStorageMedia(&second); }), "storage media already registered: extra");
  EXPECT_EQ(EngineErrorOf([&] { TVPRegisterStorageMedia(&first); }), "storage media already registered: extra");
  // A null stream from the media comes out as the engine's "storage not found".
  EXPECT_EQ(EngineErrorOf([&] { standin::ReadStorage("extra://x"); }), "storage not found: extra://x");
  TVPUnregisterStorageMedia(&first);
  TVPUnregisterStorageMedia(&first);  // no longer registered: left alone
  EXPECT_EQ(first.References, 1);
  EXPECT_EQ(standin::FindStorageMedia("extra"), nullptr);
  EXPECT_EQ(seen, (std::vector<std::pair<iTVPStorageMedia *, bool>>{{&first, true}, {&first, false}}));
  // The observer captures seen, which ends with this test, so it is cleared before returning.
  standin::ObserveMediaRegistration(nullptr);
}

// The steps record what ran into a string; the catch step's answer comes
// from its first character ('y': let the error go on).
struct TryRecord {
  // Each step appends its word here in the order the block ran it.
  std::string Ran;
  // When set, TryStep raises "step failed".
  bool Raise = false;
  // The catch step's answer: true lets the error go on past TVPDoTryBlock, false swallows it.
  bool Rethrow = false;
  // The message the catch step received; it stays empty when the catch step never ran.
  std::string Caught;
};
void TJS_ENGINE_CALL TryStep(void *data) {
  auto *r = static_cast<TryRecord *>(data);
  r->Ran += "try ";
  if (r->Raise) TVPThrowExceptionMessage(u"step failed");
}
bool TJS_ENGINE_CALL CatchStep(void *data, const tTVPExceptionDesc &error) {
  auto *r = static_cast<TryRecord *>(data);
  r->Ran += "catch ";
  r->Caught = standin::Utf8(error.Message);
  return r->Rethrow;
}
// No trailing space is appended, so every recorded run that reaches this step ends in "finally".
void TJS_ENGINE_CALL FinallyStep(void *data) { static_cast<TryRecord *>(data)->Ran += "finally"; }

// Per the cases, the finally step runs even when an error escapes. Without a catch step, the error
// always escapes.
TEST_F(EngineStorage, TryBlocksCatchEngineErrorsAndAlwaysRunTheFinallyStep) {
  const struct {
    bool Raise, Rethrow, WithCatch;
    const char *Ran;
    const char *Escaped;
  } cases[] = {
      {false, false, true, "try finally", ""},
      {true, false, true, "try catch finally", ""},
      {true, true, true, "try catch finally", "step failed"},
      {true, false, false, "try finally", "step failed"},
  };
  for (const auto &c : cases) {
    TryRecord record;
    record.Raise = c.Raise;
    record.Rethrow = c.Rethrow;
    const std::string escaped =
        EngineErrorOf([&] { TVPDoTryBlock(TryStep, c.WithCatch ? CatchStep : nullptr, FinallyStep, &record); });
    EXPECT_EQ(record.Ran, c.Ran);
    EXPECT_EQ(escaped, c.Escaped);
    EXPECT_EQ(record.Caught, c.Raise && c.WithCatch ? "step failed" : "");
  }
  // The finally step may be null. The catch step answers false here, so nothing escapes and Ran
  // keeps its trailing space.
  TryRecord noFinally;
  noFinally.Raise = true;
  TVPDoTryBlock(TryStep, CatchStep, nullptr, &noFinally);
  EXPECT_EQ(noFinally.Ran, "try catch ");
}

}  // namespace
