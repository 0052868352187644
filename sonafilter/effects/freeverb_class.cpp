// freeverb_class.cpp — the script side of the reverb.
#include "effects/freeverb_class.h"

#include <memory>

#include "binder/simple_binder.h"

namespace {

using Verb = EffectFreeVerb;

// The constructor's arguments in order, each applied as that property's write.
using Setter = tjs_error (StkFreeVerb::*)(const tTJSVariant *);
const Setter kConstructorArguments[] = {
    &StkFreeVerb::SetReal<&Verb::SetEffectMix>, &StkFreeVerb::SetReal<&Verb::SetRoomSize>,
    &StkFreeVerb::SetReal<&Verb::SetDamping>,   &StkFreeVerb::SetReal<&Verb::SetWidth>,
    &StkFreeVerb::setMode,                      &StkFreeVerb::setExtend};
constexpr tjs_int kConstructorArgumentCount =
    static_cast<tjs_int>(sizeof kConstructorArguments / sizeof kConstructorArguments[0]);

}  // namespace

// The members in the order scripts enumerate them; `interface` is the
// filter base's getter, bound for this class explicitly.
void StkFreeVerb::Declare(SimpleBinder::BindUtil &bind) {
  bind.Class(ttstr(u"StkFreeVerb"), &StkFreeVerb::Factory)
      .Property<StkFreeVerb>(ttstr(u"interface"), &tTVPBasicWaveFilter::GetInterface, nullptr)
      .Property(ttstr(u"effectMix"), &StkFreeVerb::GetReal<&Verb::EffectMix>,
                &StkFreeVerb::SetReal<&Verb::SetEffectMix>)
      .Property(ttstr(u"roomSize"), &StkFreeVerb::GetReal<&Verb::RoomSize>, &StkFreeVerb::SetReal<&Verb::SetRoomSize>)
      .Property(ttstr(u"damping"), &StkFreeVerb::GetReal<&Verb::Damping>, &StkFreeVerb::SetReal<&Verb::SetDamping>)
      .Property(ttstr(u"width"), &StkFreeVerb::GetReal<&Verb::Width>, &StkFreeVerb::SetReal<&Verb::SetWidth>)
      .Property(ttstr(u"mode"), &StkFreeVerb::getMode, &StkFreeVerb::setMode)
      .Property(ttstr(u"extend"), &StkFreeVerb::getExtend, &StkFreeVerb::setExtend);
}

tjs_error StkFreeVerb::Factory(StkFreeVerb *&out, tjs_int numparams, tTJSVariant **params) {
  std::unique_ptr<StkFreeVerb> made(new StkFreeVerb());
  for (tjs_int i = 0; i < numparams && i < kConstructorArgumentCount; ++i)
    (made.get()->*kConstructorArguments[i])(params[i]);
  out = made.release();
  return TJS_S_OK;
}

template <auto Read>
tjs_error StkFreeVerb::GetReal(tTJSVariant *result) {
  if (result) *result = static_cast<tjs_real>((effect.*Read)());
  return TJS_S_OK;
}

template <auto Write>
tjs_error StkFreeVerb::SetReal(const tTJSVariant *value) {
  (effect.*Write)(value->AsReal());
  return TJS_S_OK;
}

// STK reports the mode as a number; it is read back truncated toward zero.
tjs_error StkFreeVerb::getMode(tTJSVariant *result) {
  if (result) *result = static_cast<tjs_int32>(effect.ModeValue());
  return TJS_S_OK;
}

tjs_error StkFreeVerb::setMode(const tTJSVariant *value) {
  effect.SetMode(static_cast<bool>(*value));
  return TJS_S_OK;
}

tjs_error StkFreeVerb::getExtend(tTJSVariant *result) {
  if (result) *result = static_cast<tTVInteger>(effect.TailMs());
  return TJS_S_OK;
}

tjs_error StkFreeVerb::setExtend(const tTJSVariant *value) {
  effect.SetExtend(static_cast<tjs_uint32>(value->AsInteger()));
  return TJS_S_OK;
}
