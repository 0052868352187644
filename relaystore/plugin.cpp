// plugin.cpp — relaystore's link and unlink steps: one ProxyStorage, its
// "ProxyStorageMap" published before the "proxy" media is registered, and the
// media withdrawn before the map's global name goes.
#include "hostlink.h"
#include "proxy_storage.h"
#include "scoped_release.h"

namespace {

// The linked media, holding the creator's reference; null while not linked.
ProxyStorage *Instance = nullptr;

// Registers the media. When the engine refuses with an error, the link is
// undone (map withdrawn, instance cleared) as the error passes, so that a
// later V2Link can try again. The undoing runs in a holder's cleanup, not in
// a catch handler: its own engine errors (which it drops) would otherwise be
// caught inside the handler of the registration's, which the runtime cannot
// do for engine errors of a foreign class.
void RegisterOrRollBack() {
  ProxyStorage *storage = Instance;
  Instance = nullptr;  // until registered
  ScopedRelease<ProxyStorage> rollback(storage);
  TVPRegisterStorageMedia(storage);
  rollback.Dismiss();
  Instance = storage;
}

// Unlink and the media's last Release call these engine functions; they are
// resolved at link, so that an engine lacking one refuses the link with its
// unbound-function error (nothing registered yet) rather than failing at
// unlink, possibly in the engine's own Release of the media.
void ResolveTeardownFunctions() {
  HostFunctionSlot(HostFn::TVPUnregisterStorageMedia);
  HostFunctionSlot(HostFn::TVPRemoveGlobalObject);
  HostFunctionSlot(HostFn::Variant_AsObjectNoAddRef);  // HasMap, at link and in the destructor
}

}  // namespace

// Refuses a second link while linked. Also refuses when the engine gives no
// dictionary for the map: a media without its map could never find anything,
// so nothing is registered or published and V2Link answers E_FAIL.
bool PluginLink() {
  if (Instance) return false;
  ResolveTeardownFunctions();
  auto *storage = new ProxyStorage();
  if (!storage->HasMap()) {
    storage->Release();
    return false;
  }
  Instance = storage;
  RegisterOrRollBack();
  return true;
}

// Always completes; does nothing when not linked. The map and its global
// name go with the media's last reference. When that is the plug-in's own,
// the name is withdrawn here first, where an engine error can still reach
// the engine's V2Unlink (with the media withdrawn and freed all the same);
// when the engine still holds the media, they go at its last Release, which
// never raises. An engine error from withdrawing the media leaves the
// plug-in linked as it was.
bool PluginUnlink() {
  if (!Instance) return true;
  TVPUnregisterStorageMedia(Instance);
  ScopedRelease<ProxyStorage> reference(Instance);
  Instance = nullptr;
  reference.Get()->WithdrawMapNameIfLastReference();
  return true;
}
