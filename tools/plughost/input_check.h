// input_check.h — an input file is rendered whole or not at all: a decoder
// error, or fewer frames than the header promised, is a failure.
#pragma once

#include <cstdint>
#include <string>

#include "hostengine.h"
#include "sound.h"

namespace plughost {

// Passes a source on unchanged and counts the frames it hands out.
class CountingSource final : public tTVPSampleAndLabelSource {
 public:
  explicit CountingSource(tTVPSampleAndLabelSource &inner) : Inner(inner) {}
  ~CountingSource() = default;
  void TJS_INTF_METHOD Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered, tTVPWaveLabels &labels) override;
  const tTVPWaveFormat &TJS_INTF_METHOD GetFormat() override { return Inner.GetFormat(); }
  void TJS_INTF_METHOD Notify() override { Inner.Notify(); }

  uint64_t Frames() const { return FramesHandedOut; }
  bool Ended() const { return EndReached; }  // a Decode came back short

 private:
  tTVPSampleAndLabelSource &Inner;  // borrowed
  uint64_t FramesHandedOut = 0;
  bool EndReached = false;
};

// Raises Failure naming `path`, the frames decoded and the frames expected
// when the file's reads failed, ended before its header's count, or (an Ogg
// file) ended without the page that closes the stream.
void CheckDecodedWhole(const std::string &path, const standin::FileSource &file, uint64_t decoded);

}  // namespace plughost
