// reach_probe.cpp — a test-only plug-in built from hostlink/ that calls each
// engine-function forwarder once, with valid arguments, one row per list id.
// Each row prepares its arguments, then makes its forwarder's call between
// two calls of the test's mark, so the test sees which engine functions that
// call alone reached.
#include <optional>

#include "hostlink.h"
#include "probe_api.h"
#include "scoped_release.h"

#include "probe_export.h"

namespace {

// Runs `call` between two marks.
template <class Call>
void Between(ProbeMarkFn mark, Call &&call) {
  // The first mark comes before the call and the second after it, so whatever the call's own
  // temporaries do when the lambda ends (a string or a ScopedRelease going out of scope) also
  // lands between the two marks.
  mark();
  call();
  mark();
}

// Runs `call`, ending the engine error it raises (the engine's answer to
// the call, not a failure of the row).
template <class Call>
void EndingEngineError(Call &&call) {
  // Every exception is swallowed, not only engine errors, so a row whose call raises still reaches
  // its second mark.
  try {
    call();
  } catch (...) {
  }
}

// A native method body that ignores its arguments and reports success; it is only ever handed to
// the class-method factories.
tjs_error TJS_ENGINE_CALL NoMethod(tTJSVariant *, tjs_int, tTJSVariant **, iTJSDispatch2 *) { return TJS_S_OK; }
// An instance factory that makes no instance; the class made by NewClass is never instantiated
// here.
iTJSNativeInstance *TJS_ENGINE_CALL NoInstance() { return nullptr; }
// A step that does nothing, passed to TVPDoTryBlock for both of its function arguments.
void TJS_ENGINE_CALL NoStep(void *) {}

// Each call makes a fresh dictionary whose reference ScopedRelease gives back when the returned
// holder is destroyed; a row that calls this inside its marks sees both the creation and the
// release between them.
ScopedRelease<iTJSDispatch2> NewDictionary() {
  return ScopedRelease<iTJSDispatch2>(TJSCreateDictionaryObject(nullptr));
}
// Every row uses the class name "ReachClass", the same name the registration and lookup rows use.
ScopedRelease<tTJSNativeClassForPlugin> NewClass() {
  return ScopedRelease<tTJSNativeClassForPlugin>(TJSCreateNativeClassForPlugin(ttstr(u"ReachClass"), &NoInstance));
}

// A storage media "reach" that holds nothing; its local names are "local".
class ReachMedia : public iTVPStorageMedia {
 public:
  // Reference counting does nothing here: nothing ever deletes this object, so the engine may take
  // and drop references freely.
  void TJS_INTF_METHOD AddRef() override {}
  void TJS_INTF_METHOD Release() override {}
  void TJS_INTF_METHOD GetMediaName(ttstr &name) override { name = u"reach"; }
  void TJS_INTF_METHOD NormalizeDomain(ttstr &) override {}
  void TJS_INTF_METHOD NormalizePath(ttstr &) override {}
  // Reports every name as absent.
  bool TJS_INTF_METHOD StorageExists(const ttstr &) override { return false; }
  tTJSBinaryStream *TJS_INTF_METHOD OpenStream(const ttstr &, tjs_uint32) override {
    // Always raises an engine error, so a row that opens a stream on this media must wrap the call
    // in EndingEngineError.
    TVPThrowExceptionMessage(u"reach: nothing to open");
  }
  void TJS_INTF_METHOD ListFolder(const ttstr &, iTVPStorageLister *) override {}
  // Maps every name to the same local name, whatever its path.
  void TJS_INTF_METHOD ToLocalName(ttstr &name) override { name = u"local"; }
};
ReachMedia Media;  // static: its reference count is the engine's concern only

// Pairs a list id with the function that prepares and makes that id's call; ProbeReachRowId and
// ProbeReach index the same array.
struct ReachRow {
  HostFn Id;
  void (*Run)(ProbeMarkFn mark);
};

// One row per list id, in the list's order.
const ReachRow kRows[] = {
    {HostFn::String_ctor, [](ProbeMarkFn m) { Between(m, [] { ttstr s; }); }},
    {HostFn::String_ctor_copy, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { ttstr s(a); }); }},
    {HostFn::String_ctor_wide, [](ProbeMarkFn m) { Between(m, [] { ttstr s(u"a"); }); }},
    {HostFn::String_ctor_wide_len, [](ProbeMarkFn m) { Between(m, [] { ttstr s(u"ab", 1); }); }},
    {HostFn::String_ctor_narrow, [](ProbeMarkFn m) { Between(m, [] { ttstr s("a"); }); }},
    {HostFn::String_ctor_int, [](ProbeMarkFn m) { Between(m, [] { ttstr s(tjs_int{7}); }); }},
    {HostFn::String_dtor, [](ProbeMarkFn m) { std::optional<ttstr> s(u"a"); Between(m, [&] { s.reset(); }); }},
    {HostFn::String_assign, [](ProbeMarkFn m) { ttstr a, b(u"b"); Between(m, [&] { a = b; }); }},
    {HostFn::String_assign_wide, [](ProbeMarkFn m) { ttstr a; Between(m, [&] { a = u"b"; }); }},
    {HostFn::String_assign_narrow, [](ProbeMarkFn m) { ttstr a; Between(m, [&] { a = "b"; }); }},
    {HostFn::String_plus, [](ProbeMarkFn m) { ttstr a(u"a"), b(u"b"); Between(m, [&] { (void)(a + b); }); }},
    {HostFn::String_plus_wide, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { (void)(a + u"b"); }); }},
    {HostFn::String_wide_plus, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { (void)(u"b" + a); }); }},
    {HostFn::String_append_wide, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { a += u"b"; }); }},
    {HostFn::String_equal, [](ProbeMarkFn m) { ttstr a(u"a"), b(u"b"); Between(m, [&] { (void)(a == b); }); }},
    {HostFn::String_c_str, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { (void)a.c_str(); }); }},
    {HostFn::String_IsEmpty, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { (void)a.IsEmpty(); }); }},
    {HostFn::String_Clear, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { a.Clear(); }); }},
    {HostFn::String_ToLowerCase, [](ProbeMarkFn m) { ttstr a(u"A"); Between(m, [&] { a.ToLowerCase(); }); }},
    {HostFn::String_GetHint, [](ProbeMarkFn m) { ttstr a(u"a"); Between(m, [&] { (void)a.GetHint(); }); }},

    {HostFn::Variant_ctor, [](ProbeMarkFn m) { Between(m, [] { tTJSVariant v; }); }},
    {HostFn::Variant_ctor_object,
     [](ProbeMarkFn m) { auto d = NewDictionary(); Between(m, [&] { tTJSVariant v(d.Get()); }); }},
    {HostFn::Variant_ctor_closure,
     [](ProbeMarkFn m) { auto d = NewDictionary(); Between(m, [&] { tTJSVariant v(d.Get(), d.Get()); }); }},
    {HostFn::Variant_dtor,
     [](ProbeMarkFn m) { std::optional<tTJSVariant> v(std::in_place); Between(m, [&] { v.reset(); }); }},
    {HostFn::Variant_Clear, [](ProbeMarkFn m) { tTJSVariant v; v = true; Between(m, [&] { v.Clear(); }); }},
    {HostFn::Variant_CopyRef, [](ProbeMarkFn m) { tTJSVariant a, b; b = true; Between(m, [&] { a.CopyRef(b); }); }},
    {HostFn::Variant_assign, [](ProbeMarkFn m) { tTJSVariant a, b; b = true; Between(m, [&] { a = b; }); }},
    {HostFn::Variant_assign_bool, [](ProbeMarkFn m) { tTJSVariant a; Between(m, [&] { a = true; }); }},
    {HostFn::Variant_assign_real, [](ProbeMarkFn m) { tTJSVariant a; Between(m, [&] { a = tjs_real{0.5}; }); }},
    {HostFn::Variant_assign_int32, [](ProbeMarkFn m) { tTJSVariant a; Between(m, [&] { a = tjs_int32{3}; }); }},
    {HostFn::Variant_assign_integer, [](ProbeMarkFn m) { tTJSVariant a; Between(m, [&] { a = tTVInteger{3}; }); }},
    {HostFn::Variant_Type, [](ProbeMarkFn m) { tTJSVariant a; Between(m, [&] { (void)a.Type(); }); }},
    {HostFn::Variant_AsObjectNoAddRef,
     [](ProbeMarkFn m) {
       // The dictionary and the variant that holds it are made before the first mark, so only the
       // read of the object falls between the marks.
       auto d = NewDictionary();
       tTJSVariant v(d.Get());
       Between(m, [&] { (void)v.AsObjectNoAddRef(); });
     }},
    {HostFn::Variant_GetString, [](ProbeMarkFn m) { tTJSVariant v; Between(m, [&] { (void)v.GetString(); }); }},
    {HostFn::Variant_AsReal,
     [](ProbeMarkFn m) { tTJSVariant v; v = tjs_real{0.5}; Between(m, [&] { (void)v.AsReal(); }); }},
    {HostFn::Variant_AsInteger,
     [](ProbeMarkFn m) { tTJSVariant v; v = tTVInteger{3}; Between(m, [&] { (void)v.AsInteger(); }); }},
    {HostFn::Variant_to_bool,
     [](ProbeMarkFn m) { tTJSVariant v; v = true; Between(m, [&] { (void)static_cast<bool>(v); }); }},
    {HostFn::Variant_to_int,
     [](ProbeMarkFn m) { tTJSVariant v; v = tTVInteger{3}; Between(m, [&] { (void)static_cast<tjs_int>(v); }); }},

    {HostFn::TJSDoVariantOperation,
     [](ProbeMarkFn m) {
       // Both operands are set outside the marks, so the forwarders their assignments reach are
       // not counted for this row.
       tTJSVariant a, b;
       a = tTVInteger{1};
       b = tTVInteger{2};
       Between(m, [&] { TJSDoVariantOperation(2, a, &b); });  // a |= b
     }},
    {HostFn::TJS_int_to_str, [](ProbeMarkFn m) { tjs_char text[34]; Between(m, [&] { TJS_int_to_str(12, text); }); }},
    {HostFn::TJS_stricmp, [](ProbeMarkFn m) { Between(m, [] { (void)TJS_stricmp(u"a", u"A"); }); }},
    {HostFn::TVPGetScriptDispatch,
     [](ProbeMarkFn m) { Between(m, [] { ScopedRelease<iTJSDispatch2> global(TVPGetScriptDispatch()); }); }},
    {HostFn::TJSCreateDictionaryObject, [](ProbeMarkFn m) { Between(m, [] { NewDictionary(); }); }},
    {HostFn::TVPRegisterGlobalObject,
     [](ProbeMarkFn m) {
       // The object is removed again after the second mark, so the global name does not outlast
       // the row and the next row's registration of the same name starts fresh.
       auto d = NewDictionary();
       Between(m, [&] { TVPRegisterGlobalObject(u"ReachProbe", d.Get()); });
       TVPRemoveGlobalObject(u"ReachProbe");
     }},
    {HostFn::TVPRemoveGlobalObject,
     [](ProbeMarkFn m) {
       // Registration comes first, outside the marks, so the marked removal has something to
       // remove.
       auto d = NewDictionary();
       TVPRegisterGlobalObject(u"ReachProbe", d.Get());
       Between(m, [&] { TVPRemoveGlobalObject(u"ReachProbe"); });
     }},
    {HostFn::TVPAddImportantLog,
     [](ProbeMarkFn m) { ttstr line(u"reach"); Between(m, [&] { TVPAddImportantLog(line); }); }},
    {HostFn::TVPThrowExceptionMessage,
     [](ProbeMarkFn m) { Between(m, [] { EndingEngineError([] { TVPThrowExceptionMessage(u"reach"); }); }); }},
    {HostFn::TVPThrowExceptionMessage_arg,
     [](ProbeMarkFn m) {
       // The argument string is built before the marks; only the raise and its catch are between
       // them.
       ttstr arg(u"reach");
       Between(m, [&] { EndingEngineError([&] { TVPThrowExceptionMessage(u"%1", arg); }); });
     }},

    {HostFn::TJSCreateNativeClassForPlugin, [](ProbeMarkFn m) { Between(m, [] { NewClass(); }); }},
    {HostFn::TJSRegisterNativeClass,
     [](ProbeMarkFn m) { Between(m, [] { (void)TJSRegisterNativeClass(u"ReachClass"); }); }},
    {HostFn::TJSNativeClassSetClassID,
     [](ProbeMarkFn m) {
       // The class is made and its id registered before the first mark, so only setting the id is
       // observed.
       auto cls = NewClass();
       const tjs_int32 id = TJSRegisterNativeClass(u"ReachClass");
       Between(m, [&] { TJSNativeClassSetClassID(cls.Get(), id); });
     }},
    {HostFn::TJSFindNativeClassID,
     [](ProbeMarkFn m) {
       // The returned id is not needed: registering the name first gives the marked lookup a name
       // to find.
       TJSRegisterNativeClass(u"ReachClass");
       Between(m, [] { (void)TJSFindNativeClassID(u"ReachClass"); });
     }},
    {HostFn::TJSCreateNativeClassMethod,
     [](ProbeMarkFn m) {
       // The holder is destroyed inside the lambda, so the method's release falls between the
       // marks along with its creation.
       Between(m, [] { ScopedRelease<tTJSNativeClassMethod> method(TJSCreateNativeClassMethod(&NoMethod)); });
     }},
    {HostFn::TJSCreateNativeClassConstructor,
     [](ProbeMarkFn m) {
       Between(m, [] { ScopedRelease<tTJSNativeClassMethod> method(TJSCreateNativeClassConstructor(&NoMethod)); });
     }},
    {HostFn::TJSNativeClassRegisterNCM,
     [](ProbeMarkFn m) {
       // The class and the method are both made outside the marks; only the registration of the
       // method under "reach" is marked.
       auto cls = NewClass();
       tTJSNativeClassMethod *method = TJSCreateNativeClassMethod(&NoMethod);
       Between(m, [&] { TJSNativeClassRegisterNCM(cls.Get(), u"reach", method, u"ReachClass", 1, 0); });
     }},

    {HostFn::TVPRegisterStorageMedia,
     [](ProbeMarkFn m) {
       // Unregistering follows the second mark, so the media is not left registered for the rows
       // after this one.
       Between(m, [] { TVPRegisterStorageMedia(&Media); });
       TVPUnregisterStorageMedia(&Media);
     }},
    {HostFn::TVPUnregisterStorageMedia,
     [](ProbeMarkFn m) {
       // The media is registered outside the marks, so only the unregistration is observed.
       TVPRegisterStorageMedia(&Media);
       Between(m, [] { TVPUnregisterStorageMedia(&Media); });
     }},
    {HostFn::TVPExtractStorageName,
     [](ProbeMarkFn m) { ttstr name(u"reach://./a/b"); Between(m, [&] { (void)TVPExtractStorageName(name); }); }},
    {HostFn::TVPExtractStoragePath,
     [](ProbeMarkFn m) { ttstr name(u"reach://./a/b"); Between(m, [&] { (void)TVPExtractStoragePath(name); }); }},
    {HostFn::TVPGetLocalName,
     [](ProbeMarkFn m) {
       // The media whose GetMediaName answers "reach" is registered for the marked call and
       // unregistered after it, outside the marks.
       TVPRegisterStorageMedia(&Media);
       ttstr name(u"reach://./a");
       Between(m, [&] { TVPGetLocalName(name); });
       TVPUnregisterStorageMedia(&Media);
     }},
    {HostFn::TVPCreateIStream,
     [](ProbeMarkFn m) {
       // OpenStream raises, so EndingEngineError ends the error inside the marks and the
       // unregistration below still runs.
       TVPRegisterStorageMedia(&Media);
       ttstr name(u"reach://./a");
       Between(m, [&] { EndingEngineError([&] { TVPCreateIStream(name, TJS_BS_READ); }); });
       TVPUnregisterStorageMedia(&Media);
     }},
    {HostFn::TVPCreateBinaryStreamAdapter,
     [](ProbeMarkFn m) { Between(m, [] { (void)TVPCreateBinaryStreamAdapter(nullptr); }); }},
    {HostFn::TVPDoTryBlock,
     [](ProbeMarkFn m) { Between(m, [] { TVPDoTryBlock(&NoStep, nullptr, &NoStep, nullptr); }); }},

    {HostFn::TVPConvertPCMToFloat,
     [](ProbeMarkFn m) {
       // Describes one mono sample of 16 bits, two bytes wide; only these fields are set, the rest
       // stay zero.
       tTVPWaveFormat format{};
       format.SamplesPerSec = 1000;
       format.Channels = 1;
       format.BitsPerSample = 16;
       format.BytesPerSample = 2;
       const unsigned char pcm[2] = {0, 0x40};
       float sample = 0;
       // Converts exactly one sample, the count given last, from the two-byte buffer into one
       // float.
       Between(m, [&] { TVPConvertPCMToFloat(&sample, pcm, format, 1); });
     }},
};

// Derived from the array, so it follows any row added or removed.
constexpr unsigned kRowCount = sizeof kRows / sizeof kRows[0];

}  // namespace

// Link and unlink only succeed; every engine call this plug-in makes happens inside ProbeReach.
bool PluginLink() { return true; }
bool PluginUnlink() { return true; }

PROBE_EXPORT unsigned ProbeReachRowCount() { return kRowCount; }
// Callers keep row below ProbeReachRowCount(): the index goes straight into the array.
PROBE_EXPORT unsigned ProbeReachRowId(unsigned row) { return static_cast<unsigned>(kRows[row].Id); }
// Runs one row: its preparation, its marked call and its cleanup, with the caller's mark function.
PROBE_EXPORT void ProbeReach(unsigned row, ProbeMarkFn mark) { kRows[row].Run(mark); }
