// delay_lines_bench.cpp — what a delay's lines cost in memory and in time at
// attach (Setup) and ResetState (Reset), by the length of the lines:
//   * first_attach: a new effect attached with a long delay (stereo). The
//     counter peak_over_lines is the most heap memory held during the
//     attach over the memory of the lines themselves; goal 1.0 (no copy of
//     a template line, nothing filled).
//   * regrow_attach: an effect whose lines hold a shorter delay attached
//     with the long one: the lines are replaced; same counter, same goal.
//   * attach_short_delay / reset: an effect whose lines once held the long
//     delay, attached again with a 10 ms delay, or cleared; goal: the same
//     time whatever the lines' length (the output cannot show the rest).
// The long delays make stereo lines of 1 MiB, 64 MiB and 1 GiB each. Memory
// that is never written is never touched, so the largest case fits any
// machine with enough address space. Compare the time across lengths
// within each group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "effects/delay.h"

namespace {

// Heap bytes held now and the most held since the last ResetPeak.
std::size_t LiveBytes = 0;
std::size_t PeakBytes = 0;
constexpr std::size_t kHeader = 16;  // keeps the caller's 16-byte alignment

void ResetPeak() { PeakBytes = LiveBytes; }

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;

// The delay in ms whose lines take `mebibytes` each at kRate.
int32_t DelayMsForLine(int64_t mebibytes) {
  const int64_t samples = mebibytes * 1024 * 1024 / static_cast<int64_t>(sizeof(float));
  return static_cast<int32_t>(samples * 1000 / kRate);
}

double LinesBytes(const EffectDelay &delay) {
  return static_cast<double>(delay.LineState().Length) * sizeof(float) * delay.LineState().Buffers.size();
}

void FirstAttach(benchmark::State &state) {
  const int32_t delayMs = DelayMsForLine(state.range(0));
  double ratio = 0.0;
  for (auto _ : state) {
    EffectDelay delay;
    delay.Init(delayMs, 0.5f, 0.5f);
    ResetPeak();
    const std::size_t before = LiveBytes;
    delay.Setup(kRate, kChannels);
    ratio = static_cast<double>(PeakBytes - before) / LinesBytes(delay);
    benchmark::DoNotOptimize(delay.LineState().Buffers.data());
  }
  state.counters["peak_over_lines"] = ratio;
}

void RegrowAttach(benchmark::State &state) {
  const int32_t delayMs = DelayMsForLine(state.range(0));
  double ratio = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    EffectDelay delay;
    delay.Init(delayMs / 2, 0.5f, 0.5f);
    delay.Setup(kRate, kChannels);
    delay.SetDelayMs(delayMs);
    state.ResumeTiming();
    ResetPeak();
    const std::size_t before = LiveBytes - static_cast<std::size_t>(LinesBytes(delay));
    delay.Setup(kRate, kChannels);
    ratio = static_cast<double>(PeakBytes - before) / LinesBytes(delay);
    benchmark::DoNotOptimize(delay.LineState().Buffers.data());
  }
  state.counters["peak_over_lines"] = ratio;
}

// An effect whose lines hold the long delay, now set to 10 ms.
EffectDelay OnceLong(int64_t mebibytes) {
  EffectDelay delay;
  delay.Init(DelayMsForLine(mebibytes), 0.5f, 0.5f);
  delay.Setup(kRate, kChannels);
  delay.SetDelayMs(10);
  return delay;
}

void AttachShortDelay(benchmark::State &state) {
  EffectDelay delay = OnceLong(state.range(0));
  for (auto _ : state) {
    delay.Setup(kRate, kChannels);
    benchmark::ClobberMemory();
  }
}

void Reset(benchmark::State &state) {
  EffectDelay delay = OnceLong(state.range(0));
  delay.Setup(kRate, kChannels);
  for (auto _ : state) {
    delay.Reset();
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Counting replacements of the global allocation functions (this program only).
void *operator new(std::size_t size) {
  void *block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t *>(block) = size;
  LiveBytes += size;
  PeakBytes = std::max(PeakBytes, LiveBytes);
  return static_cast<char *>(block) + kHeader;
}
void operator delete(void *memory) noexcept {
  if (!memory) return;
  char *block = static_cast<char *>(memory) - kHeader;
  LiveBytes -= *reinterpret_cast<std::size_t *>(block);
  std::free(block);
}
void operator delete(void *memory, std::size_t) noexcept { operator delete(memory); }

BENCHMARK(FirstAttach)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegrowAttach)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(AttachShortDelay)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(Reset)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK_MAIN();
