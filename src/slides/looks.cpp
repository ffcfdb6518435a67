/*
 * Holds the built-in looks, the rules they share and the starter slides as constant tables, and
 * turns them into text for a deck or for the page. A look is kept short, as one row of custom
 * properties and a few rules of its own, and look_css expands it to a whole stylesheet: variables,
 * shared rules, then the look's own rules, which therefore win over equally specific shared ones.
 * The page's kit and the files of a new deck both go through look_css, so a given look has the
 * same text in both. Nothing here changes the tables, and no other state is kept between calls.
 */
#include "slides/looks.h"

#include <array>

#include "slides/deck_record.h"

namespace slides {
namespace {

// Takes the place of the word SERIF in a look's vars. A stack must not contain a semicolon
// followed by a space, because look_css cuts the text there after the stacks are in. This one must
// not contain SANS in capitals either, since that replacement runs afterwards over the whole text.
constexpr std::string_view serif_stack = R"("Iowan Old Style", "Palatino Linotype", Palatino, Georgia, serif)";
constexpr std::string_view sans_stack =
    R"(Inter, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif)";
// Not a placeholder like the other two: look_css adds it to every look as --font-code, next to the
// ten properties that come from vars.
constexpr std::string_view code_stack = R"("JetBrains Mono", ui-monospace, Menlo, Consolas, monospace)";

// The order matters, since look_by_id falls back to the first entry. In vars a semicolon and a
// space part the properties, so a literal continued on a second source line must keep its trailing
// space, or look_css leaves two properties on one line. Rules in extra can rely on coming after
// base_rules: bold's letter-spacing of -0.02em for h2 has the same specificity as the shared
// -0.015em and wins only by its place. In paper, the rule for the title slide's children lifts the
// text above the two circles drawn by the pseudo-elements.
constexpr std::array<DeckLook, 6> looks = {{
    {"paper", "Paper", "Warm, serif headings",
     "--bg: #f6f1e7; --fg: #241d17; --muted: #6f6357; --accent: #a8431f; --accent-fg: #fff8f0; --surface: #fffaf2; "
     "--line: #dfd5c4; --font-head: SERIF; --font-body: SANS; --head-weight: 700;",
     ".slide.title::before { content: \"\"; position: absolute; right: -140px; top: -200px; width: 620px; height: "
     "620px; border-radius: 50%; background: var(--accent); }\n"
     ".slide.title::after { content: \"\"; position: absolute; right: 190px; bottom: -150px; width: 360px; height: "
     "360px; border-radius: 50%; background: var(--line); }\n"
     ".slide.title > * { position: relative; z-index: 1; }"},
    {"midnight", "Midnight", "Dark, calm, blue accent",
     "--bg: #0f1420; --fg: #eef1f8; --muted: #9aa5bd; --accent: #6ea0ff; --accent-fg: #0b1020; --surface: #1a2133; "
     "--line: #2a3350; --font-head: SANS; --font-body: SANS; --head-weight: 700;",
     ".slide.title { background: radial-gradient(1200px 700px at 85% -10%, #24345f 0%, transparent 60%), var(--bg); "
     "}\n"
     ".slide.title h1 { letter-spacing: -0.03em; }"},
    {"clean", "Clean", "White, plain, for any subject",
     "--bg: #ffffff; --fg: #15171c; --muted: #646b78; --accent: #2457e6; --accent-fg: #ffffff; --surface: #f3f5f9; "
     "--line: #dde1ea; --font-head: SANS; --font-body: SANS; --head-weight: 750;",
     ".slide.title::before { content: \"\"; position: absolute; left: 112px; top: 96px; width: 96px; height: 10px; "
     "border-radius: 5px; background: var(--accent); }\n"
     ".slide.title h1 { letter-spacing: -0.03em; }"},
    {"forest", "Forest", "Deep green and cream",
     "--bg: #f3efe2; --fg: #16302a; --muted: #586b62; --accent: #1f6b52; --accent-fg: #f3efe2; --surface: #fbf8ee; "
     "--line: #d4d2bd; --font-head: SERIF; --font-body: SANS; --head-weight: 700;",
     ".slide.title { background: var(--fg); color: var(--bg); }\n"
     ".slide.title .lead { color: inherit; opacity: 0.72; }\n"
     ".slide.title .eyebrow { color: #8fd3b4; }\n"
     ".slide.title::after { content: \"\"; position: absolute; left: 0; right: 0; bottom: 0; height: 26px; "
     "background: var(--accent); }"},
    {"bold", "Bold", "Black and yellow, large type",
     "--bg: #101010; --fg: #f7f7f2; --muted: #a8a89c; --accent: #ffd60a; --accent-fg: #101010; --surface: #1d1d1b; "
     "--line: #33332f; --font-head: SANS; --font-body: SANS; --head-weight: 850;",
     ".slide h1, .slide h2 { text-transform: uppercase; letter-spacing: -0.02em; }\n"
     ".slide.title h1 { font-size: 132px; }\n"
     ".slide.title::before { content: \"\"; position: absolute; left: 0; top: 0; bottom: 0; width: 28px; background: "
     "var(--accent); }"},
    {"slate", "Slate", "Grey-blue, quiet, for reports",
     "--bg: #eef1f5; --fg: #1c2530; --muted: #5d6a7a; --accent: #c2410c; --accent-fg: #ffffff; --surface: #ffffff; "
     "--line: #cfd6e0; --font-head: SANS; --font-body: SANS; --head-weight: 700;",
     ".slide { border-top: 14px solid var(--fg); }\n"
     ".slide.section { border-top-color: transparent; }"},
}};

// Every look stands on these; the first line is empty.
constexpr std::string_view base_rules =
    "\n"
    ".slide {\n"
    "  background: var(--bg);\n"
    "  color: var(--fg);\n"
    "  font: 400 34px/1.4 var(--font-body);\n"
    "  padding: 96px 112px;\n"
    "  display: flex;\n"
    "  flex-direction: column;\n"
    "}\n"
    ".slide h1, .slide h2, .slide h3 { font-family: var(--font-head); margin: 0; }\n"
    ".slide h1 { font-size: 108px; line-height: 1.04; letter-spacing: -0.02em; font-weight: var(--head-weight); "
    "margin-bottom: 36px; }\n"
    ".slide h2 { font-size: 64px; line-height: 1.1; letter-spacing: -0.015em; font-weight: var(--head-weight); "
    "margin-bottom: 44px; }\n"
    ".slide h3 { font-size: 38px; line-height: 1.2; font-weight: 650; margin-bottom: 14px; }\n"
    ".slide p { margin: 0 0 22px; }\n"
    ".slide ul, .slide ol { margin: 0 0 22px; padding-left: 1.15em; }\n"
    ".slide li { margin: 0 0 14px; padding-left: 0.2em; }\n"
    ".slide li::marker { color: var(--accent); }\n"
    ".slide a { color: var(--accent); }\n"
    ".slide strong { font-weight: 700; }\n"
    ".slide code { font-family: var(--font-code); font-size: 0.88em; background: var(--surface); padding: 0.1em "
    "0.35em; border-radius: 8px; }\n"
    ".slide pre { font: 26px/1.5 var(--font-code); background: var(--surface); padding: 32px 36px; border-radius: "
    "20px; overflow: hidden; margin: 0 0 22px; }\n"
    ".slide pre code { background: none; padding: 0; font-size: inherit; }\n"
    "\n"
    "/* Small pieces. */\n"
    ".eyebrow { font: 650 22px/1.2 var(--font-body); letter-spacing: 0.16em; text-transform: uppercase; color: "
    "var(--accent); margin: 0 0 22px; }\n"
    ".lead { font-size: 44px; line-height: 1.3; color: var(--muted); max-width: 30em; }\n"
    ".small, .caption, .slide figcaption { font-size: 24px; color: var(--muted); }\n"
    ".muted { color: var(--muted); }\n"
    ".stat { font: var(--head-weight) 120px/1 var(--font-head); color: var(--accent); letter-spacing: -0.02em; "
    "margin: 0 0 12px; }\n"
    ".footer { margin-top: auto; padding-top: 28px; font-size: 22px; color: var(--muted); display: flex; "
    "justify-content: space-between; gap: 40px; }\n"
    "\n"
    "/* Things side by side: columns share the width; a card is a column with a\n"
    "   ground of its own. */\n"
    ".cols { display: grid; grid-auto-flow: column; grid-auto-columns: minmax(0, 1fr); gap: 44px; }\n"
    ".card { background: var(--surface); border-radius: 24px; padding: 40px 40px 36px; border-top: 6px solid "
    "var(--accent); }\n"
    ".card > :last-child, .cols > * > :last-child, .slide > :last-child { margin-bottom: 0; }\n"
    "\n"
    ".slide table { width: 100%; font-size: 28px; line-height: 1.3; }\n"
    ".slide th { text-align: left; font-weight: 650; color: var(--muted); font-size: 22px; letter-spacing: 0.08em; "
    "text-transform: uppercase; padding: 0 20px 18px 0; border-bottom: 3px solid var(--fg); }\n"
    ".slide td { padding: 20px 20px 20px 0; border-bottom: 1px solid var(--line); vertical-align: top; }\n"
    ".slide blockquote { margin: 0; font: var(--head-weight) 72px/1.15 var(--font-head); letter-spacing: -0.015em; "
    "max-width: 17em; }\n"
    ".slide cite { display: block; font-style: normal; font-size: 30px; color: var(--muted); margin-top: 36px; }\n"
    ".slide figure { margin: 0; display: flex; flex-direction: column; gap: 18px; min-height: 0; }\n"
    ".slide img, .slide video { display: block; border-radius: 20px; object-fit: cover; }\n"
    ".slide [data-chart] { flex: 1; min-height: 0; margin: 0; }\n"
    "\n"
    "/* Kinds of slide: `<section class=\"slide title\">` and so on. */\n"
    ".slide.title, .slide.section, .slide.quote, .slide.closing { justify-content: center; }\n"
    ".slide.title h1 { max-width: 13em; }\n"
    ".slide.section { background: var(--accent); color: var(--accent-fg); }\n"
    ".slide.section .eyebrow { color: inherit; opacity: 0.75; }\n"
    ".slide.section h2 { font-size: 96px; max-width: 14em; margin-bottom: 20px; }\n"
    ".slide.section .lead { color: inherit; opacity: 0.8; }\n"
    ".slide.picture { flex-direction: row; gap: 72px; align-items: center; }\n"
    ".slide.picture > * { flex: 1; min-width: 0; }\n"
    ".slide.closing h2 { font-size: 104px; }\n"
    ".slide.dark { background: var(--fg); color: var(--bg); }\n"
    ".slide.dark .lead, .slide.dark .muted { color: inherit; opacity: 0.7; }\n";

// Each html is one section element that ends with a newline, and its classes are ones that
// base_rules styles, so a class renamed there must be renamed here too. The chart entry puts its
// JSON in a single-quoted attribute: the JSON's double quotes can stand as they are, but an
// apostrophe in a label or name would end the attribute early. Its keys (type, labels, series,
// name, values) are the ones the chart writer reads from a chart's spec.
constexpr std::array<SlideLayout, 10> layouts = {{
    {"blank", "Blank", "<section class=\"slide\">\n</section>\n"},
    {"title", "Title",
     "<section class=\"slide title\">\n"
     "  <p class=\"eyebrow\">Subject</p>\n"
     "  <h1>Presentation title</h1>\n"
     "  <p class=\"lead\">A one-line subtitle for the presentation.</p>\n"
     "</section>\n"},
    {"section", "Section",
     "<section class=\"slide section\">\n"
     "  <p class=\"eyebrow\">Section 01</p>\n"
     "  <h2>Section title</h2>\n"
     "</section>\n"},
    {"body", "Title + body",
     "<section class=\"slide\">\n"
     "  <h2>Heading</h2>\n"
     "  <ul>\n"
     "    <li>The first point, in one line.</li>\n"
     "    <li>The second point.</li>\n"
     "    <li>The third point.</li>\n"
     "  </ul>\n"
     "</section>\n"},
    {"columns", "Two columns",
     "<section class=\"slide\">\n"
     "  <h2>Heading</h2>\n"
     "  <div class=\"cols\">\n"
     "    <div class=\"card\">\n"
     "      <h3>First</h3>\n"
     "      <p>What is to be said about it.</p>\n"
     "    </div>\n"
     "    <div class=\"card\">\n"
     "      <h3>Second</h3>\n"
     "      <p>What is to be said about it.</p>\n"
     "    </div>\n"
     "  </div>\n"
     "</section>\n"},
    {"table", "Table",
     "<section class=\"slide\">\n"
     "  <h2>Summary</h2>\n"
     "  <table>\n"
     "    <thead>\n"
     "      <tr><th>Item</th><th>Status</th><th>Owner</th></tr>\n"
     "    </thead>\n"
     "    <tbody>\n"
     "      <tr><td>First</td><td>Done</td><td>Name</td></tr>\n"
     "      <tr><td>Second</td><td>Under way</td><td>Name</td></tr>\n"
     "      <tr><td>Third</td><td>Next</td><td>Name</td></tr>\n"
     "    </tbody>\n"
     "  </table>\n"
     "</section>\n"},
    {"quote", "Quote",
     "<section class=\"slide quote\">\n"
     "  <blockquote>\u201cA memorable line worth a whole slide.\u201d</blockquote>\n"
     "  <cite>Who said it</cite>\n"
     "</section>\n"},
    {"numbers", "Numbers",
     "<section class=\"slide\">\n"
     "  <h2>In numbers</h2>\n"
     "  <div class=\"cols\">\n"
     "    <div>\n"
     "      <p class=\"stat\">42%</p>\n"
     "      <p>What the first number measures.</p>\n"
     "    </div>\n"
     "    <div>\n"
     "      <p class=\"stat\">3\u00d7</p>\n"
     "      <p>What the second number measures.</p>\n"
     "    </div>\n"
     "    <div>\n"
     "      <p class=\"stat\">120</p>\n"
     "      <p>What the third number measures.</p>\n"
     "    </div>\n"
     "  </div>\n"
     "</section>\n"},
    {"chart", "Chart",
     "<section class=\"slide\">\n"
     "  <h2>What the chart shows</h2>\n"
     "  <figure data-chart='{\"type\":\"bar\",\"labels\":[\"Q1\",\"Q2\",\"Q3\",\"Q4\"],\"series\":[{\"name\":"
     "\"Revenue\",\"values\":[12,18,15,24]}]}'></figure>\n"
     "</section>\n"},
    {"closing", "Thank you",
     "<section class=\"slide closing\">\n"
     "  <h2>Thank you</h2>\n"
     "  <p class=\"lead\">Questions, and where to reach you.</p>\n"
     "</section>\n"},
}};

// Works on its own copy of the text and matches case exactly, so the lower-case "sans-serif"
// inside a stack is not taken for SANS. The from text must not be empty: an empty one is found at
// every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // word is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The span looks into a constant table that lives as long as the program, so callers may keep it
// and the views inside it.
std::span<const DeckLook> deck_looks() { return looks; }
std::span<const SlideLayout> slide_layouts() { return layouts; }

// The comparison is exact: "midnight" is found, while "Midnight", which is that look's name, ends
// at the fallback. The result refers into the constant table, so it stays valid after the id is
// gone.
const DeckLook& look_by_id(std::string_view id) {
    for (const DeckLook& look : looks)
        if (look.id == id) return look;
    // A caller cannot tell this fallback from a real match, so one that must reject unknown ids
    // has to check them against deck_looks first.
    return looks[0];
}

// Rewrites the one-line vars as one declaration a line, then puts the parts of the stylesheet
// together. The result is built from constants alone, so equal looks give equal bytes.
std::string look_css(const DeckLook& look) {
    // The stacks go in before the text is cut, so each lands whole in its own line: "--font-body:
    // SANS" becomes a single declaration with all its commas.
    const std::string vars = replace_all(replace_all(std::string(look.vars), "SERIF", serif_stack), "SANS", sans_stack);
    std::string lines;
    std::size_t from = 0;
    // Each round takes one property. With "--bg: #fff; --fg: #000;" the first piece is "--bg:
    // #fff", and the second is "--fg: #000;" up to the end of the text.
    while (from <= vars.size()) {
        std::size_t end = vars.find("; ", from);
        // The last property has no space after its semicolon, so nothing is found and the piece
        // runs to the end.
        if (end == std::string::npos) end = vars.size();
        // A view into vars, which stays unchanged during the loop, so no piece is copied before it
        // is appended. The last piece still carries its semicolon; it is cut off below so that the
        // common ending does not double it.
        std::string_view piece = std::string_view(vars).substr(from, end - from);
        while (piece.ends_with(';')) piece.remove_suffix(1);
        // The newline goes before every line but the first, so the block has no trailing one; the
        // text that follows the lines brings its own.
        if (!lines.empty()) lines += '\n';
        lines += "  ";
        lines += piece;
        lines += ';';
        // Skips the semicolon and the space. After the last piece this lies two past the size,
        // which ends the loop before substr could be called with a start out of range.
        from = end + 2;
    }
    std::string css;
    css += "/* The deck's look (";
    // The name stands inside a CSS comment here and again further down, so it must not contain the
    // two characters that close one.
    css += look.name;
    css +=
        "). Colours and fonts first: change them here and every\n   slide follows. Sizes are in pixels of a slide. "
        "*/\n";
    // This block only defines the variables. The shared rules open a second block for the same
    // selector that uses them; the two add up, and a user can change the colours in the first
    // without touching the second.
    css += ".slide {\n";
    css += lines;
    css += "\n  --font-code: ";
    css += code_stack;
    css += ";\n}\n";
    // Begins with an empty line of its own, which is why the closing brace above is followed by a
    // single newline.
    css += base_rules;
    css += "\n/* ";
    css += look.name;
    css += "'s own. */\n";
    // Must stay behind the shared rules, because some of the look's rules override them by order
    // alone.
    css += look.extra;
    css += '\n';
    return css;
}

// Built anew on every call, with the full stylesheet of every look, so the page can switch looks
// without asking again. Both lists keep the order of their tables, so the fallback look comes
// first and the blank slide leads the layouts.
base::Json kit_json() {
    base::Json kit = base::Json::object();
    base::Json looks_json = base::Json::array();
    for (const DeckLook& look : looks)
        looks_json.push_back({{"id", look.id}, {"name", look.name}, {"hint", look.hint}, {"css", look_css(look)}});
    base::Json layouts_json = base::Json::array();
    for (const SlideLayout& layout : layouts)
        layouts_json.push_back({{"id", layout.id}, {"name", layout.name}, {"html", layout.html}});
    // Moved, not copied, since the list carries six whole stylesheets; the local is not used after
    // this.
    kit["looks"] = std::move(looks_json);
    kit["layouts"] = std::move(layouts_json);
    return kit;
}

// Only makes the names and contents; writing them to a folder is up to the caller. An unknown
// look_id is no error and gives the first look's stylesheet.
std::vector<std::pair<std::string, std::string>> new_deck_files(std::string_view title, std::string_view look_id) {
    // Just the title and the transition are set, so everything else in deck.json is what a default
    // Deck holds.
    Deck deck;
    deck.title = std::string(title);
    deck.transition = "fade";
    return {{"deck.json", write_deck_json(deck)}, {"deck.css", look_css(look_by_id(look_id))}};
}

}  // namespace slides
