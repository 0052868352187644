// loader.cpp — opens plug-in files and calls their link entries.
#include <stdexcept>

#include "calls.h"
#include "engine.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace standin {

namespace {
#if defined(_WIN32)
// LoadLibrary wants backslashes; build paths (CMake's) come with forward ones.
void *OpenModule(const std::string &path) {
  std::string native = path;
  for (char &c : native)
    if (c == '/') c = '\\';
  return reinterpret_cast<void *>(LoadLibraryA(native.c_str()));
}
void *FindSymbol(void *handle, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseModule(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string OpenError() { return "LoadLibrary failed with error " + std::to_string(GetLastError()); }
#else
void *OpenModule(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *FindSymbol(void *handle, const char *name) { return dlsym(handle, name); }
void CloseModule(void *handle) { dlclose(handle); }
std::string OpenError() {
  const char *e = dlerror();
  return e ? e : "dlopen failed";
}
#endif
}  // namespace

PluginModule::PluginModule(const std::string &path) : FilePath(path) {
  Handle = OpenModule(path);
  if (!Handle) throw std::runtime_error("cannot load plug-in " + path + ": " + OpenError());
  LinkEntry = reinterpret_cast<tTVPV2LinkProc>(FindSymbol(Handle, "V2Link"));
  UnlinkEntry = reinterpret_cast<tTVPV2UnlinkProc>(FindSymbol(Handle, "V2Unlink"));
  if (!LinkEntry || !UnlinkEntry) {
    CloseModule(Handle);
    Handle = nullptr;
    throw std::runtime_error("not a plug-in (no V2Link/V2Unlink): " + path);
  }
  AddPluginCode(reinterpret_cast<const void *>(LinkEntry));
}

PluginModule::~PluginModule() {
  if (!Handle) return;
  RemovePluginCode(reinterpret_cast<const void *>(LinkEntry));
  CloseModule(Handle);
}

// A foreign engine error leaving an entry comes out as an EngineError: the
// entries are where the engine's own code (the tests) meets the plug-in.
tjs_hresult PluginModule::Link(Engine &engine) {
  return AsEngineError([&] { return CallPluginCode([&] { return LinkEntry(&engine.GetExporter()); }); });
}
tjs_hresult PluginModule::Unlink() {
  return AsEngineError([&] { return CallPluginCode([&] { return UnlinkEntry(); }); });
}
void *PluginModule::Symbol(const char *name) const { return FindSymbol(Handle, name); }

}  // namespace standin
