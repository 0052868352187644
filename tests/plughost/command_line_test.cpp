// plughost's command line, run as a separate process end to end.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

// The result of one plughost run; Status stays -1 only until Plughost fills it in.
struct Outcome {
  int Status = -1;  // exit status
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Wraps an argument in single quotes for the shell, turning each quote inside it into '\'' (close,
// escaped quote, reopen), so "it's" becomes 'it'\''s'.
std::string Quote(const std::string &arg) {
  std::string q = "'";
  for (char c : arg) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Samples are interleaved, so Frames divides their count by the channel count; with no channels,
// as after a failed read, it gives 0.
struct Audio {
  int Channels = 0;
  int Rate = 0;
  std::vector<float> Samples;
  size_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
};

// A missing or unreadable file gives an Audio with no channels and no samples, so a caller's frame
// or sample check fails instead of the test crashing.
Audio ReadAudio(const fs::path &path) {
  SF_INFO info = {};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  Audio a;
  if (!f) return a;
  a.Channels = info.channels;
  a.Rate = info.samplerate;
  // Sized from the header's frame count; the read fills in as many frames as the file yields.
  a.Samples.resize(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(f, a.Samples.data(), info.frames);
  sf_close(f);
  return a;
}

// Writes interleaved float samples, converted by libsndfile to `format`; the frame count is the
// sample count divided by the channels.
void WriteAudio(const fs::path &path, int channels, int rate, const std::vector<float> &samples, int format) {
  SF_INFO info = {};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion here returns from this helper only; the calling test goes on.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
}

// The hidden temporary files of an output named `keep` left in `dir`.
std::vector<std::string> Leftovers(const fs::path &dir, const std::string &keep) {
  // Collects names that begin with a dot followed by `keep`, such as ".out.wav" with anything
  // after it; the output itself has no leading dot and is never listed.
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 tests for a prefix.
    if (name.rfind("." + keep, 0) == 0) names.push_back(name);
  }
  return names;
}

// Each test gets a folder of its own, and every file it writes lives under Dir.
class CommandLine : public ::testing::Test {
 protected:
  // Runs plughost with `args`; its standard output goes to `stdoutTo` (a
  // file read back into Out unless it is a device), `prefix` runs first in
  // the same shell (limits, traps).
  Outcome Plughost(const std::vector<std::string> &args, const std::string &stdoutTo = "",
                   const std::string &prefix = "") {
    // The command is a shell line: plughost, its quoted arguments, and both of its streams
    // redirected to files, standard output to Dir/stdout unless stdoutTo names another file.
    std::string command = Quote(PLUGHOST_PATH);
    for (const auto &a : args) command += " " + Quote(a);
    const fs::path out = stdoutTo.empty() ? Dir / "stdout" : fs::path(stdoutTo), err = Dir / "stderr";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    // The prefix and plughost run in one subshell, so a limit, trap or cd affects this run only;
    // exec makes plughost replace the subshell, so the status seen is plughost's own.
    if (!prefix.empty()) command = "(" + prefix + "; exec " + command + ")";
    Outcome run;
    const int raw = std::system(command.c_str());
    // A run ended by a signal reports 128 plus the signal number, as shells do; SIGINT (2) gives
    // 130.
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // A device such as /dev/full or /dev/null is not read back, and Out stays empty.
    if (out.string().rfind("/dev/", 0) != 0) run.Out = Slurp(out);
    run.Err = Slurp(err);
    return run;
  }

  // A mono 16-bit tone of `frames` frames at 44100 Hz.
  fs::path Tone(const std::string &name, int channels = 1, size_t frames = 22050) {
    // Every channel of a frame gets the same value, taken from the frame index i / channels; the
    // peak is 0.5, and the default 22050 frames at 44100 Hz last half a second.
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(0.05f * static_cast<float>(i / channels));
    const fs::path p = Dir / name;
    WriteAudio(p, channels, 44100, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return p;
  }

  // Dir is initialised after Folder, in declaration order, so it can read Folder's path.
  testing_support::TestFolder Folder;  // the test's own, under the build tree
  const fs::path Dir = Folder.Path();
};

TEST_F(CommandLine, RendersEachEffectAndAChainWithTheTailIncluded) {
  const fs::path in = Tone("in.wav");
  struct Case {
    std::vector<std::string> Effects;
    int Channels;
    size_t TailFrames;  // at 44100 Hz
  } cases[] = {
      {{"DelayEffect(10, 0.5, 0.8)"}, 1, 44100},
      {{"DelayEffect(10, 0.5, 0.8, 250)"}, 1, 11025},
      {{"GraphicEqualizer().setGain(5, 2.0)"}, 1, 0},
      {{"StkFreeVerb(0.3, 0.9).extend=500"}, 2, 22050},
      {{"GraphicEqualizer(1.5)", "DelayEffect(10, 0.5, 0.8)", "StkFreeVerb()"}, 2, 44100 + 44100},
  };
  // The expected length is the input's 22050 frames plus each case's tail: the delay's default
  // 1000 ms gives 44100, 250 ms gives 11025, extend=500 gives 22050, the equalizer adds none, and
  // the chain's two one-second tails add up to 88200.
  for (const auto &c : cases) {
    // Each case overwrites the same out.wav, which is read back before the next case runs.
    std::vector<std::string> args = {"render", "--in", in.string(), "--out", (Dir / "out.wav").string()};
    args.insert(args.end(), c.Effects.begin(), c.Effects.end());
    const Outcome run = Plughost(args);
    // A failed render stops the whole test, naming the case by its first effect.
    ASSERT_EQ(run.Status, 0) << c.Effects[0] << ": " << run.Err;
    const Audio out = ReadAudio(Dir / "out.wav");
    EXPECT_EQ(out.Channels, c.Channels) << c.Effects[0];
    EXPECT_EQ(out.Rate, 44100);
    EXPECT_EQ(out.Frames(), 22050 + c.TailFrames) << c.Effects[0];
  }
}

TEST_F(CommandLine, OutputIsIndependentOfTheBlockSizeAndOfTheEngineGeneration) {
  // Stereo input of 30000 frames, a count that neither 333 nor 4096 divides.
  const fs::path in = Tone("in.wav", 2, 30000);
  const std::vector<std::string> chain = {"GraphicEqualizer(2, 0.5, 1, 1, 1, 3)", "DelayEffect(7, 0.6, 0.9, 300)",
                                          "StkFreeVerb(0.5)"};
  auto render = [&](const std::string &name, std::vector<std::string> extra) {
    // f32 output stores the floats as computed, with no rounding to integers, so runs can be
    // compared sample for sample.
    std::vector<std::string> args = {"render", "--in", in.string(), "--format", "f32", "--out",
                                     (Dir / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), chain.begin(), chain.end());
    const Outcome run = Plughost(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return ReadAudio(Dir / name);
  };
  // The reference uses blocks of 4096 frames; the other runs use 1 and 333, and 4096 again with
  // --legacy, and each must match it exactly.
  const Audio reference = render("a.wav", {"--block", "4096"});
  // More frames than the input's 30000 show that a tail was rendered too.
  ASSERT_GT(reference.Frames(), 30000u);
  for (const auto &extra : std::vector<std::vector<std::string>>{{"--block", "1"}, {"--block", "333"},
                                                                  {"--block", "4096", "--legacy"}}) {
    // Every comparison run overwrites b.wav.
    const Audio other = render("b.wav", extra);
    // The failure message names the block size and whether --legacy was set.
    EXPECT_EQ(other.Samples, reference.Samples) << extra[1] << (extra.size() > 2 ? " legacy" : "");
  }
}

TEST_F(CommandLine, RendersTheDemoInEachFormatAndPrintsTheLog) {
  for (const char *format : {"s16", "s24", "f32"}) {
    const Outcome run = Plughost({"render", "--format", format, "--out", (Dir / "demo.wav").string(), "--log",
                              "DelayEffect(250, 0.4, 0.7)"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // With --log the library's license text goes to standard output.
    EXPECT_NE(run.Out.find("stk license:"), std::string::npos);
    const Audio out = ReadAudio(Dir / "demo.wav");
    EXPECT_EQ(out.Channels, 2);
    // With no --in the demo is rendered: four seconds at 44100 Hz plus the delay's default tail of
    // 1000 ms, 44100 frames.
    EXPECT_EQ(out.Frames(), 4u * 44100 + 44100);
  }
}

TEST_F(CommandLine, StorageCommandsAnswerThroughTheProxyMap) {
  const fs::path file = Dir / "title.ogg";
  // The target file holds known bytes that read must pass through unchanged.
  std::ofstream(file) << "proxied bytes";
  const std::string target = "file://" + file.string();
  const std::vector<std::string> map = {"--map", "bgm/title.ogg=" + target, "--map", "bgm/loop.ogg=mem://x"};
  auto storage = [&](const std::string &action, const std::string &name) {
    std::vector<std::string> args = {"storage"};
    args.insert(args.end(), map.begin(), map.end());
    args.push_back(action);
    args.push_back(name);
    return Plughost(args);
  };
  // The lookup ignores case: BGM/Title.ogg finds the key bgm/title.ogg.
  EXPECT_EQ(storage("exists", "proxy://BGM/Title.ogg").Out, "true\n");
  EXPECT_EQ(storage("exists", "proxy://bgm/none.ogg").Out, "false\n");
  EXPECT_EQ(storage("read", "proxy://bgm/title.ogg").Out, "proxied bytes");
  // The listing gives the names under bgm/ in the order the map gave them.
  EXPECT_EQ(storage("list", "proxy://bgm/").Out, "title.ogg\nloop.ogg\n");
  EXPECT_EQ(storage("local", "proxy://bgm/title.ogg").Out, file.string() + "\n");
  EXPECT_EQ(storage("local", "proxy://bgm/loop.ogg").Out, "\n") << "no local name: an empty line";
  const Outcome missing = storage("read", "proxy://BGM/None.ogg");
  EXPECT_EQ(missing.Status, 1);
  // The message names the proxied file as proxyfile: with the case the name was typed in.
  EXPECT_EQ(missing.Err, "plughost: engine error: cannot open proxyfile:BGM/None.ogg\n");
}

// A key with an upper-case letter is never found, and a chain of more than
// 32 proxy names (or a loop) is not followed: plughost says so.
TEST_F(CommandLine, StorageExplainsKeysThatNeverMatchAndChainsTooLongToFollow) {
  const fs::path file = Dir / "f.txt";
  std::ofstream(file) << "end of the chain";
  auto chain = [&](int names) {  // k1 -> k2 -> ... -> kN -> the file
    std::vector<std::string> args = {"storage"};
    for (int i = 1; i <= names; ++i) {
      // The last key points at the file and each earlier key at the next, so chain(32) holds 32
      // proxy names in a row.
      const std::string target = i < names ? "proxy://k" + std::to_string(i + 1) : "file://" + file.string();
      args.insert(args.end(), {"--map", "k" + std::to_string(i) + "=" + target});
    }
    return args;
  };
  // args is taken by value, so one chain can be reused with another action.
  auto run = [&](std::vector<std::string> args, const std::string &action, const std::string &name) {
    args.insert(args.end(), {action, name});
    return Plughost(args);
  };
  // 32 names in a row is the longest chain that is still followed.
  const Outcome longest = run(chain(32), "read", "proxy://k1");
  EXPECT_EQ(longest.Status, 0) << longest.Err;
  EXPECT_EQ(longest.Out, "end of the chain");
  const Outcome tooLong = run(chain(33), "read", "proxy://k1");
  // One name more and read fails with status 1, naming the last key reached and the count.
  EXPECT_EQ(tooLong.Status, 1);
  EXPECT_EQ(tooLong.Err, "plughost: engine error: cannot open proxyfile:k33 (proxy://k1 leads through 33 proxy "
                         "names in a row; the proxy media follows at most 32)\n");
  // local does not fail on the long chain: status 0, an empty line, and the reason on standard
  // error.
  const Outcome local = run(chain(33), "local", "proxy://k1");
  EXPECT_EQ(local.Status, 0);
  EXPECT_EQ(local.Out, "\n");
  EXPECT_NE(local.Err.find("no local name: proxy://k1 leads through 33 proxy names"), std::string::npos) << local.Err;
  // The second key targets "A", which the lookup takes as "a": a loop of two names.
  const Outcome loop = run({"storage", "--map", "a=proxy://b", "--map", "b=proxy://A"}, "read", "proxy://a");
  EXPECT_EQ(loop.Status, 1);
  EXPECT_NE(loop.Err.find("(proxy://a leads into a loop of proxy names; the proxy media follows at most 32)"),
            std::string::npos)
      << loop.Err;
  // Only the key with upper-case letters gets the warning, and the lookup of BGM/Title.ogg finds
  // nothing.
  const Outcome upper = run({"storage", "--map", "BGM/Title.ogg=mem://x", "--map", "se/a.ogg=mem://y"}, "exists",
                            "proxy://BGM/Title.ogg");
  EXPECT_EQ(upper.Status, 0);
  EXPECT_EQ(upper.Out, "false\n");
  EXPECT_EQ(upper.Err, "plughost: warning: --map key \"BGM/Title.ogg\" can never match: the proxy media looks "
                       "names up in lower case (write \"bgm/title.ogg\")\n");
}

TEST_F(CommandLine, WrongInputGetsOneLineAndANonZeroStatus) {
  const fs::path in = Tone("in.wav");
  const fs::path three = Dir / "three.wav";
  // 300 samples in three channels: 100 frames in a channel count the effects refuse.
  WriteAudio(three, 3, 44100, std::vector<float>(300, 0.1f), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const fs::path text = Dir / "notes.txt";
  // A text file, which the reader cannot take as audio.
  std::ofstream(text) << "not audio";
  const std::string out = (Dir / "x.wav").string();
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char *Message;
  } cases[] = {
      {{"render", "--out", out, "NoSuchEffect()"}, 1, "unknown class: NoSuchEffect"},
      {{"render", "--out", out, "DelayEffect().frobnicate(1)"}, 1, "unknown member: DelayEffect.frobnicate"},
      {{"render", "--out", out, "GraphicEqualizer().setGain(1)"}, 1, "GraphicEqualizer.setGain: too few"},
      {{"render", "--out", out, "StkFreeVerb().interface=5"}, 1, "StkFreeVerb.interface: access denied"},
      {{"render", "--out", out, "StkFreeVerb().roomSize(5)"}, 1, "StkFreeVerb.roomSize is not a method"},
      {{"render", "--out", out, "GraphicEqualizer().setGain=5"}, 1, "is a method, not a property"},
      {{"render", "--out", out, "DelayEffect(300,"}, 1, "bad effect: expected a value"},
      {{"render", "--in", (Dir / "missing.wav").string(), "--out", out, "DelayEffect()"}, 1, "cannot read"},
      {{"render", "--in", text.string(), "--out", out, "DelayEffect()"}, 1, "cannot read"},
      {{"render", "--in", three.string(), "--out", out, "DelayEffect()"}, 1,
       "plughost: engine error: invalid channels. (the effects take mono or stereo input)\n"},
      {{"render", "--in", in.string(), "--out", (Dir / "no/such/dir/x.wav").string(), "DelayEffect()"}, 1,
       "cannot write"},
      {{"render", "--format", "s8", "--out", out, "DelayEffect()"}, 1, "--format must be"},
      {{"render", "--block", "0", "--out", out, "DelayEffect()"}, 1, "--block must be"},
      {{"render", "--block", "many", "DelayEffect()"}, 2, "plughost: "},
      {{"render"}, 2, "EFFECT"},
      {{"frobnicate"}, 2, "plughost: "},
      {{"storage", "--map", "nokey", "exists", "proxy://a"}, 1, "--map wants KEY=TARGET"},
      {{"storage", "open", "proxy://a"}, 2, "plughost: "},
      {{"storage", "read", "nomedia"}, 1, "engine error: invalid storage name"},
      {{"response", "--gains", "1,2", "--out", (Dir / "r.png").string()}, 1, "ten values"},
      {{"response", "--gains", "1,x,1,1,1,1,1,1,1,1", "--out", (Dir / "r.png").string()}, 1, "not a number"},
  };
  // The cases expect status 2 where the arguments cannot be parsed (an unknown command or action,
  // a word for a number, no effect at all) and 1 where they parse but are refused.
  for (const auto &c : cases) {
    const Outcome run = Plughost(c.Args);
    std::string joined;
    for (const auto &a : c.Args) joined += a + " ";
    // The failure message shows the whole command line and what plughost said.
    EXPECT_EQ(run.Status, c.Status) << joined << "\n" << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << joined << "\n" << run.Err;
    // Whatever went wrong, standard error holds exactly one line.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << joined << "\n" << run.Err;
  }
}

TEST_F(CommandLine, ResponsePlotsMeasuredAgainstPredicted) {
  const fs::path png = Dir / "response.png";
  const Outcome run = Plughost({"response", "--gains", "1,1,1,1,1,2,1,1,1,1", "--out", png.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // A PNG file starts with one byte and then the letters PNG.
  EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");
  // Every measured point lies within 0.5 dB of the prediction.
  std::ifstream data(png.string() + ".dat");
  std::string line;
  int points = 0;
  // The .dat file beside the image holds one point per line as frequency, measured and predicted
  // level; empty lines and lines starting with '#' are skipped.
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') continue;
    double hz, measured, predicted;
    // Every data line must hold all three numbers.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &hz, &measured, &predicted), 3);
    EXPECT_NEAR(measured, predicted, 0.5) << hz << " Hz";
    ++points;
  }
  // More than 50 points, so the 0.5 dB check covers much of the range.
  EXPECT_GT(points, 50);
}

// ----- damaged inputs ----------------------------------------------------------------------------

// `bytes` with the part from `from` on cut off.
void WriteCut(const fs::path &to, const std::string &bytes, size_t from) {
  // substr stops at the end, so a `from` past the end copies the whole string.
  std::ofstream(to, std::ios::binary) << bytes.substr(0, from);
}

TEST_F(CommandLine, ADamagedOrCutShortInputIsAnErrorNamingTheFramesAndNothingIsWritten) {
  // Three seconds of noisy tone, stereo: 132300 frames.
  std::vector<float> samples(132300 * 2);
  // A fixed seed and a fixed multiply-and-add step, so every run writes the same noise.
  unsigned noise = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    // The tone follows the frame index i / 2, the same in both channels; the noise changes with
    // every sample, its shifted value over 65536 staying below 1 before the scale of 0.1.
    samples[i] = 0.3f * std::sin(0.03f * static_cast<float>(i / 2)) + 0.1f * static_cast<float>(noise >> 16) / 65536;
  }
  // The same samples in four containers: FLAC and Ogg compressed, WAV and AIFF not.
  WriteAudio(Dir / "whole.flac", 2, 44100, samples, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  WriteAudio(Dir / "whole.ogg", 2, 44100, samples, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  WriteAudio(Dir / "whole.wav", 2, 44100, samples, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteAudio(Dir / "whole.aiff", 2, 44100, samples, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
  // Uncompressed files cut short: the reader takes the length from the file's size.
  for (const char *name : {"wav", "aiff"}) {
    // The whole file's bytes, of which the cut copy keeps the first half.
    const std::string whole = Slurp(Dir / (std::string("whole.") + name));
    // The header still promises all 132300 frames, three seconds at 44100 Hz, while only about
    // half of them remain.
    WriteCut(Dir / (std::string("half.") + name), whole, whole.size() / 2);
  }
  const std::string flac = Slurp(Dir / "whole.flac"), ogg = Slurp(Dir / "whole.ogg");
  // Both compressed files must be large enough for the cuts and the 2000 damaged bytes below to
  // leave their start intact.
  ASSERT_GT(flac.size(), 10000u);
  ASSERT_GT(ogg.size(), 10000u);
  WriteCut(Dir / "half.flac", flac, flac.size() / 2);
  std::string damaged = flac;
  // 2000 bytes from a third of the way in are flipped by XOR, which leaves the length and the
  // start of the file as they were.
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 2000; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  std::ofstream(Dir / "damaged.flac", std::ios::binary) << damaged;
  WriteCut(Dir / "half.ogg", ogg, ogg.size() / 2);
  // rfind looks back from the middle for the last "OggS", so the cut falls where a page begins and
  // leaves only whole pages.
  WriteCut(Dir / "page.ogg", ogg, ogg.rfind("OggS", ogg.size() / 2));  // cut where a page begins

  const std::string out = (Dir / "out.wav").string();
  struct Case {
    const char *Name;
    std::vector<std::string> Messages;  // all expected on the one line of standard error
  } cases[] = {
      {"half.flac", {"cannot read ", "half.flac: ", "(read ", " frames of the 132300 frames its header promises)"}},
      {"damaged.flac", {"damaged.flac: ", " frames of the 132300 frames its header promises)"}},
      {"half.ogg", {"half.ogg: its Ogg stream breaks off after ", " frames, before its closing page"}},
      {"page.ogg", {"page.ogg: its Ogg stream breaks off after ", " frames, before its closing page"}},
      {"half.wav", {"half.wav: it ends after ", " frames of the 132300 frames its header promises"}},
      {"half.aiff", {"half.aiff: it ends after ", " frames of the 132300 frames its header promises"}},
  };
  for (const auto &c : cases) {
    // Each broken file must fail both copied through with --dry and rendered through an effect.
    for (const auto &effect : {"--dry", "DelayEffect(100, 0.5, 0.5)"}) {
      // Every run uses the same out.wav, which must never come into being.
      const Outcome run = Plughost({"render", "--in", (Dir / c.Name).string(), "--out", out, effect});
      EXPECT_EQ(run.Status, 1) << c.Name << " " << effect << "\n" << run.Err;
      for (const std::string &m : c.Messages) EXPECT_NE(run.Err.find(m), std::string::npos) << m << "\n" << run.Err;
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
      // A failure leaves neither the output nor a hidden temporary file beside it.
      EXPECT_FALSE(fs::exists(out)) << c.Name << " " << effect;
      EXPECT_TRUE(Leftovers(Dir, "out.wav").empty()) << c.Name;
    }
  }
  // The whole files render, every frame.
  for (const char *name : {"whole.flac", "whole.ogg", "whole.wav", "whole.aiff"}) {
    // The undamaged originals render all 132300 frames, so the failures above come from the damage
    // alone.
    const Outcome run = Plughost({"render", "--in", (Dir / name).string(), "--out", out, "--dry"});
    ASSERT_EQ(run.Status, 0) << name << ": " << run.Err;
    EXPECT_EQ(ReadAudio(out).Frames(), 132300u) << name;
  }
}

// ----- discover: list, describe, version, suggestions -----------------------------------------

TEST_F(CommandLine, ListNamesEveryClassOfThePluginInDeclarationOrderWithItsMembers) {
  const Outcome run = Plughost({"list"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  size_t previous = 0;
  // Each entry of kEffectTable gives the constructor and member signatures that the listing must
  // contain.
  for (const auto &effect : effects::kEffectTable) {
    const size_t at = run.Out.find(effect.Constructor);
    // The constructor's first occurrence in the output is its position.
    ASSERT_NE(at, std::string::npos) << effect.ScriptClass << "\n" << run.Out;
    // Positions must not decrease: each class's constructor appears at or after the one before it.
    EXPECT_GE(at, previous) << effect.ScriptClass << " out of order";
    previous = at;
    for (const auto &member : effect.Members) EXPECT_NE(run.Out.find(member.Signature), std::string::npos);
  }
}

TEST_F(CommandLine, ListOfAClassGivesEachParameterWithDefaultUnitAndRangeAndAnExampleThatRenders) {
  for (const auto &effect : effects::kEffectTable) {
    // Each class is listed on its own, by its script name.
    const Outcome run = Plughost({"list", effect.ScriptClass});
    ASSERT_EQ(run.Status, 0) << effect.ScriptClass << ": " << run.Err;
    for (const auto &member : effect.Members) {
      EXPECT_NE(run.Out.find(member.Signature), std::string::npos) << member.Name;
      for (const auto &p : member.Parameters) {
        const std::string line = std::string(p.Name) + ": ";
        EXPECT_NE(run.Out.find(line), std::string::npos) << effect.ScriptClass << "." << p.Name;
        // A parameter with an empty unit has no "(unit)" to look for.
        if (*p.Unit) {
          EXPECT_NE(run.Out.find(std::string("(") + p.Unit + ")"), std::string::npos) << p.Name;
        }
      }
    }
    EXPECT_NE(run.Out.find("default"), std::string::npos);
    EXPECT_NE(run.Out.find("useful"), std::string::npos);
    // The listing must show the class's example as a plughost command line, and that example must
    // then render.
    EXPECT_NE(run.Out.find(std::string("plughost render '") + effect.Example + "'"), std::string::npos);
    const Outcome example = Plughost({"render", "--out", (Dir / "example.wav").string(), effect.Example});
    EXPECT_EQ(example.Status, 0) << effect.Example << ": " << example.Err;
  }
  const Outcome delay = Plughost({"list", "DelayEffect"});
  // The exact lines for DelayEffect's two parameters, with type, unit, default and range.
  EXPECT_NE(delay.Out.find("delayMs: integer (ms), default 0, useful 1 to 2000"), std::string::npos) << delay.Out;
  EXPECT_NE(delay.Out.find("tailMs: integer (ms), default 1000"), std::string::npos) << delay.Out;
}

// The bands work in parallel and their changes add up: `list` says so with
// figures, and the response the real plug-in gives has them.
TEST_F(CommandLine, ListSaysHowEqualizerBandsCombineWithTheFiguresTheResponseMeasures) {
  const Outcome list = Plughost({"list", "GraphicEqualizer"});
  ASSERT_EQ(list.Status, 0) << list.Err;
  for (const char *text : {"the bands in parallel on the same input", "Bands set together interact",
                           "bands 4 to 6 at 0.5 give -24.9 dB at 1 kHz, at 0.25 only -1.1 dB",
                           "all ten at 0.25 give -8.1 to +4.6 dB", "by at least 11.4 dB (the low shelf) to 37.6 dB (1 kHz)",
                           "plughost response --gains"})
    EXPECT_NE(list.Out.find(text), std::string::npos) << text << "\n" << list.Out;
  // The bounds start inverted, so the first point sets both.
  struct Range {
    double Lowest = 1e9, Highest = -1e9, AtOneKilohertz = 0;
  };
  // Each call renders a response plot with the given ten gains and scans its .dat for the lowest
  // and highest measured level and the level at the point nearest 1 kHz.
  auto measure = [&](const std::string &gains) {
    const fs::path svg = Dir / "r.svg";
    const Outcome run = Plughost({"response", "--gains", gains, "--out", svg.string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The measured level is the second number on each data line.
    std::ifstream data(svg.string() + ".dat");
    Range r;
    double nearest = 1e9;
    for (std::string line; std::getline(data, line);) {
      double hz, measured;
      // Comment lines and lines without two numbers are skipped.
      if (line[0] == '#' || std::sscanf(line.c_str(), "%lf %lf", &hz, &measured) != 2) continue;
      r.Lowest = std::min(r.Lowest, measured);
      r.Highest = std::max(r.Highest, measured);
      // The comma operator updates the nearest distance and the level at 1 kHz together.
      if (std::fabs(hz - 1000) < nearest) nearest = std::fabs(hz - 1000), r.AtOneKilohertz = measured;
    }
    return r;
  };
  // These checks hold the response to the figures the listing quotes above.
  const Range all = measure("0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25");
  EXPECT_NEAR(all.Lowest, -8.1, 0.05);
  EXPECT_NEAR(all.Highest, 4.6, 0.05);
  EXPECT_NEAR(measure("1,1,1,1,0.5,0.5,0.5,1,1,1").AtOneKilohertz, -24.9, 0.05);
  EXPECT_NEAR(measure("1,1,1,1,0.25,0.25,0.25,1,1,1").Lowest, -1.1, 0.05);
  // One band at 0 keeps even the highest measured level below 0 dB: -11.35 dB for the first band,
  // -37.6 dB for the sixth, the 1000 Hz band, the 11.4 and 37.6 dB of the listing.
  EXPECT_NEAR(measure("0,1,1,1,1,1,1,1,1,1").Highest, -11.35, 0.05);
  EXPECT_NEAR(measure("1,1,1,1,1,0,1,1,1,1").Highest, -37.6, 0.05);
}

// What a listener hears from the delay's levels: the first echo is
// wetLevel x feedback, each next one x feedback again; `list` says so.
TEST_F(CommandLine, ListDescribesTheDelayLevelsAsTheyAreHeard) {
  const Outcome list = Plughost({"list", "DelayEffect"});
  ASSERT_EQ(list.Status, 0) << list.Err;
  for (const char *text : {"time from a sound to its first echo", "the first is wetLevel x feedback",
                           "so 0 gives no echo at all", "the dry sound always passes at full level",
                           "(300, 0.5, 0.8) repeats every 300 ms at 0.4, 0.2, 0.1",
                           "so DelayEffect(300, 0.5) has no echo"})
    EXPECT_NE(list.Out.find(text), std::string::npos) << text << "\n" << list.Out;
  const fs::path click = Dir / "click.wav";
  // One second of silence at 44100 Hz with a single full-scale click at its start, written as
  // floats.
  std::vector<float> samples(44100, 0.0f);
  samples[0] = 1.0f;
  WriteAudio(click, 1, 44100, samples, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  auto echoes = [&](const std::string &effect) {
    // Each call renders the click through one delay setting into o.wav.
    const Outcome run = Plughost({"render", "--in", click.string(), "--out", (Dir / "o.wav").string(), effect});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const Audio out = ReadAudio(Dir / "o.wav");
    std::vector<float> heard;  // the dry click, then each echo 300 ms apart
    // 13230 frames are 300 ms at 44100 Hz, so the samples taken are the click and then one per
    // echo.
    for (size_t at = 0; at < out.Samples.size(); at += 13230) heard.push_back(out.Samples[at]);
    // Only the first four are kept, and missing ones would read as 0.
    heard.resize(4);
    return heard;
  };
  // The second argument scales each echo after the first: 0.5 × 0.8 gives 0.4, then × 0.5 gives
  // 0.2 and × 0.5 again 0.1.
  EXPECT_EQ(echoes("DelayEffect(300, 0.5, 0.8)"), (std::vector<float>{1.0f, 0.4f, 0.2f, 0.1f}));
  // A second argument of 0 gives no echo; so does leaving out the third.
  EXPECT_EQ(echoes("DelayEffect(300, 0, 1)"), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(echoes("DelayEffect(300, 0.5)"), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(CommandLine, ListFailsWhenNothingUsefulCanBeShown) {
  // Cut-short copies of the effect plug-in: the loader would map pages
  // beyond the file's end and fault on them.
  const std::string plugin = Slurp(SONAFILTER_PATH);
  ASSERT_GT(plugin.size(), 200000u);
  // Two broken copies: the first 5000 bytes only, and all but the last 100.
  WriteCut(Dir / "t.so", plugin, 5000);
  WriteCut(Dir / "most.so", plugin, plugin.size() - 100);
  struct Case {
    std::vector<std::string> Args;
    std::string StdoutTo;
    std::string Prefix;
    std::string Message;
  } cases[] = {
      {{"list"}, "/dev/full", "", "plughost: cannot write to standard output"},
      {{"list", "DelayEffect"}, "/dev/full", "", "plughost: cannot write to standard output"},
      {{"list", "--plugin", RELAYSTORE_PATH}, "", "", "declares no effect class"},
      {{"list", "--plugin", "t.so"}, "", "cd " + Quote(Dir.string()),
       "refusing plug-in ./t.so: the file is not whole (5000 bytes"},
      {{"list", "--plugin", (Dir / "most.so").string()}, "", "", "most.so: the file is not whole"},
      {{"render", "--plugin", (Dir / "t.so").string(), "--out", (Dir / "x.wav").string(), "DelayEffect()"}, "", "",
       "the file is not whole"},
  };
  // Each case must fail with status 1 and one line on standard error.
  for (const auto &c : cases) {
    const Outcome run = Plughost(c.Args, c.StdoutTo, c.Prefix);
    // The status is checked first, with the expected message as a label.
    EXPECT_EQ(run.Status, 1) << c.Message << "\n" << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
  // A plug-in named by its bare file name is the one in the current folder.
  fs::copy_file(SONAFILTER_PATH, Dir / "copy.so");
  // Run from Dir, the bare name copy.so loads the copy there, and its listing shows DelayEffect.
  const Outcome bare = Plughost({"list", "--plugin", "copy.so"}, "", "cd " + Quote(Dir.string()));
  EXPECT_EQ(bare.Status, 0) << bare.Err;
  EXPECT_NE(bare.Out.find("DelayEffect("), std::string::npos) << bare.Out;
}

TEST_F(CommandLine, VersionIsPrinted) {
  const Outcome run = Plughost({"--version"});
  EXPECT_EQ(run.Status, 0);
  // The output must begin with "plughost " and, below, hold more than that and a newline.
  EXPECT_EQ(run.Out.rfind("plughost ", 0), 0u) << run.Out;
  EXPECT_GT(run.Out.size(), std::string("plughost \n").size());
}

TEST_F(CommandLine, MistypedClassesMembersAndCommandsGetASuggestion) {
  const std::string out = (Dir / "x.wav").string();
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char *Message;  // expected on standard error, "" for no suggestion at all
  } cases[] = {
      {{"render", "--out", out, "DelayEffet(300, 0.5, 0.8)"}, 1, "unknown class: DelayEffet (did you mean DelayEffect?)"},
      {{"render", "--out", out, "graphicequalizer()"}, 1, "(did you mean GraphicEqualizer?)"},
      {{"render", "--out", out, "StkFreeVerb().roomsize=0.5"}, 1,
       "unknown member: StkFreeVerb.roomsize (did you mean roomSize?)"},
      {{"render", "--out", out, "GraphicEqualizer().setgain(1, 2.0)"}, 1, "(did you mean setGain?)"},
      {{"list", "StkFreeverb"}, 1, "unknown class: StkFreeverb (did you mean StkFreeVerb?)"},
      {{"rendr", "DelayEffect()"}, 2, "unknown command: rendr (did you mean render?)"},
      {{"lsit"}, 2, "(did you mean list?)"},
      {{"render", "--out", out, "Xylophone()"}, 1, ""},
      // By meaning: a word for the effect, or a part of its name.
      {{"render", "--out", out, "Reverb()"}, 1, "unknown class: Reverb (did you mean StkFreeVerb?)"},
      {{"render", "--out", out, "FreeVerb()"}, 1, "unknown class: FreeVerb (did you mean StkFreeVerb?)"},
      {{"render", "--out", out, "Delay(300, 0.5, 0.8)"}, 1, "unknown class: Delay (did you mean DelayEffect?)"},
      {{"render", "--out", out, "StkFreeVerb().room=0.9"}, 1,
       "unknown member: StkFreeVerb.room (did you mean roomSize?)"},
      {{"render", "--out", out, "DelayEffect().feedback=0.5"}, 1, "DelayEffect.feedback (did you mean init?)"},
      {{"storage", "exist", "proxy://a"}, 2, "unknown action exist (did you mean exists?)"},
  };
  for (const auto &c : cases) {
    const Outcome run = Plughost(c.Args);
    // The label shows the command and its last argument.
    EXPECT_EQ(run.Status, c.Status) << c.Args[0] << " " << c.Args.back() << "\n" << run.Err;
    // An empty expected message means the error must carry no suggestion at all.
    if (*c.Message) {
      EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    } else {
      EXPECT_EQ(run.Err.find("did you mean"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
}

// ----- hear: formats, standard output, clipping, gain -------------------------------------------

int FileFormat(const fs::path &path) {
  // Returns 0 when the file cannot be opened; otherwise the whole format, which callers mask to
  // the container or the sample type.
  SF_INFO info = {};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return info.format;
}

TEST_F(CommandLine, TheOutputFormatFollowsTheExtension) {
  const fs::path in = Tone("in.wav");
  const struct {
    const char *Name;
    int Major;
  } cases[] = {{"o.wav", SF_FORMAT_WAV},   {"o.WAV", SF_FORMAT_WAV},  {"o.flac", SF_FORMAT_FLAC},
               {"o.ogg", SF_FORMAT_OGG},   {"o.aiff", SF_FORMAT_AIFF}, {"o.au", SF_FORMAT_AU},
               {"o.w64", SF_FORMAT_W64},   {"o.caf", SF_FORMAT_CAF},  {"o.rf64", SF_FORMAT_RF64}};
  // Each extension picks its container, in upper case too, and every container must hold the same
  // 66150 frames: 22050 input frames plus the delay's 44100-frame tail.
  for (const auto &c : cases) {
    const fs::path out = Dir / c.Name;
    const Outcome run = Plughost({"render", "--in", in.string(), "--out", out.string(), "DelayEffect(10, 0.5, 0.5)"});
    ASSERT_EQ(run.Status, 0) << c.Name << ": " << run.Err;
    // TYPEMASK keeps the container and drops the sample type.
    EXPECT_EQ(FileFormat(out) & SF_FORMAT_TYPEMASK, c.Major) << c.Name;
    EXPECT_EQ(ReadAudio(out).Frames(), 22050u + 44100u) << c.Name;
  }
  // Names without a known extension are refused and nothing is written.
  for (const char *name : {"o.mp4", "o.xyz", "noextension"}) {
    const Outcome run = Plughost({"render", "--in", in.string(), "--out", (Dir / name).string(), "DelayEffect()"});
    EXPECT_EQ(run.Status, 1) << name;
    EXPECT_NE(run.Err.find("unknown extension"), std::string::npos) << run.Err;
    // The refusal must not fall back to writing a WAV under the name given.
    EXPECT_FALSE(fs::exists(Dir / name)) << "never a silent WAV";
  }
}

TEST_F(CommandLine, TheSampleFormatDefaultsToTheInputsDepth) {
  const std::vector<float> tone(2000, 0.25f);
  struct Case {
    int Input;                // libsndfile subtype of the input
    std::vector<std::string> Extra;
    const char *Out;
    int Expected;             // subtype written, 0: refused
    const char *Refusal = "";
  } cases[] = {
      {SF_FORMAT_FLOAT, {}, "a.wav", SF_FORMAT_FLOAT},
      {SF_FORMAT_PCM_24, {}, "b.wav", SF_FORMAT_PCM_24},
      {SF_FORMAT_PCM_32, {}, "c.wav", SF_FORMAT_PCM_32},
      {SF_FORMAT_PCM_16, {}, "d.wav", SF_FORMAT_PCM_16},
      {SF_FORMAT_PCM_U8, {}, "e.wav", SF_FORMAT_PCM_16},
      {SF_FORMAT_FLOAT, {"--format", "s16"}, "f.wav", SF_FORMAT_PCM_16},
      {SF_FORMAT_FLOAT, {}, "g.flac", SF_FORMAT_PCM_24},  // FLAC holds no floats: the nearest it can
      {SF_FORMAT_FLOAT, {"--format", "f32"}, "h.flac", 0, "cannot write f32 samples to FLAC"},
      {SF_FORMAT_PCM_24, {}, "i.ogg", SF_FORMAT_VORBIS},  // lossy: no sample format of its own
      {SF_FORMAT_PCM_24, {"--format", "s24"}, "j.ogg", 0, "cannot write s24 samples to OGG"},
      {SF_FORMAT_FLOAT, {"--format", "f32"}, "k.ogg", 0, "cannot write f32 samples to OGG"},
  };
  // in.wav is rewritten with each case's sample type before its run.
  for (const auto &c : cases) {
    const fs::path in = Dir / "in.wav";
    WriteAudio(in, 1, 44100, tone, SF_FORMAT_WAV | c.Input);
    std::vector<std::string> args = {"render", "--in", in.string(), "--out", (Dir / c.Out).string()};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back("GraphicEqualizer()");
    const Outcome run = Plughost(args);
    // Expected 0 marks a refused pairing: status 1, the refusal text, and no output file.
    if (c.Expected == 0) {
      EXPECT_EQ(run.Status, 1) << c.Out;
      EXPECT_NE(run.Err.find(c.Refusal), std::string::npos) << run.Err;
      EXPECT_FALSE(fs::exists(Dir / c.Out)) << c.Out;
      continue;
    }
    ASSERT_EQ(run.Status, 0) << c.Out << ": " << run.Err;
    // SUBMASK keeps the sample type, the part that --format or the input's depth decides.
    EXPECT_EQ(FileFormat(Dir / c.Out) & SF_FORMAT_SUBMASK, c.Expected) << c.Out;
  }
}

TEST_F(CommandLine, StandardOutputCarriesTheSameSamplesAsAFile) {
  const fs::path in = Tone("in.wav", 2, 30000);
  const std::vector<std::string> chain = {"GraphicEqualizer(2.0)", "StkFreeVerb(0.4)"};
  std::vector<std::string> args = {"render", "--in", in.string(), "--format", "f32", "--out"};
  // Both argument lists share the same start and chain; only the --out target differs.
  std::vector<std::string> toFile = args, toStdout = args;
  toFile.push_back((Dir / "file.wav").string());
  toStdout.push_back("-");
  toFile.insert(toFile.end(), chain.begin(), chain.end());
  toStdout.insert(toStdout.end(), chain.begin(), chain.end());
  ASSERT_EQ(Plughost(toFile).Status, 0);
  // Standard output goes to stream.au, so the stream can be read back as a file.
  const Outcome streamed = Plughost(toStdout, (Dir / "stream.au").string());
  ASSERT_EQ(streamed.Status, 0) << streamed.Err;
  // The stream is an AU file, whose first four bytes are ".snd".
  EXPECT_EQ(Slurp(Dir / "stream.au").substr(0, 4), ".snd");
  const Audio file = ReadAudio(Dir / "file.wav"), stream = ReadAudio(Dir / "stream.au");
  ASSERT_GT(file.Frames(), 30000u);
  EXPECT_EQ(stream.Rate, 44100);
  EXPECT_EQ(stream.Channels, 2);
  // The stream carries exactly the same samples as the file.
  EXPECT_EQ(stream.Samples, file.Samples);
  // SoX reads the stream from a pipe, as `plughost render ... --out - | play -`
  // does; several times, as what SoX finds first depends on timing.
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    // sox reads standard input, writes no file (-n) and prints its statistics on standard error,
    // kept in Dir/sox; no warning may appear in them.
    const std::string pipe = Quote(PLUGHOST_PATH) + " render --in " + Quote(in.string()) +
                             " --out - DelayEffect'(10, 0.5, 0.5)' 2>/dev/null | sox - -n stat 2>" +
                             Quote((Dir / "sox").string());
    // Five runs, each from a fresh pipe.
    for (int run = 0; run < 5; ++run) {
      // The pipeline's status is that of sox, its last command.
      EXPECT_EQ(std::system(pipe.c_str()), 0) << "run " << run;
      const std::string report = Slurp(Dir / "sox");
      EXPECT_NE(report.find("Samples read:"), std::string::npos) << report;
      EXPECT_EQ(report.find("WARN"), std::string::npos) << report;
    }
  }
}

TEST_F(CommandLine, EveryRenderReportsClippingAndGainAppliesAfterTheChain) {
  const fs::path in = Tone("in.wav");  // peak 0.5
  auto render = [&](const std::string &name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"render", "--in", in.string(), "--format", "f32", "--out", (Dir / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("GraphicEqualizer()");
    return Plughost(args);
  };
  const Outcome plain = render("plain.wav", {});
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  // A peak of 0.5 is 20·log10(0.5) ≈ -6.0 dBFS.
  EXPECT_NE(plain.Err.find("plughost: no clipping (peak 0.5"), std::string::npos) << plain.Err;
  EXPECT_NE(plain.Err.find("-6.0 dBFS)"), std::string::npos) << plain.Err;
  EXPECT_EQ(std::count(plain.Err.begin(), plain.Err.end(), '\n'), 2) << "no progress line off a terminal\n"
                                                                      << plain.Err;

  const Outcome loud = render("loud.wav", {"--gain", "12"});
  ASSERT_EQ(loud.Status, 0) << loud.Err;
  const Audio reference = ReadAudio(Dir / "plain.wav"), louder = ReadAudio(Dir / "loud.wav");
  ASSERT_EQ(louder.Samples.size(), reference.Samples.size());
  // 12 dB as an amplitude factor, 10^(12/20) ≈ 3.98, turns the 0.5 peak into about 1.99, which is
  // +6.0 dBFS.
  const float factor = static_cast<float>(std::pow(10.0, 12.0 / 20));
  size_t beyond = 0;
  for (size_t i = 0; i < reference.Samples.size(); ++i) {
    // f32 keeps values beyond full scale, so every sample must be the reference times the factor,
    // none clamped.
    EXPECT_FLOAT_EQ(louder.Samples[i], reference.Samples[i] * factor) << i;
    // Counts the samples past full scale, the number the clipping report must give.
    beyond += std::fabs(louder.Samples[i]) > 1.0f;
  }
  ASSERT_GT(beyond, 0u);
  // The report gives that count and the peak.
  EXPECT_NE(loud.Err.find("plughost: clipping: " + std::to_string(beyond) + " samples beyond full scale (peak 1.99"),
            std::string::npos)
      << loud.Err;
  EXPECT_NE(loud.Err.find("+6.0 dBFS)"), std::string::npos) << loud.Err;
}

// An infinite gain, or one beyond the float range (which single precision
// rounds to infinity), leaves its band flat: the output is the input.
TEST_F(CommandLine, AnEqualizerGainBeyondTheFloatRangeLeavesItsBandFlat) {
  const fs::path in = Tone("in.wav", 2, 20000);
  auto render = [&](const std::string &name, const std::string &effect) {
    const Outcome run = Plughost({"render", "--in", in.string(), "--format", "f32", "--out", (Dir / name).string(),
                                  effect});
    EXPECT_EQ(run.Status, 0) << effect << ": " << run.Err;
    return ReadAudio(Dir / name).Samples;
  };
  // GraphicEqualizer() is the flat reference: 20000 stereo frames give 40000 samples and no tail.
  const std::vector<float> dry = render("dry.wav", "GraphicEqualizer()");
  ASSERT_EQ(dry.size(), 40000u);
  // "inf" and "Infinity" as strings, 1e39 just past the largest float, and 1e300 far past it.
  for (const char *effect : {"GraphicEqualizer(\"inf\")", "GraphicEqualizer(1e39, 1e300)",
                             "GraphicEqualizer().setGain(5, 1e300).setGain(9, \"Infinity\")"})
    EXPECT_EQ(render("eq.wav", effect), dry) << effect;
  // 3e38 is still finite in single precision, so it must change the output.
  EXPECT_NE(render("eq.wav", "GraphicEqualizer(3e38)"), dry) << "the largest float still boosts";
}

// --in - reads standard input: a redirected file, or a pipe.
TEST_F(CommandLine, TheInputMayComeFromStandardInput) {
  const fs::path in = Tone("in.wav", 2, 20000);
  const std::string effect = "DelayEffect(10, 0.5, 0.5)";
  ASSERT_EQ(Plughost({"render", "--in", in.string(), "--out", (Dir / "file.wav").string(), effect}).Status, 0);
  // The prefix makes the input file the subshell's standard input, so "-" reads a redirected file.
  const Outcome redirected =
      Plughost({"render", "--in", "-", "--out", (Dir / "redirected.wav").string(), effect}, "",
               "exec <" + Quote(in.string()));
  ASSERT_EQ(redirected.Status, 0) << redirected.Err;
  // cat makes standard input a pipe.
  const std::string piped = "cat " + Quote(in.string()) + " | " + Quote(PLUGHOST_PATH) + " render --in - --out " +
                            Quote((Dir / "piped.wav").string()) + " " + Quote(effect) + " 2>/dev/null";
  ASSERT_EQ(std::system(piped.c_str()), 0);
  // plughost's own stream, whose header cannot know the length.
  const std::string chained = Quote(PLUGHOST_PATH) + " render --dry --in " + Quote(in.string()) + " --out - 2>/dev/null | " +
                              Quote(PLUGHOST_PATH) + " render --in - --out " + Quote((Dir / "chained.wav").string()) +
                              " " + Quote(effect) + " 2>/dev/null";
  // The first plughost writes the input unchanged to standard output, and the second reads that
  // stream from a pipe.
  ASSERT_EQ(std::system(chained.c_str()), 0);
  const Audio file = ReadAudio(Dir / "file.wav");
  // 20000 input frames plus the delay's 44100-frame tail; each other route must give the same
  // samples.
  ASSERT_EQ(file.Frames(), 20000u + 44100u);
  EXPECT_EQ(ReadAudio(Dir / "redirected.wav").Samples, file.Samples);
  EXPECT_EQ(ReadAudio(Dir / "piped.wav").Samples, file.Samples);
  EXPECT_EQ(ReadAudio(Dir / "chained.wav").Samples, file.Samples);
}

TEST_F(CommandLine, DryRendersTheInputAsItIs) {
  const fs::path in = Dir / "in.wav";
  // 3000 float samples in two channels: 1500 frames at 48000 Hz.
  std::vector<float> samples(3000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
  WriteAudio(in, 2, 48000, samples, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const Outcome run = Plughost({"render", "--dry", "--in", in.string(), "--out", (Dir / "dry.wav").string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Audio dry = ReadAudio(Dir / "dry.wav");
  EXPECT_EQ(dry.Rate, 48000);
  // The samples come back exactly and the rate is kept.
  EXPECT_EQ(dry.Samples, samples);
  // An effect chain together with --dry, and neither of them, are both usage errors with status 2.
  for (const auto &args : std::vector<std::vector<std::string>>{{"render", "--dry", "DelayEffect()"}, {"render"}}) {
    const Outcome wrong = Plughost(args);
    EXPECT_EQ(wrong.Status, 2);
    EXPECT_NE(wrong.Err.find("EFFECT chain or --dry"), std::string::npos) << wrong.Err;
  }
}

// STK reports what it will not take on standard error, a line per filter
// section (16 for one damping): plughost shows each once, marked as STK's.
TEST_F(CommandLine, StkWarningsAreShownOnceEachMarkedAsTheLibrarys) {
  const Outcome run = Plughost({"render", "--out", (Dir / "o.wav").string(), "StkFreeVerb(1.5).damping=3",
                                "StkFreeVerb().damping=3.0"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string damping = "OnePole::setCoefficients: a1 argument (-1.2) should be less than 1.0!";
  const std::string mix = "Effect::setEffectMix: mix parameter is greater than 1.0 ... setting to one!";
  // Standard error must begin with the two STK lines, the mix first and then the damping, each
  // marked, and then plughost's "wrote" line.
  EXPECT_EQ(run.Err.rfind("plughost: STK says: " + mix + "\nplughost: STK says: " + damping + "\nplughost: wrote ", 0),
            0u)
      << run.Err;
  size_t mentions = 0;
  // Counts every occurrence: both reverbs set the same damping, yet the warning shows once.
  for (size_t at = run.Err.find(damping); at != std::string::npos; at = run.Err.find(damping, at + 1)) ++mentions;
  EXPECT_EQ(mentions, 1u) << run.Err;
  EXPECT_EQ(run.Err.find("\n\n"), std::string::npos) << "no blank lines\n" << run.Err;
}

// On a terminal a render that takes more than a few seconds shows how much
// of how much is done and the time left. The render (a reverb tail of 900 s,
// the audio thrown away) is stopped once the line has shown.
TEST_F(CommandLine, OnATerminalTheProgressLineShowsTheTotalThePercentAndTheTimeLeft) {
  int terminal = -1, childSide = -1;
  // openpty gives a terminal pair; the child writes standard error to one side, so plughost sees a
  // terminal, and the test reads the other.
  ASSERT_EQ(::openpty(&terminal, &childSide, nullptr, nullptr, nullptr), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // In the child: standard error to the terminal, standard output to /dev/null; 127 is the exit if
  // exec fails.
  if (child == 0) {
    ::close(terminal);
    ::dup2(childSide, STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl(PLUGHOST_PATH, PLUGHOST_PATH, "render", "--max-tail", "1000", "--out", "-",
            "StkFreeVerb().extend=900000", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(childSide);
  std::string shown;
  // The total of 904.0 s is the demo's 4 s plus the 900 s tail of extend=900000; --max-tail 1000
  // keeps that tail under the cap.
  const std::regex line(R"(plughost: \d+\.\d s of 904\.0 s rendered \(\d+%\), about (\d+ s|\d+ min \d\d s) left)");
  // Up to 600 polls of 100 ms, a minute, until the line shows.
  for (int waited = 0; waited < 600 && !std::regex_search(shown, line); ++waited) {
    pollfd ready = {terminal, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char bytes[512];
    const ssize_t n = ::read(terminal, bytes, sizeof bytes);
    // A failed read, as when the child's side closes, ends the wait.
    if (n <= 0) break;
    shown.append(bytes, static_cast<size_t>(n));
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ::close(terminal);
  // The child was stopped with SIGTERM and reaped whether or not the line showed, so no render is
  // left running when this check fails.
  EXPECT_TRUE(std::regex_search(shown, line)) << shown;
}

// ----- never lose a file ------------------------------------------------------------------------

TEST_F(CommandLine, TheInputIsNeverOverwrittenWhateverTheSpelling) {
  const fs::path in = Tone("in.wav");
  const std::string before = Slurp(in);
  fs::create_directories(Dir / "sub");
  // Four spellings of the input: its own path, a path through sub/.., a symbolic link, and a hard
  // link, which is the same file under another name.
  fs::create_symlink(in, Dir / "link.wav");
  fs::create_hard_link(in, Dir / "hard.wav");
  for (const fs::path &out : {in, Dir / "sub" / ".." / "in.wav", Dir / "link.wav", Dir / "hard.wav"}) {
    const Outcome run = Plughost({"render", "--in", in.string(), "--out", out.string(), "DelayEffect(10, 0.5, 0.5)"});
    EXPECT_EQ(run.Status, 1) << out;
    EXPECT_NE(run.Err.find("it is the input file"), std::string::npos) << run.Err;
    // The input's bytes stay as they were in every case.
    EXPECT_EQ(Slurp(in), before) << out;
  }
}

TEST_F(CommandLine, AnExistingOutputIsReplacedOnlyByACompletedRender) {
  const fs::path in = Tone("in.wav");
  const fs::path out = Dir / "out.wav";
  std::ofstream(out) << "the old content";
  // A render that fails while writing: files may grow to 64 KiB only, and
  // the signal for exceeding that is ignored, so the write itself fails.
  const Outcome failed = Plughost({"render", "--in", in.string(), "--out", out.string(), "DelayEffect(10, 0.5, 0.5)"},
                                  "", "ulimit -f 64; trap '' XFSZ");
  // The output needs 66150 frames × 2 bytes = 132300 bytes of samples, past the 64 KiB limit, so
  // the write fails partway.
  EXPECT_EQ(failed.Status, 1) << failed.Err;
  // The message names the output as given.
  EXPECT_NE(failed.Err.find("cannot write " + out.string()), std::string::npos) << failed.Err;
  EXPECT_EQ(Slurp(out), "the old content");
  // The failure leaves the old content and no temporary file.
  EXPECT_EQ(Leftovers(Dir, "out.wav"), std::vector<std::string>{}) << "the temporary file is removed";

  // A permission set that is not the default must carry over to the file that replaces the output.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const Outcome completed = Plughost({"render", "--in", in.string(), "--out", out.string(), "DelayEffect(10, 0.5, 0.5)"});
  ASSERT_EQ(completed.Status, 0) << completed.Err;
  EXPECT_EQ(ReadAudio(out).Frames(), 22050u + 44100u);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read)
      << "the replaced file's permissions";
  const fs::path fresh = Dir / "fresh.wav";
  ASSERT_EQ(Plughost({"render", "--in", in.string(), "--out", fresh.string(), "DelayEffect()"}).Status, 0);
  // umask is read by setting it; the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A new output gets 0666 less the umask, for example 0644 under a mask of 022.
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0666 & ~mask)) << "as the umask gives";

  // Through a link, the file it names is replaced and the link stays.
  const fs::path link = Dir / "link.wav";
  fs::create_symlink(out, link);
  // GraphicEqualizer adds no tail, so reading 22050 frames through out shows that the link's
  // target was replaced.
  ASSERT_EQ(Plughost({"render", "--in", in.string(), "--out", link.string(), "GraphicEqualizer()"}).Status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAudio(out).Frames(), 22050u);
}

TEST_F(CommandLine, AnInterruptedRenderLeavesTheOldOutput) {
  const fs::path out = Dir / "out.wav";
  std::ofstream(out) << "the old content";
  // An endless echo with a tail of 2^32-1 ms, capped at a day: long enough
  // to be interrupted.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child's standard error goes to /dev/null; 127 is the exit if exec fails.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(PLUGHOST_PATH, PLUGHOST_PATH, "render", "--max-tail", "86400", "--out", out.c_str(),
            "DelayEffect(300, 1.0, 0.5, -1)", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  // Wait until the render writes its temporary file, then interrupt it.
  bool writing = false;
  // Polls every 20 ms, for up to 10 s, for the hidden temporary file that shows writing has begun.
  for (int i = 0; i < 500 && !writing; ++i) {
    ::usleep(20000);
    // The temporary file begins with a dot and the output's name.
    writing = !Leftovers(Dir, "out.wav").empty();
  }
  EXPECT_TRUE(writing);
  ::usleep(100000);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 + SIGINT, reached by a normal exit: plughost handles the interrupt and exits itself
  // instead of being killed by it.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Slurp(out), "the old content");
  EXPECT_EQ(Leftovers(Dir, "out.wav"), std::vector<std::string>{});
}

// ----- limits and write errors --------------------------------------------------------------------

TEST_F(CommandLine, RendersBeyondWhatTheEngineDoesAreRefusedWithOneLine) {
  const fs::path in = Tone("in.wav");
  // WAV headers claiming rates the engine does not play (libsndfile writes
  // no such rate itself). 1 MHz rather than the 2 GHz of the report: a
  // renderer without the check renders it quickly instead of for hours.
  auto header = [&](const std::string &name, uint32_t rate) {
    // A 44-byte PCM WAV header, little-endian, then 200 zero bytes of data, which are 100 mono
    // frames of 16 bits.
    std::string bytes = "RIFF";
    auto put32 = [&bytes](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    auto put16 = [&bytes](uint16_t v) { bytes += static_cast<char>(v); bytes += static_cast<char>(v >> 8); };
    // The RIFF size: the 36 header bytes after it plus the 200 data bytes.
    put32(36 + 200);
    bytes += "WAVEfmt ";
    // A 16-byte fmt chunk: PCM (1), one channel, the rate, rate × 2 bytes per second, blocks of 2
    // bytes, 16 bits.
    put32(16); put16(1); put16(1); put32(rate); put32(rate * 2); put16(2); put16(16);
    bytes += "data";
    put32(200);
    bytes += std::string(200, '\0');
    std::ofstream(Dir / name, std::ios::binary) << bytes;
    return (Dir / name).string();
  };
  const std::string out = (Dir / "x.wav").string();
  // 1048577 is one past the largest block allowed, 2147483648 is 2^31, one past the largest 32-bit
  // signed int, and 4000 Hz and 1 MHz lie below and above the 8000 to 384000 Hz the engine plays.
  struct Case {
    std::vector<std::string> Args;
    const char *Message;
  } cases[] = {
      {{"render", "--block", "1048577", "--out", out, "DelayEffect()"}, "--block must be between 1 and 1048576 frames"},
      {{"render", "--block", "2147483648", "--out", out, "DelayEffect()"}, "--block must be between"},
      {{"render", "--in", header("mhz.wav", 1000000u), "--out", out, "DelayEffect()"},
       "sample rate 1000000 Hz is outside what the engine plays (8000 to 384000 Hz)"},
      {{"render", "--in", header("low.wav", 4000), "--out", out, "DelayEffect()"}, "sample rate 4000 Hz is outside"},
      {{"render", "--max-tail", "-1", "--out", out, "DelayEffect()"}, "--max-tail must be between"},
      {{"render", "--gain", "nan", "--out", out, "DelayEffect()"}, "--gain must be between"},
      {{"response", "--out", (Dir / "r.jpg").string()}, "--out must end in .png or .svg"},
      {{"impulse", "--out", (Dir / "i.gif").string(), "DelayEffect()"}, "--out must end in .png or .svg"},
  };
  for (const auto &c : cases) {
    const Outcome run = Plughost(c.Args);
    EXPECT_EQ(run.Status, 1) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
  // No refused run leaves an output file.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CommandLine, TheTailIsCappedAndTheCutIsReported) {
  // 8000 Hz mono, so that even the default cap of ten minutes renders quickly.
  const fs::path in = Dir / "in.wav";
  // 800 frames at 8000 Hz: 0.1 s of input.
  WriteAudio(in, 1, 8000, std::vector<float>(800, 0.25f), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string endless = "DelayEffect(100, 1.0, 0.5, -1)";  // a tail of 2^32-1 ms
  struct Case {
    std::vector<std::string> Extra;
    size_t TailFrames;
  } cases[] = {{{"--max-tail", "2"}, 16000}, {{}, 600u * 8000}};
  // A 2 s cap gives 16000 tail frames at 8000 Hz; the default cap of 600 s gives 4800000.
  for (const auto &c : cases) {
    std::vector<std::string> args = {"render", "--in", in.string(), "--out", (Dir / "o.wav").string()};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back(endless);
    const Outcome run = Plughost(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadAudio(Dir / "o.wav").Frames(), 800 + c.TailFrames);
    // The report gives the cut in whole seconds: 16000 / 8000 = 2 and 4800000 / 8000 = 600.
    EXPECT_NE(run.Err.find("the tail was cut after " + std::to_string(c.TailFrames / 8000) + " s"), std::string::npos)
        << run.Err;
  }
  // A tail that ends inside the cap is not reported as cut.
  const Outcome whole = Plughost({"render", "--in", in.string(), "--max-tail", "2", "--out", (Dir / "o.wav").string(),
                                  "DelayEffect(100, 0.5, 0.5, 2000)"});
  // A 2000 ms tail is 16000 frames, exactly the cap, and is not reported as cut.
  EXPECT_EQ(ReadAudio(Dir / "o.wav").Frames(), 800u + 16000u);
  EXPECT_EQ(whole.Err.find("cut"), std::string::npos) << whole.Err;
}

TEST_F(CommandLine, AWavThatMayOutgrowFourGibibytesIsWrittenSoThatItsSizesNeverWrap) {
  // A day of tail allowed: the render might exceed 4 GiB, so it is written
  // as RF64, which libsndfile turns into a plain WAV when it fits after all.
  const fs::path in = Tone("in.wav");
  const Outcome run = Plughost({"render", "--in", in.string(), "--max-tail", "86400", "--out",
                                (Dir / "o.wav").string(), "DelayEffect(10, 0.5, 0.5)"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The file must still start with "RIFF", the plain WAV header.
  EXPECT_EQ(Slurp(Dir / "o.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(ReadAudio(Dir / "o.wav").Frames(), 22050u + 44100u);
  const Outcome aiff = Plughost({"render", "--in", in.string(), "--max-tail", "86400", "--out",
                                 (Dir / "o.aiff").string(), "DelayEffect(10, 0.5, 0.5)"});
  // An AIFF output with the same day of tail allowed is refused instead.
  EXPECT_EQ(aiff.Status, 1);
  EXPECT_NE(aiff.Err.find("may exceed the 4 GiB that AIFF can hold"), std::string::npos) << aiff.Err;
}

TEST_F(CommandLine, WriteErrorsOnStandardOutputGiveANonZeroStatus) {
  const fs::path file = Dir / "f.txt";
  std::ofstream(file) << "some bytes";
  // /dev/full makes every write to standard output fail.
  const Outcome storage =
      Plughost({"storage", "--map", "a=file://" + file.string(), "read", "proxy://a"}, "/dev/full");
  EXPECT_EQ(storage.Status, 1);
  EXPECT_NE(storage.Err.find("cannot write to standard output"), std::string::npos) << storage.Err;
  const Outcome render = Plughost({"render", "--out", "-", "DelayEffect()"}, "/dev/full");
  EXPECT_EQ(render.Status, 1);
  EXPECT_NE(render.Err.find("cannot write to standard output"), std::string::npos) << render.Err;
}

TEST_F(CommandLine, ResponseSpansAtLeastTwelveDecibelsAndMarksTheTenBandsWithTheirGains) {
  // An SVG is text: the tick labels and the band labels can be read back.
  struct Case {
    const char *Gains;
    std::vector<std::string> Labels;
  } cases[] = {
      {"1,1,1,1,1,1,1,1,1,1", {">+10 dB<", ">-10 dB<", ">+0.0 dB<"}},  // flat: still +-12 dB high
      {"1,1,1,1,1,4,1,1,1,0", {">+12.0 dB<", ">cut<"}},
  };
  const char *const bands[] = {"31.5 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz",
                               "1000 Hz", "2000 Hz", "4000 Hz", "8000 Hz", "16000 Hz"};
  // A gain of 4 is 20·log10(4) ≈ +12.0 dB, and a gain of 0 is labelled cut; the flat gains still
  // give an axis that reaches ±10 dB.
  for (const auto &c : cases) {
    const fs::path svg = Dir / "response.svg";
    // Each case overwrites response.svg.
    const Outcome run = Plughost({"response", "--gains", c.Gains, "--out", svg.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string drawing = Slurp(svg);
    ASSERT_NE(drawing.find("<svg"), std::string::npos);
    // Each band centre must appear as the text of an SVG element, between > and <.
    for (const std::string &label : c.Labels) EXPECT_NE(drawing.find(label), std::string::npos) << c.Gains << " " << label;
    for (const char *band : bands) EXPECT_NE(drawing.find(std::string(">") + band + "<"), std::string::npos) << band;
  }
}

// ----- see: the impulse response ------------------------------------------------------------------

TEST_F(CommandLine, ImpulsePlotsTheResponseAndItsDecayWithTheTimeToFallSixtyDecibels) {
  // Echoes every 100 ms at half the previous level (energy x 1/4): the
  // energy left falls below -60 dB just after the ninth echo, at 0.9 s.
  const fs::path png = Dir / "impulse.png";
  const Outcome run = Plughost({"impulse", "--out", png.string(), "DelayEffect(100, 0.5, 1.0)"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The fall time is given with three decimals on standard error.
  EXPECT_NE(run.Err.find("falls 60 dB in 0.900 s"), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");
  std::ifstream data(png.string() + ".dat");
  std::string line;
  int rows = 0;
  double lowest = 0, firstEcho = 0;
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') continue;
    double t, amplitude, energy;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &t, &amplitude, &energy), 3) << line;
    // The first echo is 0.5: feedback 0.5 times the wet level of 1.0.
    if (std::fabs(t - 0.1) < 0.001) firstEcho = std::max(firstEcho, amplitude);  // rows may be thinned
    lowest = std::min(lowest, energy);
    ++rows;
  }
  EXPECT_GT(rows, 10000) << "the response up to where it falls silent";
  EXPECT_FLOAT_EQ(firstEcho, 0.5f);
  EXPECT_LT(lowest, -60);

  // At 48000 Hz the reverb also gets an SVG plot and a fall time.
  const Outcome svg = Plughost({"impulse", "--rate", "48000", "--out", (Dir / "reverb.svg").string(), "StkFreeVerb()"});
  ASSERT_EQ(svg.Status, 0) << svg.Err;
  EXPECT_NE(Slurp(Dir / "reverb.svg").find("<svg"), std::string::npos);
  EXPECT_NE(svg.Err.find("falls 60 dB in "), std::string::npos) << svg.Err;
}

// The rows of an impulse plot's data table, each a list of numbers.
std::vector<std::vector<double>> DataRows(const fs::path &table) {
  std::vector<std::vector<double>> rows;
  std::ifstream data(table);
  std::string line;
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // Each remaining line splits on white space into numbers; the count depends on the channels: 5
    // columns for mono, 8 for stereo.
    rows.emplace_back(std::istream_iterator<double>(fields), std::istream_iterator<double>());
  }
  return rows;
}

TEST_F(CommandLine, ImpulseReportsAFallOnlyWhenTheResponseDiesAwayWithinTheWindow) {
  // Echoes of feedback 0.99 lose 0.087 dB each: 60 dB after 687 echoes of
  // 300 ms, at 206.1 s, whatever the window, once the window holds it.
  struct Case {
    const char *Effect;
    const char *Seconds;
    const char *Verdict;  // on standard error and in the plot's title
  } cases[] = {
      {"DelayEffect(300, 1, 1)", "2", "does not fall 60 dB within the 2 s window"},
      {"DelayEffect(300, 1, 1, 0)", "2", "does not fall 60 dB within the 2 s window"},  // no tail after the input
      {"DelayEffect(300, 0.99, 1, 300000)", "30", "does not fall 60 dB within the 30 s window"},
      {"DelayEffect(300, 0.99, 1, 300000)", "200", "does not fall 60 dB within the 200 s window"},
      {"DelayEffect(300, 0.99, 1, 300000)", "210", "falls 60 dB in 206.100 s"},
      {"DelayEffect(300, 0.99, 1, 300000)", "300", "falls 60 dB in 206.100 s"},
      // Windows that end before the first echo or reflection comes.
      {"DelayEffect(2000, 0.5, 1)", "0.5", "does not fall 60 dB within the 0.5 s window"},
      {"StkFreeVerb()", "0.001", "does not fall 60 dB within the 0.001 s window"},
      {"StkFreeVerb().mode=1", "2", "is held by a frozen reverb (mode set): it does not decay"},
      {"StkFreeVerb(0.75, 0.75, 0.25, 1, true)", "2", "is held by a frozen reverb"},
  };
  const fs::path svg = Dir / "impulse.svg";
  // Every case runs at 8000 Hz, with --seconds as the window.
  for (const auto &c : cases) {
    const Outcome run = Plughost({"impulse", "--rate", "8000", "--seconds", c.Seconds, "--out", svg.string(), c.Effect});
    // Each case overwrites impulse.svg and its .dat.
    ASSERT_EQ(run.Status, 0) << c.Effect << ": " << run.Err;
    EXPECT_NE(run.Err.find(c.Verdict), std::string::npos) << c.Effect << " " << c.Seconds << "\n" << run.Err;
    EXPECT_NE(Slurp(svg).find(c.Verdict), std::string::npos) << c.Effect << " " << c.Seconds << ": the plot says it";
    // Unless the verdict is a fall, no fall time may be reported.
    if (std::string(c.Verdict).rfind("falls", 0) != 0) {
      EXPECT_EQ(run.Err.find("falls 60 dB in"), std::string::npos) << run.Err;
    }
  }
  // The held tail is drawn: the reverb still sounds at the window's end,
  // above -60 dB in both channels (columns: time, 2 samples, energy left,
  // 2 peak levels, 2 levels over 10 ms).
  const auto rows = DataRows(svg.string() + ".dat");
  // The rows come from the last case, the frozen reverb with a 2 s window; columns 6 and 7 are its
  // two 10 ms levels.
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(rows.back().size(), 8u);
  // The last row lies within 0.1 s of the window's end.
  EXPECT_GT(rows.back()[0], 1.9) << "drawn to the window's end";
  EXPECT_GT(rows.back()[6], -60.0);
  EXPECT_GT(rows.back()[7], -60.0);
}

TEST_F(CommandLine, ImpulsePlotDrawsEachChannelsLevelInDecibelsWithTheEarlyPartOnItsOwn) {
  // An SVG is text: titles, axis labels, legends and line styles can be read back.
  const fs::path svg = Dir / "reverb.svg";
  const Outcome run = Plughost({"impulse", "--seconds", "5", "--out", svg.string(), "StkFreeVerb()"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string drawing = Slurp(svg);
  for (const char *text : {"the first 100 ms: peak level", "peak level (dBFS)", "time (ms)", "time (s)",
                           "left (channel 0)", "right (channel 1)", "energy left (dB)", "-60 dB", "0 dB",
                           "the whole response, peak level per 10 ms: it falls 60 dB in "})
    EXPECT_NE(drawing.find(text), std::string::npos) << text;
  // The channels in colours and dashes of their own.
  EXPECT_NE(drawing.find("rgb( 31,  95, 191)"), std::string::npos);
  EXPECT_NE(drawing.find("rgb(224, 112,  16)"), std::string::npos);
  EXPECT_NE(drawing.find("stroke-dasharray"), std::string::npos);
  // Levels in dB per channel: the direct sound at 0 is each channel's
  // sample there; the early part is drawn finely (rows a few frames apart).
  const auto rows = DataRows(svg.string() + ".dat");
  ASSERT_GT(rows.size(), 2000u);
  ASSERT_EQ(rows[0].size(), 8u);
  // The first row is the direct sound at time 0.
  EXPECT_EQ(rows[0][0], 0.0);
  for (int c = 0; c < 2; ++c) {
    // Columns 4 and 5 are the channels' peak levels: 20·log10 of the magnitude of the samples in
    // columns 1 and 2.
    EXPECT_NEAR(rows[0][4 + c], 20 * std::log10(std::fabs(rows[0][1 + c])), 1e-3) << c;
    EXPECT_GT(rows[0][4 + c], -20.0) << "the direct sound is loud enough to see";
  }
  size_t early = 0;
  // Counts the rows before 0.1 s, the early part that is drawn finely.
  for (const auto &row : rows) early += row[0] < 0.1;
  EXPECT_GT(early, 1000u);

  // Mono echoes: the direct sound at 0 dB, the first echo at -6 dB.
  const fs::path echoes = Dir / "echoes.svg";
  ASSERT_EQ(Plughost({"impulse", "--out", echoes.string(), "DelayEffect(100, 0.5, 1.0)"}).Status, 0);
  // A mono response is labelled mono.
  EXPECT_NE(Slurp(echoes).find(">mono<"), std::string::npos);
  double direct = -200, firstEcho = -200;
  for (const auto &row : DataRows(echoes.string() + ".dat")) {
    // Mono rows have five columns: time, sample, energy left, peak level and 10 ms level, so
    // column 3 is the peak level.
    ASSERT_EQ(row.size(), 5u);
    if (row[0] == 0) direct = row[3];
    if (std::fabs(row[0] - 0.1) < 0.001) firstEcho = std::max(firstEcho, row[3]);
  }
  EXPECT_NEAR(direct, 0.0, 1e-6);
  // 20·log10(0.5) ≈ -6.0206 dB.
  EXPECT_NEAR(firstEcho, -6.0206, 1e-3);
}

}  // namespace
