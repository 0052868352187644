// engine.h — the stand-in host engine: a small engine written from what the
// plug-ins expect of the real one, for tests, tools and benchmarks.
//
// The plug-ins never link against this library; they reach it only through
// the function exporter handed to V2Link. Code that links it (tests, tools)
// uses the engine types of hostlink/hostengine.h directly, with the engine's
// own implementations, plus the helpers below.
//
// One Engine exists at a time; the engine's free functions work on it.
// Nothing is synchronised.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_functions.h"
#include "hostengine.h"

namespace standin {

// ----- text ----------------------------------------------------------------
std::u16string U16(std::string_view utf8);
std::string Utf8(std::u16string_view text);
std::string Utf8(const tjs_char *text);  // null gives ""

// ----- engine exceptions ---------------------------------------------------
// Raised by TVPThrowExceptionMessage and every other engine error; it unwinds
// through plug-in frames to whoever called into the engine or the plug-in.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(std::u16string message);
  const std::u16string &Message() const { return MessageText; }

 private:
  std::u16string MessageText;
};

// ----- live engine objects -------------------------------------------------
// Counts of engine-made objects and string bodies alive right now, so tests
// can prove that a scenario released everything it took.
struct LiveCounts {
  long Objects = 0;  // engine dispatch objects (dictionaries, classes, ...)
  long Strings = 0;  // string bodies
  bool operator==(const LiveCounts &o) const { return Objects == o.Objects && Strings == o.Strings; }
};
LiveCounts Live();
void CountObject(int delta);  // for engine object classes
void CountString(int delta);

// ----- values ----------------------------------------------------------------
tTJSVariant VariantOf(tTVInteger value);
tTJSVariant VariantOf(double value);
tTJSVariant VariantOf(bool value);
tTJSVariant VariantOf(std::string_view utf8);  // a string value
tTJSVariant VariantOfString(const tTJSString &text);
tTJSVariant VariantOf(const char *utf8);
std::string ToUtf8(const tTJSString &text);
// Engine text of any value: strings as they are, numbers in decimal, void "".
std::string ToUtf8(const tTJSVariant &value);
tTJSVariantType TypeOf(const tTJSVariant &value);
// The closure context (objthis) a variant carries, null for none.
iTJSDispatch2 *ClosureThisOf(const tTJSVariant &value);

// ----- function exporter -----------------------------------------------------
class Exporter : public iTVPFunctionExporter {
 public:
  Exporter();
  virtual ~Exporter() = default;
  bool TJS_INTF_METHOD LookUpByNames(const tjs_char **names, void **functions, tjs_uint count) override;
  bool TJS_INTF_METHOD LookUpByNarrowNames(const tjs_nchar **names, void **functions, tjs_uint count) override;

  // Adds the engine's implementation of the listed function `Id` under its
  // signature string. It must be exactly the plain function the plug-ins
  // call (EnginePointer<Id>, calling convention included), or the build fails.
  template <HostFn Id>
  void Add(EnginePointer<Id> function) {
    Add(HostFunction<Id>::Signature, reinterpret_cast<void *>(function));
  }
  // Adds a function under any signature: for those outside the list and for
  // tests that publish odd ones on purpose.
  void Add(const std::string &signature, void *function);
  template <class Function>
  void Add(const std::string &signature, Function *function) {
    Add(signature, reinterpret_cast<void *>(function));
  }
  bool Has(const std::string &signature) const { return Functions.count(signature) != 0; }
  // A withheld signature is answered as unknown until allowed again.
  void Withhold(const std::string &signature, bool withheld = true);
  // Look-ups of `signature` since construction (found or not).
  int LookUps(const std::string &signature) const;
  int TotalLookUps() const;
  // Every signature looked up since construction, once, in the order first asked for.
  const std::vector<std::string> &LookUpOrder() const { return LookUpSequence; }
  std::vector<std::string> Signatures() const;

 private:
  std::map<std::string, void *> Functions;
  std::map<std::string, int> LookUpCounts;
  std::vector<std::string> LookUpSequence;
  std::set<std::string> Withheld;
};

// Registration of each engine module's functions with the exporter.
void RegisterCoreFunctions(Exporter &exporter);
void RegisterNativeClassFunctions(Exporter &exporter);
void RegisterStorageFunctions(Exporter &exporter);
void RegisterSoundFunctions(Exporter &exporter);

// ----- readings of the contract ----------------------------------------------
// Where the engine's contract leaves a behaviour open, the stand-in takes by
// default the reading that is harder on a plug-in; a test may select another
// one on the engine it made (Engine::Readings()), and the environment
// variable STANDIN_READING may name one reading (ReadingNames()) that every
// engine made in the process takes, so that whole suites run under it.
enum class CountAnswer {
  Exact,   // AddRef and Release answer the new count (0 when destroyed)
  One,     // they always answer 1
  Zero,    // they always answer 0
};
enum class ErrorDelivery {
  CxxException,   // a C++ exception (EngineError) through the shared runtime
  Foreign,        // an exception of a foreign class raised through the unwinder:
                  // catch (...) sees it, std::current_exception() cannot keep it
  SkipPluginFrames,  // a jump past the plug-in's frames to the engine frame
                     // that called the plug-in: no plug-in cleanup runs
};
struct HostReadings {
  // EnumerateMembers holds its own reference on the callback's object and
  // context for the walk (false: it uses them borrowed).
  bool ReferenceEnumerationCallback = true;
  // EnumerateMembers goes on only while the callback answers true; a void
  // answer stops it (false: void means "go on").
  bool EnumerationNeedsTrue = true;
  // At engine teardown the global object (and every global name) goes before
  // the registered storage media are released, so a media's last release
  // meets an engine without globals (false: media first).
  bool GlobalsBeforeMedia = true;
  // TVPRemoveGlobalObject answers true when it removed the name (false: it
  // always answers false).
  bool RemoveGlobalAnswersTrue = true;
  // What AddRef and Release of engine objects answer.
  CountAnswer CountAnswers = CountAnswer::Exact;
  // References a variant (and so a member, which the engine keeps in a
  // variant) takes on the object and on the context it holds: 1 or 2.
  int ReferencesPerHold = 1;
  // Release of an engine object and the string and variant destructors,
  // called by a plug-in, do their work and then raise an engine error.
  bool RaiseFromReleases = false;
  // How engine errors travel.
  ErrorDelivery Errors = ErrorDelivery::CxxException;
};

// The named readings, each differing from the defaults in one point. "" is
// the defaults. SkipPluginFrames is left out of the suites' runs: it is the
// measurement of an engine whose errors the plug-ins cannot see.
const std::vector<std::string> &ReadingNames();
// The readings of `name`: one of ReadingNames(), or several joined by '+'
// (each applied in turn); raises std::invalid_argument for an unknown name.
HostReadings ReadingsNamed(const std::string &name);
// The reading STANDIN_READING names ("" when unset).
const std::string &EnvironmentReading();

// ----- engine errors ----------------------------------------------------------
// Under the reading RaiseFromReleases: raises "engine error after <what>"
// (a release or destructor called by a plug-in, its work done).
void RaiseIfReleasesRaise(const char *what);
// Raises an engine error as the current engine's reading delivers them (a C++
// EngineError without an engine).
[[noreturn]] void RaiseEngineError(std::u16string message);
// An engine function that a plug-in called raises: as RaiseEngineError, or,
// when the reading skips the plug-in's frames, by a jump to the engine frame
// that last called plug-in code (CallPluginCode in calls.h), which raises it
// on as an EngineError.
[[noreturn]] void RaiseToPlugin(std::u16string message);
// Inside a catch (...) block: the message of the engine error being handled,
// whatever its delivery; null for an exception that is no engine error.
const std::u16string *EngineErrorInFlight();
// Inside a catch (...) block: the message of the foreign engine error being
// handled; null when a C++ exception is being handled.
const std::u16string *ForeignEngineErrorInFlight();
// Runs `body`; an engine error leaving it comes out as an EngineError (a
// foreign one translated), anything else as it is.
template <class Body>
decltype(auto) AsEngineError(Body &&body) {
  std::u16string foreign;
  try {
    return body();
  } catch (...) {
    const std::u16string *message = ForeignEngineErrorInFlight();
    if (!message) throw;
    foreign = *message;
  }
  // Raised outside the handler: the foreign error is deleted by now.
  throw EngineError(std::move(foreign));
}

// The hash this engine stores in a member-name hint (never 0).
tjs_uint32 MemberNameHash(const tjs_char *name);

// ----- the engine --------------------------------------------------------------
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // The live engine; raises std::logic_error when there is none.
  static Engine &Current();
  static bool Exists();

  Exporter &GetExporter() { return EngineFunctions; }
  HostReadings &Readings() { return ReadingsInUse; }
  // The global object, borrowed (no reference).
  iTJSDispatch2 *Global() const { return GlobalObject; }

  // The important log: one entry per TVPAddImportantLog call, as UTF-8.
  const std::vector<std::string> &Log() const { return LogLines; }
  void ClearLog() { LogLines.clear(); }
  void AddLog(const std::string &line);
  // Echo every new log line to `out` (null: stop echoing).
  void EchoLog(std::ostream *out) { LogEcho = out; }

  // Per-module engine state; each module keeps its own under a key.
  struct ModuleState {
    virtual ~ModuleState() = default;
  };
  template <class T>
  T &State() {
    auto &slot = States[&T::Key];
    if (!slot) slot = std::make_unique<T>();
    return static_cast<T &>(*slot);
  }

 private:
  void ReleaseGlobal();

  Exporter EngineFunctions;
  HostReadings ReadingsInUse;
  iTJSDispatch2 *GlobalObject = nullptr;
  std::vector<std::string> LogLines;
  std::ostream *LogEcho = nullptr;
  std::map<const void *, std::unique_ptr<ModuleState>> States;
};

// ----- plug-in loader --------------------------------------------------------
// Opens a plug-in file (dlopen / LoadLibrary) and calls its entries.
class PluginModule {
 public:
  explicit PluginModule(const std::string &path);  // raises std::runtime_error
  ~PluginModule();
  PluginModule(const PluginModule &) = delete;
  PluginModule &operator=(const PluginModule &) = delete;

  tjs_hresult Link(Engine &engine);  // V2Link with the engine's exporter
  tjs_hresult Unlink();              // V2Unlink
  void *Symbol(const char *name) const;  // null when not exported
  const std::string &Path() const { return FilePath; }

 private:
  std::string FilePath;
  void *Handle = nullptr;
  tTVPV2LinkProc LinkEntry = nullptr;
  tTVPV2UnlinkProc UnlinkEntry = nullptr;
};

}  // namespace standin
