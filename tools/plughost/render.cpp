// render.cpp — `plughost render`: a file (or the demo) through a chain of
// effects, into a file (or standard output) holding every frame the chain
// reports, tail included up to a cap; clipping reported on standard error.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "commands.h"
#include "effects/effect_table.h"
#include "input_check.h"
#include "session.h"
#include "sound.h"

namespace plughost {

namespace {

volatile std::sig_atomic_t CaughtSignal = 0;  // the signal that came, 0 for none
extern "C" void NoteInterrupt(int signal) { CaughtSignal = signal; }

// While alive, SIGINT, SIGTERM and SIGHUP only set CaughtSignal, so that the
// render loop stops between blocks and the output's old content survives.
// One the loop has not seen by the end (it came after the last block) is
// raised again then, under the handling it had before: a command that goes
// on after its render (`plughost page`) stops as it was asked to. Ignored
// signals (`nohup`) stay ignored.
class InterruptGuard {
 public:
  InterruptGuard() {
    CaughtSignal = 0;
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      sigaction(kSignals[i], nullptr, &Previous[i]);
      if (!(Previous[i].sa_flags & SA_SIGINFO) && Previous[i].sa_handler == SIG_IGN) continue;
      sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~InterruptGuard() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &Previous[i], nullptr);
    if (const int unseen = CaughtSignal) raise(unseen);
  }
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;
  // The signal that came, forgotten: the caller stops for it.
  static bool Seen() {
    if (!CaughtSignal) return false;
    CaughtSignal = 0;
    return true;
  }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction Previous[3];
};

// The render's input: the demo signal in memory or a file, read through a
// counter so that a file that ends short of its header is noticed.
struct Input {
  std::string Path;
  std::unique_ptr<standin::MemorySource> Memory;
  std::unique_ptr<standin::FileSource> File;
  std::unique_ptr<CountingSource> Counted;
  uint64_t Frames = 0;
  bool Checked = false;  // the file's end has been checked
  tTVPSampleAndLabelSource &Source() {
    if (Memory) return *Memory;
    return *Counted;
  }
  // Raises Failure once the file has ended, damaged or short.
  void CheckWholeOnceEnded() {
    if (Checked || !Counted || !Counted->Ended()) return;
    Checked = true;
    CheckDecodedWhole(Path, *File, Counted->Frames());
  }
};

Input OpenInput(const std::string &path) {
  Input input;
  input.Path = path;
  if (path.empty()) {
    const std::vector<int16_t> demo = MakeDemoSignal();
    input.Frames = demo.size() / kDemoChannels;
    input.Memory =
        std::make_unique<standin::MemorySource>(standin::MemorySource::OfInt16(kDemoRate, kDemoChannels, demo));
    return input;
  }
  try {
    input.File = std::make_unique<standin::FileSource>(path);
  } catch (const standin::EngineError &e) {
    throw Failure(std::string("cannot read ") + path + ": " + e.what());
  }
  input.Counted = std::make_unique<CountingSource>(*input.File);
  input.Frames = input.File->TotalFrames();
  return input;
}

std::string Decibels(double linear) {
  if (linear <= 0) return "-inf dBFS";
  std::ostringstream text;
  text << std::showpos << std::fixed << std::setprecision(1) << 20 * std::log10(linear) << " dBFS";
  return text.str();
}

// "42 s", "3 min 05 s", "2 h 07 min": a time left, to the second.
std::string Duration(double seconds) {
  const uint64_t s = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0)));
  std::ostringstream text;
  text << std::setfill('0');
  if (s < 60) text << s << " s";
  else if (s < 3600) text << s / 60 << " min " << std::setw(2) << s % 60 << " s";
  else text << s / 3600 << " h " << std::setw(2) << s / 60 % 60 << " min";
  return text.str();
}

// Progress on a terminal only, once the render has taken a few seconds:
// the audio rendered, and with a known total, the share done and the time
// left at the pace so far.
class Progress {
 public:
  // `totalFrames` 0: not known.
  Progress(unsigned rate, uint64_t totalFrames)
      : Rate(rate), Total(totalFrames), Start(Clock::now()), Last(Start), Shown(false) {
    OnTerminal = ::isatty(STDERR_FILENO) == 1;
  }
  void Update(uint64_t frames) {
    if (!OnTerminal) return;
    const auto now = Clock::now();
    if (now - Start < std::chrono::seconds(3) || now - Last < std::chrono::milliseconds(500)) return;
    Last = now;
    Shown = true;
    std::cerr << "\rplughost: " << std::fixed << std::setprecision(1) << Seconds(frames);
    if (Total >= frames && frames > 0) {
      const double elapsed = std::chrono::duration<double>(now - Start).count();
      std::cerr << " s of " << Seconds(Total) << " s rendered (" << frames * 100 / Total << "%), about "
                << Duration(elapsed * static_cast<double>(Total - frames) / static_cast<double>(frames)) << " left";
    } else {
      std::cerr << " s of audio rendered";
    }
    std::cerr << "\033[K" << std::flush;
  }
  ~Progress() {
    if (Shown) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  double Seconds(uint64_t frames) const { return static_cast<double>(frames) / Rate; }
  unsigned Rate;
  uint64_t Total;
  Clock::time_point Start, Last;
  bool Shown;
  bool OnTerminal = false;
};

// A tail length as the engine converts a script value to an integer and
// the effects keep its low 32 bits; false for a value that is no number.
bool TailMsOfValue(const Value &v, uint64_t &ms) {
  tTVInteger whole;
  if (v.Type == Value::Integer) whole = v.IntegerValue;
  else if (v.Type == Value::Real && std::fabs(v.RealValue) < 9e18) whole = static_cast<tTVInteger>(v.RealValue);
  else return false;
  ms = static_cast<uint32_t>(whole);
  return true;
}

// Takes the tail length among `args`, where `parameters` (from the effect
// table) has one; false when it is there but cannot be read.
bool TakeTailMs(const effects::List<effects::ParameterDescription> &parameters, const std::vector<Value> &args,
                uint64_t &ms) {
  for (size_t i = 0; i < parameters.Count && i < args.size(); ++i)
    if (parameters.Items[i].Role == effects::ParameterRole::TailMs && !TailMsOfValue(args[i], ms)) return false;
  return true;
}

// The tail an effect expression gives its filter, in ms, from the effect
// table's description of what sets it; false when that cannot be told.
bool TailMsOf(const EffectExpression &e, uint64_t &ms) {
  const effects::EffectDescription *effect = effects::FindEffect(e.ClassName.c_str());
  if (!effect) return false;
  ms = effect->DefaultTailMs;
  if (!TakeTailMs(effect->ConstructorParameters, e.ConstructorArguments, ms)) return false;
  for (const Step &step : e.Steps) {
    const effects::MemberDescription *member = effects::FindMember(*effect, step.Name.c_str());
    if (!member) return false;
    if (step.Type == Step::Call && step.Arguments.size() < member->Required) continue;  // changes nothing
    if (!TakeTailMs(member->Parameters, step.Arguments, ms)) return false;
  }
  return true;
}

// The frames a chain reports for an input of `inputFrames`: each filter
// adds its tail after its own input ends. 0 when a tail cannot be told.
uint64_t ExpectedFrames(const std::vector<EffectExpression> &chain, uint64_t inputFrames, unsigned rate) {
  uint64_t frames = inputFrames;
  for (const auto &e : chain) {
    uint64_t ms = 0;
    if (!TailMsOf(e, ms)) return 0;
    frames += ms * rate / 1000;
  }
  return frames;
}

}  // namespace

ClipReport MeasureClipping(const float *samples, size_t count, ClipReport report) {
  for (size_t i = 0; i < count; ++i) {
    const float x = std::fabs(samples[i]);
    if (!(x <= 1.0f)) {
      if (std::isfinite(x)) ++report.Clipped;
      else ++report.NonFinite;
    }
    if (std::isfinite(x) && x > report.Peak) report.Peak = x;
  }
  return report;
}

std::string DescribeClipping(const ClipReport &r) {
  std::ostringstream text;
  text << "plughost: ";
  if (r.Clipped == 0) text << "no clipping";
  else text << "clipping: " << r.Clipped << " sample" << (r.Clipped == 1 ? "" : "s") << " beyond full scale";
  text << " (peak " << std::setprecision(4) << r.Peak << ", " << Decibels(r.Peak) << ")";
  if (r.NonFinite) text << "; " << r.NonFinite << " non-finite samples";
  return text.str();
}

void CheckRenderOptions(const RenderOptions &o) {
  if (o.Block < 1 || o.Block > kMostBlockFrames)
    throw Failure("--block must be between 1 and " + std::to_string(kMostBlockFrames) + " frames");
  if (!std::isfinite(o.GainDb) || std::fabs(o.GainDb) > 200) throw Failure("--gain must be between -200 and 200 dB");
  if (!(o.MaxTailSeconds >= 0) || o.MaxTailSeconds > kMostTailSeconds)
    throw Failure("--max-tail must be between 0 and " + std::to_string(static_cast<int>(kMostTailSeconds)) +
                  " seconds");
  if (!o.In.empty() && o.Out != "-" && SameFile(o.In, o.Out))
    throw Failure("refusing to write " + o.Out + ": it is the input file " + o.In);
}

int Render(const RenderOptions &o) {
  std::vector<EffectExpression> chain;
  for (const auto &text : o.Effects) chain.push_back(ParseEffect(text));
  CheckRenderOptions(o);
  SampleFormat requested = SampleFormat::S16;
  if (!o.Format.empty() && !ParseSampleFormat(o.Format, requested))
    throw Failure("--format must be s16, s24, s32 or f32");

  const bool toStdout = o.Out == "-";
  Session session(o.Plugin, o.Legacy, o.Log, toStdout ? &std::cerr : &std::cout);
  Input input = OpenInput(o.In);
  const tTVPWaveFormat inFormat = input.Source().GetFormat();
  const unsigned rate = inFormat.SamplesPerSec;
  if (rate < kLowestRate || rate > kHighestRate)
    throw Failure("cannot render " + (o.In.empty() ? std::string("the demo") : o.In) + ": its sample rate " +
                  std::to_string(rate) + " Hz is outside what the engine plays (" + std::to_string(kLowestRate) +
                  " to " + std::to_string(kHighestRate) + " Hz)");
  const float gain = static_cast<float>(std::pow(10.0, o.GainDb / 20.0));
  const uint64_t mostFrames = input.Frames + static_cast<uint64_t>(o.MaxTailSeconds * rate);

  uint64_t frames = 0;
  unsigned channels = 0;
  bool cut = false;
  ClipReport clipping;
  OutputPlan plan;
  {
    InterruptGuard interrupts;
    standin::SoundBuffer buffer(input.Source());
    for (const auto &e : chain) buffer.AddFilterByInterface(session.InterfaceOf(session.CreateEffect(e)));
    // Block by block, straight into the file: nothing of the render is kept.
    buffer.KeepPlayed(false);
    buffer.Attach();
    channels = buffer.OutputFormat().Channels;
    const SampleFormat format = o.Format.empty() ? SampleFormatOf(inFormat) : requested;
    plan = PlanOutput(o.Out, format, !o.Format.empty(), mostFrames * channels * BytesPerSample(format));
    AudioWriter writer(o.Out, plan, channels, rate);
    std::vector<float> block(static_cast<size_t>(o.Block) * channels);
    Progress progress(rate, std::min(ExpectedFrames(chain, input.Frames, rate), mostFrames));
    for (;;) {
      if (InterruptGuard::Seen()) throw Interrupted("interrupted; " + (toStdout ? std::string("the stream ends here") :
                                                              o.Out + " left as it was"));
      const uint64_t room = mostFrames - frames;
      if (room == 0) {
        cut = buffer.PullBlock(1) == 1;  // does the chain have more to say?
        break;
      }
      const tjs_uint32 asked = static_cast<tjs_uint32>(std::min<uint64_t>(o.Block, room));
      const tjs_uint32 rendered = buffer.PullBlock(asked);
      input.CheckWholeOnceEnded();
      const size_t samples = static_cast<size_t>(rendered) * channels;
      const tTVPWaveFormat &out = buffer.OutputFormat();
      if (out.IsFloat && out.BytesPerSample == 4) std::memcpy(block.data(), buffer.LastBlock(), samples * sizeof(float));
      else TVPConvertPCMToFloat(block.data(), buffer.LastBlock(), out, static_cast<tjs_int>(rendered));
      if (gain != 1.0f)
        for (size_t i = 0; i < samples; ++i) block[i] *= gain;
      clipping = MeasureClipping(block.data(), samples, clipping);
      writer.Write(block.data(), rendered);
      frames += rendered;
      progress.Update(frames);
      if (rendered < asked) break;
    }
    buffer.Detach();
    writer.Commit();
  }
  session.Close();
  if (cut)
    std::cerr << "plughost: the tail was cut after " << o.MaxTailSeconds
              << " s (the chain had more; raise the cap with --max-tail SECONDS)\n";
  std::cerr << "plughost: wrote " << (toStdout ? std::string("standard output") : o.Out) << " (" << plan.Container
            << ", " << frames << " frames, " << channels << " channel"
            << (channels == 1 ? "" : "s") << ", " << rate << " Hz)\n";
  std::cerr << DescribeClipping(clipping) << '\n';
  return 0;
}

}  // namespace plughost
