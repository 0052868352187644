// dispatch.h — tTJSDispatch, the plug-ins' default implementation of the
// engine's object interface and the base of every plug-in object handed to
// scripts.
//
// Reference counting feeds PluginRefTotal (hostlink.h): +1 at construction,
// +1 per AddRef, -1 per Release (the final one included). The creator owns
// the first reference and gives it up with Release. Script thread only.
//
// Defaults: named member operations answer TJS_E_MEMBERNOTFOUND (-1001),
// operations on the object itself TJS_E_NOTIMPL (-1002); every ...ByNum
// operation forwards to its by-name sibling with the number's decimal text;
// ApplyOperation is a read-modify-write over GetMember / SetMember. Nothing
// here raises, except that an engine exception from an engine function passes
// through; Release never raises (an error from the destruction hook or a
// destructor ends there).
#pragma once

#include "dispatch_operations.h"
#include "hostengine.h"

class tTJSDispatch : public iTJSDispatch2 {
 public:
  tTJSDispatch();
  tTJSDispatch(const tTJSDispatch &) = delete;
  tTJSDispatch &operator=(const tTJSDispatch &) = delete;

  // Every operation of the interface, with the defaults described above.
  DISPATCH_OPERATIONS(DISPATCH_OVERRIDE_DECLARATION)

  // Runs once, from the final Release, before destruction. It may take new
  // references to keep the object alive; it is never run a second time.
  virtual void TJS_INTF_METHOD OnBeforeDestruction();
  // Does not touch PluginRefTotal: an object destroyed other than by its
  // final Release leaves its last reference counted, and V2Unlink refuses
  // from then on (the engine may still hold a pointer to it).
  virtual ~tTJSDispatch();

  tjs_uint32 GetRefCount() const { return RefCount; }

 protected:
  // For the handler of a derived constructor's function-try-block: the
  // object never came to be, so the creator's reference, counted when the
  // tTJSDispatch part was made, is taken back. Only there; the object is
  // gone by then, hence static.
  static void UncountUnbornObject();

 private:
  void RunDestructionHook() noexcept;

  bool DestructionHookDone;
  tjs_uint32 RefCount;
};
