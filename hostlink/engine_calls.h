// engine_calls.h — how a forwarder reaches its engine function: the one way
// to call it (ForwardToEngine), in the engine's calling form that
// host_functions.h derives from the declared type listed in
// host_functions.def.
//
// A forwarder is the plug-in's definition of a declaration in the engine
// header; its body is one call, e.g.
//   bool tTJSString::IsEmpty() const {
//     return ForwardToEngine<HostFn::String_IsEmpty, &tTJSString::IsEmpty>(this);
//   }
//   tTJSString::tTJSString(const tjs_char *text) {
//     ForwardToEngine<HostFn::String_ctor_wide>(this, text);
//   }
// The second template argument names the header's declaration and must have
// exactly the listed type, or the build fails (for an overloaded name it
// picks the overload of that type). Constructors cannot be named: their
// listed arguments must construct T with no conversion, or the build fails.
// The id itself is not checked by the build (another id of the same listed
// type compiles): tests/hostlink/forwarder_reach_test.cpp checks it.
#pragma once

#include <type_traits>
#include <utility>

#include "host_functions.h"
#include "hostlink.h"

// Forwards a function or member to the engine function `Id`. `Declaration`
// is the header's declaration being defined, of exactly the listed type.
template <HostFn Id, typename HostFunction<Id>::Declared Declaration, class... Args>
decltype(auto) ForwardToEngine(Args &&...args) {
  return HostShape<Id>::Call(HostFunctionSlot(Id), std::forward<Args>(args)...);
}

template <class Declared>
struct IsConstructorOrDestructor : std::false_type {};
template <class Signature>
struct IsConstructorOrDestructor<Constructor<Signature>> : std::true_type {};
template <class T>
struct IsConstructorOrDestructor<Destructor<T>> : std::true_type {};

// Forwards a constructor or the destructor (`self` first) to the engine function `Id`.
template <HostFn Id, class... Args>
void ForwardToEngine(Args &&...args) {
  static_assert(IsConstructorOrDestructor<typename HostFunction<Id>::Declared>::value,
                "a function or member forwarder names its declaration: ForwardToEngine<Id, &Name>");
  HostShape<Id>::Call(HostFunctionSlot(Id), std::forward<Args>(args)...);
}
