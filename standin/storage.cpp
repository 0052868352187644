// storage.cpp — the stand-in engine's storage system: the media registry,
// the built-in "file" and "mem" media, engine streams and the exported
// storage functions. Name forms and errors: see storage.h.
#include "storage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "calls.h"
#include "engine.h"
#include "value_rep.h"

namespace standin {

// Bridges the platform's IStream::Read to one signature. On Windows the byte count comes back as a
// ULONG, so it is read into a local and copied out only when done is non-null. Elsewhere the call
// passes straight through.
tjs_hresult ReadFromStream(IStream *stream, void *buffer, tjs_uint32 size, tjs_uint32 *done) {
#if defined(_WIN32)
  ULONG got = 0;
  const HRESULT hr = stream->Read(buffer, size, &got);
  if (done) *done = got;
  return hr;
#else
  return stream->Read(buffer, size, done);
#endif
}

// Does the same for Seek. On Windows the offset and the new position travel in LARGE_INTEGER and
// ULARGE_INTEGER unions. The position is written only when the caller asked for it, and it reads 0
// if the stream left it untouched.
tjs_hresult SeekStream(IStream *stream, tjs_int64 offset, tjs_uint32 origin, tjs_uint64 *position) {
#if defined(_WIN32)
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER at;
  at.QuadPart = 0;
  const HRESULT hr = stream->Seek(move, origin, &at);
  if (position) *position = at.QuadPart;
  return hr;
#else
  return stream->Seek(offset, origin, position);
#endif
}

namespace {

// COM result codes used by the streams.
constexpr tjs_hresult kOk = 0;
// This is the success code ReadBytes gives for a short read. Callers that test with "< 0", as
// StreamAdapter does, treat it as success.
constexpr tjs_hresult kFalse = 1;
constexpr tjs_hresult kFail = static_cast<tjs_hresult>(0x80004005u);
constexpr tjs_hresult kNoInterface = static_cast<tjs_hresult>(0x80004002u);
constexpr tjs_hresult kInvalidArgument = static_cast<tjs_hresult>(0x80070057u);
constexpr tjs_hresult kAccessDenied = static_cast<tjs_hresult>(0x80030005u);

const std::u16string kSchemeSeparator = u"://";

// Raises an engine error whose message is the prefix followed by the subject. Callers with nothing
// to add pass an empty subject.
[[noreturn]] void Raise(std::u16string_view prefix, std::u16string_view subject) {
  RaiseEngineError(std::u16string(prefix) + std::u16string(subject));
}

// Folds only ASCII A–Z, and every other code unit is kept. Media names therefore match
// case-insensitively only in their ASCII letters.
std::u16string LowerAscii(std::u16string text) {
  for (auto &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// Split of any storage name at its last '/': the folder part keeps the '/'.
size_t FileNameStart(const std::u16string &name) {
  const size_t slash = name.rfind(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

// Only the access field is compared, and other flag bits are ignored. Any access value other than
// exactly TJS_BS_READ fails, so the built-in media refuse write-type opens.
bool IsReadAccess(tjs_uint32 flags) { return (flags & TJS_BS_ACCESS_MASK) == TJS_BS_READ; }

// ----- streams ------------------------------------------------------------------
// An engine stream over bytes held in memory.
class ByteStream : public tTJSBinaryStream {
 public:
  // The stream starts at position 0 and never changes its bytes.
  explicit ByteStream(std::string bytes) : Bytes(std::move(bytes)) {}

  tjs_uint32 Read(void *buffer, tjs_uint32 size) override {
    // Position can lie past the end after a Seek, so left clamps to 0 there. Read then returns 0,
    // which is the end signal ReadRest loops on.
    const size_t left = Position < Bytes.size() ? Bytes.size() - Position : 0;
    const size_t count = std::min<size_t>(left, size);
    std::copy_n(Bytes.data() + Position, count, static_cast<char *>(buffer));
    Position += count;
    return static_cast<tjs_uint32>(count);
  }

  // Origin 0 counts from the start, 1 from the current position and 2 from the end. For example,
  // on 10 bytes, Seek(-3, 2) gives 7, Seek(5, 2) gives 15 (past the end, which is allowed), and
  // Seek(-1, 0) raises.
  tjs_uint64 Seek(tjs_int64 offset, tjs_uint32 origin) override {
    tjs_int64 base = 0;
    if (origin == 1) base = static_cast<tjs_int64>(Position);
    else if (origin == 2) base = static_cast<tjs_int64>(Bytes.size());
    else if (origin != 0) Raise(u"invalid seek origin", u"");
    // This keeps base + offset at zero or above before it is stored as a size_t.
    if (offset < -base) Raise(u"seek before the start of a stream", u"");
    Position = static_cast<size_t>(base + offset);
    return Position;
  }

 private:
  std::string Bytes;
  size_t Position = 0;
};

// TVPCreateBinaryStreamAdapter's stream: reads through an IStream, on which
// it holds its own reference.
class StreamAdapter : public tTJSBinaryStream {
 public:
  // The adapter takes its own reference here and drops it in the destructor, so the caller's
  // reference is unaffected.
  explicit StreamAdapter(IStream *stream) : Stream(stream) { Stream->AddRef(); }
  ~StreamAdapter() override { Stream->Release(); }

  tjs_uint32 Read(void *buffer, tjs_uint32 size) override {
    tjs_uint32 done = 0;
    // Only a negative (failure) code becomes an engine error. A short read returns kFalse, passes,
    // and yields the smaller count.
    if (ReadFromStream(Stream, buffer, size, &done) < 0) Raise(u"stream read failed", u"");
    return done;
  }
  tjs_uint64 Seek(tjs_int64 offset, tjs_uint32 origin) override {
    tjs_uint64 position = 0;
    if (SeekStream(Stream, offset, origin, &position) < 0) Raise(u"stream seek failed", u"");
    return position;
  }

 private:
  IStream *Stream;
};

#if defined(_WIN32) && defined(__GNUC__)
// The platform's IStream declares no destructor; streams die through Release only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// TVPCreateIStream's stream: a reference-counted COM-style stream over an
// engine stream it owns. Counted as a live engine object. Never raises: an
// engine error of the inner stream becomes a failure code.
// Failure injection (RaiseFromNextStreamRelease): the next Release of an
// engine stream raises once, after it has done its work.
bool RaiseFromNextRelease = false;

// Starts with RefCount 1, and that reference belongs to whoever received it from TVPCreateIStream.
// AddRef and a successful QueryInterface add references, and Release removes one. The destructor
// is private, so only Drop can destroy the object, when the count reaches zero.
class EngineStream final : public IStream {
 public:
  explicit EngineStream(BinaryStreamPtr inner) : Inner(std::move(inner)) { CountObject(+1); }
  EngineStream(const EngineStream &) = delete;
  EngineStream &operator=(const EngineStream &) = delete;

#if defined(_WIN32)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
    // Answers IUnknown and IStream with this same object and refuses every other interface id.
    return Query(iid == IID_IUnknown || iid == IID_IStream, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Grab(); }
  ULONG STDMETHODCALLTYPE Release() override { STANDIN_SAFE_ENGINE_CALL("IStream.Release"); return Drop(); }
  HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG size, ULONG *done) override {
    tjs_uint32 got = 0;
    const tjs_hresult hr = ReadBytes(buffer, size, &got);
    if (done) *done = got;
    return hr;
  }
  // The stream is read-only, so every write is refused with an access-denied code.
  HRESULT STDMETHODCALLTYPE Write(const void *, ULONG, ULONG *) override { return kAccessDenied; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER *position) override {
    tjs_uint64 at = 0;
    const tjs_hresult hr = SeekTo(offset.QuadPart, origin, &at);
    if (position) position->QuadPart = at;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }
#else
  // Non-Windows builds compare the raw interface id fields through IsUnknownOrStream instead of
  // platform constants.
  tjs_hresult TJS_INTF_METHOD QueryInterface(const tTVPInterfaceId &iid, void **object) override {
    return Query(IsUnknownOrStream(iid), object);
  }
  tjs_uint32 TJS_INTF_METHOD AddRef() override { return Grab(); }
  tjs_uint32 TJS_INTF_METHOD Release() override { STANDIN_SAFE_ENGINE_CALL("IStream.Release"); return Drop(); }
  tjs_hresult TJS_INTF_METHOD Read(void *buffer, tjs_uint32 size, tjs_uint32 *done) override {
    tjs_uint32 got = 0;
    const tjs_hresult hr = ReadBytes(buffer, size, &got);
    if (done) *done = got;
    return hr;
  }
  // Sets done to 0 so that a caller reading it sees that nothing was written.
  tjs_hresult TJS_INTF_METHOD Write(const void *, tjs_uint32, tjs_uint32 *done) override {
    if (done) *done = 0;
    return kAccessDenied;
  }
  tjs_hresult TJS_INTF_METHOD Seek(tjs_int64 offset, tjs_uint32 origin, tjs_uint64 *position) override {
    tjs_uint64 at = 0;
    const tjs_hresult hr = SeekTo(offset, origin, &at);
    if (position) *position = at;
    return hr;
  }
#endif

 private:
  // Lowers the live-object count that the constructor raised. The inner stream goes with Inner.
  ~EngineStream() { CountObject(-1); }

#if !defined(_WIN32)
  // IUnknown {00000000-0000-0000-C000-000000000046} and IStream
  // {0000000C-0000-0000-C000-000000000046} differ only in Data1.
  static bool IsUnknownOrStream(const tTVPInterfaceId &iid) {
    static const uint8_t kTail[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    return (iid.Data1 == 0 || iid.Data1 == 0x0C) && iid.Data2 == 0 && iid.Data3 == 0 &&
           std::equal(std::begin(kTail), std::end(kTail), std::begin(iid.Data4));
  }
#endif

  // A null out-pointer fails before anything is written. An unknown id stores null and returns
  // kNoInterface. Success adds a reference for the caller.
  tjs_hresult Query(bool known, void **object) {
    if (!object) return kInvalidArgument;
    *object = known ? this : nullptr;
    if (!known) return kNoInterface;
    Grab();
    return kOk;
  }
  tjs_uint32 Grab() { return ++RefCount; }
  // left is taken before the possible delete, so no member is read afterwards. The injected
  // failure fires after the count has dropped, and possibly after deletion, so the release has
  // fully happened even though it raises.
  tjs_uint32 Drop() {
    const tjs_uint32 left = --RefCount;
    if (left == 0) delete this;
    if (RaiseFromNextRelease) {
      RaiseFromNextRelease = false;
      Raise(u"release failed", u"");
    }
    return left;
  }
  // Reading exactly size bytes gives kOk, and fewer, including 0 at the end, gives kFalse. For
  // example, 10 requested with 4 left sets done to 4 and returns kFalse. Only an engine error in
  // flight becomes kFail; any other exception propagates.
  tjs_hresult ReadBytes(void *buffer, tjs_uint32 size, tjs_uint32 *done) {
    try {
      *done = Inner->Read(buffer, size);
    } catch (...) {
      if (!EngineErrorInFlight()) throw;
      return kFail;
    }
    return *done == size ? kOk : kFalse;
  }
  // An engine error, such as seeking before the start of a ByteStream, becomes kInvalidArgument
  // and leaves the position reported as 0.
  tjs_hresult SeekTo(tjs_int64 offset, tjs_uint32 origin, tjs_uint64 *position) {
    try {
      *position = Inner->Seek(offset, origin);
    } catch (...) {
      if (!EngineErrorInFlight()) throw;
      return kInvalidArgument;
    }
    return kOk;
  }

  BinaryStreamPtr Inner;
  tjs_uint32 RefCount = 1;
};

#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// ----- built-in media --------------------------------------------------------------
// Reference counting shared by the built-in media: deleted at the last Release.
class BuiltInMedia : public iTVPStorageMedia {
 public:
  // The name is stored exactly as given and reported back unchanged by GetMediaName.
  explicit BuiltInMedia(std::u16string name) : Name(std::move(name)) {}
  void TJS_INTF_METHOD AddRef() override { ++RefCount; }
  // The object deletes itself at the last Release. The creation reference counts as the first.
  void TJS_INTF_METHOD Release() override {
    if (--RefCount == 0) delete this;
  }
  void TJS_INTF_METHOD GetMediaName(ttstr &name) override { name = Name.c_str(); }
  // Both normalization hooks do nothing here, so paths arrive exactly as written after the "://".
  void TJS_INTF_METHOD NormalizeDomain(ttstr &) override {}
  void TJS_INTF_METHOD NormalizePath(ttstr &) override {}

 protected:
  // The full storage name of `path` under this media, for messages.
  std::u16string FullName(const ttstr &path) const { return Name + kSchemeSeparator + TextOf(path); }
  void RequireReadAccess(const ttstr &path, tjs_uint32 flags) const {
    if (!IsReadAccess(flags)) Raise(u"storage is read-only: ", FullName(path));
  }

 private:
  std::u16string Name;
  int RefCount = 1;
};

class FileMedia : public BuiltInMedia {
 public:
  FileMedia() : BuiltInMedia(U16(kFileMediaName)) {}

  // With the error_code overload, a missing, unreadable or non-regular path yields false instead
  // of throwing.
  bool TJS_INTF_METHOD StorageExists(const ttstr &name) override {
    std::error_code error;
    return std::filesystem::is_regular_file(LocalPath(name), error);
  }
  tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &name, tjs_uint32 flags) override {
    // Access is checked first, so a write request for a missing file reports read-only rather than
    // not found.
    RequireReadAccess(name, flags);
    std::ifstream file(LocalPath(name), std::ios::binary);
    // The existence check rejects folders and other non-regular entries even when the ifstream
    // itself opened.
    if (!StorageExists(name) || !file) Raise(u"storage not found: ", FullName(name));
    // The whole file is read into memory here, so later reads and seeks on the returned stream
    // never touch the disk.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return new ByteStream(std::move(bytes));
  }
  // Regular files of the folder, by name.
  void TJS_INTF_METHOD ListFolder(const ttstr &name, iTVPStorageLister *lister) override {
    // Names are gathered first and sorted afterwards, so the lister sees them in UTF-8 byte order
    // whatever order the directory gives.
    std::vector<std::string> entries;
    std::error_code error;
    // Any filesystem error, including a missing folder, ends the loop quietly. The lister then
    // gets the names gathered so far, which is none for a missing folder.
    for (std::filesystem::directory_iterator it(LocalPath(name), error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error)) entries.push_back(it->path().filename().u8string());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto &entry : entries) lister->AddEntry(ttstr(entry.c_str()));
  }
  void TJS_INTF_METHOD ToLocalName(ttstr &) override {}  // the path is the local name

 private:
  // The conversion goes through UTF-8 so that non-ASCII names reach the filesystem intact.
  static std::filesystem::path LocalPath(const ttstr &name) { return std::filesystem::u8path(ToUtf8(name)); }
};

// The in-memory storages: path -> bytes, shared with the engine state so
// that tests can put storages while the media is registered.
using MemoryStore = std::map<std::u16string, std::string>;

class MemoryMedia : public BuiltInMedia {
 public:
  // The store is shared with StorageState::Memory, so a PutMemoryStorage call made after
  // registration is visible at once.
  explicit MemoryMedia(std::shared_ptr<MemoryStore> store)
      : BuiltInMedia(U16(kMemoryMediaName)), Store(std::move(store)) {}

  // Only exact keys exist here. A folder name such as "a/" is never a storage of its own.
  bool TJS_INTF_METHOD StorageExists(const ttstr &name) override { return Store->count(TextOf(name)) != 0; }
  tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &name, tjs_uint32 flags) override {
    RequireReadAccess(name, flags);
    auto it = Store->find(TextOf(name));
    if (it == Store->end()) Raise(u"storage not found: ", FullName(name));
    // The stream gets its own copy of the bytes, so later changes to the store leave an open
    // stream unchanged.
    return new ByteStream(it->second);
  }
  void TJS_INTF_METHOD ListFolder(const ttstr &name, iTVPStorageLister *lister) override {
    // Lists direct children only: an entry's folder part must equal folder exactly. For folder
    // "a/", "a/b.txt" is listed as "b.txt", while "a/c/d.txt" (folder part "a/c/") and "ab/x" are
    // not. An empty folder lists the entries that contain no '/'.
    const std::u16string &folder = TextOf(name);
    for (const auto &entry : *Store) {
      const size_t start = FileNameStart(entry.first);
      if (entry.first.compare(0, start, folder) == 0 && start == folder.size())
        lister->AddEntry(ttstr(entry.first.c_str() + start));
    }
  }
  void TJS_INTF_METHOD ToLocalName(ttstr &name) override { name.Clear(); }  // no local files

 private:
  std::shared_ptr<MemoryStore> Store;
};

// ----- engine state ---------------------------------------------------------------------
struct StorageState : Engine::ModuleState {
  static const char Key;

  // The file media is registered first, then the memory media. RegisteredMediaNames reports them
  // in this order.
  StorageState() : Memory(std::make_shared<MemoryStore>()) {
    Adopt(new FileMedia());
    Adopt(new MemoryMedia(Memory));
  }
  ~StorageState() override {
    // Releases the media in reverse registration order. Each entry leaves the vector before its
    // Release, so the registry never holds a released pointer.
    while (!Media.empty()) {
      iTVPStorageMedia *media = Media.back().second;
      Media.pop_back();
      media->Release();
    }
  }

  // Registers a new built-in media, keeping its creation reference.
  void Adopt(iTVPStorageMedia *media) {
    // The name is stored as the media reports it. It is not lower-cased the way
    // TVPRegisterStorageMedia lower-cases names.
    ttstr name;
    media->GetMediaName(name);
    Media.emplace_back(TextOf(name), media);
  }

  // Registered media with their lower-case names; each holds a reference.
  std::vector<std::pair<std::u16string, iTVPStorageMedia *>> Media;
  std::shared_ptr<MemoryStore> Memory;
  // Called with true after TVPRegisterStorageMedia adds a media and with false after
  // TVPUnregisterStorageMedia removes one. The built-ins adopted by the constructor are never
  // reported.
  std::function<void(iTVPStorageMedia *, bool)> Observer;
  // Set by RefuseBinaryStreamAdapters. While true, TVPCreateBinaryStreamAdapter returns null.
  bool RefuseAdapters = false;
  // Set by RaiseFromBinaryStreamAdapters. While true, TVPCreateBinaryStreamAdapter raises before
  // it looks at its argument.
  bool RaiseFromAdapters = false;
  // Set by RefuseIStreams. While true, TVPCreateIStream opens the storage but returns null.
  bool RefuseIStreams = false;
};
const char StorageState::Key = 0;

// Every storage function works on the current engine's StorageState, reached through this call.
StorageState &Storage() { return Engine::Current().State<StorageState>(); }

// Does a linear, exact comparison, so the caller must pass a lower-cased name. The pointer comes
// back without an added reference.
iTVPStorageMedia *FindMedia(const std::u16string &lowerName) {
  for (auto &entry : Storage().Media)
    if (entry.first == lowerName) return entry.second;
  return nullptr;
}

// A registered media and the path it is handed, for one request. Holds a
// reference on the media for the duration of the request.
class Request {
 public:
  explicit Request(const std::u16string &fullName) {
    const size_t separator = fullName.find(kSchemeSeparator);
    if (separator == std::u16string::npos || separator == 0) Raise(u"invalid storage name: ", fullName);
    const std::u16string mediaName = LowerAscii(fullName.substr(0, separator));
    TargetMedia = FindMedia(mediaName);
    if (!TargetMedia) Raise(u"no such storage media: ", mediaName);
    PathInMedia = fullName.c_str() + separator + kSchemeSeparator.size();
    TargetMedia->NormalizePath(PathInMedia);
    // The reference is taken last. If any earlier step raises, the constructor never finishes and
    // the destructor never runs, so no Release happens without a matching AddRef. The reference
    // keeps the media alive even if plugin code unregisters it during the request.
    TargetMedia->AddRef();
  }
  ~Request() { TargetMedia->Release(); }
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;

  iTVPStorageMedia *Media() const { return TargetMedia; }
  // Returns a mutable reference because ToLocalName rewrites the path in place and callers read
  // the result back from here.
  ttstr &Path() { return PathInMedia; }

 private:
  iTVPStorageMedia *TargetMedia = nullptr;
  ttstr PathInMedia;
};

// Collects folder entries as UTF-8.
class EntryCollector final : public iTVPStorageLister {
 public:
  void TJS_INTF_METHOD AddEntry(const ttstr &name) override { STANDIN_ENGINE_CALL("Lister.AddEntry"); Entries.push_back(ToUtf8(name)); }
  std::vector<std::string> Entries;
};

std::u16string FolderName(std::string_view fullFolder) {
  std::u16string folder = U16(fullFolder);
  const size_t separator = folder.find(kSchemeSeparator);
  const bool isRoot = separator != std::u16string::npos && separator + kSchemeSeparator.size() == folder.size();
  if (!isRoot && !folder.empty() && folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

}  // namespace

// ----- helpers for tests and tools -------------------------------------------------------
std::string FileStorageName(const std::string &localPath) { return std::string(kFileMediaName) + "://" + localPath; }

// Overwrites any bytes already stored under the same path. It returns the full storage name, the
// memory media's name plus "://" plus path.
std::string PutMemoryStorage(std::string_view path, std::string_view bytes) {
  (*Storage().Memory)[U16(path)] = std::string(bytes);
  return std::string(kMemoryMediaName) + "://" + std::string(path);
}

bool StorageExists(std::string_view fullName) {
  Request request(U16(fullName));
  // The Request holds its reference on the media for the whole plugin call.
  return CallPluginCode([&] { return request.Media()->StorageExists(request.Path()); });
}

std::string ReadStorage(std::string_view fullName, tjs_uint32 flags) {
  Request request(U16(fullName));
  BinaryStreamPtr stream(CallPluginCode([&] { return request.Media()->OpenStream(request.Path(), flags); }));
  // A media that returns null instead of raising is also reported as not found.
  if (!stream) Raise(u"storage not found: ", U16(fullName));
  // Reads from the stream's current position to its end, through ReadRest.
  return stream->ReadRest();
}

std::vector<std::string> ListStorageFolder(std::string_view fullFolder) {
  Request request(FolderName(fullFolder));
  EntryCollector collector;
  CallPluginCode([&] { request.Media()->ListFolder(request.Path(), &collector); });
  // Entries come back in the order the media reported them.
  return collector.Entries;
}

std::string LocalNameOf(std::string_view fullName) {
  Request request(U16(fullName));
  CallPluginCode([&] { request.Media()->ToLocalName(request.Path()); });
  // Returns whatever ToLocalName left behind, which is empty for the memory media.
  // TVPGetLocalName, by contrast, raises in that case.
  return ToUtf8(request.Path());
}

// The name is matched case-insensitively, and no reference is added to the result.
iTVPStorageMedia *FindStorageMedia(std::string_view mediaName) { return FindMedia(LowerAscii(U16(mediaName))); }

std::vector<std::string> RegisteredMediaNames() {
  std::vector<std::string> names;
  // Names are returned as stored, in registration order.
  for (auto &entry : Storage().Media) names.push_back(Utf8(entry.first));
  return names;
}

void ObserveMediaRegistration(std::function<void(iTVPStorageMedia *, bool)> observer) {
  Storage().Observer = std::move(observer);
}

void RefuseBinaryStreamAdapters(bool refuse) { Storage().RefuseAdapters = refuse; }
// This flag is a single global rather than engine state. It applies to whichever engine stream is
// released next.
void RaiseFromNextStreamRelease(bool raise) { RaiseFromNextRelease = raise; }
bool StreamReleaseRaisePending() { return RaiseFromNextRelease; }
void RaiseFromBinaryStreamAdapters(bool raise) { Storage().RaiseFromAdapters = raise; }
void RefuseIStreams(bool refuse) { Storage().RefuseIStreams = refuse; }

}  // namespace standin

using namespace standin;

// ----- tTJSBinaryStream ---------------------------------------------------------------------
tTJSBinaryStream::tTJSBinaryStream() { CountObject(+1); }
tTJSBinaryStream::~tTJSBinaryStream() { CountObject(-1); }

// Reads in 4096-byte chunks until Read returns 0. Short but nonzero reads keep the loop going.
std::string tTJSBinaryStream::ReadRest() {
  std::string bytes;
  char chunk[4096];
  while (const tjs_uint32 count = Read(chunk, sizeof chunk)) bytes.append(chunk, count);
  return bytes;
}

// ----- engine storage functions -------------------------------------------------------------
void TVPRegisterStorageMedia(iTVPStorageMedia *media) {
  if (!media) Raise(u"invalid storage media", u"");
  ttstr name;
  media->GetMediaName(name);
  const std::u16string lowerName = LowerAscii(TextOf(name));
  // A media reporting an empty name is rejected, since no storage name could ever select it.
  if (lowerName.empty()) Raise(u"invalid storage media", u"");
  StorageState &state = Storage();
  // Rejects both a second media with the same name, compared case-insensitively, and the same
  // object registered again under any name.
  for (auto &entry : state.Media)
    if (entry.first == lowerName || entry.second == media) Raise(u"storage media already registered: ", lowerName);
  // This is the registry's own reference. TVPUnregisterStorageMedia or the StorageState destructor
  // drops it.
  media->AddRef();
  state.Media.emplace_back(lowerName, media);
  // The observer runs after the entry is in place, so a lookup made from it finds the new media.
  if (state.Observer) state.Observer(media, true);
}

// A media that is not registered is left alone.
void TVPUnregisterStorageMedia(iTVPStorageMedia *media) {
  StorageState &state = Storage();
  auto it = std::find_if(state.Media.begin(), state.Media.end(), [&](auto &entry) { return entry.second == media; });
  if (it == state.Media.end()) return;
  state.Media.erase(it);
  // The observer runs before the registry's Release, so it still sees a live media.
  if (state.Observer) state.Observer(media, false);
  media->Release();
}

ttstr TVPExtractStorageName(const ttstr &name) {
  const std::u16string &text = TextOf(name);
  return ttstr(text.c_str() + FileNameStart(text));
}

ttstr TVPExtractStoragePath(const ttstr &name) {
  const std::u16string &text = TextOf(name);
  return ttstr(text.c_str(), static_cast<int>(FileNameStart(text)));
}

void TVPGetLocalName(ttstr &name) {
  Request request(TextOf(name));
  CallPluginCode([&] { request.Media()->ToLocalName(request.Path()); });
  if (TextOf(request.Path()).empty()) Raise(u"no local file name for storage: ", TextOf(name));
  name = request.Path();
}

IStream *TVPCreateIStream(const ttstr &name, tjs_uint32 flags) {
  Request request(TextOf(name));
  BinaryStreamPtr stream(CallPluginCode([&] { return request.Media()->OpenStream(request.Path(), flags); }));
  // Refusal is checked after the open, so the media still receives OpenStream. The opened stream
  // stays with the local holder and is not handed out.
  if (!stream || Storage().RefuseIStreams) return nullptr;
  return new EngineStream(std::move(stream));
}

tTJSBinaryStream *TVPCreateBinaryStreamAdapter(IStream *stream) {
  // This check comes before the null check, so it raises even for a null stream.
  if (Storage().RaiseFromAdapters) Raise(u"stream adapter failed", u"");
  if (!stream || Storage().RefuseAdapters) return nullptr;
  // The adapter takes its own reference, and the caller keeps the one it had.
  return new StreamAdapter(stream);
}

// Runs the try step, then the catch step only for an engine error, and runs the finally step once
// in every case.
void TVPDoTryBlock(tTVPTryBlockFunction tryBlock, tTVPCatchBlockFunction catchBlock, tTVPFinallyBlockFunction finallyBlock,
                   void *data) {
  try {
    try {
      if (tryBlock) CallPluginCode([&] { tryBlock(data); });
    } catch (...) {
      const std::u16string *message = EngineErrorInFlight();
      // Exceptions that are not engine errors skip the catch step and go to the outer handler,
      // which runs finally and rethrows.
      if (!message) throw;
      const tTVPExceptionDesc desc{message->c_str()};
      // With no catch step, or a catch step that returns true, the error keeps propagating.
      // Returning false ends it here.
      if (!catchBlock || catchBlock(data, desc)) throw;
      NoteEngineCaughtError(*message);  // the catch step ended it: it reached its handler
    }
  } catch (...) {
    // Catches anything that escaped the inner block, including a rethrown engine error or a
    // failure raised by the catch step. It runs finally, then rethrows.
    if (finallyBlock) finallyBlock(data);
    throw;
  }
  // Reached only when nothing escaped, so the finally step still runs exactly once.
  if (finallyBlock) finallyBlock(data);
}

// ----- exported forms ---------------------------------------------------------------------------
namespace {

#define EX static TJS_ENGINE_CALL

EX void F_RegisterStorageMedia(iTVPStorageMedia *m) { STANDIN_ENGINE_CALL("F_RegisterStorageMedia"); TVPRegisterStorageMedia(m); }
EX void F_UnregisterStorageMedia(iTVPStorageMedia *m) { STANDIN_ENGINE_CALL("F_UnregisterStorageMedia"); TVPUnregisterStorageMedia(m); }
// The result is constructed by placement new at out. Out must therefore point at storage that
// holds no live string, and the caller then owns the result.
EX void F_ExtractStorageName(ttstr *out, const ttstr &n) { STANDIN_ENGINE_CALL("F_ExtractStorageName"); new (out) ttstr(TVPExtractStorageName(n)); }
EX void F_ExtractStoragePath(ttstr *out, const ttstr &n) { STANDIN_ENGINE_CALL("F_ExtractStoragePath"); new (out) ttstr(TVPExtractStoragePath(n)); }
EX void F_GetLocalName(ttstr &n) { STANDIN_ENGINE_CALL("F_GetLocalName"); TVPGetLocalName(n); }
EX IStream *F_CreateIStream(const ttstr &n, tjs_uint32 f) { STANDIN_ENGINE_CALL("F_CreateIStream"); return TVPCreateIStream(n, f); }
EX tTJSBinaryStream *F_CreateBinaryStreamAdapter(IStream *s) { STANDIN_ENGINE_CALL("F_CreateBinaryStreamAdapter"); return TVPCreateBinaryStreamAdapter(s); }
EX void F_DoTryBlock(tTVPTryBlockFunction t, tTVPCatchBlockFunction c, tTVPFinallyBlockFunction f, void *d) {
  STANDIN_ENGINE_CALL("F_DoTryBlock");
  TVPDoTryBlock(t, c, f, d);
}

#undef EX

}  // namespace

namespace standin {

// Binds each host function slot to its wrapper in the exporter.
void RegisterStorageFunctions(Exporter &x) {
  x.Add<HostFn::TVPRegisterStorageMedia>(&F_RegisterStorageMedia);
  x.Add<HostFn::TVPUnregisterStorageMedia>(&F_UnregisterStorageMedia);
  x.Add<HostFn::TVPExtractStorageName>(&F_ExtractStorageName);
  x.Add<HostFn::TVPExtractStoragePath>(&F_ExtractStoragePath);
  x.Add<HostFn::TVPGetLocalName>(&F_GetLocalName);
  x.Add<HostFn::TVPCreateIStream>(&F_CreateIStream);
  x.Add<HostFn::TVPCreateBinaryStreamAdapter>(&F_CreateBinaryStreamAdapter);
  x.Add<HostFn::TVPDoTryBlock>(&F_DoTryBlock);
}

}  // namespace standin
