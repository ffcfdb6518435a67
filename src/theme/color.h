#pragma once

// Colours as the theme sets hold them, and the two colour grammars: the
// strict hex form that highlight blocks and palettes are read with, and the
// wider form of the colour block (hex, named palette colours with shades and
// opacity, and a two-stop gradient for the background).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace theme {

// Hue (a fraction of a full turn), saturation, lightness and alpha, each 0 to 1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

// Red, green, blue and alpha, each 0 to 1.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Hsla rgb_to_hsl(const Rgba& rgba);
Rgba hsl_to_rgb(const Hsla& hsla);

// "#rrggbbaa" in lower case, alpha always written.
std::string color_to_hex(const Hsla& color);

// The strict hex grammar: "#" and 3, 4, 6 or 8 hex digits, white space
// around it ignored. Errors are plain texts, as the messages of a theme file
// quote them.
[[nodiscard]] base::Result<Rgba> parse_hex(std::string_view text);
[[nodiscard]] base::Result<Hsla> parse_hex_hsla(std::string_view text);

// A colour of the colour block: hex, or a palette colour such as "red-400",
// "white" or "neutral-200/60".
[[nodiscard]] base::Result<Hsla> parse_color_text(std::string_view text);

struct GradientStop {
    Hsla color;
    float position = 0;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
struct LinearGradient {
    // Degrees: 0 runs to the top, 90 to the right, 180 to the bottom.
    float angle = 180;
    GradientStop from;
    GradientStop to;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// "linear-gradient(<direction>, <stop>, <stop>)", the direction optional.
[[nodiscard]] base::Result<LinearGradient> parse_linear_gradient(std::string_view text);

// The WCAG 2 relative luminance of an RGB colour, and the contrast ratio of two luminances.
float relative_luminance(const Rgba& rgb);
float contrast_ratio(float a, float b);

}  // namespace theme
