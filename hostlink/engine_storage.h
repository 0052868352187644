// engine_storage.h — storage media, the engine's stream interfaces and its
// storage functions.
// Part of the engine header: include "hostengine.h", which says how the
// contract is chosen and what the operation tags mean.
#pragma once

#include "engine_objects.h"

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------
// A storage media serves the storages under one media name. The engine hands
// a media names relative to its prefix (what follows "MEDIA://" in the
// stand-in engine); TVPExtractStoragePath and TVPExtractStorageName split any
// such name at its last '/' (the folder part keeps the '/').

// The engine's stream object. Opaque to plug-ins: they only pass it on. A
// stream returned to the engine is owned by the engine.
class tTJSBinaryStream;

// Access flags of TVPCreateIStream and iTVPStorageMedia::OpenStream.
constexpr tjs_uint32 TJS_BS_READ = 0;
constexpr tjs_uint32 TJS_BS_WRITE = 1;
constexpr tjs_uint32 TJS_BS_APPEND = 2;
constexpr tjs_uint32 TJS_BS_UPDATE = 3;
constexpr tjs_uint32 TJS_BS_ACCESS_MASK = 0x0f;

#if defined(_WIN32)
#include <objidl.h>  // the platform's COM IStream
typedef IID tTVPInterfaceId;
#else
// The COM-style stream the engine hands out, as far as the plug-ins and the
// stand-in engine use it: the three reference operations, then Read, Write
// and Seek, in the order of the platform's IStream (its table starts the
// same way). Results are COM result codes: 0 (S_OK) succeeds, 1 (S_FALSE)
// succeeds partly, negative values fail.
struct tTVPInterfaceId {
  tjs_uint32 Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
class IStream {
 public:
  // [script thread] [never raises] returns: a COM result code; out: *object
  // new reference, caller releases
  // Stores this object, with a reference, in *object when it implements
  // `iid`; otherwise stores null and answers E_NOINTERFACE.
  virtual tjs_hresult TJS_INTF_METHOD QueryInterface(const tTVPInterfaceId &iid, void **object) = 0;
  // [script thread] [never raises] returns: the new count (not relied on)
  virtual tjs_uint32 TJS_INTF_METHOD AddRef() = 0;   // returns the new count
  virtual tjs_uint32 TJS_INTF_METHOD Release() = 0;  // returns the new count
  // [script thread] [never raises] returns: a COM result code
  // Reads up to `size` bytes; *done (may be null) receives the count read.
  virtual tjs_hresult TJS_INTF_METHOD Read(void *buffer, tjs_uint32 size, tjs_uint32 *done) = 0;
  virtual tjs_hresult TJS_INTF_METHOD Write(const void *buffer, tjs_uint32 size, tjs_uint32 *done) = 0;
  // origin: 0 from the start, 1 from the current position, 2 from the end;
  // *position (may be null) receives the new position.
  virtual tjs_hresult TJS_INTF_METHOD Seek(tjs_int64 offset, tjs_uint32 origin, tjs_uint64 *position) = 0;

 protected:
  ~IStream() = default;  // streams die through Release
};
#endif

// The engine's receiver of folder entries (iTVPStorageMedia::ListFolder).
// Not reference-counted: it lives for the one listing call.
class iTVPStorageLister {
 public:
  // [script thread] [may raise] returns: nothing; `name` copied
  virtual void TJS_INTF_METHOD AddEntry(const ttstr &name) = 0;  // a file name, without folder

 protected:
  ~iTVPStorageLister() = default;
};

// A storage media, registered with TVPRegisterStorageMedia. Names are those
// the engine hands over (see above). The engine holds a reference while the
// media is registered.
class iTVPStorageMedia {
 public:
  // [script thread] [never raises] returns: nothing
  virtual void TJS_INTF_METHOD AddRef() = 0;
  virtual void TJS_INTF_METHOD Release() = 0;

  // [script thread] [may raise] returns: a value; `name` changed in place
  virtual void TJS_INTF_METHOD GetMediaName(ttstr &name) = 0;  // out: the prefix, e.g. "proxy"
  virtual void TJS_INTF_METHOD NormalizeDomain(ttstr &name) = 0;  // in/out
  virtual void TJS_INTF_METHOD NormalizePath(ttstr &name) = 0;    // in/out
  virtual bool TJS_INTF_METHOD StorageExists(const ttstr &name) = 0;
  // [script thread] [may raise] returns: a new stream, caller owns
  // A new stream the caller owns; raises an engine error when it cannot open.
  virtual tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &name, tjs_uint32 flags) = 0;
  // [script thread] [may raise] returns: nothing; `lister` borrowed for the call
  // Calls lister->AddEntry once per storage in the folder `name`.
  virtual void TJS_INTF_METHOD ListFolder(const ttstr &name, iTVPStorageLister *lister) = 0;
  // [script thread] [may raise] returns: nothing; `name` changed in place
  // Rewrites `name` as a local file name, or as "" when there is none.
  virtual void TJS_INTF_METHOD ToLocalName(ttstr &name) = 0;
  virtual ~iTVPStorageMedia() = default;
};

// What TVPDoTryBlock tells its catch step about the engine error it caught.
struct tTVPExceptionDesc {
  const tjs_char *Message;  // the error's message; borrowed, valid during the catch call
};
// The steps of TVPDoTryBlock; each gets the data pointer given to it.
// [script thread] [may raise] (the try step; the others never) returns: as below
typedef void(TJS_ENGINE_CALL *tTVPTryBlockFunction)(void *data);
// Answers true to let the error go on, false to end it there.
typedef bool(TJS_ENGINE_CALL *tTVPCatchBlockFunction)(void *data, const tTVPExceptionDesc &error);
typedef void(TJS_ENGINE_CALL *tTVPFinallyBlockFunction)(void *data);

// [script thread] [may raise] returns: nothing
// The engine holds a reference to a registered media until it is unregistered.
void TVPRegisterStorageMedia(iTVPStorageMedia *media);
void TVPUnregisterStorageMedia(iTVPStorageMedia *media);
// [script thread] [may raise] returns: a new string, caller owns
ttstr TVPExtractStorageName(const ttstr &name);  // the part after the last '/'
ttstr TVPExtractStoragePath(const ttstr &name);  // up to and including the last '/'
// [script thread] [may raise] returns: nothing; `name` changed in place
// Rewrites a full storage name as a local file name; raises when there is none.
void TVPGetLocalName(ttstr &name);
// [script thread] [may raise] returns: new reference, caller releases
// Opens a full storage name; a new stream with one reference for the caller,
// or null. Errors of the media pass as engine errors.
IStream *TVPCreateIStream(const ttstr &name, tjs_uint32 flags);
// [script thread] [may raise] returns: a new stream, caller owns
// Wraps `stream` (taking its own reference) as an engine stream the caller
// owns, or null.
tTJSBinaryStream *TVPCreateBinaryStreamAdapter(IStream *stream);
// [script thread] [may raise] returns: nothing
// Runs tryStep(data); on an engine error runs catchStep(data, error) (null: the
// error goes on) and lets the error go on when it answers true; then runs
// finallyStep(data) (may be null) on every exit.
void TVPDoTryBlock(tTVPTryBlockFunction tryStep, tTVPCatchBlockFunction catchStep,
                   tTVPFinallyBlockFunction finallyStep, void *data);
