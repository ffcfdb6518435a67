#pragma once

// One colour read from the notations of web and app code, written back in
// eight of them, with its WCAG contrast and its shades.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace utils {

struct ColorValue {
    // 0 transparent to 1 opaque.
    double alpha = 1;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

struct ColorRow {
    std::string_view label;
    std::string value;
    friend bool operator==(const ColorRow&, const ColorRow&) = default;
};

struct Oklch {
    double lightness = 0;
    double chroma = 0;
    double hue = 0;
};

[[nodiscard]] base::Result<ColorValue> parse_color(std::string_view text);
// The arguments of rgb(...) or hsl(...) (`name`), each with whether it ended
// in "%"; none when the text is not that notation or an argument is no number.
std::optional<std::vector<std::pair<double, bool>>> read_function_args(std::string_view text, std::string_view name);
// HEX, Name (only for an opaque named colour), RGB, HSL, OKLCH, Android,
// Flutter and SwiftUI.
std::vector<ColorRow> color_rows(const ColorValue& color);
Oklch to_oklch(const ColorValue& color);
// Three decimals without trailing zeros: 0.5, 1, 0.231.
std::string trim_number(double value);
// "#3b82f6", with the alpha byte when not opaque.
std::string color_hex(const ColorValue& color);

// WCAG 2 contrast of text on a background, 1 to 21.
double contrast_ratio(const ColorValue& text, const ColorValue& background);
// "AAA", "AA", "AA large" or "Fails".
std::string_view contrast_grade(double ratio);
// Nine opaque shades, lightest first, the colour itself among them.
std::array<ColorValue, 9> shades(const ColorValue& color);

struct UtilityRequest;
[[nodiscard]] base::Result<std::string> run_color(const UtilityRequest& request);

}  // namespace utils
