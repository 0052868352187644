// delay.h — EffectDelay: a feedback echo (comb filter) over interleaved float
// frames, one circular line per channel, all lines sharing one read and one
// write position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new elements uninitialised: a line's memory is
// neither filled when it is made nor copied from a template, so making it
// costs no time and no more memory than the line itself, and its pages are
// only touched as the echo reaches them.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
  template <class U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

// One channel's circular line of samples.
using LineSamples = std::vector<float, UninitialisedAllocator<float>>;

// The per-channel circular lines and the echo parameters shared by all channels.
//
// Clearing is lazy. Between two Setups the delay is fixed, and after a clear
// the first DelaySamples reads of every line are exactly the reads of slots
// not written since (every later read finds the slot written DelaySamples
// samples before): those reads take 0 without looking at the line. So a
// clear (Setup, ZeroLines) costs the same whatever the lines' length, and a
// line's memory needs no zeros at all. Only a block that leaves some lines
// out (fewer channels than lines, which the wave filter never passes) makes
// the clear real first, so that those lines hold exactly their zeros.
struct DelayLine {
  // Most bytes all lines of one effect may take together (2 GiB less one
  // byte). The plug-in runs in a 32-bit process, whose user address space
  // is 2 GiB: lines beyond this could never be had there, so Setup refuses
  // them as it refuses any allocation that fails (std::bad_alloc), on every
  // platform alike. A delay the sample arithmetic defines (milliseconds
  // times rate below 2^32) needs at most 4 294 968 samples, 17 MB a line.
  static constexpr uint64_t kMaxLinesBytes = 0x7FFFFFFFu;
  // Magnitude below which a sample sent into a line is stored as 0 (-600 dB):
  // a decaying echo reaches exact silence instead of circulating as subnormal
  // values, which would slow the processor down for as long as they last.
  static constexpr float kSilenceFloor = 1e-30f;
  // Magnitude at which a sample sent into a line is held (+180 dB). A
  // feedback of magnitude 1 or more makes the echoes grow without end; held
  // there they stay finite instead of overflowing to infinity (and then to
  // not-a-number). Below it nothing changes: with any feedback under 1 and
  // input within full scale the lines stay under 2e7. A value that is not a
  // number (which finite input and finite levels cannot produce) is stored
  // as 0.
  static constexpr float kLineCeiling = 1e9f;

  uint32_t ReadPos = 0;   // next sample read from every line
  uint32_t WritePos = 0;  // next sample written into every line
  int32_t DelayMs = 0;    // delay as last set, milliseconds; read only by Setup
  uint32_t Length = 0;    // samples per line; only ever grows
  float Feedback = 0.0f;  // send into the line and decay per repeat
  float WetLevel = 0.0f;  // level of the delayed signal in the output
  // One line per channel. A slot not written since the last clear holds
  // whatever it held before (or nothing defined) and reads as 0.
  std::vector<LineSamples> Buffers;
  // Delay in samples computed by the last Setup; 0 means no echo at all
  // (the input passes through dry).
  uint32_t DelaySamples = 0;
  // Frames processed since the last clear, at most Length: the slots from
  // WritePos on, Length - FramesSinceClear of them, are not written since.
  uint32_t FramesSinceClear = 0;

  // Delay in samples for a delay of delayMs at sampleRate: delayMs x
  // sampleRate / 1000 with a truncating division, the product taken in 64
  // bits so that it never wraps; negative delays count as 0.
  static uint64_t DelayInSamples(int32_t delayMs, uint32_t sampleRate);

  // Sizes the lines for the stream (lines grow, never shrink), places the
  // positions DelaySamples apart and clears the lines. A delay under one
  // sample allocates nothing and leaves the effect dry. Lines beyond
  // kMaxLinesBytes are refused with std::bad_alloc before anything changes.
  // A line that must grow is freed before its longer one is made, so that
  // at no time more memory is held than the lines themselves; if making it
  // fails (std::bad_alloc), every line is freed and the effect is left dry,
  // without lines, until a Setup succeeds.
  void Setup(uint32_t sampleRate, uint32_t channels);
  // Echoes `frames` interleaved frames of `in` into `out` (which must not
  // overlap); channels without a line pass through dry.
  void Process(float *out, const float *in, uint32_t frames, uint32_t channels);
  // Clears every line (each slot reads as zero); positions and delay stay.
  // Takes the same time whatever the lines' length.
  void ZeroLines() { FramesSinceClear = 0; }

 private:
  // Gives each of `channels` channels a line of `length` samples.
  void SizeLines(uint32_t length, uint32_t channels);
  // Frees every line and leaves the effect dry.
  void DropLines();
  // Writes the zeros of the last clear into every slot not written since.
  void CompleteClear();
  // Runs one channel's line over the block from the block's start positions;
  // the first `unwrittenReads` frames read slots not written since the clear.
  // kGuardInput: the block holds samples that are not finite.
  template <bool kGuardInput>
  void ProcessChannel(LineSamples &line, float *out, const float *in, uint32_t frames, uint32_t channels,
                      uint32_t channel, uint32_t unwrittenReads) const;
  // Frames [from, to) of one channel; kUnwritten: the reads take 0.
  template <bool kGuardInput, bool kUnwritten>
  void EchoFrames(float *slots, float *out, const float *in, size_t from, size_t to, uint32_t channels,
                  uint32_t channel, uint32_t &readPos, uint32_t &writePos) const;
  bool Echoes() const { return DelaySamples > 0 && Length > 0; }
};

// The delay effect as the wave filter drives it.
class EffectDelay {
 public:
  static constexpr bool kForceStereo = false;
  static constexpr uint32_t kDefaultExtendMs = 1000;

  // Tail length handed to the output source when attached, milliseconds.
  uint32_t TailMs() const { return Extend; }

  // Sets delay (ms), feedback and wet level together, as the script's init
  // does; the delay takes effect at the next Setup, the levels at once.
  // Levels are used as given except where they would leave the float range:
  // NaN counts as 0 (no echo), an infinity as the largest float of its sign.
  void Init(int32_t delayMs, float feedback, float wetLevel);
  void SetDelayMs(int32_t delayMs) { Line.DelayMs = delayMs; }
  void SetFeedback(float feedback) { Line.Feedback = UsableLevel(feedback); }
  void SetWetLevel(float wetLevel) { Line.WetLevel = UsableLevel(wetLevel); }
  // Tail length in milliseconds, read when the filter is next attached.
  void SetExtend(uint32_t ms) { Extend = ms; }

  int32_t DelayMs() const { return Line.DelayMs; }
  float Feedback() const { return Line.Feedback; }
  float WetLevel() const { return Line.WetLevel; }
  // The lines and positions, for inspection.
  const DelayLine &LineState() const { return Line; }

  void Setup(uint32_t sampleRate, uint32_t channels) { Line.Setup(sampleRate, channels); }
  // Always reports every frame as written. An input sample that is not
  // finite is taken as 0; output samples are held within the float range.
  int32_t Process(float *out, const float *in, uint32_t frames, uint32_t channels);
  void Reset() { Line.ZeroLines(); }

 private:
  static float UsableLevel(float level);

  uint32_t Extend = kDefaultExtendMs;
  DelayLine Line;
};
