/*
 * Checks how color texts are parsed, written back in other notations, graded for contrast and
 * spread into shades. Two helpers turn either outcome into a string, so a table row can expect a
 * value or an error sentence in the same column. The first goes straight to the parser; the second
 * passes through the utility's run function, which adds the names, platform spellings and contrast
 * lines.
 */
#include "utils/color.h"

#include <gtest/gtest.h>

#include "utils/catalogue.h"

namespace utils {
namespace {

std::string hex_of(std::string_view text) {
    auto color = parse_color(text);
    return color ? color_hex(*color) : color.error().with_causes();
}

// The general refusal, shared by two tests. Texts starting with # or 0x get a more exact message
// instead. Bare digits count as hex when there are six, so "3b82f6" is read while "fff" and
// "3b82f6ff" end here.
constexpr std::string_view unreadable = "Give a color as #rrggbb, rgb(\u2026), hsl(\u2026), a CSS name or 0xAARRGGBB.";

TEST(Color, notations_read) {
    struct Case {
        std::string_view text;
        std::string_view hex;
    };
    // In rgb(300 -5 12.6) the channels are clamped to 255 and 0 and rounded to 13, giving #ff000d.
    // A hue of -60 wraps to 300, which is magenta. An alpha of 50% is 127.5, rounded to 128 and
    // written as 80. An opaque alpha is left out, so #ffff prints as #ffffff. The 0x form carries
    // alpha first, the # form last.
    const Case cases[] = {
        {"#3b82f6", "#3b82f6"},
        {"#3B82F6", "#3b82f6"},
        {" 3b82f6 ", "#3b82f6"},
        {"0x3b82f6", "#3b82f6"},
        {"0xFF3B82F6", "#3b82f6"},
        {"Color(0xFF3B82F6);", "#3b82f6"},
        {"rgb(59, 130, 246)", "#3b82f6"},
        {"hsl(217 91% 60%)", "#3c83f6"},
        {"hsl(217\u00b0, 91%, 60%)", "#3c83f6"},
        {"hsl(-60 100% 50%)", "#ff00ff"},
        {"hsl(120deg 100 25)", "#008000"},
        {"tomato", "#ff6347"},
        {"transparent", "#00000000"},
        {"rgba(255 99 71 / 50%)", "#ff634780"},
        {"rgb(255, 99, 71, 0.5)", "#ff634780"},
        {"rgb(300 -5 12.6)", "#ff000d"},
        {"rgb(100% 50% 0%)", "#ff8000"},
        {"#fff", "#ffffff"},
        {"#ffff", "#ffffff"},
        {"#f0a8", "#ff00aa88"},
        {"fff", unreadable},
        {"3b82f6ff", unreadable},
        {"rgb(1, 2)", unreadable},
        {"rgb(1 2 x)", unreadable},
        {"oklch(62.3% 0.188 259.8)", unreadable},
        {"#12345g", "Not a hex color"},
        {"#12345", "A hex color has 3, 4, 6 or 8 digits."},
        {"#", "A hex color has 3, 4, 6 or 8 digits."},
        {"0x12345", "0x colors have 6 or 8 digits (AARRGGBB)."},
        {"0x", "Not a hex color: cannot parse integer from empty string"},
        {"0xzz", "Not a hex color: invalid digit found in string"},
        {"0x1ffffffff", "Not a hex color: number too large to fit in target type"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex_of(c.text), c.hex) << c.text;
    // Short hex doubles its digits: the alpha digit 8 becomes 0x88, which is 136 of 255.
    EXPECT_NEAR(parse_color("#f0a8")->alpha, 136 / 255.0, 1e-12);
}

std::string run_of(std::string_view text) {
    auto out = run_color({std::string(text), "", 0});
    return out ? *out : out.error().with_causes();
}

TEST(Color, written_forms_and_contrast) {
    EXPECT_EQ(run_of("#3b82f6"),
              "HEX: #3b82f6\nRGB: rgb(59 130 246)\nHSL: hsl(217 91% 60%)\nOKLCH: oklch(62.3% 0.188 259.8)\n"
              "Android: 0xFF3B82F6\nFlutter: Color(0xFF3B82F6)\nSwiftUI: Color(red: 0.231, green: 0.51, blue: 0.965)\n"
              "White text on it: 3.68:1 (AA large)\nBlack text on it: 5.71:1 (AA)");
    EXPECT_EQ(run_of("tomato"),
              "HEX: #ff6347\nName: tomato\nRGB: rgb(255 99 71)\nHSL: hsl(9 100% 64%)\nOKLCH: oklch(69.6% 0.196 32.3)\n"
              "Android: 0xFFFF6347\nFlutter: Color(0xFFFF6347)\nSwiftUI: Color(red: 1, green: 0.388, blue: 0.278)\n"
              "White text on it: 2.95:1 (Fails)\nBlack text on it: 7.13:1 (AAA)");
    // Contrast is measured after blending the color over white: half-transparent tomato becomes
    // about rgb(255 177 163), hence 1.74 for white text where opaque tomato has 2.95. By the same
    // rule "transparent" below counts as plain white.
    EXPECT_EQ(run_of("rgba(255 99 71 / 50%)"),
              "HEX: #ff634780\nRGB: rgb(255 99 71 / 0.5)\nHSL: hsl(9 100% 64% / 0.5)\n"
              "OKLCH: oklch(69.6% 0.196 32.3 / 0.5)\nAndroid: 0x80FF6347\nFlutter: Color(0x80FF6347)\n"
              "SwiftUI: Color(red: 1, green: 0.388, blue: 0.278, opacity: 0.5)\n"
              "White text on it: 1.74:1 (Fails)\nBlack text on it: 12.07:1 (AAA)");
    EXPECT_EQ(run_of("transparent"),
              "HEX: #00000000\nRGB: rgb(0 0 0 / 0)\nHSL: hsl(0 0% 0% / 0)\nOKLCH: oklch(0% 0 0 / 0)\n"
              "Android: 0x00000000\nFlutter: Color(0x00000000)\n"
              "SwiftUI: Color(red: 0, green: 0, blue: 0, opacity: 0)\n"
              "White text on it: 1.00:1 (Fails)\nBlack text on it: 21.00:1 (AAA)");
    EXPECT_NE(run_of("#808080").find("Name: gray\n"), std::string::npos);
    EXPECT_TRUE(run_of("#808080").ends_with("White text on it: 3.95:1 (AA large)\nBlack text on it: 5.32:1 (AA)"));
    // Where CSS has two names for one value, the reported name need not be the one typed.
    EXPECT_NE(run_of("cyan").find("Name: aqua\n"), std::string::npos);
    EXPECT_NE(run_of("white").find("OKLCH: oklch(100% 0 0)\n"), std::string::npos);
    // The hue here is 359.76 and rounds to 360 without wrapping to 0; with blue at 3 it is 359.29
    // and rounds down.
    EXPECT_NE(run_of("rgb(255 0 1)").find("HSL: hsl(360 100% 50%)\n"), std::string::npos);
    EXPECT_NE(run_of("rgb(255 0 3)").find("HSL: hsl(359 100% 50%)\n"), std::string::npos);
    EXPECT_EQ(run_of("nope"), unreadable);
    // The lower bound of a grade belongs to it: exactly 4.5 is already AA.
    EXPECT_EQ(contrast_grade(7), "AAA");
    EXPECT_EQ(contrast_grade(4.5), "AA");
    EXPECT_EQ(contrast_grade(3), "AA large");
    EXPECT_EQ(contrast_grade(2.99), "Fails");
    for (std::string_view n : {"0.5", "1", "0", "100", "0.231"}) EXPECT_EQ(trim_number(std::stod(std::string(n))), n);
    EXPECT_EQ(trim_number(0.2314), "0.231");
}

// Shades run from light to dark, and the color takes the place that suits its lightness: fifth for
// #3b82f6, fourth for tomato, last for black, first for white. Alpha is dropped on the way.
TEST(Color, nine_shades_with_the_colour_itself) {
    const auto hexes = [](std::string_view text) {
        std::vector<std::string> out;
        for (const ColorValue& shade : shades(*parse_color(text))) out.push_back(color_hex(shade));
        return out;
    };
    using Hexes = std::vector<std::string>;
    EXPECT_EQ(hexes("#3b82f6"), (Hexes{"#e7effe", "#b6d0fc", "#85b1f9", "#5492f7", "#3b82f6", "#0a5adb", "#0846ab",
                                       "#06327a", "#031e49"}));
    EXPECT_EQ(hexes("black").front(), "#f2f2f2");
    EXPECT_EQ(hexes("black")[7], "#404040");
    EXPECT_EQ(hexes("black").back(), "#000000");
    EXPECT_EQ(hexes("white").front(), "#ffffff");
    EXPECT_EQ(hexes("white").back(), "#262626");
    EXPECT_EQ(hexes("rgba(255 99 71 / 50%)")[3], "#ff6347");
}

}  // namespace
}  // namespace utils
