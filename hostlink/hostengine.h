// hostengine.h — the host engine's types and interfaces, as both plug-ins and
// the stand-in engine see them.
//
// This header, with the engine_*.h headers it includes (listed at the end of
// this comment), is the one place that fixes the binary contract between the
// engine and a plug-in. Every choice the engine leaves open is made here, once:
//
// Calling conventions
//   * Interface operations (iTJSDispatch2, iTVPFunctionExporter, the native
//     instance, storage media and wave filter interfaces) are C++ virtual
//     member functions declared with TJS_INTF_METHOD: __stdcall on 32-bit
//     Windows, the platform's default member convention elsewhere.
//   * Engine functions handed out by the function exporter are plain
//     functions declared with TJS_ENGINE_CALL (__stdcall on 32-bit Windows,
//     the default elsewhere).
//   * An engine *member* function is exported as a plain function whose first
//     argument is the object (`const T *` for a const member, `T *` otherwise),
//     followed by the member's own arguments. A member returning a reference
//     to its object (the assignment operators) returns that object's address.
//     (hostlink/engine_calls.h derives each engine function's form from
//     these rules and the type listed in hostlink/host_functions.def.)
//   * An engine function returning a ttstr by value is exported as a plain
//     function whose very first argument is a pointer to *uninitialised*
//     storage of one ttstr; the engine constructs the result there (the
//     object, for a member, comes second). The caller owns the result and
//     later destroys it with "tTJSString::~ tTJSString()".
//   * The legacy engine generation calls wave filters and sources through
//     tables of plain functions declared with TJS_LEGACY_CALL (__cdecl on
//     32-bit Windows, the default elsewhere), each taking its table's owner
//     first (see the section "Legacy generation" in engine_sound.h).
//
// Value storage
//   * tTJSString holds one pointer-sized slot; tTJSVariant holds
//     TJS_VARIANT_STORAGE bytes (16 on 32-bit targets, 24 on 64-bit ones),
//     8-byte aligned. Only engine functions read or write that storage; the
//     plug-ins treat it as opaque bytes.
//   * The member functions of tTJSString and tTJSVariant and the engine's free
//     functions are declared here once and defined twice: by the stand-in
//     engine (the real implementation) and by hostlink/ (a forwarder that
//     resolves the engine function by its signature string on first use).
//
// Characters
//   * tjs_char is 16 bits on every platform (UTF-16 code units); tjs_nchar is
//     narrow text (UTF-8 in the stand-in engine).
//
// Threads: nothing here is synchronised; each operation's tag names its thread.
//
// Open points of the engine's contract
//   An engine that keeps this contract may still differ from another in the
//   points below. The plug-ins rely on none of them; the stand-in engine has
//   a switch for each (standin::HostReadings; STANDIN_READING names one), and
//   the lifecycle, strict, hostile, accounting and engine-fault suites run
//   under each reading in turn, and under raising-releases and
//   foreign-exceptions together (CTest entries reading.<reading>.<suite>):
//   * what AddRef and Release of an engine object answer: the new count
//     (count-answers exact, the default), always 1 (count-answers-one),
//     always 0 (count-answers-zero);
//   * how many references a variant takes on the object and on the closure
//     context it holds, and so a member, which the engine keeps in a
//     variant: one (default) or two (two-references-per-hold);
//   * whether Release of an engine object and the string and variant
//     destructors, once their work is done, raise an engine error
//     (raising-releases): a plug-in drops engine references and destroys
//     engine values only in holders that deal with such an error there;
//   * how an engine error travels: as a C++ exception (default) or as an
//     exception of a foreign class raised through the unwinder
//     (foreign-exceptions), which catch (...) sees and `throw;` rethrows but
//     std::current_exception() cannot keep, and of which the C++ runtime
//     holds only one caught at a time (a second one caught inside the
//     handler of the first ends the process): so a plug-in never keeps an
//     engine error as an object, and undoes work in cleanups (destructors of
//     holders), not inside a catch handler that can raise again;
//   * whether EnumerateMembers holds its own references on the callback's
//     object and context for the walk (default) or uses them borrowed
//     (borrowed-enumeration-callback), and whether a void answer of the
//     callback stops the walk (default) or goes on
//     (void-continues-enumeration);
//   * whether the global names go before the registered storage media at
//     engine teardown (default) or after them (media-before-globals);
//   * whether TVPRemoveGlobalObject answers true when it removed the name
//     (default) or always false (remove-global-answers-false).
//
// Exception model
//   Engine errors are exceptions that unwind through plug-in frames (engine
//   -> plug-in -> engine call that raises); each plug-in frame releases what
//   it holds as one passes (scoped holders). That works only when the
//   plug-ins' frames see the error. It is a requirement on the engine: on
//   Linux it raises its errors through the platform's unwinder (a C++
//   exception, or a foreign one as above); the 32-bit Windows DLLs pass an
//   engine error through their frames only when the engine raises it as a
//   C++ exception through the one shared MinGW-w64 runtime (libgcc_s_dw2-1,
//   libstdc++-6; cmake/toolchain-mingw-i686.cmake says why): an exception
//   of another runtime, or one thrown through a runtime linked statically
//   into the engine, is not seen by the DLLs' frames.
//   Under an engine whose errors the plug-ins' frames cannot see (measured
//   with the stand-in reading skipping-errors, which jumps from the raising
//   engine call to the engine frame that called the plug-in; every engine
//   call of every fault-sweep scenario raised once that way,
//   tests/faults/engine_fault_test.cpp, SkippedFrames): nothing crashed and
//   every error still reached its caller, but every engine string, variant
//   and reference the skipped frames held leaked, and so did the plug-in's
//   own references they held: an error in 80 of the 140 engine calls of
//   sonafilter's link and unlink (all while it declares its classes) leaves
//   V2Unlink refusing for good, as does one inside relaystore's folder
//   listing (6 of 35 calls);
//   after errors in script calls, sound pulls and the other storage
//   requests, V2Unlink, a relink and all later work succeed.
//
// Operation tags
//   Every operation that crosses between the engine and a plug-in carries a
//   short tag comment, e.g.
//     // [script thread] [may raise] returns: new reference, caller releases
//   * [script thread]: called on the engine's script thread (link, unlink,
//     script calls, reference counting, storage requests);
//     [sound thread]: called on the thread the engine pulls sound on;
//     [script or sound thread]: the engine does not say which, and the
//     plug-ins assume neither.
//   * [may raise]: an engine error may come out of it.
//     [never raises]: none does (for engine functions: in this contract;
//     the open points above name the readings under which releases and
//     destructors raise all the same).
//     [passes errors on]: an interface operation; its own failures are
//     result codes, never engine errors, but an engine error raised by what
//     it calls (script code, a conversion) passes through it unchanged.
//   * returns / out: who owns what comes back: "borrowed" (valid as long as
//     its owner keeps it), "new reference, caller releases", "caller owns"
//     and how it ends, or a plain value.
//   A tag line covers the declarations below it up to the next blank line
//   or tag line (an operation and its ...ByNum twin, AddRef and Release).
//
// The contract is split by concern; this header includes all of it:
//   engine_contract.h  calling conventions, integer types, result codes
//   engine_values.h    tTJSString, tTJSVariant
//   engine_objects.h   iTJSDispatch2, native instances and classes, the
//                      function exporter, link entries, script services
//   engine_storage.h   storage media, streams, storage functions
//   engine_sound.h     wave format, filters and sources, both generations
#pragma once

#include "engine_contract.h"
#include "engine_values.h"
#include "engine_objects.h"
#include "engine_storage.h"
#include "engine_sound.h"
