#include "slides/export/web_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "artifact_server/routes.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "slides/export/error.h"
#include "slides/export/read_file.h"
#include "slides/page_text.h"

namespace slides {
namespace fs = std::filesystem;

namespace {

struct PageFont {
    std::string_view file;  // the page kit's file of the face
    std::string_view family;
    int weight;
    bool italic;
};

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

constexpr std::string_view page_template = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>__TITLE__</title>
<style>__FONTS__</style>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: #000; font: 14px/1.3 system-ui, sans-serif; }
#stage { position: fixed; inset: 0; overflow: hidden; }
.show-frame { position: absolute; left: 50%; top: 50%; background: #fff; overflow: hidden; }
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    if (at == 0) return;
    out.append(text, at);
    text = std::move(out);
}

// A stylesheet inside a script element: nothing in it ends the element or
// opens the parser's escaped states.
std::string carried_css(std::string css) {
    replace_all(css, "</", "<\\/");
    replace_all(css, "<!--", "<\\!--");
    return css;
}

// The deck pages' module script as a plain script.
std::string plain_core(std::string core) {
    replace_all(core, "\nexport function ", "\nfunction ");
    replace_all(core, "\nexport async function ", "\nasync function ");
    replace_all(core, "\nexport class ", "\nclass ");
    replace_all(core, "\nexport const ", "\nconst ");
    return core;
}

std::string font_faces(const std::string& css, const std::vector<std::pair<std::string, std::string>>& slides) {
    const auto any_slide = [&](std::string_view word) {
        return std::ranges::any_of(slides, [&](const auto& s) { return s.first.find(word) != std::string::npos; });
    };
    const bool inter = css.find("Inter") != std::string::npos || any_slide("Inter");
    const bool code = any_slide("<code") || any_slide("<pre") || any_slide("font-code");
    std::string faces;
    for (const PageFont& font : page_fonts) {
        if (!(font.family == "Inter" ? inter : code)) continue;
        const auto served = artifacts::kit_font(font.file);
        const std::string* bytes = served ? std::get_if<std::string>(&served->body) : nullptr;
        if (!bytes) continue;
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

std::string_view media_type_of(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"png", "image/png"},     {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"svg", "image/svg+xml"}, {"webp", "image/webp"},     {"avif", "image/avif"}, {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},     {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},     {"m4a", "audio/mp4"},       {"ttf", "font/ttf"},    {"otf", "font/otf"},
        {"woff", "font/woff"},    {"woff2", "font/woff2"}};
    const std::size_t dot = name.rfind('.');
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
        out.emplace_back(html ? *html : std::string(), slide.transition);
    }
    return out;
}

base::Result<std::string> deck_web_page(const LiveDeck& deck, const fs::path& site) {
    const Deck record = read_deck_json(deck);
    const Content css_file = deck.file("deck.css");
    std::string css = css_file ? *css_file : std::string();
    std::vector<std::pair<std::string, std::string>> slides = shown_slide_texts(record.slides, deck);
    std::vector<std::string> left_out;

    std::error_code error;
    for (fs::directory_iterator it(site / "media", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string ref = "media/" + name;
        const bool named = css.find(ref) != std::string::npos || std::ranges::any_of(slides, [&](const auto& s) {
                               return s.first.find(ref) != std::string::npos;
                           });
        if (!named) continue;
        std::error_code size_error;
        const std::uintmax_t size = it->file_size(size_error);
        if (!size_error && size > web_page_media_limit) {
            left_out.push_back(name);
            continue;
        }
        auto bytes = read_export_file(it->path());
        if (!bytes)
            return base::fail(
                base::Error(ExportError::Media, fmt::format("could not read {}", ref)).with_cause(bytes.error()));
        const std::string address = fmt::format("data:{};base64,{}", media_type_of(ref), base::base64_encode(*bytes));
        replace_all(css, ref, address);
        for (auto& slide : slides) replace_all(slide.first, ref, address);
    }

    const std::string fonts = font_faces(css, slides);
    base::Json data = base::Json::object();
    data["title"] = record.title;
    data["size"] = base::Json::array({record.width, record.height});
    data["transition"] = record.transition;
    base::Json shown = base::Json::array();
    for (auto& [html, transition] : slides) {
        base::Json slide = base::Json::object();
        slide["html"] = std::move(html);
        slide["transition"] = std::move(transition);
        shown.push_back(std::move(slide));
    }
    data["slides"] = std::move(shown);
    data["leftOut"] = left_out;
    // Every "<" escaped: a "<!--<script>" in a slide would otherwise put the
    // parser in a state where this element's own end tag does not end it.
    std::string json = script_safe_json(base::to_json_text(data));
    std::string title = html_escape(record.title);
    return fill_template(page_template, {{"__TITLE__", std::move(title)},
                                         {"__FONTS__", fonts},
                                         {"__SLIDE_CSS__", carried_css(page_resource_text("slide.css"))},
                                         {"__DECK_CSS__", carried_css(std::move(css))},
                                         {"__DATA__", std::move(json)},
                                         {"__CORE__", plain_core(page_resource_text("core.js"))}});
}

}  // namespace slides
