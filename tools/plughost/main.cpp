// plughost — renders audio through the real plug-in files inside the
// stand-in engine, lists the effect classes, asks the storage system about
// proxy names, and plots the equalizer's response and impulse responses.
// See README.md for the commands.
#include <CLI/CLI.hpp>

#include <iostream>

#include "commands.h"
#include "engine.h"
#include "page.h"
#include "session.h"
#include "suggest.h"

namespace {

using namespace plughost;

// Splits on commas, and each item must be a number in full: stod's used count must cover the whole
// item, so "1.0x" and " 1 " fail while leading spaces pass. An empty item between commas makes
// stod throw, but a trailing comma adds no item. Any stod error, including out of range, becomes a
// Failure naming the item.
std::vector<double> ParseGains(const std::string &text) {
  std::vector<double> gains;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    try {
      size_t used = 0;
      gains.push_back(std::stod(item, &used));
      if (used != item.size()) throw std::invalid_argument(item);
    } catch (const std::exception &) {
      throw Failure("--gains: not a number: \"" + item + "\"");
    }
  }
  return gains;
}

// Splits at the first '=', so the target may itself contain '='. An empty key is refused, but
// "KEY=" gives an empty target.
std::pair<std::string, std::string> ParseMapEntry(const std::string &text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw Failure("--map wants KEY=TARGET, got \"" + text + "\"");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// Must list the same words as the subcommands added in main, since an argument missing here is
// refused before CLI11 ever sees it.
const std::vector<std::string> kCommands = {"render", "list", "impulse", "response", "storage", "page"};

// An unknown command word (the first argument that is no option) gets a
// suggestion before the command line parser sees it.
bool RefuseUnknownCommand(int argc, char **argv) {
  // Only the first argument is checked; one starting with '-' (such as --help or --version) is
  // left to the parser.
  if (argc < 2 || argv[1][0] == '-') return false;
  const std::string word = argv[1];
  for (const auto &c : kCommands)
    if (word == c) return false;
  std::cerr << "plughost: unknown command: " << word << DidYouMean(word, kCommands) << " (see --help)\n";
  return true;
}

// What an engine error means for a plughost user, where the plug-in's own
// message (which the engine shows as it is) leaves it open; "" otherwise.
std::string EngineErrorHint(const std::string &message) {
  // The match is exact, trailing period included, so any other wording gets no hint.
  if (message == "invalid channels.") return " (the effects take mono or stereo input)";
  return "";
}

const std::vector<std::string> kStorageActions = {"exists", "read", "list", "local"};

// CLI11 check of the storage ACTION: "" for a known one, else the message.
std::string RefuseUnknownAction(std::string &action) {
  for (const auto &a : kStorageActions)
    if (action == a) return "";
  return "unknown action " + action + DidYouMean(action, kStorageActions) + "; one of exists, read, list, local";
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"plughost: drives the sonafilter and relaystore plug-ins inside the stand-in engine"};
  // Exactly one subcommand must be given, so one of the parsed() branches below is always taken.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("plughost ") + PLUGHOST_VERSION);
  // Runs before parse and exits with 2, the same code as a parse error.
  if (RefuseUnknownCommand(argc, argv)) return 2;

  RenderOptions render;
  // Defaults are set before add_option so that capture_default_str shows them in --help.
  render.Plugin = DefaultPluginPath("sonafilter");
  auto *r = app.add_subcommand("render", "render a file (or the built-in demo) through a chain of effects");
  r->add_option("--in", render.In, "input audio file (any format libsndfile reads), - for standard input; default: the demo signal");
  r->add_option("--out", render.Out,
                "output file, format by extension (.wav .flac .ogg .aiff .au .w64 .rf64 .caf), - for standard output")
      ->capture_default_str();
  r->add_option("--format", render.Format, "output samples: s16, s24, s32 or f32 (default: the input's depth)");
  r->add_option("--block", render.Block, "frames pulled per Decode (1 to 1048576)")->capture_default_str();
  r->add_option("--gain", render.GainDb, "gain in dB applied after the chain")->capture_default_str();
  r->add_option("--max-tail", render.MaxTailSeconds, "seconds of tail rendered after the input ends, at most")
      ->capture_default_str();
  r->add_flag("--legacy", render.Legacy, "run the engine as the legacy generation");
  r->add_flag("--log", render.Log, "print the engine's log");
  r->add_option("--plugin", render.Plugin, "the sonafilter plug-in file")->capture_default_str();
  // Kept outside RenderOptions; it is only used for the effect-or-dry check after parsing.
  bool dry = false;
  r->add_flag("--dry", dry, "no effect: the input as the engine plays it (to compare with)");
  r->add_option("EFFECT", render.Effects, "e.g. \"DelayEffect(300, 0.5, 0.8)\"; several form a chain");

  ListOptions list;
  list.Plugin = DefaultPluginPath("sonafilter");
  auto *l = app.add_subcommand("list", "list the effect classes, or describe one with its parameters");
  l->add_option("CLASS", list.Class, "a class to describe, e.g. DelayEffect");
  l->add_option("--plugin", list.Plugin, "the sonafilter plug-in file")->capture_default_str();

  ImpulseOptions impulse;
  impulse.Plugin = DefaultPluginPath("sonafilter");
  auto *i = app.add_subcommand("impulse", "plot the impulse response of a chain of effects and its decay");
  i->add_option("--rate", impulse.Rate, "sample rate in Hz")->capture_default_str();
  i->add_option("--seconds", impulse.MaxSeconds, "the window drawn and judged (heard as long again after it, 2.5 s at least)")
      ->capture_default_str();
  i->add_option("--out", impulse.Out, "the PNG or SVG file")->required();
  i->add_option("--plugin", impulse.Plugin, "the sonafilter plug-in file")->capture_default_str();
  i->add_option("EFFECT", impulse.Effects, "e.g. \"StkFreeVerb()\"; several form a chain")->required();

  StorageOptions storage;
  // Raw KEY=TARGET strings are parsed only after command-line parsing, inside the try below, so a
  // malformed entry ends with exit code 1 rather than 2.
  std::vector<std::string> mapEntries;
  storage.Plugin = DefaultPluginPath("relaystore");
  auto *s = app.add_subcommand("storage", "ask the storage system about a name, with ProxyStorageMap filled");
  s->add_option("--map", mapEntries, "a ProxyStorageMap entry KEY=TARGET (repeatable)");
  s->add_option("--plugin", storage.Plugin, "the relaystore plug-in file")->capture_default_str();
  s->add_option("ACTION", storage.Action, "exists, read, list or local")
      ->required()
      ->check(CLI::Validator(RefuseUnknownAction, "ACTION"));
  s->add_option("NAME", storage.Name, "a full storage name, e.g. proxy://bgm/title.ogg")->required();

  ResponseOptions response;
  // Kept as text and turned into Response's gains only when given, so an empty string keeps
  // Response's own default gains.
  std::string gains;
  response.Plugin = DefaultPluginPath("sonafilter");
  auto *p = app.add_subcommand("response", "plot the equalizer's measured and predicted magnitude response");
  p->add_option("--rate", response.Rate, "sample rate in Hz")->capture_default_str();
  p->add_option("--gains", gains, "ten linear band gains G0,...,G9 (default all 1.0)");
  p->add_option("--out", response.Out, "the PNG or SVG file")->required();
  p->add_option("--plugin", response.Plugin, "the sonafilter plug-in file")->capture_default_str();

  PageOptions page;
  page.Plugin = DefaultPluginPath("sonafilter");
  auto *g = app.add_subcommand("page", "write an HTML page to hear and see the effects: every class with examples, "
                                       "or the chains given side by side");
  g->add_option("--out", page.Out, "the folder for index.html and its media")->required();
  g->add_option("--plugin", page.Plugin, "the sonafilter plug-in file")->capture_default_str();
  g->add_option("EFFECT", page.Chains, "a chain to show, e.g. \"GraphicEqualizer(2.0) -> StkFreeVerb()\"");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // Every other command-line error goes to standard error with exit code 2.
    std::cerr << "plughost: " << e.what() << " (see --help)\n";
    return 2;
  }

  // Exactly one of the two is required: with effects and no --dry, the check is false != false and
  // passes; with both or with neither, the sides are equal and the command is refused.
  if (r->parsed() && render.Effects.empty() != dry) {
    std::cerr << "plughost: render takes an EFFECT chain or --dry, not " << (dry ? "both" : "neither")
              << " (see --help)\n";
    return 2;
  }

  try {
    // Response is reached last, by elimination, since exactly one subcommand has been parsed.
    if (r->parsed()) return Render(render);
    if (l->parsed()) return List(list);
    if (i->parsed()) return Impulse(impulse);
    if (g->parsed()) return Page(page);
    if (s->parsed()) {
      for (const auto &entry : mapEntries) storage.Map.push_back(ParseMapEntry(entry));
      return Storage(storage);
    }
    if (!gains.empty()) response.Gains = ParseGains(gains);
    return Response(response);
  } catch (const Interrupted &e) {
    std::cerr << "plughost: " << e.what() << '\n';
    // 130 is the shell's code for a process ended by SIGINT.
    return 130;
  } catch (const standin::EngineError &e) {
    std::cerr << "plughost: engine error: " << e.what() << EngineErrorHint(e.what()) << '\n';
  } catch (const ParseError &e) {
    std::cerr << "plughost: bad effect: " << e.what() << '\n';
  } catch (const std::exception &e) {
    std::cerr << "plughost: " << e.what() << '\n';
  }
  return 1;
}
