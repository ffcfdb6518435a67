#pragma once

// The record of one import run. Two sides use it: the slide driver keeps the
// theme it read last and the scales in `ImportContext`; the shape writers
// keep what they make and count in its `ImportState` (the parts, the deck
// folder, the picture cache, the counters and the tally of what was left
// out). Both live for one import and belong to the one task that runs it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "slides/import/package.h"

namespace pugi {
class xml_document;
}

namespace slides {

// Red, green and blue from 0 to 255, alpha from 0 to 1; rounded only when
// written as CSS.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Scheme colour name ("dk1", "accent1") to colour.
using ThemeColours = std::map<std::string, Rgba>;

struct ImportState {
    std::shared_ptr<const PartMap> parts;
    // The deck's site folder; pictures go into its media folder.
    std::filesystem::path deck_folder;
    double px_per_emu = 1.0 / 6350;
    double px_per_pt = 12700.0 / 6350;
    // Picture part name to the media path it became, or none when it was
    // left out.
    std::map<std::string, std::optional<std::string>> picture_cache;
    // Sorted by the labels' bytes, as the report lists them.
    std::map<std::string, std::uint64_t> left_out;
    // What the file names but does not hold ("listed slide", "picture"),
    // and the outlines drawn as plain boxes ("star", "callout"): a noun
    // each, counted, as the report says them ("1 star, 2 callouts").
    std::map<std::string, std::uint64_t> missing;
    std::map<std::string, std::uint64_t> drawn_as_boxes;
    std::uint64_t pictures = 0;
    std::uint64_t tables = 0;
    std::uint64_t charts = 0;
    // Numbers the elements of one slide; every slide starts again at 0.
    std::uint64_t element_counter = 0;
};

struct ImportContext {
    // The theme read last: its heading (major) and body (minor) typefaces,
    // empty when none, and its colour scheme.
    std::string heading_typeface;
    std::string body_typeface;
    ThemeColours theme_colours;
    // The whole theme, for the fills and lines a shape's style names by
    // their place in its format scheme; null when it did not read.
    std::shared_ptr<const pugi::xml_document> theme;
    ImportState state;

    void note_left_out(std::string_view label);
    void note_missing(std::string_view noun);
    void note_drawn_as_box(std::string_view noun);
    // "e" and the element counter after it was raised.
    std::string next_element_id();
};

}  // namespace slides
