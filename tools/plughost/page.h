// page.h — `plughost page`: one HTML page where a script author hears and
// sees the effects: for each class of the effect table its description and
// examples (or the chains given on the command line, side by side), each
// with a dry and a processed player, the expression that made the sound and
// the picture that explains it.
//
// page.cpp makes the files (renders, plots) and fills PageContent;
// page_html.cpp writes the HTML from it; sonogram.cpp draws the
// spectrograms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_table.h"

namespace plughost {

struct PageOptions {
  std::string Out;                  // the folder: Out/index.html and Out/media/
  std::vector<std::string> Chains;  // each "A(...) -> B(...)"; none: the built-in examples
  std::string Plugin;               // the sonafilter file
};
int Page(const PageOptions &options);

// The effects of one chain argument: "A(...) -> B(...)" split at each "->"
// outside double-quoted strings, blanks around each part trimmed. Raises
// Failure for an empty part.
std::vector<std::string> SplitChain(std::string_view text);

// `text` with & < > " ' replaced by character references.
std::string HtmlEscaped(std::string_view text);

// ----- what the page shows (filled by page.cpp, written by page_html.cpp) -----

struct PagePicture {
  std::string File;     // relative to the page
  std::string Alt;      // what it shows, in words
  std::string Caption;  // what to look at
  unsigned Width = 0, Height = 0;  // pixels
};

struct PageExample {
  std::string Id;                  // unique on the page, also the stem of its files
  std::string Title;
  std::string About;               // one sentence: what to listen for
  std::vector<std::string> Chain;  // the expressions, in chain order, as rendered
  std::string Script;              // the same chain as script statements
  std::string Command;             // the plughost command line that made the processed file
  std::string AudioFile;           // the processed sound, relative to the page
  std::vector<PagePicture> Pictures;
  std::vector<std::string> Facts;  // measured or derived: levels, decay, clipping
};

struct PageClass {
  const effects::EffectDescription *Effect = nullptr;
  std::vector<std::string> Notes;  // what a script author must know about this class
  std::vector<PageExample> Examples;
};

struct PageContent {
  bool Compare = false;         // chains from the command line, side by side
  std::string DryFile;          // the demo signal as it is, relative to the page
  std::string DryCommand;       // the plughost command line that made it
  std::vector<std::string> GeneralNotes;  // what holds for every effect
  std::vector<PageClass> Classes;         // in the effect table's order
  std::vector<PageExample> Chains;        // chains of several effects, or the given chains
};

std::string PageHtml(const PageContent &content);

// Words every page holds (its footer): an index.html without them is not one
// of plughost's and is never replaced.
constexpr const char *kPageMark = "Made by <code>plughost page</code>";

// The spectrograms of two sound files side by side, dry on the left, on one
// colour scale, drawn into `png` (through gnuplot: a name of the page's own,
// never a user's); the data beside it while drawing.
constexpr unsigned kSpectrogramWidth = 1000, kSpectrogramHeight = 360;  // pixels
void DrawSpectrograms(const std::string &dryFile, const std::string &processedFile, const std::string &png);

}  // namespace plughost
