// hostlink.cpp — V2Link / V2Unlink and the engine function resolver.
#include "hostlink.h"

#include <cstdio>
#include <cstdlib>

// 32-bit Windows builds compute in SSE2 registers, not on the x87 stack (see
// cmake/toolchain-mingw-i686.cmake): same rounding as the 64-bit builds.
#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__) && !defined(__SSE2_MATH__)
#error "32-bit Windows plug-ins are built with -msse2 -mfpmath=sse"
#endif

iTVPFunctionExporter *FunctionExporter = nullptr;
void *HostFunctionTable[kHostFunctionCount] = {};
const char *const HostFunctionSignatures[kHostFunctionCount] = {
#define HOST_FUNCTION(Id, Signature) Signature,
#include "host_functions.def"
#undef HOST_FUNCTION
};
tjs_int32 PluginRefTotal = 0;
tjs_int32 RefTotalAtLink = 0;

namespace {

constexpr const char *kUnboundFunctionError = "void ::TVPThrowPluginUnboundFunctionError(const char *)";

void *LookUp(const char *signature) {
  if (FunctionExporter == nullptr) return nullptr;
  const tjs_nchar *names[1] = {signature};
  void *functions[1] = {nullptr};
  if (!FunctionExporter->LookUpByNarrowNames(names, functions, 1)) return nullptr;
  return functions[0];
}

// Neither the function nor the engine's error for it exists: nothing sensible
// can follow, since every caller needs a usable pointer.
[[noreturn]] void AbortUnbound(const char *signature) {
  std::fprintf(stderr, "plug-in: the engine offers neither \"%s\" nor \"%s\"; stopping.\n", signature,
               kUnboundFunctionError);
  std::fflush(stderr);
  std::abort();
}

// Fills the slots of the engine functions that destructors call.
void ResolveDestructorFunctions() {
  HostFunctionSlot(HostFn::String_dtor);
  HostFunctionSlot(HostFn::Variant_dtor);
}

constexpr const tjs_nchar *kDroppedEngineError = "Engine error dropped in a destructor or Release";

bool Bound(HostFn id) { return HostFunctionTable[static_cast<unsigned>(id)] != nullptr; }

// Logs the dropped-error line when the log and the narrow string constructor
// are bound already (sonafilter binds both with its licence notice, first
// thing at link): nothing is looked up from a destructor, since a failed
// look-up raises, or stops the process.
void LogDroppedEngineError() {
  if (Bound(HostFn::TVPAddImportantLog) && Bound(HostFn::String_ctor_narrow))
    TVPAddImportantLog(ttstr(kDroppedEngineError));
}

}  // namespace

void DropEngineErrorInTeardown() noexcept {
  static bool reporting = false;  // the line's own string may meet an engine error in its destructor
  if (reporting) return;
  reporting = true;
  try {
    LogDroppedEngineError();
  } catch (...) {
    // The log refused too: nothing further to tell.
  }
  reporting = false;
}

void *ResolveHostFunction(const char *signature) {
  if (void *function = LookUp(signature)) return function;
  using RaiseFn = void(TJS_ENGINE_CALL *)(const char *);
  if (auto raise = reinterpret_cast<RaiseFn>(LookUp(kUnboundFunctionError))) raise(signature);
  AbortUnbound(signature);  // also reached if the engine's error returned
}

extern "C" tjs_hresult TJS_ENGINE_CALL V2Link(iTVPFunctionExporter *exporter) {
  FunctionExporter = exporter;
  ResolveDestructorFunctions();
  if (!PluginLink()) return TJS_HR_E_FAIL;
  RefTotalAtLink = PluginRefTotal;
  return TJS_HR_S_OK;
}

extern "C" tjs_hresult TJS_ENGINE_CALL V2Unlink() {
  if (PluginRefTotal > RefTotalAtLink) return TJS_HR_E_FAIL;
  return PluginUnlink() ? TJS_HR_S_OK : TJS_HR_E_FAIL;
}
