// effect_table.cpp — the entries of the effect table, one block per effect,
// in declaration order. See effect_table.h.
#include "effects/effect_table.h"

#include "effects/effect_builders.h"

#include <cstring>

#ifdef SONAFILTER_DECLARES_EFFECTS
#include "effects/delay_class.h"
#include "effects/freeverb_class.h"
#include "effects/graphic_eq_class.h"
// With SONAFILTER_DECLARES_EFFECTS defined, each entry's Declare hook is the native class's static
// Declare (for DelayEffect, WaveDelay::Declare, which binds the script class's members on the
// binder), and only then are the three class headers included.
#define EFFECT_DECLARE_HOOK(NativeClass) &NativeClass::Declare
#else
// Without it every hook is null, so the table still describes each effect's names, parameters and
// members while needing none of the effect classes' headers.
#define EFFECT_DECLARE_HOOK(NativeClass) nullptr
#endif

namespace effects {

namespace {

// Every class's first member: the value handed to the engine as the filter.
constexpr MemberDescription kInterface =
    ReadOnlyProperty("interface").Meaning("the filter's address, to hand to the engine where it takes a wave filter");

// ----- StkFreeVerb -----------------------------------------------------------------
constexpr double kMixOutside[] = {-0.5, 1.5, 3.0};
// The Outside lists hold values beyond each Range that the effect must survive; they are stored
// only as descriptions here, through Parameter::Outside.
constexpr double kRoomOutside[] = {-1.0, 1.2, 2.0, 10.0};
constexpr double kDampingOutside[] = {-1.0, 1.5, 5.0};
constexpr double kWidthOutside[] = {-2.0, 3.0};
// Default 0.75 and Example 0.3 both lie in the useful range; the Outside values -0.5 and 1.5 sit
// on either side of the 0..1 limit the meaning names.
constexpr ParameterDescription kEffectMix = Real("effectMix")
                                                .Default(0.75)
                                                .Range(0.0, 1.0)
                                                .Meaning("dry/wet mix: 0 dry, 1 wet; used limited to 0..1")
                                                .Outside(kMixOutside)
                                                .Example(0.3);
constexpr ParameterDescription kRoomSize = Real("roomSize")
                                               .Default(0.75)
                                               .Range(0.0, 1.0)
                                               .Meaning("room size: the longer the tail the larger")
                                               .Outside(kRoomOutside)
                                               .Example(0.9);
constexpr ParameterDescription kDamping = Real("damping")
                                              .Default(0.25)
                                              .Range(0.0, 1.0)
                                              .Meaning("high-frequency damping of the tail")
                                              .Outside(kDampingOutside)
                                              .Example(0.4);
// Width's default 1.0 is the top of its range; the Outside values -2 and 3 lie below and above it.
constexpr ParameterDescription kWidth = Real("width")
                                            .Default(1.0)
                                            .Range(0.0, 1.0)
                                            .Meaning("stereo width: 0 mono, 1 wide")
                                            .Outside(kWidthOutside)
                                            .Example(0.8);
// No Default call is made, so Default keeps the value-initialised value Builder's `Built = {}`
// gives it.
constexpr ParameterDescription kMode =
    Boolean("mode").Range(0.0, 1.0).Meaning("true freezes the reverb: it holds its tail and takes no input");
// TailLength sets the role TailMs; the default 1000 ms matches the entry's DefaultTailMs(1000)
// below.
constexpr ParameterDescription kExtend = Integer("extend")
                                             .Default(1000.0)
                                             .Unit("ms")
                                             .Range(0.0, 10000.0)
                                             .Meaning("tail length after the input ends, taken at the next attach")
                                             .TailLength()
                                             .Example(200.0);
// Constructor parameters in argument order, which must match the names in the constructor
// signature given in the table entry.
constexpr ParameterDescription kReverbConstructor[] = {kEffectMix, kRoomSize, kDamping, kWidth, kMode, kExtend};
// kInterface comes first, as for every class; each Property takes its member name from the
// parameter's Name, and the member's Meaning is set on the member, leaving the parameter's own
// Meaning unchanged.
constexpr MemberDescription kReverbMembers[] = {
    kInterface,
    Property(kEffectMix).Meaning("dry/wet mix (real)"),
    Property(kRoomSize).Meaning("room size (real)"),
    Property(kDamping).Meaning("damping (real)"),
    Property(kWidth).Meaning("stereo width (real)"),
    Property(kMode).Meaning("1 frozen, 0 normal (integer, written as a truth value)"),
    Property(kExtend).Meaning("tail length in ms (integer)"),
};

// ----- GraphicEqualizer --------------------------------------------------------------
constexpr double kBandOutside[] = {10.0, -1.0};
// 0 silences a band (the gain meaning says the whole sound then drops by at least 11.4 dB); 1e-9,
// 1e6 and 1e30 test very small and very large gains.
constexpr double kGainOutside[] = {0.0, -1.0, -10.0, 1e-9, 100.0, 1e6, 1e30};
// Selector marks the band as the setting a call addresses; 10 and -1 in its Outside list are one
// past each end of 0..9.
constexpr ParameterDescription kBand =
    Integer("band")
        .Range(0.0, 9.0)
        .Meaning("0 low shelf 31.5 Hz; 1-8 peaks 63 Hz to 8 kHz; 9 high shelf 16 kHz")
        .Selector()
        .Outside(kBandOutside)
        .Example(5.0);
// The bands work in parallel on the same input: each adds its change, and
// the changes add up with their phases. The figures are what `plughost
// response` measures at 44100 Hz.
constexpr ParameterDescription kGain =
    Real("gain")
        .Default(1.0)
        .Unit("linear gain")
        .Range(0.25, 4.0)
        .Meaning("the gain at the band's centre while the other bands are flat: 1.0 flat, 2.0 about +6 dB, "
                 "0.5 about -6 dB. Bands set together interact, as their changes add up with their phases: "
                 "bands 4 to 6 at 0.5 give -24.9 dB at 1 kHz, at 0.25 only -1.1 dB; all ten at 0.25 give "
                 "-8.1 to +4.6 dB, not -12 dB; one band at 0 takes the whole sound down, by at least 11.4 dB "
                 "(the low shelf) to 37.6 dB (1 kHz). See a setting with: plughost response --gains G0,...,G9")
        .Outside(kGainOutside)
        .Example(2.0);
// Parameter(kGain) copies the whole description, so name, default, unit, range, Outside list and
// example stay the same and only Meaning is replaced with the shorter text.
constexpr ParameterDescription kGainOfOneBand =
    Parameter(kGain).Meaning(
        "as in the constructor: 1.0 flat, 2.0 about +6 dB at the band's centre; bands set together interact");
// The constructor's gains from band 0 up, each read back by getGain(band).
constexpr auto kEqualizerConstructor = EachReadByQuery<10>(kGain, "getGain");
// Band first, then gain; Takes with this two-element array sets Required to 2, as
// RequiredArguments is never called on setGain.
constexpr ParameterDescription kBandAndGain[] = {kBand, kGainOfOneBand};
// The one-parameter Takes overload makes getGain's single band argument required (Required 1).
constexpr MemberDescription kEqualizerMembers[] = {
    kInterface,
    QueryMethod("getGain", "getGain(band)").Meaning("the band's gain as stored (0.0 outside 0..9)").Takes(kBand),
    Method("setGain", "setGain(band, gain)")
        .Meaning("sets a band's gain, heard from the next attach")
        .Takes(kBandAndGain),
};

// ----- DelayEffect --------------------------------------------------------------------
// 100000 ms makes ms x rate exceed 32 bits at every rate above 42 kHz; far
// longer delays are refused at attach for want of memory, which the sweep
// does not exercise.
constexpr double kDelayOutside[] = {0.0, -1000.0, 70000.0, 100000.0};
// Feedback of magnitude 1 or more never dies away; EffectDelay holds each sample sent into a line
// at kLineCeiling, so ±3 grows only up to that limit and stays finite.
constexpr double kFeedbackOutside[] = {-1.0, 1.0, -3.0, 3.0};
// Large wet levels such as 1000 test the output bound: EffectDelay::Process holds its output
// samples within the float range.
constexpr double kWetOutside[] = {-2.0, 2.0, -10.0, 10.0, 1000.0};
// Heard: the dry sound at full level, then echoes every delayMs at
// wetLevel x feedback, wetLevel x feedback^2, ... No member reads the
// settings back: the impulse response shows them.
constexpr ParameterDescription kDelayParameters[] = {
    Integer("delayMs")
        .Unit("ms")
        .Range(1.0, 2000.0)
        .Meaning("time from a sound to its first echo and between echoes, taken at the next attach")
        .Outside(kDelayOutside)
        .Example(10.0)
        .ReadByListening(ReadBackKind::EchoSpacing),
    Real("feedback")
        .Unit("linear factor")
        .Range(-0.95, 0.95)
        .Meaning("each echo is the one before times this (0.5: half as loud); it also scales the first echo, "
                 "wetLevel x feedback, so 0 gives no echo at all; 1 or more never dies away")
        .Outside(kFeedbackOutside)
        .Example(0.5)
        .ReadByListening(ReadBackKind::EchoDecay),
    Real("wetLevel")
        .Unit("linear gain")
        .Range(0.0, 1.0)
        .Meaning("loudness of all the echoes: the first is wetLevel x feedback; the dry sound always passes at "
                 "full level")
        .Outside(kWetOutside)
        .Example(0.7)
        .ReadByListening(ReadBackKind::EchoLevel),
    Integer("tailMs")
        .Default(1000.0)
        .Unit("ms")
        .Range(0.0, 10000.0)
        .Meaning("tail length after the input ends, taken at the next attach")
        .TailLength()
        .Example(200.0),
};
// Takes(kDelayParameters) first sets Required to 4, since RequiredArguments has not been called
// yet; RequiredArguments(3) then overwrites it with 3. In the other order Takes would keep the 3,
// so either order gives three required arguments and an optional tailMs.
constexpr MemberDescription kDelayMembers[] = {
    kInterface,
    Method("init", "init(delayMs, feedback, wetLevel[, tailMs])")
        .Meaning("sets the echo: (300, 0.5, 0.8) repeats every 300 ms at 0.4, 0.2, 0.1, ... of the sound; with "
                 "fewer than three arguments nothing changes, so DelayEffect(300, 0.5) has no echo")
        .Takes(kDelayParameters).RequiredArguments(3),
};

// ----- the table ----------------------------------------------------------------------
constexpr EffectDescription kEffects[] = {
    Effect("StkFreeVerb")
        .Summary("stereo reverb (STK's FreeVerb)")
        .Constructor("StkFreeVerb([effectMix, roomSize, damping, width, mode, extend])", kReverbConstructor)
        .Members(kReverbMembers)
        .DefaultTailMs(1000)
        .AlwaysStereo()
        .Example("StkFreeVerb(0.3, 0.9).damping=0.4")
        .Declare(EFFECT_DECLARE_HOOK(StkFreeVerb)),
    Effect("GraphicEqualizer")
        .Summary("ten-band graphic equalizer, the bands in parallel on the same input")
        .Constructor("GraphicEqualizer([gain0, gain1, ..., gain9])", kEqualizerConstructor.Items)
        .Members(kEqualizerMembers)
        .Example("GraphicEqualizer(1.5, 1.2).setGain(5, 2.0)")
        .Declare(EFFECT_DECLARE_HOOK(GraphicEqualizer)),
    Effect("DelayEffect")
        .Native("WaveDelay")
        .Summary("echoes with feedback")
        .Constructor("DelayEffect([delayMs, feedback, wetLevel[, tailMs]])", kDelayParameters)
        .Members(kDelayMembers)
        .DefaultTailMs(1000)
        .Example("DelayEffect(300, 0.5, 0.8)")
        .Declare(EFFECT_DECLARE_HOOK(WaveDelay)),
};

}  // namespace

// The array lives in the unnamed namespace; this List is the only view of it outside this file.
const List<EffectDescription> kEffectTable = kEffects;

// Looks up by script class name only, so "DelayEffect" is found but its native name "WaveDelay" is
// not. The name must be a NUL-terminated string because strcmp reads it.
const EffectDescription *FindEffect(const char *name) {
  // Linear scan in declaration order; with duplicate names the earlier entry is found.
  for (const EffectDescription &effect : kEffectTable)
    if (std::strcmp(effect.ScriptClass, name) == 0) return &effect;
  // An unknown name gives nullptr, which the caller must check.
  return nullptr;
}

// Compares member Name, not Signature: a method matches "init", not "init(delayMs, ...)", and a
// property's Name is the name of the parameter it holds.
const MemberDescription *FindMember(const EffectDescription &effect, const char *name) {
  // Scans the effect's members in declaration order and returns the first match, so "interface" is
  // found at the first position of every class.
  for (const MemberDescription &member : effect.Members)
    if (std::strcmp(member.Name, name) == 0) return &member;
  // No member of that name gives nullptr.
  return nullptr;
}

}  // namespace effects
