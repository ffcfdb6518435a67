/*
 * Pins down the colour parsers and the hex writer by tables of text and expected result. The
 * lenient parser takes hex and palette names, the strict one hex only, and the gradient parser two
 * colour stops with an optional direction. Results are compared as #rrggbbaa text, which keeps the
 * expectations readable although colours are held as HSL.
 */
#include "theme/color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace theme {
namespace {

// Gives a colour or a failure as one string, so a single table column can expect either; the
// prefix keeps the two apart.
std::string hex_of(std::string_view text) {
    auto color = parse_color_text(text);
    return color ? color_to_hex(*color) : "error: " + color.error().message();
}

TEST(ColorText, TheColourBlockGrammar) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    // Short forms double each digit and a missing alpha is ff. An unknown or unreadable shade
    // falls back to the one plain "red" has. Opacity is a percentage: 50 gives 127.5 of 255,
    // rounded to 0x80, and 60 gives 153, or 0x99. An unreadable opacity is dropped, but one above
    // 100 is an error. A space may follow a hex colour but not precede it.
    const Row rows[] = {
        {"#abc", "#aabbccff"},
        {"#abcd", "#aabbccdd"},
        {"#1f1f1f", "#1f1f1fff"},
        {"#ABCDEF80", "#abcdef80"},
        {"#abc ", "#aabbccff"},
        {"#abcde", "error: invalid RGBA hex color: '#abcde'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {"#12345g", "error: invalid digit found in string"},
        {" #abc", "error: Invalid color name"},
        {"red", "#ef4444ff"},
        {"Red-400", "#f87171ff"},
        {"red-450", "#ef4444ff"},
        {"red-x", "#ef4444ff"},
        {"red-400/50", "#f8717180"},
        {"red-400/150", "error: Invalid color opacity"},
        {"red-400/x", "#f87171ff"},
        {"neutral-200/60", "#e5e5e599"},
        {"white", "#ffffffff"},
        {"black", "#000000ff"},
        {"purple-300", "#d8b4feff"},
        {"slate-500", "error: Invalid color name"},
        {"zinc", "error: Invalid color name"},
        {"/50", "error: Empty color name"},
        {"-500", "error: Empty color name"},
        {"", "error: Empty color name"},
    };
    for (const auto& row : rows) EXPECT_EQ(hex_of(row.text), row.expected) << row.text;
}

TEST(ColorText, TheStrictHexGrammar) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    // Space is trimmed on both sides, the # is required and a sign is no digit. Lengths count
    // bytes, so the two-byte "é" plus four letters passes as six digits: in "aé" first it
    // straddles the red pair, after "ab" it fills the green one. The literals are split after \xa9
    // because a hex escape would otherwise swallow the letters that follow.
    const Row rows[] = {
        {"#569cd6", "#569cd6ff"},
        {"  #569cd6  ", "#569cd6ff"},
        {"#0433FF", "#0433ffff"},
        {"#0f0", "#00ff00ff"},
        {"#abcde", "invalid RGBA hex color: '#abcde'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {"569cd6", "invalid RGBA hex color: '569cd6'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {"red-400", "invalid RGBA hex color: 'red-400'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {"#56gcd6", "invalid digit found in string"},
        {"#+f0000", "invalid digit found in string"},
        // The red component would end inside "é"; a whole "é" is merely no digit.
        {"#a\xc3\xa9"
         "bcd",
         "invalid unicode characters in color: r component of #rrggbb/#rrggbbaa for value: '#a\xc3\xa9"
         "bcd'"},
        {"#ab\xc3\xa9"
         "cd",
         "invalid digit found in string"},
    };
    for (const auto& row : rows) {
        auto color = parse_hex_hsla(row.text);
        EXPECT_EQ(color ? color_to_hex(*color) : color.error().message(), row.expected) << row.text;
    }
}

TEST(ColorText, GradientsForTheBackground) {
    auto gradient = parse_linear_gradient("linear-gradient(135deg, #000, #fff)");
    ASSERT_TRUE(gradient) << gradient.error().message();
    EXPECT_EQ(gradient->angle, 135.0f);
    EXPECT_EQ(color_to_hex(gradient->from.color), "#000000ff");
    // Stops without a position land at the two ends, 0 and 1.
    EXPECT_EQ(gradient->from.position, 0.0f);
    EXPECT_EQ(color_to_hex(gradient->to.color), "#ffffffff");
    EXPECT_EQ(gradient->to.position, 1.0f);

    struct Row {
        std::string_view text;
        float angle;
    };
    // Angles run clockwise from the top: right is 90, left 270, and no direction means downwards,
    // 180. Corner words may come in either order, and angles wrap into one turn: -90 becomes 270
    // and 450 becomes 90.
    const Row angles[] = {
        {"linear-gradient(#000, #fff)", 180},          {"Linear-Gradient(to top right, #000, #fff)", 45},
        {"linear-gradient(to left, #000, #fff)", 270}, {"linear-gradient(to left top, #000, #fff)", 315},
        {"linear-gradient(-90deg, #000, #fff)", 270},  {"linear-gradient(450deg, red, blue-300)", 90},
    };
    for (const auto& row : angles) {
        auto parsed = parse_linear_gradient(row.text);
        ASSERT_TRUE(parsed) << row.text << ": " << parsed.error().message();
        EXPECT_EQ(parsed->angle, row.angle) << row.text;
    }
    auto positioned = parse_linear_gradient("linear-gradient(#000 20%, #fff 80%)");
    ASSERT_TRUE(positioned);
    // A percentage turned into a fraction may be off in the last bits, so these two are compared
    // with tolerance.
    EXPECT_FLOAT_EQ(positioned->from.position, 0.2f);
    EXPECT_FLOAT_EQ(positioned->to.position, 0.8f);

    struct Failure {
        std::string_view text;
        std::string_view message;
    };
    // A text that is no gradient has its own message. The number of stops is checked before their
    // colours, so a lone valid colour fails on the count, while an empty first stop fails as a
    // missing colour.
    const Failure failures[] = {
        {"#zzz", "Unsupported background value"},
        {"linear-gradient(#000)",
         "Expected linear-gradient with two color stops, e.g. linear-gradient(135deg, #000, #fff)"},
        {"linear-gradient(to top bottom, #000, #fff)", "Unsupported linear-gradient direction: to top bottom"},
        {"linear-gradient(to middle, #000, #fff)", "Unsupported linear-gradient direction: to middle"},
        {"linear-gradient(xdeg, #000, #fff)", "Unsupported linear-gradient angle: xdeg"},
        {"linear-gradient(, #fff)", "Expected color in linear-gradient color stop"},
    };
    for (const auto& row : failures) {
        auto parsed = parse_linear_gradient(row.text);
        // Must end the test on a success, since reading error() from a result that holds a value
        // is undefined.
        ASSERT_FALSE(parsed) << row.text;
        EXPECT_EQ(parsed.error().message(), row.message) << row.text;
    }
}

TEST(ColorText, HexTextRoundTripsThroughHsl) {
    for (std::string_view text : {"#ff0000", "#0078d4", "#1f1f1f", "#ffffff", "#000000", "#14171c26", "#c084fc"}) {
        auto color = parse_hex_hsla(text);
        ASSERT_TRUE(color);
        std::string expected(text);
        // Seven characters are # and six digits without alpha; the writer puts out alpha in every
        // case, so it is added here.
        if (expected.size() == 7) expected += "ff";
        EXPECT_EQ(color_to_hex(*color), expected);
    }
    EXPECT_EQ(color_to_hex({0, 1, 0.5f, 1}), "#ff0000ff");
    // Out-of-range parts are tamed before writing: a NaN hue counts as 0, and saturation 2 and
    // alpha 3 are cut to 1, which gives the same red as the line above.
    EXPECT_EQ(color_to_hex({std::nanf(""), 2, 0.5f, 3}), "#ff0000ff");
}

}  // namespace
}  // namespace theme
