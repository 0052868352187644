// binder_probe.cpp — a test-only plug-in built from the binder: small test
// classes of every member shape, declared under WaveSoundBuffer by its link
// step, and control entries that let tests drive the binder from inside a
// plug-in (see binder_probe_api.h).
#include <cstring>

#include "binder_probe_api.h"
#include "hostlink.h"
#include "simple_binder.h"

#include "probe_export.h"

namespace {

using SimpleBinder::BindUtil;

// ProbeBase's constructor increments this and its destructor decrements it, so it counts every
// Shapes, Other and Hollow object; BinderProbeLive hands it to the tests to show whether the
// binder deleted what a factory made.
int LiveObjects = 0;  // test class objects alive
// Every Record call overwrites this, and tests read it through the pointer from
// BinderProbeLastCall, so they always see the latest call rather than a copy; only Calls
// accumulates across calls.
BinderProbeCall LastCall = {};

// Fixed-arity members pass no count, so NumParams stays -1 for them; raw methods and factories
// pass the engine's count and array unchanged, which lets tests compare the pointers with what
// they handed in.
void Record(const char *member, const void *native, const void *result, tjs_int numparams = -1,
            const void *params = nullptr, const void *arg0 = nullptr, const void *arg1 = nullptr) {
  ++LastCall.Calls;
  // strncpy leaves the buffer unterminated when the name fills it, so the next line forces a zero
  // into the last byte; names of 24 characters or more are cut to 23.
  std::strncpy(LastCall.Member, member, sizeof LastCall.Member - 1);
  LastCall.Member[sizeof LastCall.Member - 1] = 0;
  LastCall.Native = native;
  LastCall.Result = result;
  LastCall.NumParams = numparams;
  LastCall.Params = params;
  LastCall.Arg0 = arg0;
  LastCall.Arg1 = arg1;
}

// The common base of the test classes; its getter is bound for two classes.
class ProbeBase {
 public:
  explicit ProbeBase(tTVInteger level) : Level(level) { ++LiveObjects; }
  // The destructor is virtual, so deleting any test object through a ProbeBase pointer still runs
  // the derived destructor and the decrement of LiveObjects.
  virtual ~ProbeBase() { --LiveObjects; }
  ProbeBase(const ProbeBase &) = delete;
  ProbeBase &operator=(const ProbeBase &) = delete;

  // result = the class's kind number.
  tjs_error GetKind(tTJSVariant *result) const {
    // Kind() is virtual, so this one member function answers 1 on a Shapes object and 2 on an
    // Other object; it is bound for both classes with Property<T>.
    Record("kind", this, result);
    if (result) *result = Kind();
    return TJS_S_OK;
  }

 protected:
  virtual tTVInteger Kind() const = 0;
  tTVInteger Level;
};

// Applies the factory arguments shared by the test classes: args[0] the
// initial level, args[1] the factory's result code.
template <class T>
tjs_error MakeProbe(T *&out, tjs_int numparams, tTJSVariant **params) {
  // With no arguments the level is 0. The object is made and stored in out before the result code
  // is read, so a failing code still leaves an object that the caller has to delete.
  out = new T(numparams > 0 ? params[0]->AsInteger() : 0);
  Record("factory", out, nullptr, numparams, params);
  // For example, arguments (1, -1003) give level 1 and the code -1003, which the tests expect back
  // from construction as TJS_E_INVALIDPARAM.
  return numparams > 1 ? static_cast<tjs_error>(params[1]->AsInteger()) : TJS_S_OK;
}

class Shapes : public ProbeBase {
 public:
  using ProbeBase::ProbeBase;

  // result = a0
  tjs_error Echo(tTJSVariant *result, tTJSVariant *a0) {
    Record("echo", this, result, -1, nullptr, a0);
    // a0 is dereferenced without a check; the tests expect the binder to answer
    // TJS_E_BADPARAMCOUNT for a call with no argument before this body runs.
    if (result) *result = *a0;
    return TJS_S_OK;
  }
  // result = a1 (a0 only recorded)
  tjs_error Pair(tTJSVariant *result, tTJSVariant *a0, tTJSVariant *a1) {
    Record("pair", this, result, -1, nullptr, a0, a1);
    // With arguments 0, 1 and 2 the result is 1, which shows that a third argument never reaches a
    // two-argument method.
    if (result) *result = *a1;
    return TJS_S_OK;
  }
  // result = the argument count
  tjs_error Count(tTJSVariant *result, tjs_int numparams, tTJSVariant **params) {
    Record("count", this, result, numparams, params);
    if (result) *result = static_cast<tTVInteger>(numparams);
    return TJS_S_OK;
  }
  // returns a0 as its result code
  tjs_error Code(tTJSVariant *result, tTJSVariant *a0) {
    Record("code", this, result, -1, nullptr, a0);
    // The integer becomes the return code as it is, so 5 comes back as 5 and -1003 as
    // TJS_E_INVALIDPARAM.
    return static_cast<tjs_error>(a0->AsInteger());
  }
  // raises an engine exception
  tjs_error Raise(tTJSVariant *result, tjs_int numparams, tTJSVariant **params) {
    Record("raise", this, result, numparams, params);
    TVPThrowExceptionMessage(u"probe raised");
  }
  tjs_error GetValue(tTJSVariant *result) const {
    Record("value", this, result);
    // Wraps around rather than overflowing: scripts may set any level.
    if (result) *result = static_cast<tTVInteger>(static_cast<tjs_uint64>(Level) * 10u);
    return TJS_S_OK;
  }
  tjs_error GetLevel(tTJSVariant *result) {
    Record("level", this, result);
    if (result) *result = Level;
    return TJS_S_OK;
  }
  tjs_error SetLevel(const tTJSVariant *value) {
    Record("level=", this, nullptr, -1, nullptr, value);
    // The getter returns what this stores, so level set to 7 reads back as 7, and value then reads
    // 70.
    Level = value->AsInteger();
    return TJS_S_OK;
  }
  tjs_error SetSink(const tTJSVariant *value) {
    Record("sink=", this, nullptr, -1, nullptr, value);
    // Wraps around for the most negative value rather than overflowing.
    Level = static_cast<tTVInteger>(0u - static_cast<tjs_uint64>(value->AsInteger()));
    return TJS_S_OK;
  }

 protected:
  // Each class answers its own kind number: Shapes 1, Other 2, Hollow 3.
  tTVInteger Kind() const override { return 1; }
};

class Other : public ProbeBase {
 public:
  using ProbeBase::ProbeBase;

  tjs_error Echo(tTJSVariant *result, tTJSVariant *a0) {
    Record("other.echo", this, result, -1, nullptr, a0);
    if (result) *result = *a0;
    return TJS_S_OK;
  }
  tjs_error GetValue(tTJSVariant *result) const {
    Record("other.value", this, result);
    // Unlike Shapes, which multiplies by ten, Other reports the level itself, so level 6 reads
    // "6".
    if (result) *result = Level;
    return TJS_S_OK;
  }

 protected:
  tTVInteger Kind() const override { return 2; }
};

class Hollow : public ProbeBase {
 public:
  using ProbeBase::ProbeBase;

  tjs_error Echo(tTJSVariant *result, tTJSVariant *a0) {
    Record("hollow.echo", this, result, -1, nullptr, a0);
    // Hollow objects come only from MakeNothing, so the tests expect a call of echo on one to fail
    // before this body runs.
    return TJS_S_OK;
  }

 protected:
  tTVInteger Kind() const override { return 3; }
};

// Succeeds without making an object.
tjs_error MakeNothing(Hollow *&out, tjs_int numparams, tTJSVariant **params) {
  // out is not assigned here, so Native records whatever pointer the binder passed in.
  Record("factory", out, nullptr, numparams, params);
  return TJS_S_OK;
}

bool DeclareShapes(const ttstr &parent, bool link) {
  // With link true the chain declares the class and its members under parent; with link false it
  // removes them. IsFailed reports whether any step of the chain failed.
  BindUtil bind(parent, link);
  // A null getter or setter yields a property that denies that access. Property<Shapes> binds the
  // base-class getter for this class, so the binder has to find the Shapes object behind it.
  bind.Class(u"BinderShapes", &MakeProbe<Shapes>)
      .Function(u"echo", &Shapes::Echo)
      .Function(u"pair", &Shapes::Pair)
      .Function(u"count", &Shapes::Count)
      .Function(u"code", &Shapes::Code)
      .Function(u"raise", &Shapes::Raise)
      .Property(u"value", &Shapes::GetValue, nullptr)
      .Property(u"level", &Shapes::GetLevel, &Shapes::SetLevel)
      .Property(u"sink", nullptr, &Shapes::SetSink)
      .Property<Shapes>(u"kind", &ProbeBase::GetKind, nullptr);
  return !bind.IsFailed();
}

bool DeclareOther(const ttstr &parent, bool link) {
  BindUtil bind(parent, link);
  bind.Class(u"BinderOther", &MakeProbe<Other>)
      .Function(u"echo", &Other::Echo)
      .Property(u"value", &Other::GetValue, nullptr)
      .Property<Other>(u"kind", &ProbeBase::GetKind, nullptr);
  return !bind.IsFailed();
}

bool DeclareHollow(const ttstr &parent, bool link) {
  BindUtil bind(parent, link);
  bind.Class(u"BinderHollow", &MakeNothing).Function(u"echo", &Hollow::Echo);
  return !bind.IsFailed();
}

bool DeclareAll(bool link) {
  const ttstr parent(u"WaveSoundBuffer");
  // The && short-circuits, so the first class whose chain fails stops the later ones, on link and
  // unlink alike.
  return DeclareShapes(parent, link) && DeclareOther(parent, link) && DeclareHollow(parent, link);
}

}  // namespace

bool PluginLink() { return DeclareAll(true); }

bool PluginUnlink() { return DeclareAll(false); }

PROBE_EXPORT tjs_int32 BinderProbeRefTotal() { return PluginRefTotal; }
PROBE_EXPORT tjs_int32 BinderProbeLive() { return LiveObjects; }
PROBE_EXPORT const BinderProbeCall *BinderProbeLastCall() { return &LastCall; }
// The binder's own path walk, exposed so tests can check its results and that it leaves reference
// counts unchanged.
PROBE_EXPORT iTJSDispatch2 *BinderProbeResolvePath(const tjs_char *path, iTJSDispatch2 *root) {
  return SimpleBinder::Detail::ResolvePath(ttstr(path), root);
}
PROBE_EXPORT bool BinderProbeUnbind(iTJSDispatch2 *target, const tjs_char *name) {
  return SimpleBinder::Detail::Unbind(target, ttstr(name));
}
// Each Declare function returns true on success, so it is negated here to give IsFailed, which is
// true when the chain failed. Any value of which other than ProbeShapes or ProbeOther selects
// BinderHollow.
PROBE_EXPORT bool BinderProbeDeclare(int which, const tjs_char *parent, bool link) {
  const ttstr path(parent);
  switch (which) {
    case ProbeShapes: return !DeclareShapes(path, link);
    case ProbeOther: return !DeclareOther(path, link);
    default: return !DeclareHollow(path, link);
  }
}
// ClassStore<T>::Instance is non-null while the class store of T exists, which lets tests see
// whether a declaration or removal created or dropped it.
PROBE_EXPORT bool BinderProbeStoreAlive(int which) {
  using SimpleBinder::Detail::ClassStore;
  switch (which) {
    case ProbeShapes: return ClassStore<Shapes>::Instance != nullptr;
    case ProbeOther: return ClassStore<Other>::Instance != nullptr;
    default: return ClassStore<Hollow>::Instance != nullptr;
  }
}
