/*
 * Builds the page as one string from the deck's record, stylesheet, slides, media and fonts.
 * deck_web_page first collects the media files the texts name, then picks the fonts from those
 * texts, and last fills the template around the deck's data, which is streamed in as JSON. The
 * stylesheet gets its media in place, while slide texts stay as read until they are written. In
 * the browser the template's script parses the data, hands both stylesheets to Look and starts a
 * Show. A named file over the limit keeps its reference and is listed; one that cannot be read
 * fails the export.
 */
#include "slides/export/web_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "artifact_server/routes.h"
#include "base/base64.h"
#include "base/json_stream.h"
#include "base/text.h"
#include "platform/path_looks.h"
#include "slides/deck_files.h"
#include "slides/export/error.h"
#include "slides/export/read_file.h"
#include "slides/page_text.h"

namespace slides {
namespace fs = std::filesystem;

namespace {

// One face that a page can carry. Family, weight and style go into the font-face rule as they
// stand here, so they have to agree with what the stylesheets ask for.
struct PageFont {
    std::string_view file;  // the page kit's file of the face
    std::string_view family;
    int weight;
    bool italic;
};

// font_faces tells the rows apart by family: Inter has its own test, and a row of any other family
// is carried when a slide shows code. A third family would need a test of its own there.
constexpr PageFont page_fonts[] = {
    {"Inter-Regular.otf", "Inter", 400, false},
    {"Inter-Italic.otf", "Inter", 400, true},
    {"Inter-Medium.otf", "Inter", 500, false},
    {"Inter-SemiBold.otf", "Inter", 600, false},
    {"Inter-Bold.otf", "Inter", 700, false},
    {"Inter-BoldItalic.otf", "Inter", 700, true},
    {"JetBrainsMono-Regular.ttf", "JetBrains Mono", 400, false},
    {"JetBrainsMono-Italic.ttf", "JetBrains Mono", 400, true},
    {"JetBrainsMono-Bold.ttf", "JetBrains Mono", 700, false},
    {"JetBrainsMono-BoldItalic.ttf", "JetBrains Mono", 700, true},
};

// Each placeholder but the data one must have an entry in deck_web_page's values; the data one
// splits the template in two. The core script has to stand before the function that uses its
// classes. Stylesheets sit in plain-text script elements, which a browser does not apply, until
// Look is given their text. The starting slide comes from the address: with three slides, 99 gives
// index 2, and text that is no number gives 0. A closing bracket followed by a double quote would
// end this literal.
constexpr std::string_view page_template = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>__TITLE__</title>
<style>__FONTS__</style>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: #000; font: 14px/1.3 system-ui, sans-serif; }
#stage { position: fixed; inset: 0; overflow: hidden; display: grid; place-items: center; }
.show-frame { grid-area: 1 / 1; position: relative; background: #fff; overflow: hidden; }
.show-frame > div { position: absolute; left: 0; top: 0; }
.show-blank .show-frame { visibility: hidden; }
#bar { position: fixed; bottom: 14px; left: 50%; transform: translateX(-50%); display: flex; gap: 2px; align-items: center;
  padding: 4px; border-radius: 10px; background: rgb(28 28 30 / 0.86); color: #f2f2f2; opacity: 0; transition: opacity 0.2s; }
body:hover #bar, #bar:focus-within { opacity: 1; }
#bar button { height: 28px; min-width: 28px; padding: 0 8px; border: 0; border-radius: 6px; background: transparent; color: inherit; font: inherit; }
#bar button:hover { background: rgb(255 255 255 / 0.14); }
#count { font-variant-numeric: tabular-nums; padding: 0 6px; }
@media print { #bar { display: none; } }
</style>
<script type="text/plain" id="slide-css">__SLIDE_CSS__</script>
<script type="text/plain" id="deck-css">__DECK_CSS__</script>
<script type="application/json" id="deck">__DATA__</script>
</head>
<body>
<div id="stage"></div>
<div id="bar"><button id="back" aria-label="Back" title="Back">&lsaquo;</button><span id="count"></span><button id="next" aria-label="Next" title="Next">&rsaquo;</button><button id="full">Full screen</button></div>
<script>
__CORE__
(function () {
  const data = JSON.parse(document.getElementById("deck").textContent);
  const look = new Look();
  look.setBase(document.getElementById("slide-css").textContent);
  look.set(document.getElementById("deck-css").textContent);
  const count = document.getElementById("count");
  const total = data.slides.length;
  const asked = parseInt(location.hash.slice(1), 10);
  const start = Math.max(0, Math.min((Number.isFinite(asked) ? asked : 1) - 1, total - 1));
  const told = (at) => {
    count.textContent = at + 1 + " / " + total;
    try { history.replaceState(null, "", "#" + (at + 1)); } catch (e) {}
  };
  const show = new Show(document.getElementById("stage"), {
    size: data.size, look, slides: data.slides, at: start, transition: data.transition || "none", onChange: told,
    onExit: () => { if (document.fullscreenElement) document.exitFullscreen(); },
  });
  told(show.at);
  document.getElementById("back").addEventListener("click", () => show.previous());
  document.getElementById("next").addEventListener("click", () => show.next());
  document.getElementById("full").addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });
  let swipe = null;
  document.addEventListener("touchstart", (e) => { swipe = e.touches.length === 1 ? e.touches[0].clientX : null; });
  document.addEventListener("touchend", (e) => {
    if (swipe === null || !e.changedTouches.length) return;
    const moved = e.changedTouches[0].clientX - swipe;
    swipe = null;
    if (moved < -40) show.next();
    else if (moved > 40) show.previous();
  });
})();
</script>
</body>
</html>
)";

// Works from left to right into a new string and does not search what it puts in, so a replacement
// may contain the text it replaces.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty search text would be found at the same place for ever, as the position moves on by
    // its length.
    if (from.empty()) return;
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    // A hit moves the position past zero, so zero here means there was none and the text can stay
    // as it is, without a copy.
    if (at == 0) return;
    out.append(text, at);
    text = std::move(out);
}

using CarriedMedia = std::vector<std::pair<std::string, std::string>>;

// The longest carried reference that starts at `at`, if any.
const std::pair<std::string, std::string>* media_at(std::string_view text, std::size_t at,
                                                    const CarriedMedia& carried) {
    // Points into the carried list, so it is good only while that list is not changed. Null means
    // that no carried file is named here.
    const std::pair<std::string, std::string>* best = nullptr;
    // With a.png and a.png.webp both carried, text naming the second starts with both references.
    // Taking the shorter would leave its ending behind the data address.
    for (const auto& media : carried)
        if (text.substr(at).starts_with(media.first) && (!best || media.first.size() > best->first.size()))
            best = &media;
    return best;
}

// A slide's text with each carried media reference written as its data
// address, put in place as a part of its own rather than joined first.
void put_with_media(base::JsonStringWriter& string, std::string_view text, const CarriedMedia& carried) {
    constexpr std::string_view folder = "media/";
    // Start of the text not yet written, while the loop's position is only where the search goes
    // on. Text between the two waits until a carried reference or the end is reached.
    std::size_t run = 0;
    for (std::size_t at = carried.empty() ? text.npos : text.find(folder); at != text.npos;
         at = text.find(folder, at)) {
        const auto* media = media_at(text, at, carried);
        if (!media) {
            // A reference that is not carried, such as a clip over the limit, stays in the waiting
            // run and is written as it was.
            at += folder.size();
            continue;
        }
        // For an image tag naming a carried file, three parts are written: the text up to the
        // reference, the data address, and then whatever follows, starting with the closing quote.
        string.part(text.substr(run, at - run));
        string.part(media->second);
        at += media->first.size();
        run = at;
    }
    // The rest after the last carried reference, or the whole text when there was none.
    string.part(text.substr(run));
}

// Every reference to a carried media file becomes its data address, in one
// pass over the text (the longest name where several start alike).
void inline_media(std::string& text, const CarriedMedia& carried) {
    constexpr std::string_view folder = "media/";
    // With nothing to put in, the text is left alone and not copied.
    if (carried.empty() || text.find(folder) == std::string::npos) return;
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(folder, at)) != std::string::npos;) {
        const auto* media = media_at(text, hit, carried);
        // When the file is not carried, only the folder's name is taken and copied back, and the
        // search goes on behind it. Data addresses go straight to the output and are not searched.
        const std::size_t taken = media ? media->first.size() : folder.size();
        out.append(text, at, hit - at);
        out += media ? std::string_view(media->second) : folder;
        at = hit + taken;
    }
    out.append(text, at);
    text = std::move(out);
}

// A stylesheet inside a script element: nothing in it ends the element or
// opens the parser's escaped states.
std::string carried_css(std::string css) {
    // In CSS a backslash before a character that is no hex digit stands for that character, so
    // strings in the stylesheet keep their meaning. Slash and exclamation mark are both such
    // characters.
    replace_all(css, "</", "<\\/");
    replace_all(css, "<!--", "<\\!--");
    return css;
}

// The deck pages' module script as a plain script.
std::string plain_core(std::string core) {
    // The leading newline limits this to statements at the start of a line, and means that one on
    // the script's very first line is not changed. Another form of export, such as a default or a
    // list, would need a replacement here, since a plain script may not contain it.
    replace_all(core, "\nexport function ", "\nfunction ");
    replace_all(core, "\nexport async function ", "\nasync function ");
    replace_all(core, "\nexport class ", "\nclass ");
    replace_all(core, "\nexport const ", "\nconst ");
    return core;
}

// Decides by plain text search which families the page carries, because each face adds its whole
// file in base64. Must see the texts before media are put in.
std::string font_faces(const std::string& css, const std::vector<std::pair<std::string, std::string>>& slides) {
    const auto any_slide = [&](std::string_view word) {
        return std::ranges::any_of(slides, [&](const auto& s) { return s.first.find(word) != std::string::npos; });
    };
    // Case counts, and part of a word is enough: a slide with the word International brings Inter
    // in as well.
    const bool inter = css.find("Inter") != std::string::npos || any_slide("Inter");
    // Looked for in the slides alone; a stylesheet that names the code font does not bring it in.
    const bool code = any_slide("<code") || any_slide("<pre") || any_slide("font-code");
    std::string faces;
    for (const PageFont& font : page_fonts) {
        if (!(font.family == "Inter" ? inter : code)) continue;
        const auto served = artifacts::kit_font(font.file);
        const std::string* bytes = served ? std::get_if<std::string>(&served->body) : nullptr;
        // A face that is not served as a string in memory is passed over, and the page is still
        // built. The browser then uses another face or font for that text.
        if (!bytes) continue;
        // The list holds only these two kinds of file, so what is not OpenType is described as
        // TrueType.
        const bool otf = font.file.ends_with(".otf");
        faces += fmt::format(
            R"(@font-face{{font-family:"{}";font-weight:{};font-style:{};src:url(data:{};base64,{}) format("{}")}})",
            font.family, font.weight, font.italic ? "italic" : "normal", otf ? "font/otf" : "font/ttf",
            base::base64_encode(*bytes), otf ? "opentype" : "truetype");
        faces += '\n';
    }
    return faces;
}

}  // namespace

// The result views constant text and stays valid for the whole run.
std::string_view media_type_of(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"png", "image/png"},     {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"svg", "image/svg+xml"}, {"webp", "image/webp"},     {"avif", "image/avif"}, {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},     {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},     {"m4a", "audio/mp4"},       {"ttf", "font/ttf"},    {"otf", "font/otf"},
        {"woff", "font/woff"},    {"woff2", "font/woff2"}};
    const std::size_t dot = name.rfind('.');
    // Without a dot the whole name is compared, so a file called just png counts as a picture,
    // while media/noext matches nothing.
    const std::string extension = base::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (const auto& [key, type] : types)
        if (extension == key) return type;
    return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> shown_slide_texts(const std::vector<SlideRef>& slides,
                                                                   const LiveDeck& deck) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const SlideRef& slide : slides) {
        if (slide.skip) continue;
        const Content html = deck.file(slide.file);
        // A missing file gives empty text instead of dropping the slide, so the slides after it
        // keep their numbers.
        out.emplace_back(html ? *html : std::string(), slide.transition);
    }
    return out;
}

// The order of steps matters: fonts are chosen from the texts before media go in, and the
// stylesheet gets its media before it is made fit for a script element and moved away. Slide texts
// are not changed here; their media are put in as they are written.
base::Result<std::string> deck_web_page(const LiveDeck& deck, const fs::path& site) {
    const Deck record = read_deck_json(deck);
    const Content css_file = deck.file("deck.css");
    std::string css = css_file ? *css_file : std::string();
    std::vector<std::pair<std::string, std::string>> slides = shown_slide_texts(record.slides, deck);
    std::vector<std::string> left_out;

    CarriedMedia carried;
    const fs::path media = site / "media";
    // A media folder that cannot be listed counts as an empty one, so a deck without media still
    // exports.
    for (const platform::FolderEntry& entry :
         platform::folder_entries(media, platform::Links::Refused).value_or(std::vector<platform::FolderEntry>{})) {
        const std::string& name = entry.name;
        const std::string ref = "media/" + name;
        // The reference must appear exactly as the folder and the file's name, in the stylesheet
        // or a shown slide. A file that only a skipped slide names is not carried.
        const bool named = css.find(ref) != std::string::npos || std::ranges::any_of(slides, [&](const auto& s) {
                               return s.first.find(ref) != std::string::npos;
                           });
        if (!named) continue;
        // Links are followed so that the size is the target's, not the link's. When there are no
        // facts the file goes on to the reading below, which reports what is wrong.
        const auto facts = platform::path_facts(media / name, platform::Links::Followed);
        // A file of exactly the limit is still carried. Checking before reading keeps large files
        // out of memory.
        if (facts && std::uintmax_t(facts->st_size) > web_page_media_limit) {
            left_out.push_back(name);
            continue;
        }
        auto bytes = read_export_file(deck_root(site), media / name);
        if (!bytes)
            return base::fail(
                base::Error(ExportError::Media, fmt::format("could not read {}", ref)).with_cause(bytes.error()));
        // Base64 turns three bytes into four characters, so a carried file takes about a third
        // more room than on disk.
        carried.emplace_back(ref, fmt::format("data:{};base64,{}", media_type_of(ref), base::base64_encode(*bytes)));
    }
    // Looked for before the media go in: a data address is no slide's words.
    const std::string fonts = font_faces(css, slides);
    inline_media(css, carried);
    // The data is streamed into the page: its tens of megabytes of media
    // are put in place once, never built as a document and copied again.
    // Script-safe, so that no "<!--<script>" or "</script>" in a slide ends
    // or hides the element's own end tag.
    const auto write_data = [&](std::string& page) {
        // Works on references to the record, slides, carried media and left-out names, which all
        // have to be alive and unchanged until it has run.
        base::write_json_object(page, base::JsonFor::Script, [&](base::JsonObjectWriter& data) {
            data.string("title", record.title);
            data.array("size", [&](base::JsonArrayWriter& size) {
                size.number(record.width);
                size.number(record.height);
            });
            data.string("transition", record.transition);
            data.array("slides", [&](base::JsonArrayWriter& shown) {
                for (const auto& [html, transition] : slides)
                    shown.object([&](base::JsonObjectWriter& slide) {
                        slide.string_parts(
                            "html", [&](base::JsonStringWriter& string) { put_with_media(string, html, carried); });
                        slide.string("transition", transition);
                    });
            });
            // Written even when nothing was left out, as an empty list, so a reader of the data
            // finds the key in any case.
            data.array("leftOut", [&](base::JsonArrayWriter& names) {
                for (const std::string& name : left_out) names.string(name);
            });
        });
    };
    // The stylesheet is moved from here and must not be read afterwards. The data has no entry,
    // because it is written between the two halves of the template.
    const std::vector<std::pair<std::string_view, std::string>> values = {
        {"__TITLE__", html_escape(record.title)},
        {"__FONTS__", fonts},
        {"__SLIDE_CSS__", carried_css(page_resource_text("slide.css"))},
        {"__DECK_CSS__", carried_css(std::move(css))},
        {"__CORE__", plain_core(page_resource_text("core.js"))}};
    // An estimate that spares the page from growing again and again, not a limit. An eighth is
    // added to each slide for escapes and 40 for its keys: 800 bytes with the transition fade
    // count as 944. A carried file counts once, however many slides show it.
    std::size_t size = page_template.size() + 256 + record.title.size();
    for (const auto& value : values) size += value.second.size();
    for (const auto& [html, transition] : slides) size += html.size() + html.size() / 8 + transition.size() + 40;
    for (const auto& media : carried) size += media.second.size();
    // The template is split once at its placeholders: what a value holds is
    // never read for another placeholder.
    std::string page;
    page.reserve(size);
    constexpr std::string_view data = "__DATA__";
    // The template must hold this placeholder, once: both cuts below depend on its position, and a
    // second one would stay in the page.
    const std::size_t data_at = page_template.find(data);
    page += fill_template(page_template.substr(0, data_at), values);
    write_data(page);
    // Both halves get the same values, though each placeholder stands in only one of them. These
    // three steps append to the page, so their order is the order of the document.
    page += fill_template(page_template.substr(data_at + data.size()), values);
    return page;
}

}  // namespace slides
