// engine_sound.h — the wave format, the wave filter and sample source
// interfaces (both engine generations) and the engine's PCM converter.
// Part of the engine header: include "hostengine.h", which says how the
// contract is chosen and what the operation tags mean.
#pragma once

#include "engine_contract.h"

// ---------------------------------------------------------------------------
// Sound: the wave format record, the wave filter and sample source interfaces
// through which the engine's sound buffers pull sample blocks, and the
// engine's PCM converter. (How the legacy generation calls filters and
// sources: section "Legacy generation" below.)
// ---------------------------------------------------------------------------

// The engine's format record: 40 bytes, little-endian, copied as a whole.
// Only the named fields are interpreted; the opaque bytes are the engine's
// and are carried along unchanged by every copy.
struct tTVPWaveFormat {
  tjs_uint32 SamplesPerSec;    // frames per second
  tjs_uint32 Channels;         // samples per frame, interleaved
  tjs_uint32 BitsPerSample;    // significant bits of a sample
  tjs_uint32 BytesPerSample;   // storage bytes of a sample
  unsigned char Opaque1[20];   // the engine's; not interpreted
  unsigned char IsFloat;       // non-zero: samples are 32-bit IEEE floats
  unsigned char Opaque2[3];    // the engine's; not interpreted
};
static_assert(sizeof(tTVPWaveFormat) == 40, "tTVPWaveFormat is 40 bytes");
static_assert(offsetof(tTVPWaveFormat, SamplesPerSec) == 0, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, Channels) == 4, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, BitsPerSample) == 8, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, BytesPerSample) == 12, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, Opaque1) == 16, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, IsFloat) == 36, "tTVPWaveFormat layout");
static_assert(offsetof(tTVPWaveFormat, Opaque2) == 37, "tTVPWaveFormat layout");

// The engine's label information for a block. Opaque to the plug-ins: they
// receive it by reference and pass it on to their upstream untouched.
class tTVPWaveLabels;

// A sample source: what a sound buffer (or a filter) pulls blocks from.
// Three operations in this order; the engine never deletes a source through
// this interface.
class tTVPSampleAndLabelSource {
 public:
  // [sound thread] [may raise] returns: nothing; `dest` and `labels` borrowed
  // for the call
  // Writes up to `frames` frames in this source's own format to `dest` and
  // sets `rendered` to the frames produced (fewer than asked: the stream ended).
  virtual void TJS_INTF_METHOD Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered,
                                      tTVPWaveLabels &labels) = 0;
  // [script or sound thread: the engine does not say] [never raises]
  // returns: borrowed from the source
  // The format of the frames Decode produces; valid while the source lives.
  virtual const tTVPWaveFormat &TJS_INTF_METHOD GetFormat() = 0;
  // [script or sound thread] [never raises] returns: nothing
  // The engine's notification; no arguments, no result.
  virtual void TJS_INTF_METHOD Notify() = 0;

 protected:
  ~tTVPSampleAndLabelSource() = default;
};

// A wave filter: inserted by the engine into a sound buffer's source chain.
//
// Detaching: the plug-ins rely on the engine calling DetachSource exactly
// once for every AttachSource that returned a source, when the buffer stops
// with the filter, and on no call of the filter or of its source after that
// DetachSource. sonafilter's filter whose script object goes while a buffer
// still pulls it lives on until that DetachSource and is freed inside it.
// Under an engine that drops a buffer without detaching its filters, such a
// filter is never freed and its plug-in refuses V2Unlink from then on (the
// engine could still call it); a second DetachSource would reach a filter
// already gone.
class iTVPBasicWaveFilter {
 public:
  // [script thread] [may raise] returns: borrowed from the filter, valid
  // until DetachSource
  // Takes the upstream (borrowed) and returns the source the engine is to
  // read from from now on.
  virtual tTVPSampleAndLabelSource *TJS_INTF_METHOD AttachSource(tTVPSampleAndLabelSource *source) = 0;
  // [script thread] [never raises] returns: nothing
  virtual void TJS_INTF_METHOD DetachSource() = 0;  // forget the upstream
  // [script or sound thread: the engine does not say] [never raises] returns: nothing
  virtual void TJS_INTF_METHOD Refresh() = 0;       // the engine's; filters may ignore it
  virtual void TJS_INTF_METHOD ResetState() = 0;    // drop all signal memory
  virtual ~iTVPBasicWaveFilter() = default;         // slot 5: destroys the filter
};

// [sound thread] [may raise] returns: nothing; `dest` the caller's
// Converts `frames` frames of `src` in `format` (integer PCM or float) to
// interleaved 32-bit floats in `dest` (format.Channels per frame), full scale
// at +-1.0. Raises an engine exception for a format it cannot convert.
void TVPConvertPCMToFloat(float *dest, const void *src, const tTVPWaveFormat &format, tjs_int frames);

// ---------------------------------------------------------------------------
// Legacy generation
// ---------------------------------------------------------------------------
// The engine exists in two generations. The current one calls filters and
// sources through the virtual operations above. The legacy one makes no
// virtual calls on them; it uses this binary convention instead:
//
//   * A legacy object is a plain struct whose first field points to a table
//     of functions declared with TJS_LEGACY_CALL. Every entry takes the
//     object itself first, then the arguments of the current generation's
//     operation of the same slot, in the same order; an argument passed by
//     reference there travels as a pointer here, and a reference result comes
//     back as a pointer.
//   * A filter's table has four entries: AttachSource, DetachSource, Refresh,
//     ResetState (the slots of iTVPBasicWaveFilter without its destructor:
//     the engine never destroys a filter).
//   * A source's table has four entries: Decode, GetFormat and two entries
//     without arguments that do nothing.
//   * The engine never frees a legacy object and never copies its table.
//
// Which generation a module runs in is told by two native class ids the
// legacy engine registers before any plug-in links: "CDDASoundBuffer" has
// id 9 and "MIDISoundBuffer" id 10. An engine without "CDDASoundBuffer", or
// with other ids, is the current generation.
//
// A script hands a filter to the engine as the integer value of the effect
// object's `interface` property: the address of the filter as an
// iTVPBasicWaveFilter (current generation) or of its legacy filter object
// (legacy generation), as a signed pointer-sized integer widened to 64 bits.
// On 64-bit builds that is the whole address; on 32-bit builds it is the
// address read as a signed 32-bit integer and sign-extended, so addresses at
// or above 2 GiB give negative values, and converting the value back to a
// pointer-sized integer restores the address exactly.

struct tTVPLegacySampleSource;
struct tTVPLegacyWaveFilter;

struct tTVPLegacySampleSourceEntries {
  // Tags: as the entries of tTVPSampleAndLabelSource of the same slot.
  // Decode(self, dest, frames, &rendered, &labels): as tTVPSampleAndLabelSource::Decode.
  void(TJS_LEGACY_CALL *Decode)(tTVPLegacySampleSource *self, void *dest, tjs_uint32 frames, tjs_uint32 *rendered,
                                tTVPWaveLabels *labels);
  // GetFormat(self): the source's format record, valid while the source lives.
  const tTVPWaveFormat *(TJS_LEGACY_CALL *GetFormat)(tTVPLegacySampleSource *self);
  void(TJS_LEGACY_CALL *Spare3)(tTVPLegacySampleSource *self);  // does nothing
  void(TJS_LEGACY_CALL *Spare4)(tTVPLegacySampleSource *self);  // does nothing
};

// A legacy sample source; implementations put their own fields after Entries.
struct tTVPLegacySampleSource {
  const tTVPLegacySampleSourceEntries *Entries;
};

struct tTVPLegacyWaveFilterEntries {
  // Tags: as the operations of iTVPBasicWaveFilter of the same slot.
  // AttachSource(self, upstream): the source the engine reads from from now on.
  tTVPLegacySampleSource *(TJS_LEGACY_CALL *AttachSource)(tTVPLegacyWaveFilter *self,
                                                          tTVPLegacySampleSource *upstream);
  void(TJS_LEGACY_CALL *DetachSource)(tTVPLegacyWaveFilter *self);
  void(TJS_LEGACY_CALL *Refresh)(tTVPLegacyWaveFilter *self);
  void(TJS_LEGACY_CALL *ResetState)(tTVPLegacyWaveFilter *self);
};

// A legacy wave filter; implementations put their own fields after Entries.
struct tTVPLegacyWaveFilter {
  const tTVPLegacyWaveFilterEntries *Entries;
};

// Native class ids by which a legacy engine is recognised.
constexpr tjs_int32 TVP_LEGACY_CDDA_CLASSID = 9;   // "CDDASoundBuffer"
constexpr tjs_int32 TVP_LEGACY_MIDI_CLASSID = 10;  // "MIDISoundBuffer"
