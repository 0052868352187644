// engine_calls.h — how a forwarder reaches its engine function: from the
// declared type listed in host_functions.def, the plain function the engine
// exports (EngineShape), and the one way to call it (ForwardToEngine).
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
#pragma once

#include <type_traits>
#include <utility>

#include "hostlink.h"

// Tags of the declared types that have no pointer type of their own.
template <class Signature>
struct Constructor;
template <class T>
struct Destructor;

// EngineShape<Declared>: Pointer is the engine function's type, Call(slot,
// args...) calls it and gives what the header's declaration returns. The
// rules are those of the header's "Calling conventions".
template <class Declared>
struct EngineShape;

// A free function: the same arguments.
template <class R, class... A>
struct EngineShape<R (*)(A...)> {
  using Pointer = R(TJS_ENGINE_CALL *)(A...);
  static R Call(void *slot, A... args) { return reinterpret_cast<Pointer>(slot)(std::forward<A>(args)...); }
};

// A free function returning a string: the result's storage first.
template <class... A>
struct EngineShape<tTJSString (*)(A...)> {
  using Pointer = void(TJS_ENGINE_CALL *)(tTJSString *, A...);
  static tTJSString Call(void *slot, A... args) {
    return tTJSString(tTJSString::FillTag{},
                      [&](tTJSString *result) { reinterpret_cast<Pointer>(slot)(result, std::forward<A>(args)...); });
  }
};

// A member function: the object first.
template <class R, class T, class... A>
struct EngineShape<R (T::*)(A...)> {
  using Pointer = R(TJS_ENGINE_CALL *)(T *, A...);
  static R Call(void *slot, T *self, A... args) {
    return reinterpret_cast<Pointer>(slot)(self, std::forward<A>(args)...);
  }
};
template <class R, class T, class... A>
struct EngineShape<R (T::*)(A...) const> {
  using Pointer = R(TJS_ENGINE_CALL *)(const T *, A...);
  static R Call(void *slot, const T *self, A... args) {
    return reinterpret_cast<Pointer>(slot)(self, std::forward<A>(args)...);
  }
};

// A member returning a reference to its object: the engine returns its address.
template <class T, class... A>
struct EngineShape<T &(T::*)(A...)> {
  using Pointer = T *(TJS_ENGINE_CALL *)(T *, A...);
  static T &Call(void *slot, T *self, A... args) {
    return *reinterpret_cast<Pointer>(slot)(self, std::forward<A>(args)...);
  }
};

// A const member returning a string: the result's storage, then the object.
template <class T, class... A>
struct EngineShape<tTJSString (T::*)(A...) const> {
  using Pointer = void(TJS_ENGINE_CALL *)(tTJSString *, const T *, A...);
  static tTJSString Call(void *slot, const T *self, A... args) {
    return tTJSString(tTJSString::FillTag{}, [&](tTJSString *result) {
      reinterpret_cast<Pointer>(slot)(result, self, std::forward<A>(args)...);
    });
  }
};

// Converts to exactly A and to nothing else (no promotion, no conversion).
template <class A>
struct ExactArgument {
  template <class U, std::enable_if_t<std::is_same<U, A>::value, int> = 0>
  operator U() const;
};
template <class A>
struct ExactArgument<A &> {
  operator A &() const;
};

// A constructor: the uninitialised object first.
template <class T, class... A>
struct EngineShape<Constructor<T(A...)>> {
  static_assert(std::is_constructible<T, ExactArgument<A>...>::value,
                "host_functions.def lists a constructor the engine header does not declare");
  using Pointer = void(TJS_ENGINE_CALL *)(T *, A...);
  static void Call(void *slot, T *self, A... args) {
    reinterpret_cast<Pointer>(slot)(self, std::forward<A>(args)...);
  }
};

// The destructor: the object.
template <class T>
struct EngineShape<Destructor<T>> {
  using Pointer = void(TJS_ENGINE_CALL *)(T *);
  static void Call(void *slot, T *self) { reinterpret_cast<Pointer>(slot)(self); }
};

// HostFunction<Id>::Declared: the type listed for Id.
template <HostFn Id>
struct HostFunction;
#define HOST_FUNCTION(Id, Signature, ...) \
  template <>                             \
  struct HostFunction<HostFn::Id> {       \
    using Declared = __VA_ARGS__;         \
  };
#include "host_functions.def"
#undef HOST_FUNCTION

template <HostFn Id>
using HostShape = EngineShape<typename HostFunction<Id>::Declared>;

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
