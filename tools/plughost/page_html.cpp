// page_html.cpp — the effect page's HTML: one self-contained file with its
// style inline, a few lines of script for the copy buttons, no fonts or
// files from anywhere but the media folder beside it. Every text, the
// effect table's and a user's alike, goes through HtmlEscaped.
#include <sstream>

#include "list_text.h"
#include "page.h"

namespace plughost {

namespace {

using effects::EffectDescription;
using effects::MemberDescription;
using effects::ParameterDescription;

// The page's whole style sheet, inlined by PageHtml. Colours are custom properties that the dark
// colour-scheme query overrides. The .examples grid fits as many columns as it can, each at least
// 30rem or the full width when narrower, so compared chains sit side by side on a wide screen and
// stack on a narrow one.
const char *const kStyle = R"css(
:root{--fg:#1d232a;--muted:#56616b;--bg:#f7f7f4;--card:#fff;--line:#d9dde1;--accent:#2558a6;--code:#eef1f4}
@media (prefers-color-scheme:dark){:root{--fg:#e4e7ea;--muted:#a3abb3;--bg:#14171a;--card:#1d2126;--line:#353c44;
--accent:#8db5ff;--code:#272c33}}
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:var(--fg);
background:var(--bg)}
.page{max-width:1240px;margin:0 auto;padding:0 1rem 2rem}
h1{font-size:1.9rem;line-height:1.2;margin:1.4rem 0 .5rem}
h2{font-size:1.5rem;margin:2.4rem 0 .6rem;padding-bottom:.2rem;border-bottom:2px solid var(--line)}
h2 .summary{font-weight:normal;color:var(--muted);font-size:1.05rem}
h3{font-size:1.12rem;margin:1.3rem 0 .4rem}
a{color:var(--accent)}
p,ul{margin:.4rem 0}
code,pre{font-family:ui-monospace,"DejaVu Sans Mono",Menlo,Consolas,monospace;font-size:.88em}
code{background:var(--code);padding:.05em .3em;border-radius:4px;overflow-wrap:anywhere}
pre{background:var(--code);padding:.6rem .8rem;border-radius:6px;overflow-x:auto;margin:0;flex:1;min-width:0}
pre code{background:none;padding:0}
nav ul{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.4rem}
nav a{display:inline-block;padding:.2rem .7rem;border:1px solid var(--line);border-radius:999px;
background:var(--card);text-decoration:none}
.lead{font-size:1.05rem;max-width:60rem}
.dry{display:flex;flex-wrap:wrap;align-items:center;gap:.4rem 1rem;margin:.8rem 0;padding:.7rem 1rem;
background:var(--card);border:1px solid var(--line);border-radius:10px}
.dry audio{flex:1 1 18rem}
.facts-line{color:var(--muted)}
.table-wrap{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.92rem}
th,td{text-align:left;vertical-align:top;padding:.35rem .5rem;border-bottom:1px solid var(--line)}
th{font-weight:600;white-space:nowrap}
td.nowrap{white-space:nowrap}
td ul{padding-left:1.1rem}
.notes li{margin:.3rem 0}
.notes{max-width:60rem}
#before{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:.2rem 1rem .6rem;
margin-top:1rem}
#before h2{font-size:1.15rem;border:none;margin:.6rem 0 .2rem;padding:0}
#before .notes{max-width:none;columns:2 26rem;column-gap:2.5rem;font-size:.93rem;padding-left:1.1rem}
#before .notes li{break-inside:avoid;margin:0 0 .4rem}
.examples{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,30rem),1fr));gap:1rem;margin-top:.8rem}
.example{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:.9rem 1rem;min-width:0}
.example h3{margin-top:0}
.about{color:var(--muted)}
.copyable{display:flex;gap:.4rem;align-items:flex-start;margin:.3rem 0}
.copyable code{flex:0 1 auto}
.then{color:var(--muted);font-size:.85rem;margin-left:.3rem}
button.copy{font:inherit;font-size:.78rem;padding:.1rem .55rem;border:1px solid var(--line);border-radius:5px;
background:var(--bg);color:var(--fg);cursor:pointer;flex:none}
.players{display:grid;gap:.3rem;margin:.6rem 0}
.player{display:flex;align-items:center;gap:.6rem}
.player span{flex:none;width:5.5rem;color:var(--muted);font-size:.9rem}
audio{width:100%;min-width:0;height:2.5rem}
.command{font-size:.85rem;color:var(--muted)}
.example ul.facts{padding-left:1.1rem;font-size:.92rem}
figure{margin:.8rem 0}
img{display:block;max-width:100%;height:auto;border:1px solid var(--line);border-radius:4px;background:#fff}
figcaption{font-size:.85rem;color:var(--muted);margin-top:.2rem}
details{margin-top:.6rem}
summary{cursor:pointer;color:var(--accent)}
footer{margin-top:2.5rem;color:var(--muted);font-size:.88rem}
)css";

// The copy buttons: the text of the code or pre beside the button.
const char *const kScript = R"js(
document.addEventListener('click', function (event) {
  var button = event.target.closest('button.copy');
  if (!button) return;
  var text = button.parentElement.querySelector('code, pre').textContent;
  function done(word) {
    button.textContent = word;
    setTimeout(function () { button.textContent = 'copy'; }, 1500);
  }
  function byCommand() {
    var area = document.createElement('textarea');
    area.value = text;
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    area.remove();
    done(ok ? 'copied' : 'select and copy');
  }
  if (navigator.clipboard && window.isSecureContext)
    navigator.clipboard.writeText(text).then(function () { done('copied'); }, byCommand);
  else byCommand();
});
)js";

// Nearly every text written into the page passes through here. Because quotes are escaped too, the
// same call serves both element text and double-quoted attribute values.
std::string E(std::string_view text) { return HtmlEscaped(text); }

// Puts the text and a copy button into one copyable div. kScript finds the text through the
// button's parent, taking the first code or pre inside it, so the button must stay in this div
// beside exactly this element.
std::string Copyable(const std::string &cssClass, const std::string &text, bool block = false) {
  std::ostringstream html;
  html << "<div class=\"copyable\">";
  // cssClass goes in as it is, so callers pass only fixed class names, as every call in this file
  // does. Only the text itself is escaped.
  if (block) html << "<pre class=\"" << cssClass << "\"><code>" << E(text) << "</code></pre>";
  else html << "<code class=\"" << cssClass << "\">" << E(text) << "</code>";
  html << "<button class=\"copy\" type=\"button\">copy</button></div>\n";
  return html.str();
}

std::string List(const std::vector<std::string> &items, const char *cssClass) {
  // Returns an empty string for no items, so callers can append the result unconditionally; an
  // example without Facts gets no empty ul.
  if (items.empty()) return "";
  std::ostringstream html;
  html << "<ul class=\"" << cssClass << "\">\n";
  for (const std::string &item : items) html << "<li>" << E(item) << "</li>\n";
  html << "</ul>\n";
  return html.str();
}

// The label is both the visible text and part of the accessible name: title "Echo" with label
// "dry" gives "Echo, dry". preload="metadata" lets the browser fetch only the length until play is
// pressed. The label and role are written unescaped, and every call passes literals.
std::string Player(const char *label, const char *role, const std::string &file, const std::string &title) {
  return std::string("<div class=\"player\"><span>") + label + "</span><audio controls preload=\"metadata\" src=\"" +
         E(file) + "\" data-role=\"" + role + "\" aria-label=\"" + E(title + ", " + label) + "\"></audio></div>\n";
}

std::string Picture(const PagePicture &p) {
  std::ostringstream html;
  // Writing width and height lets the browser reserve the box before the image arrives. The
  // style's max-width:100% and height:auto then scale it down without changing its aspect.
  html << "<figure><img src=\"" << E(p.File) << "\" alt=\"" << E(p.Alt) << "\" width=\"" << p.Width
       << "\" height=\"" << p.Height << "\"><figcaption>" << E(p.Caption) << "</figcaption></figure>\n";
  return html.str();
}

// One example card. The id (x.Id) is the target of fragment links. Every example pairs the same
// dryFile with its own processed file, so the two players compare one input against each effect.
std::string Example(const PageExample &x, const std::string &dryFile) {
  std::ostringstream html;
  html << "<article class=\"example\" id=\"" << E(x.Id) << "\">\n<h3>" << E(x.Title) << "</h3>\n";
  if (!x.About.empty()) html << "<p class=\"about\">" << E(x.About) << "</p>\n";
  html << "<div class=\"chain\">\n";
  for (size_t i = 0; i < x.Chain.size(); ++i) {
    // "then" goes between expressions, never before the first, so a chain of three effects shows
    // two of them.
    if (i) html << "<div class=\"then\">then</div>\n";
    html << Copyable("expr", x.Chain[i]);
  }
  // Each expression gets its own copy button above, and the full chain as script statements sits
  // below in a collapsed details, so the card stays short.
  html << "</div>\n<div class=\"players\">\n"
       << Player("dry", "dry", dryFile, x.Title) << Player("processed", "processed", x.AudioFile, x.Title) << "</div>\n"
       << "<p class=\"command\">made by <code>" << E(x.Command) << "</code></p>\n"
       << List(x.Facts, "facts");
  // Pictures appear in the order page.cpp put them, each under the facts.
  for (const PagePicture &p : x.Pictures) html << Picture(p);
  html << "<details><summary>As script statements</summary>\n" << Copyable("script", x.Script, true)
       << "</details>\n</article>\n";
  return html.str();
}

// The constructor's parameters; a run of identical ones (the equalizer's
// ten gains) is one row.
std::string ConstructorTable(const EffectDescription &e) {
  std::ostringstream html;
  html << "<div class=\"table-wrap\"><table class=\"parameters\">\n<thead><tr><th>parameter</th><th>type</th>"
          "<th>unit</th><th>default</th><th>useful range</th><th>meaning</th></tr></thead>\n<tbody>\n";
  // p marks the first parameter of the current run. The outer loop ends when p reaches the end.
  const ParameterDescription *p = e.ConstructorParameters.begin();
  while (p != e.ConstructorParameters.end()) {
    const ParameterDescription *run = p;
    while (run != e.ConstructorParameters.end() && DescribeParameter(*run) == DescribeParameter(*p)) ++run;
    // count is at least 1, because run starts at p, which is not the end, and p always matches
    // itself.
    const long count = run - p;
    // The row shows the fields of the run's first parameter. The suffix "(each of 10)" appears
    // only when count is above 1.
    html << "<tr><td class=\"nowrap\"><code>" << E(p->Name) << "</code>"
         << (count > 1 ? " (each of " + std::to_string(count) + ")" : "") << "</td><td>" << E(TypeName(p->Type))
         << "</td><td>" << E(p->Unit) << "</td><td class=\"nowrap\">" << E(Number(p->Type, p->Default))
         << "</td><td class=\"nowrap\">" << E(Number(p->Type, p->UsefulMin)) << " to "
         << E(Number(p->Type, p->UsefulMax)) << "</td><td>" << E(p->Meaning) << "</td></tr>\n";
    // Continue at the first parameter that differs, so every parameter falls in exactly one row.
    p = run;
  }
  html << "</tbody></table></div>\n";
  return html.str();
}

// The members in declaration order, each parameter worded as `plughost list` words it.
std::string MemberTable(const EffectDescription &e) {
  std::ostringstream html;
  html << "<div class=\"table-wrap\"><table class=\"members\">\n<thead><tr><th>member</th><th>kind</th>"
          "<th>what it does</th></tr></thead>\n<tbody>\n";
  // Members appear in the effect table's order. A member's parameters become a nested list inside
  // its meaning cell only when it has any.
  for (const MemberDescription &m : e.Members) {
    html << "<tr><td class=\"nowrap\"><code>" << E(m.Signature) << "</code></td><td>" << E(KindName(m.Kind))
         << "</td><td>" << E(m.Meaning);
    if (!m.Parameters.empty()) {
      html << "<ul>";
      for (const ParameterDescription &p : m.Parameters) html << "<li>" << E(DescribeParameter(p)) << "</li>";
      html << "</ul>";
    }
    html << "</td></tr>\n";
  }
  html << "</tbody></table></div>\n";
  return html.str();
}

std::string ClassSection(const PageClass &c, const std::string &dryFile) {
  // Effect is dereferenced without a check, so every PageClass handed to the page must have it
  // set.
  const EffectDescription &e = *c.Effect;
  std::ostringstream html;
  // The section id is the script class name, the same value Header writes into its nav links.
  // Those links work only while the two stay identical.
  html << "<section class=\"effect\" id=\"" << E(e.ScriptClass) << "\" data-class=\"" << E(e.ScriptClass)
       << "\">\n<h2>" << E(e.ScriptClass) << " <span class=\"summary\">" << E(e.Summary) << "</span></h2>\n"
       << "<p class=\"facts-line\">Native class " << E(e.NativeClass) << "; output "
       << (e.StereoOutput ? "always stereo" : "as the input") << "; tail " << e.DefaultTailMs
       << " ms by default.</p>\n";
  // With no rendered examples, the effect table's own example expression is offered instead, so
  // every class still has something to copy.
  if (c.Examples.empty()) {
    html << "<p>Its example, ready to copy (paste after <code>plughost render</code>):</p>\n"
         << Copyable("expr", e.Example);
  } else {
    html << "<div class=\"examples\">\n";
    for (const PageExample &x : c.Examples) html << Example(x, dryFile);
    html << "</div>\n";
  }
  if (!c.Notes.empty()) html << "<h3>What to know</h3>\n" << List(c.Notes, "notes");
  // The constructor is shown with the "new WaveSoundBuffer." prefix, the form a script author
  // writes.
  html << "<h3>Constructor</h3>\n<p><code>new WaveSoundBuffer." << E(e.Constructor) << "</code></p>\n"
       << ConstructorTable(e) << "<h3>Members, in declaration order</h3>\n" << MemberTable(e) << "</section>\n";
  return html.str();
}

std::string ChainSection(const PageContent &content) {
  // Returns an empty string when there are no chains, so PageHtml can call it unconditionally in
  // either position.
  if (content.Chains.empty()) return "";
  std::ostringstream html;
  html << "<section id=\"chains\">\n<h2>" << (content.Compare ? "Your chains side by side" : "Effects in a chain")
       << "</h2>\n";
  if (content.Compare)
    html << "<p>Each chain as given on the command line, its effects in order: the first processes the demo, "
            "the next processes what the first made.</p>\n";
  html << "<div class=\"examples\">\n";
  for (const PageExample &x : content.Chains) html << Example(x, content.DryFile);
  html << "</div>\n</section>\n";
  return html.str();
}

// The header holds the title, the lead text, the dry demo player with the command that made it,
// and the nav. The nav's order follows the section order PageHtml writes.
std::string Header(const PageContent &content) {
  std::ostringstream html;
  html << "<header>\n<h1>sonafilter effects: hear them, see them, copy them</h1>\n"
       << "<p class=\"lead\">Every sound here is the built-in demo (4 seconds at 44100 Hz, stereo: a plucked "
          "arpeggio ending in a second of silence, so that echoes and reverb tails are heard on their own) played "
          "through the real plug-in. Each example: the dry and the "
          "processed sound, the exact expression that made it (paste it after <code>plughost render</code>, or take "
          "the script statements) and the picture that explains it.</p>\n"
       << "<div class=\"dry\"><strong>The demo, dry</strong><audio controls preload=\"metadata\" src=\""
       << E(content.DryFile) << "\" data-role=\"dry\" aria-label=\"the demo, dry\"></audio><code>" << E(content.DryCommand) << "</code></div>\n"
       << "<nav aria-label=\"contents\"><ul>\n";
  // In compare mode the chains section comes first on the page, so its link does too.
  if (content.Compare) html << "<li><a href=\"#chains\">Your chains</a></li>\n";
  html << "<li><a href=\"#before\">Before you write script code</a></li>\n";
  for (const PageClass &c : content.Classes)
    html << "<li><a href=\"#" << E(c.Effect->ScriptClass) << "\">" << E(c.Effect->ScriptClass) << "</a></li>\n";
  // Otherwise the chain link is last, matching the section's place at the end, and appears only
  // when ChainSection will write something.
  if (!content.Compare && !content.Chains.empty()) html << "<li><a href=\"#chains\">A chain</a></li>\n";
  html << "</ul></nav>\n</header>\n";
  return html.str();
}

}  // namespace

// Works byte by byte. A multi-byte UTF-8 character passes through untouched because none of its
// bytes is an ASCII character. "a<b" (3 bytes) becomes "a&lt;b" (6 bytes), so the reserve is only
// a lower bound.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds the whole document as one string: the head with the inline style and the policy, then the
// header, main sections and footer. The script sits at the end of the body, and its listener on
// document handles every copy button wherever it is.
std::string PageHtml(const PageContent &content) {
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       // Nothing but the files beside the page: no fonts, scripts or requests from elsewhere.
       << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; style-src 'unsafe-inline'; "
          "script-src 'unsafe-inline'; connect-src 'none'\">\n"
       << "<title>sonafilter effects: hear and see them</title>\n<style>" << kStyle << "</style>\n</head>\n"
       << "<body>\n<div class=\"page\">\n" << Header(content) << "<main>\n";
  // Compare decides where the chains go: first, ahead of the general notes, when they are the
  // user's own, and after all classes otherwise (the call after the loop).
  if (content.Compare) html << ChainSection(content);
  html << "<section id=\"before\">\n<h2>Before you write script code</h2>\n"
       << List(content.GeneralNotes, "notes") << "</section>\n";
  // Classes follow the order of content.Classes, which page.cpp fills in the effect table's order.
  for (const PageClass &c : content.Classes) html << ClassSection(c, content.DryFile);
  if (!content.Compare) html << ChainSection(content);
  // kPageMark carries markup and goes in unescaped. It must appear verbatim, because its presence
  // is what marks an existing index.html as plughost's and replaceable.
  html << "</main>\n<footer>" << kPageMark << ": every sound is rendered by the plug-in file "
          "plughost loads, into Ogg Vorbis; every picture drawn by gnuplot. The page needs no network.</footer>\n"
       << "</div>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
  return html.str();
}

}  // namespace plughost
