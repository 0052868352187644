// probe_plugin.cpp — a test-only plug-in built from hostlink/: its link step
// can publish a tTJSDispatch object as the global "ProbeObject", and a few
// extra entries let tests drive the binding layer from inside a plug-in.
#include <cstring>

#include "dispatch.h"
#include "scoped_release.h"
#include "hostlink.h"
#include "probe_api.h"

#include "probe_export.h"

namespace {

bool LinkResult = true;
bool PublishObject = false;
ProbeRecord Recorded = {};
tjs_error GetterAnswer = TJS_S_OK;
tjs_error SetterAnswer = TJS_S_OK;

void Record(const tjs_char *name, tjs_uint32 *hint) {
  size_t i = 0;
  for (; name && name[i] && i + 1 < sizeof Recorded.LastName; ++i)
    Recorded.LastName[i] = static_cast<char>(name[i]);
  Recorded.LastName[i] = 0;
  Recorded.HintWasNull = hint == nullptr;
}

// Records the by-name calls that reach it and answers as the test asks.
class Recorder : public tTJSDispatch {
 public:
  tjs_error TJS_INTF_METHOD GetMember(tjs_uint32, const tjs_char *name, tjs_uint32 *hint, tTJSVariant *result,
                                      iTJSDispatch2 *) override {
    ++Recorded.GetCalls;
    Record(name, hint);
    if (TJS_SUCCEEDED(GetterAnswer) && result) *result = static_cast<tTVInteger>(41);
    return GetterAnswer;
  }
  tjs_error TJS_INTF_METHOD SetMember(tjs_uint32, const tjs_char *name, tjs_uint32 *hint, const tTJSVariant *,
                                      iTJSDispatch2 *) override {
    ++Recorded.SetCalls;
    Record(name, hint);
    return SetterAnswer;
  }
};

// Takes one reference in its destruction hook, so it survives its first
// final Release.
class Reviver : public tTJSDispatch {
 public:
  void TJS_INTF_METHOD OnBeforeDestruction() override { AddRef(); }
};

// Its constructor raises an engine error after the tTJSDispatch part is
// made, and takes back the creator's reference in its own unwinding.
class Unborn : public tTJSDispatch {
 public:
  Unborn() try : Name(u"unborn") {
    TVPThrowExceptionMessage(u"constructor failed: %1", Name);
  } catch (...) {
    UncountUnbornObject();
  }

 private:
  ttstr Name;
};

}  // namespace

bool PluginLink() {
  if (PublishObject) {
    iTJSDispatch2 *object = new tTJSDispatch();
    TVPRegisterGlobalObject(u"ProbeObject", object);
    object->Release();
  }
  return LinkResult;
}

bool PluginUnlink() {
  if (PublishObject) TVPRemoveGlobalObject(u"ProbeObject");
  return true;
}

PROBE_EXPORT void ProbeSetLinkResult(bool ok) { LinkResult = ok; }
PROBE_EXPORT void ProbeSetPublish(bool publish) { PublishObject = publish; }
PROBE_EXPORT tjs_int32 ProbeRefTotal() { return PluginRefTotal; }
PROBE_EXPORT tjs_int32 ProbeRefTotalAtLink() { return RefTotalAtLink; }
PROBE_EXPORT iTJSDispatch2 *ProbeNewDefault() { return new tTJSDispatch(); }
PROBE_EXPORT iTJSDispatch2 *ProbeNewRecorder() {
  Recorded = {};
  return new Recorder();
}
PROBE_EXPORT iTJSDispatch2 *ProbeNewReviver() { return new Reviver(); }
PROBE_EXPORT iTJSDispatch2 *ProbeNewUnborn() { return new Unborn(); }
// Destroys a default object without its final Release.
PROBE_EXPORT void ProbeDeleteObject(iTJSDispatch2 *object) { delete static_cast<tTJSDispatch *>(object); }
PROBE_EXPORT const ProbeRecord *ProbeLastRecord() { return &Recorded; }
PROBE_EXPORT void ProbeRecorderAnswers(tjs_error getAnswer, tjs_error setAnswer) {
  GetterAnswer = getAnswer;
  SetterAnswer = setAnswer;
}
// Two call sites of one engine function.
PROBE_EXPORT void ProbeLogA(const char *text) { TVPAddImportantLog(ttstr(text)); }
PROBE_EXPORT void ProbeLogB(const char *text) { TVPAddImportantLog(ttstr(u"B:") + ttstr(text)); }
PROBE_EXPORT bool ProbeMakeDictionary() {
  const ScopedRelease<iTJSDispatch2> dict(TJSCreateDictionaryObject(nullptr));
  return dict.Get() != nullptr;
}
PROBE_EXPORT void ProbeRaise(const char *arg) { TVPThrowExceptionMessage(u"probe failed: %1", ttstr(arg)); }
PROBE_EXPORT const char *const *ProbeSignatures(unsigned *count) {
  *count = kHostFunctionCount;
  return HostFunctionSignatures;
}
