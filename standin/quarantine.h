// quarantine.h — what becomes of an engine object's memory after its last
// Release.
//
// The memory is not handed back at once: it is overwritten with a poisoned
// object whose every operation reports "engine object used after its last
// release: <operation>" as a violation (calls.h) and answers
// TJS_E_INVALIDPARAM (AddRef and Release answer 0), so a plug-in's late call
// is reported instead of touching freed memory or another object. A
// reference count dropped below zero is one such use (Release).
#pragma once

#include <cstddef>

namespace standin {

// Takes over the memory of a destroyed engine object (`size` bytes, from
// ::operator new) and keeps it poisoned. Only the most recent released
// objects are kept; older ones are freed (under AddressSanitizer into its
// own quarantine). Memory too small for the poison is freed at once.
void QuarantineReleasedObject(void *memory, std::size_t size);

// Frees the memory of every released object still kept poisoned, for a
// harness that runs many cases in one process and checks that each case
// frees what it allocated.
void FreeReleasedObjects();

}  // namespace standin
