// quarantine.cpp — released engine objects kept poisoned.
#include "quarantine.h"

#include <deque>
#include <new>
#include <string>
#include <type_traits>

#include "calls.h"
#include "dispatch_operations.h"
#include "hostengine.h"

namespace standin {

namespace {

// How many released objects stay poisoned before the oldest is freed.
constexpr std::size_t kQuarantinedObjects = 4096;

// Reports the use of a released object's operation; its answer is no count
// (AddRef, Release) or an invalid call.
template <class Result>
Result UsedAfterRelease(const char *operation) {
  ReportViolation(std::string("engine object used after its last release: ") + operation);
  if constexpr (std::is_same_v<Result, tjs_uint>) return 0;
  else return TJS_E_INVALIDPARAM;
}

#define POISONED_OPERATION(Result, Name, Default, Parameters) \
  Result TJS_INTF_METHOD Name Parameters override { return UsedAfterRelease<Result>(#Name); }

// What a released object's memory becomes: every operation of the interface
// reports its use.
class PoisonedObject final : public iTJSDispatch2 {
 public:
  DISPATCH_OPERATIONS(POISONED_OPERATION)
};

// Never destroyed: objects may be released by other static objects' destructors.
std::deque<void *> &Quarantined() {
  static auto *memory = new std::deque<void *>();
  return *memory;
}

}  // namespace

void QuarantineReleasedObject(void *memory, std::size_t size) {
  if (size < sizeof(PoisonedObject)) {
    ::operator delete(memory);
    return;
  }
  new (memory) PoisonedObject();
  Quarantined().push_back(memory);
  if (Quarantined().size() > kQuarantinedObjects) {
    ::operator delete(Quarantined().front());
    Quarantined().pop_front();
  }
}

void FreeReleasedObjects() {
  for (void *memory : Quarantined()) ::operator delete(memory);
  std::deque<void *>().swap(Quarantined());
}

}  // namespace standin
