// host_functions.h — the engine functions of host_functions.def as types:
// their identifiers (HostFn), and for each its declared type, its signature
// string and the plain function the engine exports (EngineShape).
//
// Both sides use it: the plug-ins' forwarders call the engine through it
// (engine_calls.h), and the stand-in engine registers its implementations
// by identifier, each required to have exactly the exported type. It holds
// no state of a plug-in.
#pragma once

#include <type_traits>
#include <utility>

#include "hostengine.h"

// Identifiers of the engine functions, one per line of host_functions.def.
enum class HostFn : unsigned {
#define HOST_FUNCTION(Id, Signature, ...) Id,
#include "host_functions.def"
#undef HOST_FUNCTION
  Count
};

constexpr unsigned kHostFunctionCount = static_cast<unsigned>(HostFn::Count);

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

// HostFunction<Id>: the type listed for Id (Declared), the signature
// string the engine publishes it under (Signature) and the id's own name
// (Name, for messages and test names).
template <HostFn Id>
struct HostFunction;
#define HOST_FUNCTION(Id, SignatureText, ...)                \
  template <>                                                \
  struct HostFunction<HostFn::Id> {                          \
    using Declared = __VA_ARGS__;                            \
    static constexpr const char *Signature = SignatureText;  \
    static constexpr const char *Name = #Id;                 \
  };
#include "host_functions.def"
#undef HOST_FUNCTION

template <HostFn Id>
using HostShape = EngineShape<typename HostFunction<Id>::Declared>;

// The plain function the engine exports as `Id`.
template <HostFn Id>
using EnginePointer = typename HostShape<Id>::Pointer;
