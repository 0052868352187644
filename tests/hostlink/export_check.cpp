// export_check.cpp — compiled by CTest, never linked: with EXPORT_CASE 0 it
// must compile; every other case registers a stand-in implementation whose
// type differs from the one the plug-ins call it with (the engine's form of
// the type host_functions.def lists), and must not compile.
#include "engine.h"

// String_ctor_int: Constructor<tTJSString(tjs_int)>
void TJS_ENGINE_CALL ConstructFromInt(tTJSString *self, tjs_int value);
void TJS_ENGINE_CALL ConstructFromUnsigned(tTJSString *self, tjs_uint value);
void ConstructFromIntPlainCall(tTJSString *self, tjs_int value);
// String_IsEmpty: bool (tTJSString::*)() const
bool TJS_ENGINE_CALL IsEmptyConst(const tTJSString *self);
bool TJS_ENGINE_CALL IsEmptyMutable(tTJSString *self);
// TVPExtractStorageName: ttstr (*)(const ttstr &), the result's storage first
void TJS_ENGINE_CALL ExtractNameInto(ttstr *result, const ttstr &name);
ttstr TJS_ENGINE_CALL ExtractNameByValue(const ttstr &name);

void ExportCase(standin::Exporter &exporter) {
#if EXPORT_CASE == 0
  exporter.Add<HostFn::String_ctor_int>(&ConstructFromInt);
  exporter.Add<HostFn::String_IsEmpty>(&IsEmptyConst);
  exporter.Add<HostFn::TVPExtractStorageName>(&ExtractNameInto);
#elif EXPORT_CASE == 1  // an argument that would only convert
  exporter.Add<HostFn::String_ctor_int>(&ConstructFromUnsigned);
#elif EXPORT_CASE == 2  // a const member's object taken as mutable
  exporter.Add<HostFn::String_IsEmpty>(&IsEmptyMutable);
#elif EXPORT_CASE == 3  // a returned string by value, not built in the storage given
  exporter.Add<HostFn::TVPExtractStorageName>(&ExtractNameByValue);
#elif EXPORT_CASE == 4  // the compiler's own calling convention, not the engine's
  exporter.Add<HostFn::String_ctor_int>(&ConstructFromIntPlainCall);
#endif
  (void)exporter;
}
