// engine_calls_storage.cpp — the plug-in side of the engine's storage
// functions: each forwards to the engine function listed for it in
// host_functions.def (resolved on first use, see hostlink.h).
#include "engine_calls.h"

void TVPRegisterStorageMedia(iTVPStorageMedia *media) {
  ForwardToEngine<HostFn::TVPRegisterStorageMedia, &TVPRegisterStorageMedia>(media);
}
void TVPUnregisterStorageMedia(iTVPStorageMedia *media) {
  ForwardToEngine<HostFn::TVPUnregisterStorageMedia, &TVPUnregisterStorageMedia>(media);
}
ttstr TVPExtractStorageName(const ttstr &name) {
  return ForwardToEngine<HostFn::TVPExtractStorageName, &TVPExtractStorageName>(name);
}
ttstr TVPExtractStoragePath(const ttstr &name) {
  return ForwardToEngine<HostFn::TVPExtractStoragePath, &TVPExtractStoragePath>(name);
}
void TVPGetLocalName(ttstr &name) { ForwardToEngine<HostFn::TVPGetLocalName, &TVPGetLocalName>(name); }
IStream *TVPCreateIStream(const ttstr &name, tjs_uint32 flags) {
  return ForwardToEngine<HostFn::TVPCreateIStream, &TVPCreateIStream>(name, flags);
}
tTJSBinaryStream *TVPCreateBinaryStreamAdapter(IStream *stream) {
  return ForwardToEngine<HostFn::TVPCreateBinaryStreamAdapter, &TVPCreateBinaryStreamAdapter>(stream);
}
void TVPDoTryBlock(tTVPTryBlockFunction tryStep, tTVPCatchBlockFunction catchStep,
                   tTVPFinallyBlockFunction finallyStep, void *data) {
  ForwardToEngine<HostFn::TVPDoTryBlock, &TVPDoTryBlock>(tryStep, catchStep, finallyStep, data);
}
