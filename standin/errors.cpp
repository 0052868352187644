// errors.cpp — how the stand-in engine delivers its errors (HostReadings::
// Errors): as C++ exceptions, as exceptions of a foreign class raised through
// the platform's unwinder, or by jumping past the plug-in's frames; and the
// named readings that select one open point each.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "calls.h"
#include "engine.h"

#if !defined(_WIN32)
#include <unwind.h>
#endif

namespace standin {

// ----- named readings -----------------------------------------------------------
namespace {

struct NamedReading {
  const char *Name;
  void (*Apply)(HostReadings &);
};

const NamedReading kReadings[] = {
    {"count-answers-one", [](HostReadings &r) { r.CountAnswers = CountAnswer::One; }},
    {"count-answers-zero", [](HostReadings &r) { r.CountAnswers = CountAnswer::Zero; }},
    {"two-references-per-hold", [](HostReadings &r) { r.ReferencesPerHold = 2; }},
    {"raising-releases", [](HostReadings &r) { r.RaiseFromReleases = true; }},
    {"foreign-exceptions", [](HostReadings &r) { r.Errors = ErrorDelivery::Foreign; }},
    {"borrowed-enumeration-callback", [](HostReadings &r) { r.ReferenceEnumerationCallback = false; }},
    {"void-continues-enumeration", [](HostReadings &r) { r.EnumerationNeedsTrue = false; }},
    {"media-before-globals", [](HostReadings &r) { r.GlobalsBeforeMedia = false; }},
    {"remove-global-answers-false", [](HostReadings &r) { r.RemoveGlobalAnswersTrue = false; }},
    {"skipping-errors", [](HostReadings &r) { r.Errors = ErrorDelivery::SkipPluginFrames; }},
};

}  // namespace

const std::vector<std::string> &ReadingNames() {
  static const auto *names = [] {
    auto *all = new std::vector<std::string>();
    for (const NamedReading &reading : kReadings) all->push_back(reading.Name);
    return all;
  }();
  return *names;
}

namespace {

void ApplyReading(const std::string &name, HostReadings &readings) {
  for (const NamedReading &reading : kReadings)
    if (name == reading.Name) return reading.Apply(readings);
  throw std::invalid_argument("unknown stand-in reading \"" + name + "\"");
}

}  // namespace

// Names joined by '+' combine their readings.
HostReadings ReadingsNamed(const std::string &name) {
  HostReadings readings;
  for (size_t start = 0; start < name.size();) {
    const size_t end = std::min(name.find('+', start), name.size());
    ApplyReading(name.substr(start, end - start), readings);
    start = end + 1;
  }
  return readings;
}

const std::string &EnvironmentReading() {
  static const auto *name = [] {
    const char *value = std::getenv("STANDIN_READING");
    auto *text = new std::string(value ? value : "");
    ReadingsNamed(*text);  // an unknown name stops here, not in some later engine
    return text;
  }();
  return *name;
}

// ----- delivery --------------------------------------------------------------------
namespace {

ErrorDelivery CurrentDelivery() {
  return Engine::Exists() ? Engine::Current().Readings().Errors : ErrorDelivery::CxxException;
}

#if !defined(_WIN32)
// An engine error of a class the C++ runtime does not know. The unwinder runs
// every frame's cleanups and catch (...) handlers for it; typed handlers never
// match, and std::current_exception() answers null.
struct ForeignError {
  _Unwind_Exception Header;  // first: the unwinder hands back its address
  std::u16string Message;
  ForeignError *Older = nullptr;  // the foreign error alive before this one
};
constexpr _Unwind_Exception_Class kForeignClass = 0x53544E44494E0000ull;  // "STNDIN\0\0"

// The foreign errors raised and not yet deleted, newest first. Another may
// be raised while one is still unwinding (an engine call in a cleanup on
// its way); that one is caught and deleted first, so the newest alive is the
// one being handled.
thread_local ForeignError *ForeignInFlight = nullptr;

void DeleteForeign(_Unwind_Reason_Code, _Unwind_Exception *header) {
  auto *error = reinterpret_cast<ForeignError *>(header);
  for (ForeignError **link = &ForeignInFlight; *link; link = &(*link)->Older)
    if (*link == error) {
      *link = error->Older;
      break;
    }
  delete error;
}

[[noreturn]] void RaiseForeign(std::u16string message) {
  auto *error = new ForeignError();
  error->Header.exception_class = kForeignClass;
  error->Header.exception_cleanup = DeleteForeign;
  error->Message = std::move(message);
  error->Older = ForeignInFlight;
  ForeignInFlight = error;
  _Unwind_RaiseException(&error->Header);
  // No handler at all: as for an uncaught C++ exception.
  std::fprintf(stderr, "stand-in engine: foreign engine error not handled: %s\n", Utf8(error->Message).c_str());
  std::terminate();
}
#else
[[noreturn]] void RaiseForeign(std::u16string message) { throw EngineError(std::move(message)); }
#endif

// ----- landings: engine frames that called plug-in code -------------------------------
thread_local PluginCallLanding *Landings = nullptr;
thread_local std::u16string *SkippedMessage = nullptr;  // the message a jump carries

}  // namespace

void RaiseEngineError(std::u16string message) {
  if (CurrentDelivery() == ErrorDelivery::Foreign) RaiseForeign(std::move(message));
  throw EngineError(std::move(message));
}

void RaiseToPlugin(std::u16string message) {
  if (CurrentDelivery() == ErrorDelivery::SkipPluginFrames && Landings) {
    PluginCallLanding *landing = Landings;
    Landings = landing->Outer;
    // Nothing of this frame may need destroying after the jump.
    delete SkippedMessage;
    SkippedMessage = new std::u16string(std::move(message));
    std::longjmp(landing->Jump, 1);
  }
  RaiseEngineError(std::move(message));
}

const std::u16string *EngineErrorInFlight() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const EngineError &error) {
      // The exception object outlives this handler: `current` and the outer
      // handler both hold it.
      return &error.Message();
    } catch (...) {
      return nullptr;
    }
  }
#if !defined(_WIN32)
  if (ForeignInFlight) return &ForeignInFlight->Message;
#endif
  return nullptr;
}

const std::u16string *ForeignEngineErrorInFlight() {
#if !defined(_WIN32)
  if (!std::current_exception() && ForeignInFlight) return &ForeignInFlight->Message;
#endif
  return nullptr;
}

bool SkippingPluginFrames() { return CurrentDelivery() == ErrorDelivery::SkipPluginFrames; }

void PushLanding(PluginCallLanding *landing) {
  landing->Outer = Landings;
  Landings = landing;
}

void PopLanding(PluginCallLanding *landing) {
  if (Landings == landing) Landings = landing->Outer;
}

void RaiseLanded() {
  std::u16string message = SkippedMessage ? std::move(*SkippedMessage) : std::u16string();
  delete SkippedMessage;
  SkippedMessage = nullptr;
  throw EngineError(std::move(message));
}

}  // namespace standin
