#pragma once

// One slide of the file as one HTML file of the deck, and the stylesheet
// the imported slides need.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "slides/import/context.h"
#include "slides/import/styles.h"

namespace slides {

class LiveDeck;

struct ConvertedSlide {
    std::string file;  // "slides/<name>.html"
    std::string html;
    std::string notes;
    Rgba background;
};

// None when the slide is skipped (its part is missing, or not XML: then it
// is counted as a slide that cannot be read).
std::optional<ConvertedSlide> convert_slide(ImportContext& context, std::string_view slide_part, std::size_t position,
                                            std::string_view stem, const LevelStyles& default_levels,
                                            const LiveDeck& deck, const std::vector<std::string>& made);

// "slides/<name>.html" free in the deck and among `made`.
std::string slide_file_name(std::string_view stem, std::size_t position, const LiveDeck& deck,
                            const std::vector<std::string>& made);

inline constexpr std::string_view imported_slide_rules =
    "/* Slides from a PowerPoint file: everything on them has a place of its own,\n"
    "   and says itself how it is set. */\n"
    ".slide.imported { padding: 0; display: block; }\n"
    ".slide.imported p, .slide.imported li, .slide.imported ul, .slide.imported ol { margin: 0; }\n"
    ".slide.imported table { font-size: 28px; }\n"
    ".slide.imported th, .slide.imported td { padding: 10px 14px; border: 0; color: inherit; font-size: inherit; "
    "font-weight: inherit; letter-spacing: 0; text-transform: none; text-align: left; }\n";

// The deck.css to write, or none to leave the deck's own unchanged.
std::optional<std::string> imported_stylesheet(const std::optional<std::string>& current, bool look,
                                               const ImportContext& context, const Rgba& first_background,
                                               std::string_view stem);

}  // namespace slides
