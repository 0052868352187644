// scoped_release.h — ScopedRelease: drops one reference of a reference-counted
// object (a dispatch object, an IStream, ...) when the scope ends, also when an
// engine exception passes, unless dismissed first.
#pragma once

#include "hostlink.h"

template <class T>
class ScopedRelease {
 public:
  explicit ScopedRelease(T *object) : Object(object) {}  // takes over one reference; may be null
  ScopedRelease(const ScopedRelease &) = delete;
  ScopedRelease &operator=(const ScopedRelease &) = delete;
  // An engine error from the Release cannot leave a destructor: it ends
  // here (see DropEngineErrorInTeardown).
  ~ScopedRelease() {
    if (!Object) return;
    try {
      Object->Release();
    } catch (...) {
      DropEngineErrorInTeardown();
    }
  }

  T *Get() const { return Object; }
  // Gives the reference back to the caller: nothing is released.
  void Dismiss() { Object = nullptr; }
  // Releases the reference now instead of at the end of the scope, through
  // a holder of its own: an engine error from the Release is dealt with as in
  // the destructor and never fails the caller's operation.
  void ReleaseNow() {
    const ScopedRelease dropped(Object);
    Object = nullptr;
  }

 private:
  T *Object;
};
