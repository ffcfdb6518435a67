#pragma once

// What a font file says of itself, read from its tables without a font
// engine: the family, style and version names, the glyph count of its first
// face and how many faces a collection holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace preview {

struct FontFacts {
    std::string family;
    std::string style;
    std::string version;
    std::uint32_t faces = 1;
    std::uint16_t glyphs = 0;
    // The face's weight (400 regular, 700 bold) and slant, as its tables
    // say them, so that text is set in this face of its family.
    std::uint16_t weight = 400;
    bool italic = false;
};

// The most of a font file the preview reads: 64 MiB, room for the largest
// collections of Asian faces; a larger file is refused from its size.
inline constexpr std::size_t max_font_bytes = 67'108'864;
// How much of a file `font_head_failure` looks at.
inline constexpr std::size_t font_head_bytes = 4;

// "Not a font: unknown magic" when the first bytes name no font, so that a
// large file of another kind is refused before it is read whole.
[[nodiscard]] base::Result<void> check_font_head(std::string_view head);

// "Not a font: <reason>" or "The font has no family name." when it fails.
[[nodiscard]] base::Result<FontFacts> read_font_facts(std::string_view bytes);

// "Bold · 2400 glyphs · 96 KB": the parts that are there.
std::string font_facts_line(const FontFacts& facts, std::uint64_t file_size);

}  // namespace preview
