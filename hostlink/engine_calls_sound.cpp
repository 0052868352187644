// engine_calls_sound.cpp — the plug-in side of the engine's sound services:
// each forwards to the engine function listed for it in host_functions.def
// (resolved on first use, see hostlink.h).
#include "engine_calls.h"

void TVPConvertPCMToFloat(float *dest, const void *src, const tTVPWaveFormat &format, tjs_int frames) {
  ForwardToEngine<HostFn::TVPConvertPCMToFloat, &TVPConvertPCMToFloat>(dest, src, format, frames);
}
