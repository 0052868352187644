// calls.cpp — plug-in code ranges, call counting, planned faults and the
// record of contract violations (see calls.h).
#include "calls.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "engine.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace standin {

namespace {

// Half-open range [Begin, End). The default {0, 0} is how RangeOfModuleAt reports that no module
// was found, and AddPluginCode drops it because End is not greater than Begin.
struct CodeRange {
  uintptr_t Begin = 0;
  uintptr_t End = 0;  // one past the last byte
};

// The records below are never destroyed: engine calls and releases may come
// from other static objects' destructors at exit.
std::vector<CodeRange> &PluginRanges() {
  static auto *ranges = new std::vector<CodeRange>();
  return *ranges;
}

#if defined(_WIN32)
// GetModuleHandleExA with FROM_ADDRESS finds the module that contains `address`.
// UNCHANGED_REFCOUNT means the look-up takes no reference, so there is nothing to free. The span
// is read from the PE headers: e_lfanew leads to the NT headers, and SizeOfImage gives the length.
// For example, base 0x10000000 with SizeOfImage 0x5000 gives [0x10000000, 0x10005000).
CodeRange RangeOfModuleAt(const void *address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return {};
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + static_cast<uintptr_t>(dos->e_lfanew));
  return {base, base + nt->OptionalHeader.SizeOfImage};
}
#else
// The extent of the loadable segments of the object loaded at `base`.
CodeRange RangeOfModuleAt(const void *address) {
  // dladdr names the object that contains `address` and its load base. A failed look-up or a null
  // base yields the empty range.
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fbase) return {};
  struct Search {
    uintptr_t Base;
    CodeRange Found;
  } search{reinterpret_cast<uintptr_t>(info.dli_fbase), {}};
  // The callback runs once per loaded object. It takes the lowest start and the highest end of the
  // object's PT_LOAD segments. It returns 1, which stops the walk, for the object whose span holds
  // the base from dladdr. If no object matches, Found stays {0, 0}.
  dl_iterate_phdr(
      [](dl_phdr_info *object, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        // The range starts inverted, so the first segment sets both ends. An object with no
        // PT_LOAD segment keeps Begin above End and fails the test below.
        CodeRange range{UINTPTR_MAX, 0};
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const auto &segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          // dlpi_addr is the load bias. For example, bias 0x7f0000000000 with p_vaddr 0x1000 and
          // p_memsz 0x2000 gives [0x7f0000001000, 0x7f0000003000).
          const uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
          if (begin < range.Begin) range.Begin = begin;
          if (begin + segment.p_memsz > range.End) range.End = begin + segment.p_memsz;
        }
        if (s->Base < range.Begin || s->Base >= range.End) return 0;
        s->Found = range;
        return 1;
      },
      &search);
  return search.Found;
}
#endif

// All counts every plug-in call while Counting is set, and Raisable counts only the MayRaise ones.
// Names grows with Raisable, so Names[k-1] is the k-th raisable call. Raised and CaughtByEngine
// describe the planned fault at FailAt.
struct CallState {
  bool Counting = false;
  long All = 0;
  long Raisable = 0;
  long FailAt = 0;  // 0: no planned fault
  bool Raised = false;
  bool CaughtByEngine = false;
  std::vector<std::string> Names;
};

CallState &Calls() {
  static auto *state = new CallState();
  return *state;
}

std::vector<std::string> &Violations() {
  static auto *violations = new std::vector<std::string>();
  return *violations;
}

}  // namespace

// Adding the same module twice stores two ranges. RemovePluginCode drops one per call, so each Add
// needs its own Remove.
void AddPluginCode(const void *anyAddress) {
  const CodeRange range = RangeOfModuleAt(anyAddress);
  if (range.End > range.Begin) PluginRanges().push_back(range);
}

void RemovePluginCode(const void *anyAddress) {
  auto &ranges = PluginRanges();
  const auto at = reinterpret_cast<uintptr_t>(anyAddress);
  for (auto it = ranges.begin(); it != ranges.end(); ++it)
    if (at >= it->Begin && at < it->End) {
      ranges.erase(it);
      return;
    }
}

bool IsPluginCode(const void *address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (const CodeRange &range : PluginRanges())
    if (at >= range.Begin && at < range.End) return true;
  return false;
}

// Replacing the whole state also zeroes FailAt, Raised, CaughtByEngine and Names, which is how a
// fresh count ends any planned fault.
void StartCountingCalls() {
  CallState fresh;
  fresh.Counting = true;
  Calls() = std::move(fresh);
}
// The counts and names stay readable after stopping. With Counting false, EnterEngineCall returns
// before counting or raising.
void StopCountingCalls() { Calls().Counting = false; Calls().FailAt = 0; }
long PluginCalls() { return Calls().All; }
long RaisablePluginCalls() { return Calls().Raisable; }
const std::vector<std::string> &RaisableCallNames() { return Calls().Names; }
// The test at EnterEngineCall is equality, so a k at or below the current Raisable count never
// fires until the next StartCountingCalls. A k of 0 plans nothing.
void PlanFaultAt(long k) { Calls().FailAt = k; }
bool PlannedFaultRaised() { return Calls().Raised; }
bool PlannedFaultCaughtByEngine() { return Calls().CaughtByEngine; }

std::u16string InjectedFaultMessage(long k) {
  return u"injected engine error at plug-in call " + U16(std::to_string(k));
}

// Only the text for the planned call counts, and only once it has been raised. For example, with
// FailAt 3 the engine must report "injected engine error at plug-in call 3".
void NoteEngineCaughtError(const std::u16string &message) {
  CallState &s = Calls();
  if (s.Raised && message == InjectedFaultMessage(s.FailAt)) s.CaughtByEngine = true;
}

void ReportViolation(const std::string &message) {
  std::fprintf(stderr, "stand-in engine: contract violation: %s\n", message.c_str());
  std::fflush(stderr);
  Violations().push_back(message);
}

// Hands back the record and leaves an empty one in its place.
std::vector<std::string> TakeViolations() { return std::exchange(Violations(), {}); }

// The order matters. Non-plug-in calls leave before any counting. NeverRaises calls add to All but
// can never be the planned fault. The name is stored before raising, so the faulting call appears
// in RaisableCallNames. For example, with FailAt 2, the calls MayRaise, NeverRaises, MayRaise give
// All 3 and Raisable 2, and the third call raises.
bool EnterEngineCall(const void *returnAddress, const char *name, CallKind kind) {
  if (!IsPluginCode(returnAddress)) return false;
  CallState &s = Calls();
  // A plug-in call still answers true while not counting, so the strict argument checks apply
  // regardless of counting.
  if (!s.Counting) return true;
  ++s.All;
  if (kind == CallKind::NeverRaises) return true;
  ++s.Raisable;
  s.Names.emplace_back(name);
  // The fault fires once: later raisable calls push Raisable past FailAt.
  if (s.Raisable == s.FailAt) {
    s.Raised = true;
    RaiseToPlugin(InjectedFaultMessage(s.FailAt));
  }
  return true;
}

}  // namespace standin
