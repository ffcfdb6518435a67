/*
 * Converts colours between RGB and HSL, reads them from text and measures their contrast. Text
 * goes through one of two parsers, for hex digits after "#" or for a palette name with optional
 * shade and opacity, and both yield RGB that is then turned into HSL. The gradient parser splits
 * its arguments and sends each stop's colour through the same route. Failures travel up as error
 * results carrying a message, and no state is kept between calls.
 */
#include "theme/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace theme {

// Hue, like the other values, runs from 0 to 1 and not in degrees. Pure red gives lightness 0.5,
// saturation 1 and hue 0; a grey has no hue and gets 0.
Hsla rgb_to_hsl(const Rgba& c) {
    float max = std::max({c.r, c.g, c.b});
    float min = std::min({c.r, c.g, c.b});
    float delta = max - min;
    float l = (max + min) * 0.5f;
    float s = 0;
    // Black and white are left out because the divisor would be 0 for them.
    if (l != 0.0f && l != 1.0f) s = l < 0.5f ? delta / (2.0f * l) : delta / (2.0f - 2.0f * l);
    float h = 0;
    if (delta != 0.0f) {
        if (max == c.r) {
            // Between red and blue the quotient is negative: {1, 0, 0.5} gives -0.5, which wraps
            // to 5.5 and a hue of about 0.917.
            float t = std::fmod((c.g - c.b) / delta, 6.0f);
            if (t < 0) t += 6.0f;
            h = t / 6.0f;
        } else if (max == c.g) {
            h = ((c.b - c.r) / delta + 2.0f) / 6.0f;
        } else {
            h = ((c.r - c.g) / delta + 4.0f) / 6.0f;
        }
    }
    return {h, s, l, c.a};
}

// Chroma is the spread between the largest and smallest channel, and x the middle channel before m
// shifts all three to the wanted lightness. A hue of 1/3 gives h6 = 2, x = 0 and sector 2, which
// is green.
Rgba hsl_to_rgb(const Hsla& c) {
    float chroma = (1.0f - std::fabs(2.0f * c.l - 1.0f)) * c.s;
    float h6 = 6.0f * c.h;
    float x = (1.0f - std::fabs(std::fmod(h6, 2.0f) - 1.0f)) * chroma;
    float m = -0.5f * chroma + c.l;
    // Hues outside a turn fall in the last sector; none reaches an unrepresentable cast.
    float floor6 = std::floor(h6);
    long sector = std::isnan(floor6) ? 0 : floor6 < 0 ? -1 : floor6 > 6 ? 7 : static_cast<long>(floor6);
    switch (sector) {
        // 6 is a full turn, a hue of exactly 1, and is the same red as 0.
        case 0:
        case 6:
            return {chroma + m, x + m, m, c.a};
        case 1:
            return {x + m, chroma + m, m, c.a};
        case 2:
            return {m, chroma + m, x + m, c.a};
        case 3:
            return {m, x + m, chroma + m, c.a};
        case 4:
            return {x + m, m, chroma + m, c.a};
        default:
            return {chroma + m, m, x + m, c.a};
    }
}

namespace {

std::uint8_t to_byte(float v) {
    // NaN has to go before the clamp, which would let it through to a cast with no defined result.
    float clamped = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(std::round(clamped * 255.0f), 0.0f, 255.0f));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_length_error(std::string_view text) {
    return fmt::format("invalid RGBA hex color: '{}'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa", text);
}

// Reads the digits after "#"; `original` is the whole text, for messages.
base::Result<Rgba> parse_hex_digits(std::string_view digits, std::string_view original) {
    // The length counts bytes, not characters, which is why a character of several bytes can pass
    // this check and is caught below.
    std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return base::fail(hex_length_error(original));
    bool is_short = n <= 4;
    std::size_t width = is_short ? 1 : 2;
    std::size_t count = n / width;
    static constexpr std::array<char, 4> names = {'r', 'g', 'b', 'a'};
    std::array<float, 4> channels = {0, 0, 0, 1};
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = i * width;
        std::size_t end = start + width;
        // A component that would cut a character of several bytes in two.
        if (base::is_utf8_continuation(digits, start) || base::is_utf8_continuation(digits, end)) {
            // In "#12é" the last character takes two bytes, so four digits are counted and the b
            // component, byte 2, would end inside it.
            const char* form =
                is_short ? (i == 3 ? "#rgba" : "#rgb/#rgba") : (i == 3 ? "#rrggbbaa" : "#rrggbb/#rrggbbaa");
            return base::fail(fmt::format("invalid unicode characters in color: {} component of {} for value: '{}'",
                                          names[i], form, original));
        }
        int value = 0;
        for (std::size_t k = start; k < end; ++k) {
            int v = hex_value(digits[k]);
            // A character of several bytes that fills its component exactly is not cut and fails
            // here instead.
            if (v < 0) return base::fail(std::string("invalid digit found in string"));
            value = value * 16 + v;
        }
        // One digit stands for itself doubled: 0x8 times 17 is 0x88, and 0xf gives 255.
        if (is_short) value *= 17;
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

// The shades run in the order of shade_steps, so a position found there indexes them.
struct Family {
    std::string_view name;
    std::array<std::uint32_t, 11> shades;
};

constexpr std::array<int, 11> shade_steps = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950};

// The default palette of the utility-first CSS framework the theme schema
// borrows its colour names from (its version 3).
constexpr std::array<Family, 19> families = {{
    {"gray",
     {0xf9fafb, 0xf3f4f6, 0xe5e7eb, 0xd1d5db, 0x9ca3af, 0x6b7280, 0x4b5563, 0x374151, 0x1f2937, 0x111827, 0x030712}},
    {"neutral",
     {0xfafafa, 0xf5f5f5, 0xe5e5e5, 0xd4d4d4, 0xa3a3a3, 0x737373, 0x525252, 0x404040, 0x262626, 0x171717, 0x0a0a0a}},
    {"red",
     {0xfef2f2, 0xfee2e2, 0xfecaca, 0xfca5a5, 0xf87171, 0xef4444, 0xdc2626, 0xb91c1c, 0x991b1b, 0x7f1d1d, 0x450a0a}},
    {"orange",
     {0xfff7ed, 0xffedd5, 0xfed7aa, 0xfdba74, 0xfb923c, 0xf97316, 0xea580c, 0xc2410c, 0x9a3412, 0x7c2d12, 0x431407}},
    {"amber",
     {0xfffbeb, 0xfef3c7, 0xfde68a, 0xfcd34d, 0xfbbf24, 0xf59e0b, 0xd97706, 0xb45309, 0x92400e, 0x78350f, 0x451a03}},
    {"yellow",
     {0xfefce8, 0xfef9c3, 0xfef08a, 0xfde047, 0xfacc15, 0xeab308, 0xca8a04, 0xa16207, 0x854d0e, 0x713f12, 0x422006}},
    {"lime",
     {0xf7fee7, 0xecfccb, 0xd9f99d, 0xbef264, 0xa3e635, 0x84cc16, 0x65a30d, 0x4d7c0f, 0x3f6212, 0x365314, 0x1a2e05}},
    {"green",
     {0xf0fdf4, 0xdcfce7, 0xbbf7d0, 0x86efac, 0x4ade80, 0x22c55e, 0x16a34a, 0x15803d, 0x166534, 0x14532d, 0x052e16}},
    {"emerald",
     {0xecfdf5, 0xd1fae5, 0xa7f3d0, 0x6ee7b7, 0x34d399, 0x10b981, 0x059669, 0x047857, 0x065f46, 0x064e3b, 0x022c22}},
    {"teal",
     {0xf0fdfa, 0xccfbf1, 0x99f6e4, 0x5eead4, 0x2dd4bf, 0x14b8a6, 0x0d9488, 0x0f766e, 0x115e59, 0x134e4a, 0x042f2e}},
    {"cyan",
     {0xecfeff, 0xcffafe, 0xa5f3fc, 0x67e8f9, 0x22d3ee, 0x06b6d4, 0x0891b2, 0x0e7490, 0x155e75, 0x164e63, 0x083344}},
    {"sky",
     {0xf0f9ff, 0xe0f2fe, 0xbae6fd, 0x7dd3fc, 0x38bdf8, 0x0ea5e9, 0x0284c7, 0x0369a1, 0x075985, 0x0c4a6e, 0x082f49}},
    {"blue",
     {0xeff6ff, 0xdbeafe, 0xbfdbfe, 0x93c5fd, 0x60a5fa, 0x3b82f6, 0x2563eb, 0x1d4ed8, 0x1e40af, 0x1e3a8a, 0x172554}},
    {"indigo",
     {0xeef2ff, 0xe0e7ff, 0xc7d2fe, 0xa5b4fc, 0x818cf8, 0x6366f1, 0x4f46e5, 0x4338ca, 0x3730a3, 0x312e81, 0x1e1b4b}},
    {"violet",
     {0xf5f3ff, 0xede9fe, 0xddd6fe, 0xc4b5fd, 0xa78bfa, 0x8b5cf6, 0x7c3aed, 0x6d28d9, 0x5b21b6, 0x4c1d95, 0x2e1065}},
    {"purple",
     {0xfaf5ff, 0xf3e8ff, 0xe9d5ff, 0xd8b4fe, 0xc084fc, 0xa855f7, 0x9333ea, 0x7e22ce, 0x6b21a8, 0x581c87, 0x3b0764}},
    {"fuchsia",
     {0xfdf4ff, 0xfae8ff, 0xf5d0fe, 0xf0abfc, 0xe879f9, 0xd946ef, 0xc026d3, 0xa21caf, 0x86198f, 0x701a75, 0x4a044e}},
    {"pink",
     {0xfdf2f8, 0xfce7f3, 0xfbcfe8, 0xf9a8d4, 0xf472b6, 0xec4899, 0xdb2777, 0xbe185d, 0x9d174d, 0x831843, 0x500724}},
    {"rose",
     {0xfff1f2, 0xffe4e6, 0xfecdd3, 0xfda4af, 0xfb7185, 0xf43f5e, 0xe11d48, 0xbe123c, 0x9f1239, 0x881337, 0x4c0519}},
}};

Rgba from_rgb24(std::uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
            static_cast<float>(rgb & 0xff) / 255.0f, 1.0f};
}

// The number has to fill the text: "50px", a leading space or a leading "+" gives none.
std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Takes name, name-shade, name/opacity or name-shade/opacity. "blue-600/50" splits into blue, 600
// and 50; 600 is at index 6, so the colour is 0x2563eb with alpha 0.5.
base::Result<Rgba> parse_palette(std::string_view text) {
    std::size_t name_end = text.find_first_of("-/");
    std::string_view name = text.substr(0, name_end);
    std::string_view shade;
    std::optional<std::string_view> opacity;
    if (name_end != std::string_view::npos) {
        std::string_view rest = text.substr(name_end);
        if (rest.front() == '-') {
            rest.remove_prefix(1);
            std::size_t slash = rest.find('/');
            shade = rest.substr(0, slash);
            if (slash != std::string_view::npos) opacity = rest.substr(slash + 1);
        } else {
            opacity = rest.substr(1);
        }
    }
    if (name.empty()) return base::fail(std::string("Empty color name"));
    std::string lowered = base::ascii_lower(name);
    Rgba color;
    // Black and white have no shades; one given after the name is ignored.
    if (lowered == "black") {
        color = {0, 0, 0, 1};
    } else if (lowered == "white") {
        color = {1, 1, 1, 1};
    } else {
        auto family =
            std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.name == lowered; });
        if (family == families.end()) return base::fail(std::string("Invalid color name"));
        // A missing, malformed or unlisted shade is no error: "red" and "red-550" both give
        // 0xef4444.
        std::size_t index = 5;  // 500
        int step = 0;
        auto [end, ec] = std::from_chars(shade.data(), shade.data() + shade.size(), step);
        if (ec == std::errc() && end == shade.data() + shade.size() && !shade.empty()) {
            auto found = std::find(shade_steps.begin(), shade_steps.end(), step);
            if (found != shade_steps.end()) index = static_cast<std::size_t>(found - shade_steps.begin());
        }
        color = from_rgb24(family->shades[index]);
    }
    if (opacity) {
        // An opacity that is no number is ignored and the colour stays opaque; one above 100 is an
        // error, and a negative one is clamped to 0.
        if (auto percent = parse_number(*opacity)) {
            if (*percent > 100.0) return base::fail(std::string("Invalid color opacity"));
            color.a = std::clamp(static_cast<float>(color.a * (*percent / 100.0)), 0.0f, 1.0f);
        }
    }
    return color;
}

// Returns a view into the caller's text, so that text has to outlive the result. The casts are
// needed because isspace is undefined for negative char values other than EOF.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Splits at the commas that stand outside further parentheses.
std::vector<std::string_view> split_top_level(std::string_view text) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            parts.push_back(trim_ascii(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The rest after the last comma is a part even when empty, so n top-level commas give n + 1
    // parts and a stray comma shows up in the count.
    parts.push_back(trim_ascii(text.substr(start)));
    return parts;
}

// Yields degrees clockwise from "to top" at 0, so "to right" is 90.
base::Result<float> parse_direction(std::string_view text) {
    if (text.starts_with("to ") || text.starts_with("to\t")) {
        bool top = false, bottom = false, left = false, right = false;
        std::string_view words = text.substr(2);
        std::size_t count = 0;
        while (true) {
            words = trim_ascii(words);
            if (words.empty()) break;
            std::size_t end = words.find_first_of(" \t\n\r");
            std::string_view word = words.substr(0, end);
            words = end == std::string_view::npos ? std::string_view() : words.substr(end);
            ++count;
            bool* flag = word == "top"      ? &top
                         : word == "bottom" ? &bottom
                         : word == "left"   ? &left
                         : word == "right"  ? &right
                                            : nullptr;
            // Words may come in either order, but a side named twice is refused.
            if (!flag || *flag) return base::fail(fmt::format("Unsupported linear-gradient direction: {}", text));
            *flag = true;
        }
        // Opposite sides have no direction between them, and more than two words name no corner.
        if (count == 0 || count > 2 || (top && bottom) || (left && right))
            return base::fail(fmt::format("Unsupported linear-gradient direction: {}", text));
        if (top) return right ? 45.0f : left ? 315.0f : 0.0f;
        if (bottom) return right ? 135.0f : left ? 225.0f : 180.0f;
        return right ? 90.0f : 270.0f;
    }
    if (text.ends_with("deg")) {
        auto number = parse_number(trim_ascii(text.substr(0, text.size() - 3)));
        if (!number) return base::fail(fmt::format("Unsupported linear-gradient angle: {}", text));
        // Brings the angle into one turn: 450 becomes 90, and -45 stays negative after fmod and
        // becomes 315.
        float angle = std::fmod(static_cast<float>(*number), 360.0f);
        if (angle < 0) angle += 360.0f;
        return angle;
    }
    return base::fail(fmt::format("Unsupported linear-gradient direction: {}", text));
}

// The position is optional and needs a percent sign: "#fff 40%" gives 0.4, "#fff" the default, and
// "#fff 0.4" fails.
base::Result<GradientStop> parse_stop(std::string_view text, float default_position) {
    std::size_t space = text.find_first_of(" \t\n\r");
    std::string_view color_text = text.substr(0, space);
    if (color_text.empty()) return base::fail(std::string("Expected color in linear-gradient color stop"));
    auto color = parse_color_text(color_text);
    if (!color) return std::unexpected(color.error());
    GradientStop stop{*color, default_position};
    if (space != std::string_view::npos) {
        std::string_view position = trim_ascii(text.substr(space));
        if (!position.empty()) {
            auto number =
                position.ends_with('%') ? parse_number(position.substr(0, position.size() - 1)) : std::nullopt;
            if (!number) return base::fail(fmt::format("Invalid linear-gradient color stop position: {}", position));
            stop.position = std::clamp(static_cast<float>(*number / 100.0), 0.0f, 1.0f);
        }
    }
    return stop;
}

}  // namespace

std::string color_to_hex(const Hsla& color) {
    Rgba rgb = hsl_to_rgb(color);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", to_byte(rgb.r), to_byte(rgb.g), to_byte(rgb.b), to_byte(color.a));
}

// Unlike parse_color_text, this takes white space before the "#" too. The error quotes the text
// untrimmed.
base::Result<Rgba> parse_hex(std::string_view text) {
    std::string_view trimmed = base::trim_unicode_space(text);
    if (!trimmed.starts_with('#')) return base::fail(hex_length_error(text));
    return parse_hex_digits(trimmed.substr(1), text);
}

base::Result<Hsla> parse_hex_hsla(std::string_view text) {
    auto rgb = parse_hex(text);
    if (!rgb) return std::unexpected(rgb.error());
    return rgb_to_hsl(*rgb);
}

// The first character picks the parser, so " #fff" is read as a palette name and fails.
base::Result<Hsla> parse_color_text(std::string_view text) {
    if (text.starts_with('#')) {
        // The text begins with "#", so only the white space after the digits goes.
        std::string_view digits = base::trim_unicode_space(text).substr(1);
        auto rgb = parse_hex_digits(digits, text);
        if (!rgb) return std::unexpected(rgb.error());
        return rgb_to_hsl(*rgb);
    }
    auto rgb = parse_palette(text);
    if (!rgb) return std::unexpected(rgb.error());
    return rgb_to_hsl(*rgb);
}

base::Result<LinearGradient> parse_linear_gradient(std::string_view text) {
    // The parts below are views into this string, so it has to live until both stops are parsed.
    std::string lowered = base::ascii_lower(trim_ascii(text));
    std::string_view body = lowered;
    if (!body.starts_with("linear-gradient(") || !body.ends_with(')'))
        return base::fail(std::string("Unsupported background value"));
    // 16 is the length of "linear-gradient(", and 17 adds the closing parenthesis.
    body = body.substr(16, body.size() - 17);
    auto parts = split_top_level(body);
    LinearGradient gradient;
    std::size_t first_stop = 0;
    // With three parts the first has to be a direction, so three colours fail in parse_direction.
    // With two, the angle keeps the default of LinearGradient.
    if (parts.size() == 3) {
        auto angle = parse_direction(parts[0]);
        if (!angle) return std::unexpected(angle.error());
        gradient.angle = *angle;
        first_stop = 1;
    } else if (parts.size() != 2) {
        return base::fail(
            std::string("Expected linear-gradient with two color stops, e.g. linear-gradient(135deg, #000, #fff)"));
    }
    // Stops without a position sit at the two ends, 0 and 1.
    auto from = parse_stop(parts[first_stop], 0.0f);
    if (!from) return std::unexpected(from.error());
    auto to = parse_stop(parts[first_stop + 1], 1.0f);
    if (!to) return std::unexpected(to.error());
    gradient.from = *from;
    gradient.to = *to;
    return gradient;
}

// A weighted sum of the linearised channels, as used for WCAG contrast: 0 for black, 1 for white.
// Alpha is ignored, so a translucent colour is measured as if opaque.
float relative_luminance(const Rgba& rgb) {
    auto linear = [](float c) {
        c = std::clamp(c, 0.0f, 1.0f);
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(rgb.r) + 0.7152f * linear(rgb.g) + 0.0722f * linear(rgb.b);
}

// The order of the arguments does not matter. Luminances from 0 to 1 give 1 for equal values and
// up to 1.05 / 0.05 = 21 for black on white.
float contrast_ratio(float a, float b) {
    float hi = std::max(a, b);
    float lo = std::min(a, b);
    return (hi + 0.05f) / (lo + 0.05f);
}

}  // namespace theme
