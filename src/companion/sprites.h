#pragma once

// The built-in pixel-art characters: two frames of 16 by 16 cells each and
// a palette, in the order of the character setting (dog, duck, cat, ninja,
// knight, robot), with the sizes a cell and the card pointer take.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace companion {

struct PaletteEntry {
    char letter = '.';
    std::uint32_t rgb = 0;
};

struct Sprite {
    std::array<std::array<std::string_view, 16>, 2> frames;
    std::span<const PaletteEntry> palette;
};

inline constexpr std::size_t character_count = 6;
// The sprite of a character setting; a value past the table draws the dog.
const Sprite& sprite_of(std::uint8_t character);
// The colour a cell letter paints; none for "." and letters outside the palette.
std::optional<std::uint32_t> palette_colour(const Sprite& sprite, char letter);

// Pixels per cell by the size setting: 3, 4 and 6.
float cell_size(std::uint8_t size);
// How far the card pointer's tip stands in from the card's edge: half the
// character's width.
float pointer_offset(std::uint8_t size);
// The lightness of the grey a colour is painted in at rest.
float grey_lightness(std::uint32_t rgb);

}  // namespace companion
