/*
 * Holds the pixel art of the characters and the small calculations for drawing it. A sprite has
 * two frames of 16 rows with 16 letters each, and palette_colour turns a letter into a colour
 * through that sprite's own palette. cell_size gives the edge of one such pixel on screen, and
 * both pointer_offset and the window size in placement.cpp build on it. Everything here is
 * constant data or a plain function of its arguments, so calls may come in any order.
 */
#include "companion/sprites.h"

#include <algorithm>

namespace companion {

namespace {

// Letters have a meaning only within one palette: 'B' is 0xD9A066 for the dog and 0xCBDBFC for the
// ninja. The dot that fills the frames is in none of the palettes, so it has no colour. A letter
// used in a frame but absent from its palette would be treated like a dot.
constexpr PaletteEntry dog_palette[] = {{'B', 0xD9A066}, {'D', 0x8F563B}, {'W', 0xF6E7D0}, {'E', 0x222034},
                                        {'N', 0x3B2A26}, {'T', 0xE0607E}, {'R', 0xD9364A}, {'G', 0xF2B63D}};
constexpr PaletteEntry duck_palette[] = {{'Y', 0xFBD84B}, {'L', 0xE9B62E}, {'O', 0xF28C28}, {'E', 0x222034}};
constexpr PaletteEntry cat_palette[] = {
    {'G', 0x9BADB7}, {'S', 0x696A6A}, {'W', 0xF3F4F6}, {'P', 0xE8899B}, {'E', 0x3E8948}};
constexpr PaletteEntry ninja_palette[] = {{'K', 0x2D2B3F}, {'S', 0xEEC39A}, {'R', 0xD9364A},
                                          {'E', 0x15141F}, {'B', 0xCBDBFC}, {'H', 0x8A6F30}};
constexpr PaletteEntry knight_palette[] = {{'A', 0xC0CBDC}, {'D', 0x5A6988}, {'S', 0xEEC39A}, {'R', 0xD9364A},
                                           {'G', 0xF2B63D}, {'B', 0xE6EEF8}, {'H', 0x8A6F30}};
constexpr PaletteEntry robot_palette[] = {
    {'M', 0xB8C4D6}, {'D', 0x4A5670}, {'C', 0x4FD1E8}, {'R', 0xE0485A}, {'Y', 0xF7D34A}};

// Indexed by the character number in the settings, in the order of character_labels in menu.cpp.
// Moving an entry would turn a stored choice into another character, so a new one belongs at the
// end. Both frames of a sprite need the same 16 by 16 grid, with dots as padding, or parts that
// should stay still would jump between them.
const Sprite sprites[character_count] = {
    // Dog: the tongue comes out and the tail rises.
    {.frames = {{{"................", "................", "...BBBBBBBBBB...", ".DDBBBBBBBBBBDD.", ".DDBBEBBBBEBBDD.",
                  ".DDBBEBBBBEBBDD.", ".DDBBBWWWWBBBDD.", "..DBBWWNNWWBBD..", "....BWWWWWWB....", "....BBWWWWBB....",
                  "....RRRRGRRR....", "...BBBBBBBBBB..D", "..BBBWWWWWWBBBD.", "..BBBWWWWWWBBB..", "..BB.BB..BB.BB..",
                  "..WW.WW..WW.WW.."},
                 {"................", "................", "...BBBBBBBBBB...", ".DDBBBBBBBBBBDD.", ".DDBBEBBBBEBBDD.",
                  ".DDBBEBBBBEBBDD.", ".DDBBBWWWWBBBDD.", "..DBBWWNNWWBBD..", "....BWWWWWWB....", "....BBWTTWBB....",
                  "....RRRTGRRR...D", "...BBBBBBBBBB.D.", "..BBBWWWWWWBBB..", "..BBBWWWWWWBBB..", "..BB.BB..BB.BB..",
                  "..WW.WW..WW.WW.."}}},
     .palette = dog_palette},
    // Duck: the wings rise.
    {.frames = {{{"................", "......YYYY......", ".....YYYYYY.....", "....YYEYYEYY....", "....YYYYYYYY....",
                  "....YYOOOOYY....", ".....YOOOOY.....", "....YYYYYYYY....", "...YYYYYYYYYY...", "..LYYYYYYYYYYL..",
                  "..LLYYYYYYYYLL..", "..LLYYYYYYYYLL..", "...YYYYYYYYYY...", "....YYYYYYYY....", ".....OO..OO.....",
                  "....OOO..OOO...."},
                 {"................", "......YYYY......", ".....YYYYYY.....", "....YYEYYEYY....", "....YYYYYYYY....",
                  "....YYOOOOYY....", ".....YOOOOY.....", ".L..YYYYYYYY..L.", ".LLYYYYYYYYYYLL.", ".LLYYYYYYYYYYLL.",
                  "...YYYYYYYYYY...", "...YYYYYYYYYY...", "...YYYYYYYYYY...", "....YYYYYYYY....", ".....OO..OO.....",
                  "....OOO..OOO...."}}},
     .palette = duck_palette},
    // Cat: it blinks and the tail rises.
    {.frames = {{{"................", "..GG........GG..", "..GPG......GPG..", "..GGGGGGGGGGGG..", "..GGSGGGGGGSGG..",
                  "..GGEEGGGGEEGG..", "..GGEEGGGGEEGG..", "..GGGGGPPGGGGG..", "..GGGWWWWWWGGG..", "...GGGWWWWGGG...",
                  "....GGGGGGGG....", "...GGGGGGGGGG.S.", "..GGGWWWWWWGGGS.", "..GGGWWWWWWGGGS.", "..GG.GG..GG.GGS.",
                  "..SS.SS..SS.SS.."},
                 {"................", "..GG........GG..", "..GPG......GPG..", "..GGGGGGGGGGGG..", "..GGSGGGGGGSGG..",
                  "..GGGGGGGGGGGG..", "..GGEEGGGGEEGG..", "..GGGGGPPGGGGG..", "..GGGWWWWWWGGG..", "...GGGWWWWGGG...",
                  "....GGGGGGGG...S", "...GGGGGGGGGG..S", "..GGGWWWWWWGGGS.", "..GGGWWWWWWGGG..", "..GG.GG..GG.GG..",
                  "..SS.SS..SS.SS.."}}},
     .palette = cat_palette},
    // Ninja: the blade comes up beside the head.
    {.frames = {{{"................", ".....KKKKKK.....", "....KKKKKKKK....", ".RRRRRRRRRRR....", "..R.KSSSSSSK....",
                  "....KSESSESK....", "....KKKKKKKK....", ".....KKKKKK.....", "....KKKKKKKK....", "...KKKKRRKKKK.B.",
                  "..KK.KKRRKK.KKB.", "..SS.KKKKKK.SSB.", ".....KKKKKK...H.", ".....KK..KK.....", ".....KK..KK.....",
                  "....KKK..KKK...."},
                 {"................", ".....KKKKKK...B.", "....KKKKKKKK..B.", "..RRRRRRRRRR..B.", ".R..KSSSSSSK..B.",
                  "....KSESSESK..H.", "....KKKKKKKK.SS.", ".....KKKKKK.KK..", "....KKKKKKKKK...", "...KKKKRRKKK....",
                  "..KK.KKRRKK.....", "..SS.KKKKKK.....", ".....KKKKKK.....", ".....KK..KK.....", ".....KK..KK.....",
                  "....KKK..KKK...."}}},
     .palette = ninja_palette},
    // Knight: the sword goes up on the left.
    {.frames = {{{".......RR.......", "......RRRR......", ".....AAAAAA.....", "....AAAAAAAA....", "....ADDDDDDA....",
                  "....ADSSSSDA....", "....AAAAAAAA....", ".....AAAAAA.....", ".B..AAAAAAAA....", ".B.AAAAGGAAAA.GG",
                  ".B.AA.AAAA.AAGRG", ".HHAA.AAAA.AAGRG", ".H...AAAAAA..GG.", ".....AA..AA.....", ".....DD..DD.....",
                  "....DDD..DDD...."},
                 {".B.....RR.......", ".B....RRRR......", ".B...AAAAAA.....", ".B..AAAAAAAA....", ".B..ADDDDDDA....",
                  ".HH.ADSSSSDA....", ".H..AAAAAAAA....", ".AA..AAAAAA.....", "..AAAAAAAAAA....", "...AAAAGGAAAA.GG",
                  "......AAAA.AAGRG", "......AAAA.AAGRG", ".....AAAAAA..GG.", ".....AA..AA.....", ".....DD..DD.....",
                  "....DDD..DDD...."}}},
     .palette = knight_palette},
    // Robot: the lamps turn yellow and the eyes look down.
    {.frames = {{{".......RR.......", ".......DD.......", "....MMMMMMMM....", "...MMMMMMMMMM...", "...MDDDDDDDDM...",
                  "...MDCCDDCCDM...", "...MDCCDDCCDM...", "...MDDDDDDDDM...", "...MMMMMMMMMM...", ".....DDDDDD.....",
                  "..MMMMMMMMMMMM..", "..MDMMMCCMMMDM..", "..MDMMMMMMMMDM..", "..DD.MMMMMM.DD..", ".....MM..MM.....",
                  "....DDD..DDD...."},
                 {".......YY.......", ".......DD.......", "....MMMMMMMM....", "...MMMMMMMMMM...", "...MDDDDDDDDM...",
                  "...MDDDDDDDDM...", "...MDCCDDCCDM...", "...MDDDDDDDDM...", "...MMMMMMMMMM...", ".....DDDDDD.....",
                  "..MMMMMMMMMMMM..", "..MDMMMYYMMMDM..", "..MDMMMMMMMMDM..", "..DD.MMMMMM.DD..", ".....MM..MM.....",
                  "....DDD..DDD...."}}},
     .palette = robot_palette},
};

}  // namespace

// A number beyond the table gives the dog instead of a read past the end; the menu falls back to
// "Dog" for such a number too.
const Sprite& sprite_of(std::uint8_t character) { return sprites[character < character_count ? character : 0]; }

// Searches from the front, which is cheap with at most eight entries. No value means that the
// letter has no colour in this sprite, as with the dot; that differs from a colour of 0, which
// would be black.
std::optional<std::uint32_t> palette_colour(const Sprite& sprite, char letter) {
    for (const PaletteEntry& entry : sprite.palette)
        if (entry.letter == letter) return entry.rgb;
    return std::nullopt;
}

// With 16 cells across, the character is 48, 64 or 96 wide for small, medium and large. Unknown
// sizes count as medium, in line with the label the menu shows. A change here also changes the
// window, since window_size multiplies the same value.
float cell_size(std::uint8_t size) {
    switch (size) {
        case 0:
            return 3.0f;
        case 2:
            return 6.0f;
        default:
            return 4.0f;
    }
}

// Eight cells are half the width of the 16-cell grid: 24, 32 or 48 for the three sizes.
float pointer_offset(std::uint8_t size) { return cell_size(size) * 8.0f; }

// Gives the lightness of the grey that replaces a colour. The weights add up to 1, with green
// counting most, so the result runs from 0.38 for black to 0.72 for white. The dog's dark 0xE
// entry, 0x222034, comes to about 0.43 and its light 0xF6E7D0 to about 0.69: the contrast shrinks,
// but a brighter colour stays brighter. Bits above the lower 24 are ignored.
float grey_lightness(std::uint32_t rgb) {
    const float r = float((rgb >> 16) & 0xFF) / 255.0f;
    const float g = float((rgb >> 8) & 0xFF) / 255.0f;
    const float b = float(rgb & 0xFF) / 255.0f;
    return 0.38f + 0.34f * (0.299f * r + 0.587f * g + 0.114f * b);
}

}  // namespace companion
