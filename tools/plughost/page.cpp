// page.cpp — `plughost page`: renders the examples (or the chains given),
// draws their pictures and writes the page. Every file is made by the
// commands a user runs (render, response, impulse) or by the spectrogram
// drawing, each complete or not at all, in a hidden folder beside the old
// page; once all are made they are moved over the old ones and the page
// itself is put in place last.
//
// While it works, plughost stands in that hidden folder: every name that
// reaches gnuplot is then one of the page's own ("media/DelayEffect-1.png"),
// never a part of the folder's name a user typed.
#include "page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "output_file.h"
#include "engine.h"
#include "native_class.h"
#include "session.h"

namespace plughost {

namespace {

namespace fs = std::filesystem;

const char *const kMediaFolder = "media";

// ----- the built-in examples --------------------------------------------------------
// Each class of the effect table shows its own example (the one `plughost list
// CLASS` prints) first; the classes named here add the settings that teach
// most about them.
struct BuiltInExample {
  const char *Class;
  const char *Title;
  const char *About;
  const char *Expression;
};
const BuiltInExample kBuiltInExamples[] = {
    {"StkFreeVerb", "A large hall", "A big room (0.85) with a long 2.5 s tail: the notes blur into one another.",
     "StkFreeVerb(0.35, 0.85, 0.3, 1.0, false, 2500)"},
    {"StkFreeVerb", "A small, dark room", "A small room heavily damped: a short, soft tail without sparkle.",
     "StkFreeVerb(0.3, 0.3, 0.8)"},
    {"GraphicEqualizer", "Bass and treble lifted",
     "Both ends raised, the middle lowered: fuller lows and brighter clicks.",
     "GraphicEqualizer(2.5, 2.0, 1.4, 1.0, 0.7, 0.7, 1.0, 1.4, 2.0, 2.5)"},
    {"GraphicEqualizer", "Several cuts side by side",
     "Three neighbouring bands (250 Hz to 1 kHz) at 0.25, -12 dB each: the bands overlap and their changes add up, "
     "so the measured cut is far from -12 dB.",
     "GraphicEqualizer(1, 1, 1, 0.25, 0.25, 0.25, 1, 1, 1, 1)"},
    {"DelayEffect", "A long trail", "Strong feedback: many echoes, each a little softer, over four seconds.",
     "DelayEffect(250, 0.8, 0.6, 4000)"},
    {"DelayEffect", "A short slap",
     "Echoes 90 ms apart, the first at 0.4 and each next one much softer: the sound thickens rather than repeats.",
     "DelayEffect(90, 0.4, 1.0, 500)"},
};

// A chain of every effect, as scripts often build one; shown when the table
// still has each class.
const char *const kBuiltInChain[] = {"GraphicEqualizer(1.8, 1.4).setGain(8, 1.6)", "DelayEffect(220, 0.35, 0.6)",
                                     "StkFreeVerb(0.3).roomSize=0.8"};

// ----- what a script author must know ------------------------------------------------
const char *const kGeneralNotes[] = {
    "Keep the effect object for as long as its filter is attached, or may be attached again: the value of "
    "interface is only an address and keeps nothing alive. A filter whose effect object is gone before it is "
    "attached is gone with it.",
    "One buffer at a time: a filter plays in one sound buffer at once. Offering it to a second buffer while the "
    "first plays it raises \"Cannot connect multiple wave sound buffer at once.\" and changes nothing: make one "
    "effect object per buffer.",
    "Settings that depend on the stream's sample rate (the delay time, the equalizer's gains) and the tail length "
    "are taken when the filter is attached; the other settings are heard at once.",
    "After the input ends a filter keeps sounding for its tail length, so that echoes and reverb die away; the "
    "processed players include the tail.",
};

struct ClassNote {
  const char *Class;
  const char *Text;
};
const ClassNote kClassNotes[] = {
    {"GraphicEqualizer",
     "Gains reach the sound at the next attach: the constructor's gains and setGain are heard from the next time "
     "the filter is attached, not while it plays. Set the gains first, then attach (or detach and attach again)."},
    {"GraphicEqualizer",
     "Bands combine in parallel on the same input: the output is the input plus each band's change, so "
     "neighbouring bands overlap and their changes add up. Several cuts side by side do not give each band's own "
     "cut across the span (see \"Several cuts side by side\"), and a single band at 0 takes the whole sound down "
     "by 40 dB or more, not only its own octave. Check a setting with its measured curve (plughost response "
     "--gains ...)."},
    {"GraphicEqualizer", "Gains are linear: 1.0 leaves a band flat, 2.0 is about +6 dB, 0.5 about -6 dB."},
    {"DelayEffect",
     "How the levels combine: the output is the input plus wetLevel x (feedback x the input delayMs ago + "
     "feedback^2 x the input 2 x delayMs ago + ...). The first echo is wetLevel x feedback: with feedback 0 there "
     "is no echo at all, and each further echo is feedback times the one before."},
    {"DelayEffect", "delayMs and tailMs are taken at the next attach; feedback and wetLevel are heard at once."},
    {"DelayEffect", "A feedback of 1 or more never dies away."},
    {"StkFreeVerb", "The output is always stereo: a mono input reaches the reverb in both channels."},
    {"StkFreeVerb", "extend (the tail, in ms) is taken at the next attach; the other properties are heard at once."},
    {"StkFreeVerb", "mode = true freezes the reverb: it holds its tail and takes no more input."},
};

// ----- small helpers -------------------------------------------------------------------

// While alive, standard error goes into a string (the commands' reports,
// which the page shows where they matter).
class CapturedErrors {
 public:
  CapturedErrors() : Previous(std::cerr.rdbuf(Captured.rdbuf())) {}
  ~CapturedErrors() { std::cerr.rdbuf(Previous); }
  CapturedErrors(const CapturedErrors &) = delete;
  CapturedErrors &operator=(const CapturedErrors &) = delete;
  std::string Text() const { return Captured.str(); }

 private:
  std::ostringstream Captured;
  std::streambuf *Previous;
};

// While alive, the process stands in `folder` (made if missing); back where
// it was afterwards.
class InFolder {
 public:
  explicit InFolder(const std::string &folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Failure("cannot make " + folder + ": " + error.message());
    Previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Previous < 0) throw Failure(std::string("cannot note the working folder: ") + std::strerror(errno));
    if (::chdir(folder.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      ::close(Previous);
      throw Failure("cannot enter " + folder + ": " + why);
    }
  }
  ~InFolder() {
    if (::fchdir(Previous) != 0) std::cerr << "plughost: cannot return to the working folder\n";
    ::close(Previous);
  }
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

 private:
  int Previous = -1;
};

// A picture drawn under a hidden name in the media folder and renamed to
// its own once complete; on failure nothing of it stays.
class PictureFile {
 public:
  explicit PictureFile(const std::string &stem)
      : FinalPath(std::string(kMediaFolder) + "/" + stem + ".png"),
        DrawingPath(std::string(kMediaFolder) + "/.drawing-" + stem + ".png") {}
  ~PictureFile() {
    std::remove((DrawingPath + ".dat").c_str());
    if (!Kept) std::remove(DrawingPath.c_str());
  }
  PictureFile(const PictureFile &) = delete;
  PictureFile &operator=(const PictureFile &) = delete;
  const std::string &Temp() const { return DrawingPath; }
  // Puts the drawing in place; its size in pixels from the PNG header.
  PagePicture Keep(const std::string &alt, const std::string &caption) {
    PagePicture picture;
    picture.File = FinalPath;
    picture.Alt = alt;
    picture.Caption = caption;
    ReadPngSize(picture.Width, picture.Height);
    if (std::rename(DrawingPath.c_str(), FinalPath.c_str()) != 0)
      throw Failure("cannot write " + FinalPath + ": " + std::strerror(errno));
    Kept = true;
    return picture;
  }

 private:
  void ReadPngSize(unsigned &width, unsigned &height) const {
    unsigned char header[24] = {};
    std::ifstream in(DrawingPath, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(header), sizeof header) || std::memcmp(header + 1, "PNG", 3) != 0)
      throw Failure("gnuplot drew no PNG for " + FinalPath);
    auto big = [&](int at) {
      return (unsigned(header[at]) << 24) | (unsigned(header[at + 1]) << 16) | (unsigned(header[at + 2]) << 8) |
             header[at + 3];
    };
    width = big(16);
    height = big(20);
  }

  std::string FinalPath, DrawingPath;
  bool Kept = false;
};

// `text` as one shell word.
std::string ShellWord(const std::string &text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Text that reads the same in any plot title: letters, digits and the
// punctuation of expressions without strings.
bool PlainForPlots(const std::string &text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(" _.,+-=()", c)) return false;
  return true;
}

// The last line of a command's `report` that holds `text`: from `text` on
// when `from` is true, else the whole line without the command's name;
// empty when none.
std::string LineWith(const std::string &report, const std::string &text, bool from) {
  const std::string name = "plughost: ";
  std::string found, line;
  std::istringstream lines(report);
  while (std::getline(lines, line)) {
    const size_t at = line.find(text);
    if (at == std::string::npos) continue;
    if (from) found = line.substr(at + text.size());
    else found = line.rfind(name, 0) == 0 ? line.substr(name.size()) : line;
  }
  return found;
}

std::string Decibels(double linear) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << 20 * std::log10(std::fabs(linear)) << " dB";
  return text.str();
}

std::string Plain(double value) {
  std::ostringstream text;
  text << std::setprecision(4) << value;
  return text.str();
}

bool IsNumber(const Value &v) { return v.Type == Value::Integer || v.Type == Value::Real; }
double NumberOf(const Value &v) { return v.Type == Value::Integer ? static_cast<double>(v.IntegerValue) : v.RealValue; }

// For a DelayEffect: when its echoes come and how loud (from the last
// settings it is given); empty when they are not plain numbers.
std::string DelayLevels(const EffectExpression &e) {
  const std::vector<Value> *settings = &e.ConstructorArguments;
  for (const Step &step : e.Steps)
    if (step.Type == Step::Call && step.Name == "init" && step.Arguments.size() >= 3) settings = &step.Arguments;
  if (settings->size() < 3) return "";
  for (size_t i = 0; i < 3; ++i)
    if (!IsNumber((*settings)[i])) return "";
  const double ms = NumberOf((*settings)[0]), feedback = NumberOf((*settings)[1]), wet = NumberOf((*settings)[2]);
  if (ms < 1) return "A delay below one sample: no echo.";
  const double first = wet * feedback;
  if (first == 0) return "The first echo is wetLevel x feedback = 0: no echo at all.";
  std::string text = "First echo " + Plain(ms) + " ms after the sound, at wetLevel x feedback = " + Plain(wet) +
                     " x " + Plain(feedback) + " = " + Plain(first) + " (" + Decibels(first) + "); ";
  if (std::fabs(feedback) >= 1) return text + "each further echo is as loud or louder: they never die away.";
  return text + "each further one " + Plain(ms) + " ms later at " + Plain(feedback) + " times the one before (" +
         Decibels(feedback) + ").";
}

// The chain as script statements, one variable per effect.
std::string ScriptOf(const std::vector<EffectExpression> &chain) {
  std::ostringstream script;
  std::vector<std::string> names;
  for (const EffectExpression &e : chain) {
    std::string name = e.ClassName;
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    size_t same = 0;
    for (const std::string &n : names) same += n.rfind(name, 0) == 0;
    if (same) name += std::to_string(same + 1);
    names.push_back(name);
    auto arguments = [](const std::vector<Value> &values) {
      std::string text;
      for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i].Describe();
      return text;
    };
    script << "var " << name << " = new WaveSoundBuffer." << e.ClassName << "(" << arguments(e.ConstructorArguments)
           << ");\n";
    for (const Step &step : e.Steps) {
      if (step.Type == Step::Call) script << name << "." << step.Name << "(" << arguments(step.Arguments) << ");\n";
      else script << name << "." << step.Name << " = " << step.Arguments[0].Describe() << ";\n";
    }
  }
  for (const std::string &name : names)
    script << "buffer.filters.add(" << name << ".interface);  // where the engine takes a wave filter\n";
  return script.str();
}

// ----- making the files -------------------------------------------------------------

class PageMaker {
 public:
  explicit PageMaker(std::string plugin) : Plugin(std::move(plugin)) {}

  // The demo as it is.
  void MakeDry(PageContent &content) {
    content.DryFile = std::string(kMediaFolder) + "/dry.ogg";
    RenderTo(content.DryFile, {});
    content.DryCommand = "plughost render --dry --out dry.ogg";
  }

  PageExample MakeExample(const std::string &id, const std::string &title, const std::string &about,
                          const std::vector<std::string> &chain, const std::string &dryFile) {
    PageExample example;
    example.Id = id;
    example.Title = title;
    example.About = about;
    example.Chain = chain;
    std::vector<EffectExpression> parsed;
    for (const std::string &text : chain) parsed.push_back(ParseEffect(text));
    example.Script = ScriptOf(parsed);
    example.AudioFile = std::string(kMediaFolder) + "/" + id + ".ogg";
    example.Command = "plughost render --out " + id + ".ogg";
    for (const std::string &text : chain) example.Command += " " + ShellWord(text);
    for (const EffectExpression &e : parsed)
      if (e.ClassName == "DelayEffect")
        if (std::string levels = DelayLevels(e); !levels.empty()) example.Facts.push_back(levels);

    const std::string report = RenderTo(example.AudioFile, chain);
    if (parsed.size() == 1 && parsed[0].ClassName == "GraphicEqualizer")
      example.Pictures.push_back(DrawResponse(id, parsed[0]));
    else
      DrawImpulse(example);
    example.Pictures.push_back(DrawSpectrogram(id, dryFile, example.AudioFile));
    if (std::string clipping = LineWith(report, "clipping", false); !clipping.empty())
      example.Facts.push_back("The render: " + clipping + ".");
    return example;
  }

 private:
  // Renders the demo through `chain` into `file` as `plughost render` does;
  // answers what it reported.
  std::string RenderTo(const std::string &file, const std::vector<std::string> &chain) {
    RenderOptions render;
    render.Out = file;
    render.Effects = chain;
    render.Plugin = Plugin;
    CapturedErrors report;
    Render(render);
    return report.Text();
  }

  // The gains the equalizer really holds, as it answers getGain.
  std::vector<double> GainsOf(const EffectExpression &e) {
    Session session(Plugin, false, false);
    iTJSDispatch2 *effect = session.CreateEffect(e);
    std::vector<double> gains;
    for (tTVInteger band = 0; band < 10; ++band) {
      tTJSVariant gain;
      if (TJS_FAILED(standin::ScriptCall(effect, u"getGain", {standin::VariantOf(band)}, &gain)))
        throw Failure("cannot read the gains of " + e.ClassName);
      gains.push_back(gain.AsReal());
    }
    session.Close();
    return gains;
  }

  PagePicture DrawResponse(const std::string &id, const EffectExpression &e) {
    PictureFile picture(id + "-response");
    ResponseOptions response;
    response.Gains = GainsOf(e);
    response.Out = picture.Temp();
    response.Plugin = Plugin;
    {
      CapturedErrors quiet;
      Response(response);
    }
    return picture.Keep("Magnitude response of this equalizer setting, measured and predicted",
                        "Gain against frequency: the line is what the band formulas predict, the dots are measured "
                        "through the plug-in; each dashed line marks a band, labelled with its gain in dB.");
  }

  void DrawImpulse(PageExample &example) {
    for (const std::string &text : example.Chain)
      if (!PlainForPlots(text)) {
        example.Facts.push_back("No impulse response drawn: the expression holds text that is kept out of plots.");
        return;
      }
    PictureFile picture(example.Id + "-impulse");
    ImpulseOptions impulse;
    impulse.Out = picture.Temp();
    impulse.Effects = example.Chain;
    impulse.Plugin = Plugin;
    std::string report;
    {
      CapturedErrors captured;
      Impulse(impulse);
      report = captured.Text();
    }
    example.Pictures.push_back(picture.Keep(
        "Impulse response and energy decay of this chain",
        "The chain's answer to one click (a single full-scale sample), and the energy still to come after each "
        "moment, in dB: the time to fall 60 dB is how long the effect rings on."));
    if (std::string verdict = LineWith(report, "; the response ", true); !verdict.empty())
      example.Facts.push_back("Its impulse response " + verdict + ".");
  }

  PagePicture DrawSpectrogram(const std::string &id, const std::string &dryFile, const std::string &processedFile) {
    PictureFile picture(id + "-spectrogram");
    {
      CapturedErrors quiet;
      DrawSpectrograms(dryFile, processedFile, picture.Temp());
    }
    return picture.Keep("Spectrograms of the dry demo and of the processed sound, side by side",
                        "Level over time (across) and frequency (up), the dry demo on the left and the processed "
                        "sound on the right, on one colour scale: brighter is louder.");
  }

  std::string Plugin;
};

bool InTable(const std::string &className) { return effects::FindEffect(className.c_str()) != nullptr; }

std::vector<std::string> NotesOf(const char *className) {
  std::vector<std::string> notes;
  for (const ClassNote &note : kClassNotes)
    if (std::strcmp(note.Class, className) == 0) notes.push_back(note.Text);
  return notes;
}

void MakeBuiltIn(PageMaker &maker, PageContent &content) {
  for (const effects::EffectDescription &effect : effects::kEffectTable) {
    PageClass page;
    page.Effect = &effect;
    page.Notes = NotesOf(effect.ScriptClass);
    const std::string name = effect.ScriptClass;
    page.Examples.push_back(maker.MakeExample(name + "-1", "The class's own example",
                                              "The setting that plughost list " + name + " suggests.", {effect.Example},
                                              content.DryFile));
    for (const BuiltInExample &e : kBuiltInExamples)
      if (name == e.Class)
        page.Examples.push_back(maker.MakeExample(name + "-" + std::to_string(page.Examples.size() + 1), e.Title,
                                                  e.About, {e.Expression}, content.DryFile));
    content.Classes.push_back(std::move(page));
  }
  std::vector<std::string> chain(std::begin(kBuiltInChain), std::end(kBuiltInChain));
  for (const std::string &text : chain)
    if (!InTable(ParseEffect(text).ClassName)) return;
  content.Chains.push_back(maker.MakeExample(
      "chain-1", "Three effects in a chain",
      "Equalizer, then echoes, then reverb, in the order the filters are added.", chain, content.DryFile));
}

void MakeComparison(PageMaker &maker, const std::vector<std::vector<std::string>> &chains, PageContent &content) {
  content.Compare = true;
  for (size_t i = 0; i < chains.size(); ++i)
    content.Chains.push_back(maker.MakeExample("chain-" + std::to_string(i + 1), "Chain " + std::to_string(i + 1),
                                               "", chains[i], content.DryFile));
  // The description of each class the chains use, in the table's order.
  for (const effects::EffectDescription &effect : effects::kEffectTable) {
    bool used = false;
    for (const auto &chain : chains)
      for (const std::string &text : chain) used |= ParseEffect(text).ClassName == effect.ScriptClass;
    if (!used) continue;
    PageClass page;
    page.Effect = &effect;
    page.Notes = NotesOf(effect.ScriptClass);
    content.Classes.push_back(std::move(page));
  }
}

// Refuses to go on when the folder holds an index.html that is not a page of
// plughost's: a user's own file is never replaced.
void CheckIndexIsOurs(const std::string &shown) {
  std::error_code error;
  if (!fs::is_regular_file("index.html", error)) return;  // none, or a FIFO or device: written as any output
  std::ifstream in("index.html", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.find(kPageMark) == std::string::npos)
    throw Failure(shown + " is not a page plughost made: not replaced (move it away or choose another --out)");
}

void MakeFolder(const std::string &name, const std::string &shown) {
  std::error_code error;
  fs::create_directories(name, error);
  if (error) throw Failure("cannot make " + shown + ": " + error.message());
}

// Puts the file `from` in place of `to`: renamed, or copied when the media
// folder is a link to another file system.
void MoveInto(const fs::path &from, const fs::path &to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throw Failure("cannot write " + to.string() + ": " + std::strerror(errno));
  std::ifstream in(from, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (!in.eof() && !in) throw Failure("cannot read " + from.string());
  OutputFile copy(to.string());
  copy.Write(bytes.data(), bytes.size());
  copy.Commit();
}

// Moves the new media from `staged` over the old ones and writes index.html
// last, its whole content written before the first file moves; no signal
// comes between.
void PutInPlace(const std::string &staged, const std::string &html) {
  OutputFile page("index.html");
  page.Write(html.data(), html.size());
  SignalsHeld held;
  for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(staged) / kMediaFolder))
    MoveInto(entry.path(), fs::path(kMediaFolder) / entry.path().filename());
  page.Commit();
}

}  // namespace

std::vector<std::string> SplitChain(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      part += text.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
      parts.push_back(part);
      part.clear();
      ++i;
      continue;
    }
    part += c;
  }
  parts.push_back(part);
  for (std::string &p : parts) {
    const size_t first = p.find_first_not_of(" \t"), last = p.find_last_not_of(" \t");
    if (first == std::string::npos) throw Failure("an empty effect in the chain \"" + std::string(text) + "\"");
    p = p.substr(first, last - first + 1);
  }
  return parts;
}

int Page(const PageOptions &o) {
  if (o.Out.empty()) throw Failure("--out FOLDER is required");
  std::vector<std::vector<std::string>> chains;
  for (const std::string &text : o.Chains) {
    chains.push_back(SplitChain(text));
    for (const std::string &effect : chains.back()) ParseEffect(effect);  // malformed expressions first
  }
  // The plug-in by the name given, whatever folder plughost stands in.
  const std::string plugin = fs::absolute(o.Plugin).string();
  PageContent content;
  content.GeneralNotes.assign(std::begin(kGeneralNotes), std::end(kGeneralNotes));
  {
    InFolder folder(o.Out);
    CheckIndexIsOurs((fs::path(o.Out) / "index.html").string());
    MakeFolder(kMediaFolder, o.Out + "/" + kMediaFolder);
    // The new page is made apart and put in place only once complete: a page
    // whose making fails leaves the old one whole, each player still playing
    // what the expression beside it says. (An error while the media are put
    // in place can leave some of them new beside the old index.html.)
    TemporaryFolder staged(".page-XXXXXX");
    std::string html;
    {
      InFolder inStaged(staged.Path());
      MakeFolder(kMediaFolder, o.Out + "/" + kMediaFolder);
      PageMaker maker(plugin);
      maker.MakeDry(content);
      if (chains.empty()) MakeBuiltIn(maker, content);
      else MakeComparison(maker, chains, content);
      html = PageHtml(content);
    }
    PutInPlace(staged.Path(), html);
  }
  std::cerr << "plughost: wrote " << (fs::path(o.Out) / "index.html").string() << '\n';
  return 0;
}

}  // namespace plughost
