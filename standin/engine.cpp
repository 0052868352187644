// engine.cpp — the stand-in engine: its state, function exporter, log,
// exceptions, global object and the core engine functions it exports.
#include "calls.h"
#include "engine.h"

#include <new>
#include <stdexcept>

#include "objects.h"
#include "value_rep.h"

namespace standin {

namespace {
// The single live engine. The constructor refuses a second one, and the destructor clears this
// pointer.
Engine *CurrentEngine = nullptr;
// Adjusted by the deltas given to CountObject and CountString. Live returns a copy.
LiveCounts LiveTotals;
}  // namespace

// ----- text ------------------------------------------------------------------
std::u16string U16(std::string_view s) {
  // Decodes UTF-8 into UTF-16 by the lead byte: 0xxxxxxx takes one byte, 110xxxxx two, 1110xxxx
  // three and 11110xxx four. Any other lead byte emits U+FFFD and skips that one byte.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1f; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0f; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xfffd); ++i; continue; }
    // Each following byte must have the form 10xxxxxx. A short or wrong sequence emits U+FFFD but
    // advances only one byte, so the bytes after it are read again as leads. For example, "\xC3A"
    // gives U+FFFD followed by 'A'.
    bool bad = false;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) { bad = true; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    }
    if (bad) { out.push_back(0xfffd); ++i; continue; }
    i += extra + 1;
    // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
    // 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A high surrogate followed by a low one is joined into one code point. Any other unit is encoded
// on its own. For example, D83D DE00 becomes 0x1F600 and then the bytes F0 9F 98 80.
std::string Utf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

// A null text gives an empty string. Otherwise the text is read up to its terminating zero.
std::string Utf8(const tjs_char *text) { return text ? Utf8(std::u16string_view(text)) : std::string(); }

// ----- errors and counts -----------------------------------------------------
EngineError::EngineError(std::u16string message) : std::runtime_error(Utf8(message)), MessageText(std::move(message)) {}

LiveCounts Live() { return LiveTotals; }
void CountObject(int delta) { LiveTotals.Objects += delta; }
void CountString(int delta) { LiveTotals.Strings += delta; }

// ----- exporter ----------------------------------------------------------------
Exporter::Exporter() = default;

// The narrow strings are all built before any pointer is taken. A later push_back could move them
// and leave c_str pointers dangling. `narrow` outlives the delegated call.
bool TJS_INTF_METHOD Exporter::LookUpByNames(const tjs_char **names, void **functions, tjs_uint count) {
  std::vector<std::string> narrow;
  std::vector<const tjs_nchar *> pointers;
  for (tjs_uint i = 0; i < count; ++i) narrow.push_back(Utf8(names[i]));
  for (auto &n : narrow) pointers.push_back(n.c_str());
  return LookUpByNarrowNames(pointers.data(), functions, count);
}

// Every name is counted even when it is missing or withheld. The first look-up of a name appends
// it to LookUpSequence, which records the order of first look-ups. A null name counts as "". All
// slots are filled even after a miss, and the result is false if any slot is null.
bool TJS_INTF_METHOD Exporter::LookUpByNarrowNames(const tjs_nchar **names, void **functions, tjs_uint count) {
  bool all = true;
  for (tjs_uint i = 0; i < count; ++i) {
    const std::string name = names[i] ? names[i] : "";
    if (++LookUpCounts[name] == 1) LookUpSequence.push_back(name);
    auto it = Functions.find(name);
    // A withheld signature is answered as missing even though it is registered.
    if (it == Functions.end() || Withheld.count(name)) {
      functions[i] = nullptr;
      all = false;
    } else {
      functions[i] = it->second;
    }
  }
  return all;
}

// A second Add under the same signature replaces the first function.
void Exporter::Add(const std::string &signature, void *function) { Functions[signature] = function; }
void Exporter::Withhold(const std::string &signature, bool withheld) {
  if (withheld) Withheld.insert(signature);
  else Withheld.erase(signature);
}
int Exporter::LookUps(const std::string &signature) const {
  auto it = LookUpCounts.find(signature);
  return it == LookUpCounts.end() ? 0 : it->second;
}
// Repeated look-ups of one name each add to the total.
int Exporter::TotalLookUps() const {
  int total = 0;
  for (auto &e : LookUpCounts) total += e.second;
  return total;
}
std::vector<std::string> Exporter::Signatures() const {
  std::vector<std::string> out;
  for (auto &e : Functions) out.push_back(e.first);
  return out;
}

// ----- engine --------------------------------------------------------------------
Engine::Engine() : ReadingsInUse(ReadingsNamed(EnvironmentReading())) {
  if (CurrentEngine) throw std::logic_error("only one stand-in engine may exist at a time");
  CurrentEngine = this;
  GlobalObject = new ScriptObject();
  RegisterCoreFunctions(EngineFunctions);
  RegisterNativeClassFunctions(EngineFunctions);
  RegisterStorageFunctions(EngineFunctions);
  RegisterSoundFunctions(EngineFunctions);
}

// The GlobalsBeforeMedia reading releases the globals before the module states. Otherwise they are
// released after. The second ReleaseGlobal is a no-op when the first already ran.
Engine::~Engine() {
  // Module state (storage media, classes, ...) may hold engine objects; the
  // order of it and the globals is a reading of the contract (HostReadings).
  if (ReadingsInUse.GlobalsBeforeMedia) ReleaseGlobal();
  States.clear();
  ReleaseGlobal();
  CurrentEngine = nullptr;
}

// GlobalObject is cleared before Release, so code run by the release sees no global.
// TVPGetScriptDispatch and the global register and remove functions answer that case.
void Engine::ReleaseGlobal() {
  iTJSDispatch2 *global = GlobalObject;
  GlobalObject = nullptr;
  if (global) global->Release();
}

// 32-bit FNV-1a over the tjs_char units. A null or empty name hashes to the offset basis. A zero
// result is replaced by 1, so the hash is never 0.
tjs_uint32 MemberNameHash(const tjs_char *name) {
  tjs_uint32 hash = 2166136261u;
  for (const tjs_char *c = name; c && *c; ++c) hash = (hash ^ *c) * 16777619u;
  return hash ? hash : 1;
}

// Raises only when an engine exists and its reading sets RaiseFromReleases. The message is "engine
// error after " followed by `what`.
void RaiseIfReleasesRaise(const char *what) {
  if (CurrentEngine && CurrentEngine->Readings().RaiseFromReleases)
    RaiseToPlugin(u"engine error after " + U16(what));
}

Engine &Engine::Current() {
  if (!CurrentEngine) throw std::logic_error("no stand-in engine exists");
  return *CurrentEngine;
}
bool Engine::Exists() { return CurrentEngine != nullptr; }

// Each line is kept in LogLines and, when LogEcho is set, is also written there and flushed at
// once.
void Engine::AddLog(const std::string &line) {
  LogLines.push_back(line);
  if (LogEcho) *LogEcho << line << '\n' << std::flush;
}

}  // namespace standin

using namespace standin;

// ----- engine free functions -------------------------------------------------------
iTJSDispatch2 *TVPGetScriptDispatch() {
  // The caller gets its own reference to the global. During teardown it gets null and no AddRef.
  iTJSDispatch2 *global = Engine::Current().Global();
  if (global) global->AddRef();
  return global;
}

// No class object is given, so *classout is always null.
iTJSDispatch2 *TJSCreateDictionaryObject(iTJSDispatch2 **classout) {
  if (classout) *classout = nullptr;
  return NewDictionary();
}

// A null name or a missing global answers false without touching anything. The TJS flags create
// the member if it is absent and store the value directly rather than through a property.
bool TVPRegisterGlobalObject(const tjs_char *name, iTJSDispatch2 *object) {
  if (!name) return false;
  tTJSVariant value(object);
  iTJSDispatch2 *global = Engine::Current().Global();
  if (!global) return false;  // the engine is tearing down
  return TJS_SUCCEEDED(global->SetMember(TJS_MEMBERENSURE | TJS_IGNOREPROP, name, nullptr, &value, global));
}

bool TVPRemoveGlobalObject(const tjs_char *name) {
  if (!name) return false;
  iTJSDispatch2 *global = Engine::Current().Global();
  if (!global) return false;  // the engine is tearing down: the globals are gone already
  const bool removed = TJS_SUCCEEDED(global->RemoveMember(0, name, nullptr, global));
  // A successful removal answers true only under the RemoveGlobalAnswersTrue reading.
  return removed && Engine::Current().Readings().RemoveGlobalAnswersTrue;
}

void TVPAddImportantLog(const ttstr &line) { Engine::Current().AddLog(ToUtf8(line)); }

// A null message raises an empty message.
void TVPThrowExceptionMessage(const tjs_char *message) {
  RaiseToPlugin(message ? std::u16string(message) : std::u16string());
}

void TVPThrowExceptionMessage(const tjs_char *message, const ttstr &arg) {
  std::u16string text = message ? std::u16string(message) : std::u16string();
  const std::u16string &value = TextOf(arg);
  // Each "%1" is replaced by the argument. The search resumes after the inserted text, so a "%1"
  // inside the argument is left alone. For example, "%1 or %1" with "x" gives "x or x".
  for (size_t at = text.find(u"%1"); at != std::u16string::npos; at = text.find(u"%1", at + value.size()))
    text.replace(at, 2, value);
  RaiseToPlugin(std::move(text));
}

void TVPThrowPluginUnboundFunctionError(const char *signature) {
  RaiseToPlugin(u"Plug-in function not bound: " + U16(signature ? signature : ""));
}

// ----- exported forms of the core functions ------------------------------------------
// Member functions take their object first; a ttstr result is constructed in
// the storage given first (see hostengine.h).
namespace {

// Each exported form is file-local and reached by plug-ins only through the exporter.
#define EX static TJS_ENGINE_CALL

// The entry check comes first. When it raises the planned fault, the storage at `s` is left
// unconstructed. Otherwise the string is built in place in the caller's storage.
EX void S_ctor(tTJSString *s) { STANDIN_ENGINE_CALL("S_ctor"); new (s) tTJSString(); }
EX void S_ctor_copy(tTJSString *s, const tTJSString &r) { STANDIN_ENGINE_CALL("S_ctor_copy"); new (s) tTJSString(r); }
EX void S_ctor_wide(tTJSString *s, const tjs_char *t) { STANDIN_ENGINE_CALL("S_ctor_wide"); new (s) tTJSString(t); }
EX void S_ctor_wide_len(tTJSString *s, const tjs_char *t, int n) { STANDIN_ENGINE_CALL("S_ctor_wide_len"); new (s) tTJSString(t, n); }
EX void S_ctor_narrow(tTJSString *s, const tjs_nchar *t) { STANDIN_ENGINE_CALL("S_ctor_narrow"); new (s) tTJSString(t); }
EX void S_ctor_int(tTJSString *s, tjs_int n) { STANDIN_ENGINE_CALL("S_ctor_int"); new (s) tTJSString(n); }
// The call is counted as NeverRaises, so it cannot be the planned fault. The string is destroyed
// before any raise from RaiseIfReleasesRaise, and only plug-in callers can trigger that raise.
EX void S_dtor(tTJSString *s) {
  const bool fromPlugin = STANDIN_SAFE_ENGINE_CALL("S_dtor");
  s->~tTJSString();
  if (fromPlugin) RaiseIfReleasesRaise("string destructor");
}
// The assignments return the target's address so that calls can be chained.
EX tTJSString *S_assign(tTJSString *s, const tTJSString &r) { STANDIN_ENGINE_CALL("S_assign"); return &(*s = r); }
EX tTJSString *S_assign_wide(tTJSString *s, const tjs_char *r) { STANDIN_ENGINE_CALL("S_assign_wide"); return &(*s = r); }
EX tTJSString *S_assign_narrow(tTJSString *s, const tjs_nchar *r) { STANDIN_ENGINE_CALL("S_assign_narrow"); return &(*s = r); }
// The result is constructed in `out`, which must be unconstructed storage. `s` and `r` are left
// unchanged.
EX void S_plus(tTJSString *out, const tTJSString *s, const tTJSString &r) { STANDIN_ENGINE_CALL("S_plus"); new (out) tTJSString(*s + r); }
EX void S_plus_wide(tTJSString *out, const tTJSString *s, const tjs_char *r) { STANDIN_ENGINE_CALL("S_plus_wide"); new (out) tTJSString(*s + r); }
EX void S_wide_plus(tTJSString *out, const tjs_char *l, const tTJSString &r) { STANDIN_ENGINE_CALL("S_wide_plus"); new (out) tTJSString(l + r); }
EX void S_append_wide(tTJSString *s, const tjs_char *r) { STANDIN_ENGINE_CALL("S_append_wide"); *s += r; }
// The plain accessors add to the count of all calls but never to the raisable ones.
EX bool S_equal(const tTJSString *s, const tTJSString &r) { STANDIN_SAFE_ENGINE_CALL("S_equal"); return *s == r; }
EX const tjs_char *S_c_str(const tTJSString *s) { STANDIN_SAFE_ENGINE_CALL("S_c_str"); return s->c_str(); }
EX bool S_IsEmpty(const tTJSString *s) { STANDIN_SAFE_ENGINE_CALL("S_IsEmpty"); return s->IsEmpty(); }
EX void S_Clear(tTJSString *s) { STANDIN_SAFE_ENGINE_CALL("S_Clear"); s->Clear(); }
EX void S_ToLowerCase(tTJSString *s) { STANDIN_ENGINE_CALL("S_ToLowerCase"); s->ToLowerCase(); }
EX tjs_uint32 *S_GetHint(tTJSString *s) { STANDIN_ENGINE_CALL("S_GetHint"); return s->GetHint(); }

EX void V_ctor(tTJSVariant *v) { STANDIN_ENGINE_CALL("V_ctor"); new (v) tTJSVariant(); }
EX void V_ctor_object(tTJSVariant *v, iTJSDispatch2 *o) { STANDIN_ENGINE_CALL("V_ctor_object"); new (v) tTJSVariant(o); }
EX void V_ctor_closure(tTJSVariant *v, iTJSDispatch2 *o, iTJSDispatch2 *t) { STANDIN_ENGINE_CALL("V_ctor_closure"); new (v) tTJSVariant(o, t); }
// Like S_dtor: the variant is gone before any raise from the release reading.
EX void V_dtor(tTJSVariant *v) {
  const bool fromPlugin = STANDIN_SAFE_ENGINE_CALL("V_dtor");
  v->~tTJSVariant();
  if (fromPlugin) RaiseIfReleasesRaise("variant destructor");
}
EX void V_Clear(tTJSVariant *v) { STANDIN_SAFE_ENGINE_CALL("V_Clear"); v->Clear(); }
EX void V_CopyRef(tTJSVariant *v, const tTJSVariant &r) { STANDIN_ENGINE_CALL("V_CopyRef"); v->CopyRef(r); }
EX tTJSVariant *V_assign(tTJSVariant *v, const tTJSVariant &r) { STANDIN_ENGINE_CALL("V_assign"); return &(*v = r); }
EX tTJSVariant *V_assign_bool(tTJSVariant *v, bool r) { STANDIN_ENGINE_CALL("V_assign_bool"); return &(*v = r); }
EX tTJSVariant *V_assign_real(tTJSVariant *v, tjs_real r) { STANDIN_ENGINE_CALL("V_assign_real"); return &(*v = r); }
EX tTJSVariant *V_assign_int32(tTJSVariant *v, tjs_int32 r) { STANDIN_ENGINE_CALL("V_assign_int32"); return &(*v = r); }
EX tTJSVariant *V_assign_integer(tTJSVariant *v, tTVInteger r) { STANDIN_ENGINE_CALL("V_assign_integer"); return &(*v = r); }
EX tTJSVariantType V_Type(tTJSVariant *v) { STANDIN_SAFE_ENGINE_CALL("V_Type"); return v->Type(); }
EX iTJSDispatch2 *V_AsObjectNoAddRef(const tTJSVariant *v) { STANDIN_SAFE_ENGINE_CALL("V_AsObjectNoAddRef"); return v->AsObjectNoAddRef(); }
EX const tjs_char *V_GetString(const tTJSVariant *v) { STANDIN_SAFE_ENGINE_CALL("V_GetString"); return v->GetString(); }
EX tTVReal V_AsReal(const tTJSVariant *v) { STANDIN_ENGINE_CALL("V_AsReal"); return v->AsReal(); }
EX tTVInteger V_AsInteger(const tTJSVariant *v) { STANDIN_ENGINE_CALL("V_AsInteger"); return v->AsInteger(); }
EX bool V_to_bool(const tTJSVariant *v) { STANDIN_ENGINE_CALL("V_to_bool"); return static_cast<bool>(*v); }
EX tjs_int V_to_int(const tTJSVariant *v) { STANDIN_ENGINE_CALL("V_to_int"); return static_cast<tjs_int>(*v); }

// The inner engine functions have no entry check of their own, so each plug-in call counts once,
// under the F_ name.
EX void F_DoVariantOperation(tjs_int op, tTJSVariant &t, const tTJSVariant *o) { STANDIN_ENGINE_CALL("F_DoVariantOperation"); TJSDoVariantOperation(op, t, o); }
EX tjs_char *F_int_to_str(tjs_int v, tjs_char *b) { STANDIN_ENGINE_CALL("F_int_to_str"); return TJS_int_to_str(v, b); }
EX tjs_int F_stricmp(const tjs_char *a, const tjs_char *b) { STANDIN_ENGINE_CALL("F_stricmp"); return TJS_stricmp(a, b); }
// The caller owns the reference that TVPGetScriptDispatch adds.
EX iTJSDispatch2 *F_GetScriptDispatch() { STANDIN_ENGINE_CALL("F_GetScriptDispatch"); return TVPGetScriptDispatch(); }
EX iTJSDispatch2 *F_CreateDictionaryObject(iTJSDispatch2 **c) { STANDIN_ENGINE_CALL("F_CreateDictionaryObject"); return TJSCreateDictionaryObject(c); }
EX bool F_RegisterGlobalObject(const tjs_char *n, iTJSDispatch2 *o) { STANDIN_ENGINE_CALL("F_RegisterGlobalObject"); return TVPRegisterGlobalObject(n, o); }
EX bool F_RemoveGlobalObject(const tjs_char *n) { STANDIN_ENGINE_CALL("F_RemoveGlobalObject"); return TVPRemoveGlobalObject(n); }
EX void F_AddImportantLog(const ttstr &l) { STANDIN_ENGINE_CALL("F_AddImportantLog"); TVPAddImportantLog(l); }
EX void F_ThrowExceptionMessage(const tjs_char *m) { STANDIN_ENGINE_CALL("F_ThrowExceptionMessage"); TVPThrowExceptionMessage(m); }
EX void F_ThrowExceptionMessageArg(const tjs_char *m, const ttstr &a) { STANDIN_ENGINE_CALL("F_ThrowExceptionMessageArg"); TVPThrowExceptionMessage(m, a); }
EX void F_ThrowUnbound(const char *s) { STANDIN_ENGINE_CALL("F_ThrowUnbound"); TVPThrowPluginUnboundFunctionError(s); }

#undef EX

}  // namespace

namespace standin {

// Plug-ins find these functions by signature through LookUpByNarrowNames. A function registered
// twice keeps only the last one.
void RegisterCoreFunctions(Exporter &x) {
  x.Add<HostFn::String_ctor>(&S_ctor);
  x.Add<HostFn::String_ctor_copy>(&S_ctor_copy);
  x.Add<HostFn::String_ctor_wide>(&S_ctor_wide);
  x.Add<HostFn::String_ctor_wide_len>(&S_ctor_wide_len);
  x.Add<HostFn::String_ctor_narrow>(&S_ctor_narrow);
  x.Add<HostFn::String_ctor_int>(&S_ctor_int);
  x.Add<HostFn::String_dtor>(&S_dtor);
  x.Add<HostFn::String_assign>(&S_assign);
  x.Add<HostFn::String_assign_wide>(&S_assign_wide);
  x.Add<HostFn::String_assign_narrow>(&S_assign_narrow);
  x.Add<HostFn::String_plus>(&S_plus);
  x.Add<HostFn::String_plus_wide>(&S_plus_wide);
  x.Add<HostFn::String_wide_plus>(&S_wide_plus);
  x.Add<HostFn::String_append_wide>(&S_append_wide);
  x.Add<HostFn::String_equal>(&S_equal);
  x.Add<HostFn::String_c_str>(&S_c_str);
  x.Add<HostFn::String_IsEmpty>(&S_IsEmpty);
  x.Add<HostFn::String_Clear>(&S_Clear);
  x.Add<HostFn::String_ToLowerCase>(&S_ToLowerCase);
  x.Add<HostFn::String_GetHint>(&S_GetHint);

  x.Add<HostFn::Variant_ctor>(&V_ctor);
  x.Add<HostFn::Variant_ctor_object>(&V_ctor_object);
  x.Add<HostFn::Variant_ctor_closure>(&V_ctor_closure);
  x.Add<HostFn::Variant_dtor>(&V_dtor);
  x.Add<HostFn::Variant_Clear>(&V_Clear);
  x.Add<HostFn::Variant_CopyRef>(&V_CopyRef);
  x.Add<HostFn::Variant_assign>(&V_assign);
  x.Add<HostFn::Variant_assign_bool>(&V_assign_bool);
  x.Add<HostFn::Variant_assign_real>(&V_assign_real);
  x.Add<HostFn::Variant_assign_int32>(&V_assign_int32);
  x.Add<HostFn::Variant_assign_integer>(&V_assign_integer);
  x.Add<HostFn::Variant_Type>(&V_Type);
  x.Add<HostFn::Variant_AsObjectNoAddRef>(&V_AsObjectNoAddRef);
  x.Add<HostFn::Variant_GetString>(&V_GetString);
  x.Add<HostFn::Variant_AsReal>(&V_AsReal);
  x.Add<HostFn::Variant_AsInteger>(&V_AsInteger);
  x.Add<HostFn::Variant_to_bool>(&V_to_bool);
  x.Add<HostFn::Variant_to_int>(&V_to_int);

  x.Add<HostFn::TJSDoVariantOperation>(&F_DoVariantOperation);
  x.Add<HostFn::TJS_int_to_str>(&F_int_to_str);
  x.Add<HostFn::TJS_stricmp>(&F_stricmp);
  x.Add<HostFn::TVPGetScriptDispatch>(&F_GetScriptDispatch);
  x.Add<HostFn::TJSCreateDictionaryObject>(&F_CreateDictionaryObject);
  x.Add<HostFn::TVPRegisterGlobalObject>(&F_RegisterGlobalObject);
  x.Add<HostFn::TVPRemoveGlobalObject>(&F_RemoveGlobalObject);
  x.Add<HostFn::TVPAddImportantLog>(&F_AddImportantLog);
  x.Add<HostFn::TVPThrowExceptionMessage>(&F_ThrowExceptionMessage);
  x.Add<HostFn::TVPThrowExceptionMessage_arg>(&F_ThrowExceptionMessageArg);
  // Registered by its signature text alone, so a look-up must use exactly this text.
  x.Add("void ::TVPThrowPluginUnboundFunctionError(const char *)", &F_ThrowUnbound);
}

}  // namespace standin
