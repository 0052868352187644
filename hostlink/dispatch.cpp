// dispatch.cpp — tTJSDispatch defaults.
#include "dispatch.h"

#include "hostlink.h"

namespace {

// Text of a member number: enough room for any 32-bit value and a NUL.
constexpr int kNumberTextSize = 34;

tjs_error NamedOrSelf(const tjs_char *membername) {
  return membername != nullptr ? TJS_E_MEMBERNOTFOUND : TJS_E_NOTIMPL;
}

// Operator codes 15 and 16 work on the value alone.
bool TakesNoOperand(tjs_uint32 code) { return code == 15 || code == 16; }

}  // namespace

tTJSDispatch::tTJSDispatch() : DestructionHookDone(false), RefCount(1) { ++PluginRefTotal; }

tTJSDispatch::~tTJSDispatch() { DestructionHookDone = true; }

void tTJSDispatch::UncountUnbornObject() { --PluginRefTotal; }

tjs_uint TJS_INTF_METHOD tTJSDispatch::AddRef() {
  ++PluginRefTotal;
  return ++RefCount;
}

tjs_uint TJS_INTF_METHOD tTJSDispatch::Release() {
  --PluginRefTotal;
  if (RefCount != 1) return --RefCount;
  if (!DestructionHookDone) {
    DestructionHookDone = true;
    RunDestructionHook();
  }
  if (RefCount == 1) {
    delete this;
    return 0;
  }
  return --RefCount;  // the hook took references: live on
}

void TJS_INTF_METHOD tTJSDispatch::OnBeforeDestruction() {}

// Release has no error to give: an engine error from the hook ends here.
void tTJSDispatch::RunDestructionHook() noexcept {
  try {
    OnBeforeDestruction();
  } catch (...) {
    DropEngineErrorInTeardown();
  }
}

// The defaults, one per kind (dispatch_operations.h); a ByNumber operation
// reaches its sibling through the table, so overrides are reached.
#define DEFAULT_OPERATION(Result, Name, Default, Parameters) DEFAULT_##Default(Result, Name, Parameters)
#define DEFAULT_Own(Result, Name, Parameters)
#define DEFAULT_Named(Result, Name, Parameters) \
  Result TJS_INTF_METHOD tTJSDispatch::Name Parameters { return NamedOrSelf(membername); }
#define DEFAULT_NotImplemented(Result, Name, Parameters) \
  Result TJS_INTF_METHOD tTJSDispatch::Name Parameters { return TJS_E_NOTIMPL; }
#define DEFAULT_ByNumber(Result, Name, Parameters)       \
  Result TJS_INTF_METHOD tTJSDispatch::Name Parameters { \
    tjs_char name[kNumberTextSize];                      \
    TJS_int_to_str(num, name);                           \
    return DISPATCH_BY_NAME_##Name;                      \
  }
DISPATCH_OPERATIONS(DEFAULT_OPERATION)

tjs_error TJS_INTF_METHOD tTJSDispatch::ApplyOperation(tjs_uint32 flag, const tjs_char *membername,
                                                       tjs_uint32 *hint, tTJSVariant *result,
                                                       const tTJSVariant *param, iTJSDispatch2 *objthis) {
  const tjs_uint32 code = flag & 0x1f;
  if (!TakesNoOperand(code) && param == nullptr) return TJS_E_INVALIDPARAM;
  if (code < 1 || code > 16) return TJS_E_INVALIDPARAM;
  tTJSVariant value;  // released on every exit, engine exceptions included
  tjs_error hr = GetMember(0, membername, hint, &value, objthis);
  if (TJS_FAILED(hr)) return hr;
  TJSDoVariantOperation(static_cast<tjs_int>(code), value, param);
  hr = SetMember(0, membername, hint, &value, objthis);
  if (TJS_FAILED(hr)) return hr;
  if (result != nullptr) result->CopyRef(value);
  return TJS_S_OK;
}
