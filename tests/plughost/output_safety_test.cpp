// How plughost writes its outputs and runs gnuplot, through the real binary:
// text from the command line never runs as a command, special files are
// written into rather than replaced, every output is complete or not there
// at all, and the stream carries the samples a file would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Whether `path` holds exactly `text` (a failure shows the start of what it holds).
::testing::AssertionResult Holds(const fs::path &path, const std::string &text) {
  const std::string bytes = Slurp(path);
  if (bytes == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << bytes.size() << " bytes: " << bytes.substr(0, 40);
}

// How plughost is started.
struct Launch {
  Launch(std::vector<std::string> args, fs::path stdoutTo = "", bool asNobody = false, long fileLimit = -1,
         std::string path = "")
      : Args(std::move(args)), Stdout(std::move(stdoutTo)), AsNobody(asNobody), FileLimit(fileLimit),
        Path(std::move(path)) {}
  std::vector<std::string> Args;
  fs::path Stdout;  // where its standard output goes; empty: /dev/null
  bool AsNobody;    // as root: run as the unprivileged user "nobody"
  long FileLimit;   // bytes a file may grow to, SIGXFSZ ignored (a full disk); -1: no limit
  std::string Path; // PATH, when not inherited
};

struct Outcome {
  int Status = -1;  // exit status, or 128 + signal
  int Signal = 0;   // the signal that ended it, 0 if it exited
  std::string Err;  // standard error
};

// The unprivileged identity a root test drops to; none when not root.
const passwd *Nobody() { return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr; }

class Outputs : public ::testing::Test {
 protected:
  Outputs() : Dir(fs::path(PLUGHOST_TEST_DIR) / ("outputs_" + std::to_string(::getpid()))) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // Writable by "nobody" too, for the runs that drop root.
    fs::permissions(Dir, fs::perms::all);
  }
  ~Outputs() override { fs::remove_all(Dir); }

  pid_t Start(const Launch &launch) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const fs::path stdoutTo = launch.Stdout.empty() ? fs::path("/dev/null") : launch.Stdout;
    const int out = ::open(stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open((Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (launch.FileLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(launch.FileLimit), static_cast<rlim_t>(launch.FileLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG, as on a full disk
    }
    if (::chdir(Dir.c_str()) != 0) ::_exit(126);  // what a command run by mistake would touch
    if (!launch.Path.empty()) ::setenv("PATH", launch.Path.c_str(), 1);
    if (launch.AsNobody && Nobody()) {
      const passwd *nobody = Nobody();
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
        ::_exit(126);
    }
    std::vector<char *> argv = {const_cast<char *>(PLUGHOST_PATH)};
    for (const auto &a : launch.Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PLUGHOST_PATH, argv.data());
    ::_exit(127);
  }

  Outcome Finish(pid_t child) {
    int raw = 0;
    Outcome run;
    if (::waitpid(child, &raw, 0) != child) return run;
    run.Signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + run.Signal;
    run.Err = Slurp(Dir / "stderr");
    fs::remove(Dir / "stderr");
    return run;
  }

  Outcome Plughost(const Launch &launch) { return Finish(Start(launch)); }

  // Hidden files in the test folder: temporary files left behind.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(Dir))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
  }

  std::string At(const std::string &name) const { return (Dir / name).string(); }

  fs::path Dir;
};

struct Audio {
  int Channels = 0;
  int Format = 0;
  std::vector<int> Samples;  // as libsndfile reads them (full scale 2^31)
  size_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
};

Audio ReadInts(const fs::path &path) {
  SF_INFO info = {};
  Audio a;
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.Channels = info.channels;
  a.Format = info.format;
  a.Samples.resize(static_cast<size_t>(info.frames) * info.channels);
  a.Samples.resize(static_cast<size_t>(sf_readf_int(f, a.Samples.data(), info.frames)) * info.channels);
  sf_close(f);
  return a;
}

bool IsWholePng(const std::string &bytes) {
  return bytes.size() > 20 && bytes.compare(1, 3, "PNG") == 0 &&
         bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

// ----- gnuplot runs nothing a user typed ---------------------------------------------------------

TEST_F(Outputs, TextFromTheCommandLineNeverRunsAsACommandAndHostileNamesAreWrittenHarmlessly) {
  // Each tries gnuplot's shell escape (a line starting with "!"), command
  // substitution (backquotes, system()) and breaking out of a quoted string.
  const std::string touch = "touch PWNED";  // in the folder plughost runs in
  // Runs of quotes too, which gnuplot would read as a doubled quote closing the string.
  const std::string escapes = "\n!" + touch + "\n" + "'\"\\`" + touch + "`'.system('" + touch + "').'\\" +
                              "''.system('" + touch + "').'''";
  // The same inside an effect's string value, which escapes " and \.
  std::string inString;
  for (char c : escapes) inString += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  struct Case {
    std::vector<std::string> Args;
    std::string Image;  // the file it must draw
  } cases[] = {
      {{"impulse", "--seconds", "0.2", "--out", At("a.svg"), "StkFreeVerb().damping=\"" + inString + "\""}, "a.svg"},
      {{"response", "--out", At("x" + escapes + ".png")}, "x" + escapes + ".png"},
      {{"impulse", "--seconds", "0.2", "--out", At("i" + escapes + ".svg"), "DelayEffect(50, 0.5, 1)"},
       "i" + escapes + ".svg"},
  };
  for (const auto &c : cases) {
    const Outcome run = Plughost({c.Args});
    EXPECT_FALSE(fs::exists(Dir / "PWNED")) << c.Args[0] << " ran a command";
    fs::remove(Dir / "PWNED");
    ASSERT_EQ(run.Status, 0) << c.Args[0] << ": " << run.Err;
    const std::string image = Slurp(Dir / c.Image);
    EXPECT_TRUE(image.find("</svg>") != std::string::npos || IsWholePng(image)) << c.Image;
    EXPECT_TRUE(fs::is_regular_file(Dir / (c.Image + ".dat"))) << c.Image;
  }
  // The effect text is in the title as text, its line breaks shown as \n.
  EXPECT_NE(Slurp(Dir / "a.svg").find("\\n!" + touch + "\\n"), std::string::npos);
}

TEST_F(Outputs, BytesThatAreNotUtf8ReachAPlotAsEscapesAndKeepAnSvgWellFormed) {
  // Valid "é", then a lone continuation byte, a byte no UTF-8 has, a cut sequence.
  const Outcome run = Plughost({{"impulse", "--seconds", "0.05", "--out", At("u.svg"),
                                 "StkFreeVerb().damping=\"\xc3\xa9 \x80 \xff \xe2\x82\""}});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string svg = Slurp(Dir / "u.svg");
  EXPECT_NE(svg.find("\xc3\xa9 \\x80 \\xff \\xe2\\x82"), std::string::npos) << "the title as escapes";
  for (const char *raw : {"\xc3\xa9 \x80", "\xff", "\xe2\x82\""}) EXPECT_EQ(svg.find(raw), std::string::npos) << raw;
}

// ----- what is at the output's name --------------------------------------------------------------

TEST_F(Outputs, DevicesBehindALinkAreWrittenIntoAndStayDevices) {
  // As "nobody" when root: the device may never be replaced, whatever the build does.
  fs::create_symlink("/dev/null", Dir / "null.wav");
  fs::create_symlink("/dev/null", Dir / "null.png");
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"render", "--out", At("null.wav"), "DelayEffect(10, 0.5, 0.5)"},
           {"impulse", "--rate", "8000", "--seconds", "0.05", "--out", At("null.png"), "DelayEffect(10, 0.5, 1)"}}) {
    const Outcome run = Plughost({args, "", true});
    EXPECT_EQ(run.Status, 0) << args[0] << ": " << run.Err;
    EXPECT_TRUE(fs::is_symlink(Dir / "null.wav"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, AFifoGetsTheWholeFileAndStaysAFifo) {
  const fs::path fifo = Dir / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t child = Start({{"render", "--out", fifo.string(), "DelayEffect(10, 0.5, 0.5)"}, "/dev/null"});
  // Read until plughost is done and the FIFO drained.
  std::string received;
  bool done = false;
  int raw = 0;
  for (int waited = 0; waited < 3000; ++waited) {
    char buffer[65536];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
    if (n > 0) continue;
    if (done) break;
    done = ::waitpid(child, &raw, WNOHANG) == child;
    if (!done) ::usleep(10000);  // no writer yet, or one between writes
  }
  ::close(reader);
  ASSERT_TRUE(done);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(Dir / "stderr");
  EXPECT_TRUE(fs::is_fifo(fifo));
  Put(Dir / "received.wav", received);
  EXPECT_EQ(ReadInts(Dir / "received.wav").Frames(), 4u * 44100 + 44100) << "the WAV with its sizes right";
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, AFileTheUserMayNotWriteIsRefusedWithTheSystemsReason) {
  // A write-protected file in a writable folder; as root, run as "nobody"
  // (root itself may write any file).
  for (const char *name : {"locked.wav", "locked.png"}) {
    Put(Dir / name, "the old content");
    fs::permissions(Dir / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"render", "--out", At("locked.wav"), "DelayEffect(10, 0.5, 0.5)"},
           {"response", "--out", At("locked.png")}}) {
    const Outcome run = Plughost({args, "", true});
    EXPECT_EQ(run.Status, 1) << args[0];
    EXPECT_NE(run.Err.find("cannot write " + args[2] + ": Permission denied"), std::string::npos) << run.Err;
    EXPECT_TRUE(Holds(args[2], "the old content"));
  }
  EXPECT_FALSE(fs::exists(Dir / "locked.png.dat")) << "neither file of a plot";
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, HardLinksAndLinksToFilesNotYetWrittenAreKept) {
  // A hard-linked output is written in place: every name sees the new render.
  Put(Dir / "out.wav", "the old content");
  fs::create_hard_link(Dir / "out.wav", Dir / "twin.wav");
  const std::vector<std::string> render = {"render", "--out", At("out.wav"), "DelayEffect(10, 0.5, 0.5)"};
  const Outcome failed = Plughost({render, "", false, 64 * 1024});
  EXPECT_EQ(failed.Status, 1);
  EXPECT_NE(failed.Err.find("File too large"), std::string::npos) << failed.Err;
  EXPECT_TRUE(Holds(Dir / "twin.wav", "the old content")) << "a failed render changes no name";
  ASSERT_EQ(Plughost({render}).Status, 0);
  EXPECT_TRUE(fs::equivalent(Dir / "out.wav", Dir / "twin.wav"));
  EXPECT_EQ(fs::hard_link_count(Dir / "out.wav"), 2u);
  EXPECT_EQ(ReadInts(Dir / "twin.wav").Frames(), 4u * 44100 + 44100);

  // A link to a file not yet there makes the file and stays a link.
  fs::create_symlink("made.wav", Dir / "link.wav");
  ASSERT_EQ(Plughost({{"render", "--out", At("link.wav"), "DelayEffect(10, 0.5, 0.5)"}}).Status, 0);
  EXPECT_TRUE(fs::is_symlink(Dir / "link.wav"));
  EXPECT_EQ(ReadInts(Dir / "made.wav").Frames(), 4u * 44100 + 44100);
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, AFileOfAnotherOwnerKeepsItsOwner) {
  if (!Nobody()) GTEST_SKIP() << "needs root to make a file of another owner";
  Put(Dir / "theirs.wav", "the old content");
  ASSERT_EQ(::chown((Dir / "theirs.wav").c_str(), Nobody()->pw_uid, Nobody()->pw_gid), 0);
  ASSERT_EQ(Plughost({{"render", "--out", At("theirs.wav"), "DelayEffect(10, 0.5, 0.5)"}}).Status, 0);
  struct stat st;
  ASSERT_EQ(::stat((Dir / "theirs.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, Nobody()->pw_uid);
  EXPECT_EQ(ReadInts(Dir / "theirs.wav").Frames(), 4u * 44100 + 44100);
}

// ----- complete or not at all --------------------------------------------------------------------

TEST_F(Outputs, APlotAndItsDataAreKeptAsTheyWereWhenWritingOrGnuplotFails) {
  // Fake gnuplots that fail in each way gnuplot can: they read the script and
  // give a cut image with success, a whole image with failure, nothing.
  fs::create_directories(Dir / "bin");
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'x') + std::string(4, '\0') + "IEND\xae\x42\x60\x82";
  Put(Dir / "whole.png", png);
  const std::string fakes[] = {"head -c 30 " + At("whole.png"), "cat " + At("whole.png") + "; exit 1",
                               "kill -9 $$", ""};
  struct Case {
    std::string Path;  // PATH for plughost; empty: as inherited
    long FileLimit;
    const char *Message;
  };
  std::vector<Case> cases = {{"", 20 * 1024, "File too large"}, {At("none"), -1, "cannot run gnuplot: No such file"}};
  for (size_t i = 0; i < std::size(fakes); ++i) {
    const fs::path bin = Dir / ("bin" + std::to_string(i));
    fs::create_directories(bin);
    Put(bin / "gnuplot", "#!/bin/sh\ncat >/dev/null\n" + fakes[i] + "\n");
    fs::permissions(bin / "gnuplot", fs::perms::owner_all);
    cases.push_back({bin.string() + ":/usr/bin:/bin", -1, "gnuplot failed to draw"});
  }
  const std::vector<std::vector<std::string>> commands = {
      {"response", "--out", At("old.png")},
      {"impulse", "--rate", "8000", "--seconds", "0.05", "--out", At("old.png"), "DelayEffect(10, 0.5, 1)"}};
  for (const auto &command : commands) {
    for (const auto &c : cases) {
      Put(Dir / "old.png", "the old image");
      Put(Dir / "old.png.dat", "the old data");
      const Outcome run = Plughost({command, "", false, c.FileLimit, c.Path});
      EXPECT_EQ(run.Status, 1) << command[0] << " " << c.Message << ": " << run.Err;
      EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
      EXPECT_TRUE(Holds(Dir / "old.png", "the old image")) << command[0] << " " << c.Message;
      EXPECT_TRUE(Holds(Dir / "old.png.dat", "the old data")) << command[0] << " " << c.Message;
      EXPECT_EQ(Hidden(), std::vector<std::string>{}) << command[0] << " " << c.Message;
    }
  }
}

TEST_F(Outputs, ADataTableIsKeptWhenItsPlotCannotBeDeliveredIntoAFifo) {
  // A reader that takes nothing through a pipe too small for the image and
  // then goes away (its end not inherited by plughost): the plot fails
  // halfway, after its data table was ready.
  const fs::path fifo = Dir / "plot.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  Put(Dir / "plot.png.dat", "the old data");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  const pid_t child = Start({{"response", "--out", fifo.string()}, "/dev/null"});
  int queued = 0;
  for (int waited = 0; waited < 3000 && queued == 0; ++waited) {
    ::usleep(10000);
    if (::ioctl(reader, FIONREAD, &queued) != 0) queued = 0;
  }
  EXPECT_GT(queued, 0) << "the image never reached the FIFO";
  ::usleep(100000);  // plughost blocked with the pipe full
  ::close(reader);
  const Outcome run = Finish(child);
  EXPECT_NE(run.Status, 0) << run.Err;
  EXPECT_TRUE(Holds(Dir / "plot.png.dat", "the old data"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, APluginThatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
  // A FIFO with no writer would hold the loader (and any reading of it) forever.
  ASSERT_EQ(::mkfifo((Dir / "fifo.so").c_str(), 0666), 0);
  fs::create_directories(Dir / "dir.so");
  for (const char *name : {"fifo.so", "dir.so"}) {
    const pid_t child = Start({{"list", "--plugin", At(name)}});
    int raw = 0;
    bool ended = false;
    for (int waited = 0; waited < 500 && !ended; ++waited) {
      ended = ::waitpid(child, &raw, WNOHANG) == child;
      if (!ended) ::usleep(10000);
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &raw, 0);
    }
    const std::string err = Slurp(Dir / "stderr");
    EXPECT_TRUE(ended) << name << " held plughost";
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << name << ": " << err;
    EXPECT_NE(err.find("refusing plug-in " + At(name) + ": not a regular file"), std::string::npos) << err;
  }
}

TEST_F(Outputs, AVorbisFileThatCannotBeWrittenSaysWhy) {
  fs::create_symlink("/dev/full", Dir / "full.ogg");
  struct Case {
    std::string Out;
    long FileLimit;
    std::string Message;
  } cases[] = {{At("full.ogg"), -1, "cannot write " + At("full.ogg") + ": No space left on device"},
               {At("big.ogg"), 20 * 1024, ": File too large"}};
  for (const auto &c : cases) {
    const Outcome run = Plughost({{"render", "--out", c.Out, "DelayEffect(10, 0.5, 0.5)"}, "", true, c.FileLimit});
    EXPECT_EQ(run.Status, 1) << c.Out;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(Dir / "big.ogg"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(Outputs, EveryTerminatingSignalRemovesTheTemporaryFileAndEndsThePlughostByThatSignal) {
  const fs::path out = Dir / "out.wav";
  struct Case {
    int Signal;
    int Status;  // 130: a render ends gracefully on these
  } cases[] = {{SIGPIPE, 128 + SIGPIPE}, {SIGALRM, 128 + SIGALRM},     {SIGUSR1, 128 + SIGUSR1},
               {SIGUSR2, 128 + SIGUSR2}, {SIGVTALRM, 128 + SIGVTALRM}, {SIGPROF, 128 + SIGPROF},
               {SIGXCPU, 128 + SIGXCPU}, {SIGXFSZ, 128 + SIGXFSZ},     {SIGPOLL, 128 + SIGPOLL},
               {SIGRTMIN + 1, 128 + SIGRTMIN + 1}, {SIGTERM, 130},     {SIGHUP, 130}};
  for (const auto &c : cases) {
    Put(out, "the old content");
    // An endless echo, capped at a day: long enough to be signalled.
    const pid_t child = Start({{"render", "--max-tail", "86400", "--out", out.string(), "DelayEffect(300, 1.0, 0.5, -1)"},
                               "/dev/null"});
    bool writing = false;
    for (int i = 0; i < 500 && !writing; ++i) {
      ::usleep(10000);
      writing = !Hidden().empty();
    }
    EXPECT_TRUE(writing) << c.Signal;
    ::usleep(50000);
    ::kill(child, c.Signal);
    const Outcome run = Finish(child);
    EXPECT_EQ(run.Status, c.Status) << "signal " << c.Signal << ": " << run.Err;
    EXPECT_TRUE(Holds(out, "the old content")) << c.Signal;
    EXPECT_EQ(Hidden(), std::vector<std::string>{}) << c.Signal;
  }
}

TEST_F(Outputs, AResponseEndedBySigtermLeavesItsOldDataTable) {
  Put(Dir / "r.png", "the old image");
  Put(Dir / "r.png.dat", "the old data");
  const pid_t child = Start({{"response", "--out", At("r.png")}, "/dev/null"});
  ::usleep(250000);  // measuring (it takes about half a second)
  ::kill(child, SIGTERM);
  const Outcome run = Finish(child);
  EXPECT_EQ(run.Signal, SIGTERM) << run.Err;
  EXPECT_TRUE(Holds(Dir / "r.png.dat", "the old data"));
  EXPECT_TRUE(Holds(Dir / "r.png", "the old image"));
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, NamesAsLongAsTheSystemAllowsAreWritten) {
  const std::string wav = std::string(246, 'w') + ".wav";  // 250 characters
  const std::string png = std::string(246, 'p') + ".png";  // its data table: 254
  ASSERT_EQ(Plughost({{"render", "--out", At(wav), "DelayEffect(10, 0.5, 0.5)"}}).Status, 0);
  EXPECT_EQ(ReadInts(Dir / wav).Frames(), 4u * 44100 + 44100);
  const Outcome plot = Plughost({{"impulse", "--rate", "8000", "--seconds", "0.05", "--out", At(png),
                                  "DelayEffect(10, 0.5, 1)"}});
  ASSERT_EQ(plot.Status, 0) << plot.Err;
  EXPECT_TRUE(IsWholePng(Slurp(Dir / png)));
  EXPECT_TRUE(fs::exists(Dir / (png + ".dat")));
}

// ----- the stream ----------------------------------------------------------------------------------

TEST_F(Outputs, StandardOutputCarriesExactlyTheSamplesOfAFileOfTheSameFormat) {
  // A float input whose samples lie between the integer steps.
  const fs::path in = Dir / "in.wav";
  SF_INFO info = {};
  info.channels = 2;
  info.samplerate = 44100;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  std::vector<float> samples(2 * 20000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.9f * std::sin(0.0137f * static_cast<float>(i));
  SNDFILE *f = sf_open(in.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, samples.data(), 20000);
  sf_close(f);
  for (const char *format : {"s16", "s24"}) {
    for (const std::vector<std::string> &chain :
         std::vector<std::vector<std::string>>{{"--dry"}, {"GraphicEqualizer(2.0)", "DelayEffect(7, 0.5, 0.9)"}}) {
      std::vector<std::string> args = {"render", "--in", in.string(), "--format", format, "--out"};
      std::vector<std::string> toFile = args, toStdout = args;
      toFile.push_back(At("file.au"));
      toStdout.push_back("-");
      toFile.insert(toFile.end(), chain.begin(), chain.end());
      toStdout.insert(toStdout.end(), chain.begin(), chain.end());
      ASSERT_EQ(Plughost({toFile}).Status, 0);
      ASSERT_EQ(Plughost({toStdout, Dir / "stream.au"}).Status, 0);
      const Audio file = ReadInts(Dir / "file.au"), stream = ReadInts(Dir / "stream.au");
      ASSERT_GE(file.Frames(), 20000u) << format << " " << chain[0];
      EXPECT_EQ(stream.Format & SF_FORMAT_SUBMASK, file.Format & SF_FORMAT_SUBMASK);
      EXPECT_TRUE(stream.Samples == file.Samples) << format << " " << chain[0];
    }
  }
}

}  // namespace
