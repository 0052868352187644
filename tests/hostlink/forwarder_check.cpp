// forwarder_check.cpp — compiled by CTest, never linked: with
// FORWARDER_CASE 0 it must compile; every other case is a forwarder that
// disagrees with the type host_functions.def lists, and must not compile.
#include "engine_calls.h"

void ForwarderCase(tTJSString &text, ttstr &name) {
#if FORWARDER_CASE == 0
  ForwardToEngine<HostFn::String_IsEmpty, &tTJSString::IsEmpty>(&text);
  ForwardToEngine<HostFn::TVPGetLocalName, &TVPGetLocalName>(name);
  ForwardToEngine<HostFn::String_ctor_int>(&text, 1);
  (void)sizeof(EngineShape<Constructor<tTJSString(const tjs_char *, int)>>);
#elif FORWARDER_CASE == 1  // a member of another type (not const)
  ForwardToEngine<HostFn::String_IsEmpty, &tTJSString::Clear>(&text);
#elif FORWARDER_CASE == 2  // a free function of another type
  ForwardToEngine<HostFn::TVPGetLocalName, &TVPAddImportantLog>(name);
#elif FORWARDER_CASE == 3  // a constructor the header does not declare
  (void)sizeof(EngineShape<Constructor<tTJSString(tjs_int64)>>);
#elif FORWARDER_CASE == 4  // an argument that would only convert
  (void)sizeof(EngineShape<Constructor<tTJSString(const tjs_char *, tjs_uint)>>);
#elif FORWARDER_CASE == 5  // a member forwarder that names no declaration
  ForwardToEngine<HostFn::String_IsEmpty>(&text);
#endif
  (void)text;
  (void)name;
}
