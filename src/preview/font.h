#pragma once

// What a font file says of itself, read from its tables without a font
// engine: the family, style and version names, the glyph count of its first
// face and how many faces a collection holds.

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

// "Not a font: <reason>" or "The font has no family name." when it fails.
[[nodiscard]] base::Result<FontFacts> read_font_facts(std::string_view bytes);

// "Bold · 2400 glyphs · 96 KB": the parts that are there.
std::string font_facts_line(const FontFacts& facts, std::uint64_t file_size);

}  // namespace preview
