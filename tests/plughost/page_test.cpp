// `plughost page`: how chains are read, how the HTML carries every text, and
// what the command leaves behind when it fails or is given hostile names.
// (tests/page opens the pages in a browser.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "list_text.h"
#include "page.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;
using namespace plughost;

TEST(PageChain, SplitsAtEachArrowOutsideQuotedText) {
  struct Case {
    const char *Text;
    std::vector<std::string> Effects;
  } cases[] = {
      {"DelayEffect(300, 0.5, 0.8)", {"DelayEffect(300, 0.5, 0.8)"}},
      {"GraphicEqualizer(2.0)->StkFreeVerb()", {"GraphicEqualizer(2.0)", "StkFreeVerb()"}},
      {"  A() ->\tB().x=1 -> C()  ", {"A()", "B().x=1", "C()"}},
      {"A().s=\"x -> y\" -> B()", {"A().s=\"x -> y\"", "B()"}},
      {"A().s=\"a\\\"->\" -> B()", {"A().s=\"a\\\"->\"", "B()"}},
      {"A(-1)", {"A(-1)"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitChain(c.Text), c.Effects) << c.Text;
  for (const char *empty : {"", "A() ->", "-> B()", "A() -> -> B()", " \t "})
    EXPECT_THROW(SplitChain(empty), Failure) << '"' << empty << '"';
}

TEST(PageHtml, EscapesEveryCharacterThatMarkupReads) {
  EXPECT_EQ(HtmlEscaped("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(HtmlEscaped("DelayEffect(300, 0.5, 0.8)"), "DelayEffect(300, 0.5, 0.8)");
}

// Each class with its constructor's parameters (type, unit, default, range
// in the words of `plughost list`) and every member; an example's texts
// only escaped.
TEST(PageHtml, DescribesEachClassAndCarriesAUsersTextOnlyEscaped) {
  const std::string hostile = "StkFreeVerb().damping=\"</code><script>alert(1)</script>&\"";
  PageContent content;
  content.DryFile = "media/dry.ogg";
  content.Compare = true;
  PageExample example;
  example.Id = "chain-1";
  example.Title = "Chain 1";
  example.Chain = {hostile};
  example.Script = "x.damping = \"<b>\";";
  example.Command = "plughost render --out chain-1.ogg '" + hostile + "'";
  example.AudioFile = "media/chain-1.ogg";
  content.Chains.push_back(example);
  for (const effects::EffectDescription &effect : effects::kEffectTable) content.Classes.push_back({&effect, {}, {}});
  const std::string html = PageHtml(content);

  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("</code><script>"), std::string::npos);
  EXPECT_NE(html.find("<code class=\"expr\">" + HtmlEscaped(hostile) + "</code>"), std::string::npos);
  EXPECT_NE(html.find(HtmlEscaped(example.Script)), std::string::npos);
  for (const effects::EffectDescription &effect : effects::kEffectTable) {
    EXPECT_NE(html.find("data-class=\"" + std::string(effect.ScriptClass) + "\""), std::string::npos);
    EXPECT_NE(html.find(HtmlEscaped(effect.Example)), std::string::npos) << effect.ScriptClass;
    for (const effects::ParameterDescription &p : effect.ConstructorParameters) {
      const std::string row = "<code>" + HtmlEscaped(p.Name) + "</code>";
      EXPECT_NE(html.find(row), std::string::npos) << p.Name;
      EXPECT_NE(html.find(HtmlEscaped(Number(p.Type, p.UsefulMin)) + " to " + HtmlEscaped(Number(p.Type, p.UsefulMax))),
                std::string::npos)
          << p.Name;
    }
    for (const effects::MemberDescription &m : effect.Members) {
      EXPECT_NE(html.find(HtmlEscaped(m.Signature)), std::string::npos) << m.Signature;
      for (const effects::ParameterDescription &p : m.Parameters)
        EXPECT_NE(html.find(HtmlEscaped(DescribeParameter(p))), std::string::npos) << m.Signature;
    }
  }
}

// Runs plughost in its own folder under the build tree.
class PageCommand : public ::testing::Test {
 protected:
  PageCommand() : Dir(fs::path(PAGE_TEST_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  ~PageCommand() override { fs::remove_all(Dir); }

  // plughost with `args` (no shell between), standing in Dir; answers its
  // exit status, standard error in Errors.
  int Plughost(const std::vector<std::string> &args) {
    const pid_t child = Start(args);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream in(ErrorsFile());
    Errors.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(ErrorsFile());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Starts plughost with `args` as Plughost does, with SIGHUP ignored when
  // `nohup`; answers its process id.
  pid_t Start(const std::vector<std::string> &args, bool nohup = false) {
    // Ignored from before the fork: no hangup finds the child without it.
    void (*previous)(int) = nohup ? ::signal(SIGHUP, SIG_IGN) : SIG_DFL;
    const pid_t child = ::fork();
    if (nohup && child != 0) ::signal(SIGHUP, previous);
    if (child == 0) {
      if (::chdir(Dir.c_str()) != 0 || !std::freopen(ErrorsFile().c_str(), "w", stderr)) ::_exit(126);
      std::vector<char *> argv = {const_cast<char *>(PLUGHOST_PATH)};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(PLUGHOST_PATH, argv.data());
      ::_exit(127);
    }
    return child;
  }
  fs::path ErrorsFile() const { return Dir / ".stderr"; }

  // Every file under Dir (relative names) with a digest of its content.
  std::map<std::string, size_t> Contents() const {
    std::map<std::string, size_t> contents;
    for (const std::string &name : Files()) {
      std::ifstream in(Dir / name, std::ios::binary);
      contents[name] = std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return contents;
  }

  static bool HasHiddenEntry(const fs::path &folder) {
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
      if (entry.path().filename().string()[0] == '.') return true;
    return false;
  }

  // Every file under Dir, relative to it.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(Dir))
      if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), Dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Dir;
  std::string Errors;
};

TEST_F(PageCommand, AChainThatDoesNotParseIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(Plughost({"page", "--out", "page", "DelayEffect(300, 0.5"}), 1);
  EXPECT_NE(Errors.find("bad effect"), std::string::npos) << Errors;
  EXPECT_EQ(Plughost({"page", "--out", "page", "DelayEffect(300) ->"}), 1);
  EXPECT_NE(Errors.find("an empty effect"), std::string::npos) << Errors;
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Plughost({"page", "DelayEffect(300)"}), 2);  // --out is required
}

// A page that fails (a bad class in the second chain) or is ended by a
// signal leaves the old page whole: its index and every file its players
// name as they were, so each player still plays what its expression says;
// nothing hidden stays behind.
TEST_F(PageCommand, AFailedPageLeavesTheOldPageAndItsFilesAsTheyWere) {
  ASSERT_EQ(Plughost({"page", "--out", "page", "DelayEffect(300, 0.5, 0.8)"}), 0) << Errors;
  const std::map<std::string, size_t> old = Contents();
  EXPECT_EQ(Plughost({"page", "--out", "page", "StkFreeVerb(0.9)", "DelayEfect(300)"}), 1);
  EXPECT_NE(Errors.find("unknown class: DelayEfect (did you mean DelayEffect?)"), std::string::npos) << Errors;
  EXPECT_EQ(Contents(), old);
  for (const int signal : {SIGTERM, SIGUSR1, SIGPIPE}) {
    const pid_t child = Start({"page", "--out", "page", "StkFreeVerb(0.9)", "GraphicEqualizer(0.5)"});
    while (!HasHiddenEntry(Dir / "page") && !::waitpid(child, nullptr, WNOHANG)) ::usleep(1000);
    ::usleep(300000);  // well into the new page
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(ErrorsFile());
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal;  // 130: stopped in a render
    EXPECT_FALSE(HasHiddenEntry(Dir / "page")) << "signal " << signal;
    EXPECT_EQ(Contents(), old) << "signal " << signal;
  }
}

// Under nohup a hangup, whenever it comes, changes nothing: the page is
// made whole.
TEST_F(PageCommand, AnIgnoredHangupIsIgnoredThroughout) {
  const pid_t child = Start({"page", "--out", "page", "DelayEffect(300, 0.5, 0.8)", "StkFreeVerb(0.9)"}, true);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGHUP);
    ::usleep(20000);
  }
  std::ifstream in(ErrorsFile());
  Errors.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(ErrorsFile());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << Errors;
  EXPECT_TRUE(fs::exists(Dir / "page" / "index.html"));
}

// An index.html of the user's own in the folder is never replaced; one that
// plughost made is.
TEST_F(PageCommand, ReplacesOnlyAnIndexPlughostMade) {
  fs::create_directories(Dir / "site");
  std::ofstream(Dir / "site" / "index.html") << "<html>my own site</html>";
  const std::map<std::string, size_t> own = Contents();
  EXPECT_EQ(Plughost({"page", "--out", "site", "GraphicEqualizer(2.0)"}), 1);
  EXPECT_NE(Errors.find("site/index.html is not a page plughost made: not replaced"), std::string::npos) << Errors;
  EXPECT_EQ(Contents(), own);
  ASSERT_EQ(Plughost({"page", "--out", "page", "GraphicEqualizer(2.0)"}), 0) << Errors;
  EXPECT_EQ(Plughost({"page", "--out", "page", "GraphicEqualizer(0.5)"}), 0) << Errors;
  std::ifstream in(Dir / "page" / "index.html");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("GraphicEqualizer(0.5)"), std::string::npos);
}

// Names and texts that gnuplot would read as commands (a line starting with
// '!' runs a shell) are written harmlessly: the output folder's name never
// reaches a plot, an expression with text in quotes draws no plot title.
TEST_F(PageCommand, HostileNamesAndTextsRunNothing) {
  const std::string folder = "page\n!touch PWNED\n'\"`x`";
  ASSERT_EQ(Plughost({"page", "--out", folder, "StkFreeVerb(0.3).damping=\"\n!touch PWNED\n\" -> DelayEffect(200, 0.5, 1.0)"}),
            0)
      << Errors;
  EXPECT_TRUE(fs::exists(Dir / folder / "index.html"));
  for (const std::string &name : Files()) EXPECT_NE(fs::path(name).filename(), "PWNED") << name;
}

}  // namespace
