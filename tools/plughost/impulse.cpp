// impulse.cpp — `plughost impulse`: the impulse response of a chain of
// effects through the real plug-in, its peak level in dB over time per
// channel, and its energy decay (backward integration of the squared
// response) with the time it takes to fall 60 dB; plotted with gnuplot, the
// data beside the plot.
//
// A response cut at the window's end always seems to fall: the energy left
// after a frame is counted only up to the cut. So the chain is heard for as
// long again after the window, and at least kLeastSecondsAfter, and that
// energy counts as still to come: a fall is reported only when the response
// has died away within the window. (A short window may end before the first
// echo or reflection comes.)
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include "commands.h"
#include "native_class.h"
#include "session.h"
#include "sound.h"

namespace plughost {

namespace {

// Rows of the data file at most: the early part and the rest are thinned
// separately, each row keeping the largest sample of the frames it stands for.
constexpr size_t kMostRows = 20000;
constexpr size_t kMostEarlyRows = 2000;
constexpr double kEarlySeconds = 0.1;  // the early part, drawn on its own
// The whole response is drawn as the peak level of the 10 ms from each row
// on (or of the row, when longer): a line the eye can follow.
constexpr double kEnvelopeSeconds = 0.01;
// A response is drawn up to its last sample above this level (-140 dBFS);
// levels below it are drawn at it.
constexpr float kSilence = 1e-7f;
constexpr double kSilenceDb = -140;
constexpr tjs_uint32 kBlockFrames = 4096;
// Heard after the window at least: beyond the delay's useful range (2 s)
// and a reverb's first reflections.
constexpr double kLeastSecondsAfter = 2.5;

// One full-scale mono sample followed by silence, `frames` long.
class ImpulseSource final : public tTVPSampleAndLabelSource {
 public:
  ImpulseSource(unsigned rate, uint64_t frames) : Format(standin::WaveFormat(rate, 1, 32, 4, true)), Left(frames) {}
  ~ImpulseSource() = default;
  void TJS_INTF_METHOD Decode(void *dest, tjs_uint32 frames, tjs_uint32 &rendered, tTVPWaveLabels &) override {
    rendered = static_cast<tjs_uint32>(std::min<uint64_t>(frames, Left));
    auto *out = static_cast<float *>(dest);
    std::fill(out, out + rendered, 0.0f);
    if (rendered > 0 && !Started) out[0] = 1.0f;
    Started = Started || rendered > 0;
    Left -= rendered;
  }
  const tTVPWaveFormat &TJS_INTF_METHOD GetFormat() override { return Format; }
  void TJS_INTF_METHOD Notify() override {}

 private:
  tTVPWaveFormat Format;
  uint64_t Left;  // frames still to hand out
  bool Started = false;
};

// A reverb whose mode is set is frozen: it takes no input and holds what it
// has. To show the tail it holds, it is unfrozen while the impulse enters
// and frozen again right after.
struct FrozenReverb {
  iTJSDispatch2 *Effect;
  tTJSVariant Mode;  // as the expression left it
};

bool IsFrozenReverb(const std::string &className, iTJSDispatch2 *effect, tTJSVariant &mode) {
  if (className != "StkFreeVerb") return false;
  return TJS_SUCCEEDED(standin::ScriptGet(effect, u"mode", &mode)) && mode.AsInteger() != 0;
}

void SetMode(iTJSDispatch2 *effect, const tTJSVariant &mode) {
  if (TJS_FAILED(standin::ScriptSet(effect, u"mode", mode))) throw Failure("cannot set StkFreeVerb.mode");
}

// What the chain played for an impulse.
struct ImpulseResponse {
  unsigned Channels = 0;
  std::vector<float> Window;  // the window's frames, interleaved
  double EnergyAfter = 0;     // summed squares played in the span heard after the window
  bool Held = false;          // a frozen reverb holds the tail
  size_t Frames() const { return Channels ? Window.size() / Channels : 0; }
};

// Makes the chain's effects and adds them to `buffer`; returns the frozen
// reverbs among them.
std::vector<FrozenReverb> AddChain(Session &session, standin::SoundBuffer &buffer,
                                   const std::vector<std::string> &effects) {
  std::vector<FrozenReverb> frozen;
  for (const auto &text : effects) {
    const EffectExpression expression = ParseEffect(text);
    iTJSDispatch2 *effect = session.CreateEffect(expression);
    tTJSVariant mode;
    if (IsFrozenReverb(expression.ClassName, effect, mode)) frozen.push_back({effect, mode});
    buffer.AddFilterByInterface(session.InterfaceOf(effect));
  }
  return frozen;
}

// Pulls up to `frames` frames from the chain into `block` as floats;
// returns how many it rendered.
tjs_uint32 PullFloats(standin::SoundBuffer &buffer, tjs_uint32 frames, std::vector<float> &block) {
  const tjs_uint32 rendered = buffer.PullBlock(frames);
  const tTVPWaveFormat &format = buffer.OutputFormat();
  if (format.IsFloat && format.BytesPerSample == 4)
    std::memcpy(block.data(), buffer.LastBlock(), static_cast<size_t>(rendered) * format.Channels * sizeof(float));
  else
    TVPConvertPCMToFloat(block.data(), buffer.LastBlock(), format, static_cast<tjs_int>(rendered));
  return rendered;
}

// Keeps the played frames that fall in the window; those after it count
// only by their energy. `played` counts the frames so far.
void Take(ImpulseResponse &r, const float *frames, tjs_uint32 count, uint64_t window, uint64_t &played) {
  for (tjs_uint32 n = 0; n < count; ++n, ++played) {
    const float *frame = frames + static_cast<size_t>(n) * r.Channels;
    if (played < window) r.Window.insert(r.Window.end(), frame, frame + r.Channels);
    else
      for (unsigned c = 0; c < r.Channels; ++c) r.EnergyAfter += double(frame[c]) * frame[c];
  }
}

ImpulseResponse RenderImpulse(Session &session, const ImpulseOptions &o) {
  const uint64_t window = std::max<uint64_t>(static_cast<uint64_t>(o.MaxSeconds * o.Rate), 1);
  const uint64_t total = window + std::max(window, static_cast<uint64_t>(kLeastSecondsAfter * o.Rate));
  ImpulseSource source(o.Rate, total);
  standin::SoundBuffer buffer(source);
  const std::vector<FrozenReverb> frozen = AddChain(session, buffer, o.Effects);
  for (const auto &reverb : frozen) SetMode(reverb.Effect, standin::VariantOf(tTVInteger{0}));
  ImpulseResponse response;
  response.Held = !frozen.empty();
  buffer.KeepPlayed(false);
  buffer.Attach();
  response.Channels = buffer.OutputFormat().Channels;
  response.Window.reserve(static_cast<size_t>(window) * response.Channels);
  std::vector<float> block(static_cast<size_t>(kBlockFrames) * response.Channels);
  // The impulse's frame on its own first: the frozen reverbs freeze again
  // once it has entered them.
  uint64_t played = 0;
  for (uint64_t asked = 1; played < total; asked = kBlockFrames) {
    asked = std::min(asked, total - played);
    const tjs_uint32 rendered = PullFloats(buffer, static_cast<tjs_uint32>(asked), block);
    Take(response, block.data(), rendered, window, played);
    if (played == 1)
      for (const auto &reverb : frozen) SetMode(reverb.Effect, reverb.Mode);
    if (rendered < asked) break;
  }
  buffer.Detach();
  return response;
}

// Frames up to the last one that sounds.
size_t SoundingFrames(const ImpulseResponse &r) {
  size_t last = 0;
  for (size_t i = 0; i < r.Window.size(); ++i)
    if (std::fabs(r.Window[i]) > kSilence) last = i / r.Channels;
  return last + 1;
}

// Peak level of a row of frames in dBFS, at least kSilenceDb.
double LevelDb(float peak) { return std::max(kSilenceDb, 20 * std::log10(std::max(double(peak), 1e-300))); }

// Each channel's sample of largest magnitude in frames [from, to).
std::vector<float> Peaks(const ImpulseResponse &r, size_t from, size_t to) {
  std::vector<float> peak(r.Channels, 0.0f);
  for (size_t k = from; k < to; ++k)
    for (unsigned c = 0; c < r.Channels; ++c)
      if (std::fabs(r.Window[k * r.Channels + c]) > std::fabs(peak[c])) peak[c] = r.Window[k * r.Channels + c];
  return peak;
}

// The data table: per row its time, each channel's sample of largest
// magnitude, the energy left, each channel's peak level in dB, and each
// channel's peak level over the 10 ms from the row on. The first
// kEarlySeconds and the rest are thinned separately.
std::string DataTable(const ImpulseResponse &r, const std::vector<double> &decay, size_t frames, unsigned rate,
                      double &loudestDb) {
  std::ostringstream table;
  table << "# time_s";
  for (unsigned c = 0; c < r.Channels; ++c) table << " channel" << c;
  table << " energy_left_dB";
  for (unsigned c = 0; c < r.Channels; ++c) table << " level" << c << "_dB";
  for (unsigned c = 0; c < r.Channels; ++c) table << " level" << c << "_10ms_dB";
  table << '\n' << std::setprecision(7);
  loudestDb = kSilenceDb;
  const size_t early = std::min(frames, static_cast<size_t>(kEarlySeconds * rate));
  const size_t envelope = static_cast<size_t>(kEnvelopeSeconds * rate);
  const size_t earlyStep = std::max<size_t>(1, (early + kMostEarlyRows - 1) / kMostEarlyRows);
  const size_t step = std::max<size_t>(1, (frames - early + kMostRows - 1) / kMostRows);
  for (size_t n = 0; n < frames;) {
    const size_t end = std::min(n + (n < early ? earlyStep : step), n < early ? early : frames);
    const std::vector<float> peak = Peaks(r, n, end);
    table << static_cast<double>(n) / rate;
    for (float p : peak) table << ' ' << p;
    table << ' ' << (std::isfinite(decay[n]) ? decay[n] : -200.0);
    for (float p : peak) {
      table << ' ' << LevelDb(std::fabs(p));
      loudestDb = std::max(loudestDb, LevelDb(std::fabs(p)));
    }
    for (float p : Peaks(r, n, std::min(frames, std::max(end, n + envelope)))) table << ' ' << LevelDb(std::fabs(p));
    table << '\n';
    n = end;
  }
  return table.str();
}

std::string ChannelTitle(unsigned channel, unsigned channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return channel == 0 ? "left (channel 0)" : "right (channel 1)";
  return "channel " + std::to_string(channel);
}

// One curve per channel of the level columns from `column` on, each in its
// own line style.
std::string LevelCurves(const std::string &data, unsigned channels, const char *x, unsigned column) {
  std::ostringstream plot;
  for (unsigned c = 0; c < channels; ++c)
    plot << (c ? ", " : "") << data << " using " << x << ':' << column + c
         << " with lines ls " << c % 4 + 1 << " title " << GnuplotQuoted(ChannelTitle(c, channels));
  return plot.str();
}

struct Verdict {
  double T60 = -1;  // s; negative: no fall within the window
  std::string Text;
};

Verdict Judge(const ImpulseResponse &r, const std::vector<double> &decay, const ImpulseOptions &o) {
  Verdict v;
  std::ostringstream text;
  text << std::fixed << std::setprecision(3);
  if (r.Held) {
    text << "is held by a frozen reverb (mode set): it does not decay, nor fall 60 dB";
  } else if ((v.T60 = TimeToFall60Db(decay, o.Rate)) >= 0) {
    text << "falls 60 dB in " << v.T60 << " s";
  } else {
    const double left = decay.empty() ? 0 : decay.back();
    text << "does not fall 60 dB within the " << std::defaultfloat << o.MaxSeconds << " s window (energy left at its end "
         << std::fixed << std::setprecision(1) << left << " dB)";
  }
  v.Text = text.str();
  return v;
}

std::string PlotScript(const ImpulseOptions &o, const std::string &table, unsigned channels, double length,
                       double loudestDb, const Verdict &verdict) {
  std::ostringstream chain;
  for (size_t i = 0; i < o.Effects.size(); ++i) chain << (i ? " -> " : "") << o.Effects[i];
  const double top = std::max(6.0, std::ceil((loudestDb + 1) / 6) * 6);
  const double earlyMs = std::min(length, kEarlySeconds) * 1000;
  std::ostringstream script;
  script << GnuplotData("data", table) << "set terminal " << PlotTerminal(o.Out) << "\n"
         << "set multiplot layout 2,1 title "
         << GnuplotQuoted("impulse response of " + chain.str() + " at " + std::to_string(o.Rate) + " Hz")
         << " noenhanced\n"
         << "set style line 1 lc rgb '#1f5fbf' lw 1.5 dt 1\nset style line 2 lc rgb '#e07010' lw 1.5 dt 2\n"
         << "set style line 3 lc rgb '#2a9d3a' lw 1.5 dt 3\nset style line 4 lc rgb '#9a3ac0' lw 1.5 dt 4\n"
         << "set grid\nset key outside right top\nset ylabel 'peak level (dBFS)'\nset format y '%g dB'\n"
         << "set yrange [-120:" << top << "]\n";
  // The early part in ms, starting a little before 0 so that the direct sound
  // at 0 stands clear of the axis.
  script << "set title 'the first " << earlyMs << " ms: peak level' offset 0,-0.5\n"
         << "set xlabel 'time (ms)' offset 0,0.5\n"
         << "set xrange [" << -earlyMs / 50 << ":" << earlyMs << "]\n"
         << "plot " << LevelCurves("$data", channels, "($1*1000)", channels + 3) << "\n";
  // The whole response with its energy decay.
  script << "set title " << GnuplotQuoted("the whole response, peak level per 10 ms: it " + verdict.Text) << " noenhanced offset 0,-0.5\n"
         << "set xlabel 'time (s)' offset 0,0.5\nset xrange [" << -length / 50 << ":" << length << "]\n"
         << "set arrow from graph 0, first -60 to graph 1, first -60 nohead dashtype 2 lc rgb 'red'\n";
  if (verdict.T60 >= 0)
    script << "set arrow from " << verdict.T60 << ", graph 0 to " << verdict.T60
           << ", graph 1 nohead dashtype 2 lc rgb 'red'\n";
  script << "plot " << LevelCurves("$data", channels, "1", 2 * channels + 3) << ", $data using 1:" << channels + 2
         << " with lines lw 2.5 lc rgb 'black' title 'energy left (dB)'\nunset multiplot\n";
  return script.str();
}

}  // namespace

std::vector<double> EnergyDecayDb(const std::vector<float> &samples, unsigned channels, double energyAfter) {
  const size_t frames = channels ? samples.size() / channels : 0;
  std::vector<double> remaining(frames);
  double sum = energyAfter;
  for (size_t n = frames; n-- > 0;) {
    for (unsigned c = 0; c < channels; ++c) sum += double(samples[n * channels + c]) * samples[n * channels + c];
    remaining[n] = sum;
  }
  for (double &r : remaining) r = sum > 0 && r > 0 ? 10 * std::log10(r / sum) : -std::numeric_limits<double>::infinity();
  return remaining;
}

double TimeToFall60Db(const std::vector<double> &decayDb, unsigned rate) {
  for (size_t n = 0; n < decayDb.size(); ++n)
    if (decayDb[n] <= -60.0) return static_cast<double>(n) / rate;
  return -1;
}

int Impulse(const ImpulseOptions &o) {
  if (o.Out.empty()) throw Failure("--out FILE.png is required");
  PlotTerminal(o.Out);  // an --out gnuplot cannot draw is refused first
  if (o.Rate < kLowestRate || o.Rate > kHighestRate)
    throw Failure("--rate must be between " + std::to_string(kLowestRate) + " and " + std::to_string(kHighestRate) +
                  " Hz");
  if (!(o.MaxSeconds > 0) || o.MaxSeconds > 600) throw Failure("--seconds must be above 0 and at most 600");
  for (const auto &text : o.Effects) ParseEffect(text);  // malformed expressions first

  Session session(o.Plugin, false, false);
  const ImpulseResponse response = RenderImpulse(session, o);
  session.Close();
  const std::vector<double> decay = EnergyDecayDb(response.Window, response.Channels, response.EnergyAfter);
  const Verdict verdict = Judge(response, decay, o);
  // Drawn up to the last sound; a held tail sounds to the window's end.
  const size_t frames = std::min(response.Frames(), response.Held ? response.Frames() : SoundingFrames(response));

  const std::string data = o.Out + ".dat";
  double loudestDb = kSilenceDb;
  const std::string table = DataTable(response, decay, frames, o.Rate, loudestDb);  // the data file, which the plot also draws from
  const double length = std::max(static_cast<double>(frames) / o.Rate, 0.01);
  WritePlotAndData(o.Out, RunGnuplot(PlotScript(o, table, response.Channels, length, loudestDb, verdict), o.Out), data, table);
  std::cerr << "plughost: wrote " << o.Out << " (data in " << data << "); the response " << verdict.Text << '\n';
  return 0;
}

}  // namespace plughost
