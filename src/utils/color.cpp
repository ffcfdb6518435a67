/*
 * Reads a colour written as hex, 0x, rgb(), hsl() or a CSS name, and writes it back in several
 * notations with contrast figures. parse_color picks the reader by the text's prefix, and each
 * reader yields a ColorValue with 8-bit channels and an alpha from 0 to 1. color_rows,
 * contrast_ratio and shades work from that value alone, going through HSL, OKLCH or luminance as
 * needed. run_color joins parsing, rows and contrast into one text. The functions share only
 * constant tables, so calls may come in any order.
 */
#include "utils/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "utils/catalogue.h"
#include "utils/text_case.h"

namespace utils {

namespace {

// rgb is packed as 0xRRGGBB with no alpha, so each entry stands for an opaque colour.
struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// CSS's named colours in alphabetical order: the reverse lookup takes the
// first match, so aqua wins over cyan and gray over grey.
constexpr NamedColor css_colors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};
// A dropped or doubled row stops the build; a misspelled name or a wrong value does not.
static_assert(std::size(css_colors) == 148);

// parse_color's last resort; the hex readers give their own reasons instead.
constexpr std::string_view unreadable = "Give a color as #rrggbb, rgb(\u2026), hsl(\u2026), a CSS name or 0xAARRGGBB.";

// Rounds before clamping, so the cast stays in range: 127.5 gives 128, 300 gives 255 and -4 gives
// 0. Out-of-range arguments such as rgb(300 0 0) are therefore clipped, not refused.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

// Each cast keeps the low eight bits, so whatever lies above bit 23 is ignored; alpha has to be
// passed separately.
ColorValue from_rgb(std::uint32_t rgb, double alpha) {
    return {alpha, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb)};
}

// Upper-case letters give -1 like any other non-digit, which is why parse_color puts its input
// through lower_text before the hex readers see it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes the digits without "#". Alpha comes last here, while read_0x has it first. An empty view
// passes the digit test and fails on the count.
base::Result<ColorValue> read_hex(std::string_view digits) {
    if (!std::ranges::all_of(digits, [](char c) { return hex_digit(c) >= 0; })) return base::fail("Not a hex color");
    std::string wide(digits);
    if (digits.size() == 3 || digits.size() == 4) {
        wide.clear();
        // Doubling each digit expands the short form: "f80" becomes "ff8800", and "f808" becomes
        // "ff880088" with alpha 136 / 255, about 0.53.
        for (char c : digits) wide.append(2, c);
    }
    if (wide.size() != 6 && wide.size() != 8) return base::fail("A hex color has 3, 4, 6 or 8 digits.");
    const auto pair = [&](std::size_t at) { return hex_digit(wide[at]) * 16 + hex_digit(wide[at + 1]); };
    return ColorValue{wide.size() == 8 ? pair(6) / 255.0 : 1.0, static_cast<std::uint8_t>(pair(0)),
                      static_cast<std::uint8_t>(pair(2)), static_cast<std::uint8_t>(pair(4))};
}

// Takes the digits after "0x", alpha first when there are eight: "80ff0000" is red with alpha 128
// / 255. Bad digits and overflow are reported ahead of a wrong length, with the reason attached as
// the error's cause.
base::Result<ColorValue> read_0x(std::string_view digits) {
    const auto bad = [](std::string_view reason) {
        return base::fail(base::Error("Not a hex color").with_cause(base::Error(std::string(reason))));
    };
    std::string_view number = digits.starts_with('+') ? digits.substr(1) : digits;
    if (digits.empty()) return bad("cannot parse integer from empty string");
    if (number.empty()) return bad("invalid digit found in string");
    std::uint64_t value = 0;
    for (char c : number) {
        const int digit = hex_digit(c);
        if (digit < 0) return bad("invalid digit found in string");
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked at each digit, so value is at most 32 bits wide before the next multiplication
        // and the 64-bit sum cannot wrap, however long the input.
        if (value > UINT32_MAX) return bad("number too large to fit in target type");
    }
    if (digits.size() != 6 && digits.size() != 8) return base::fail("0x colors have 6 or 8 digits (AARRGGBB).");
    const auto argb = static_cast<std::uint32_t>(value);
    return from_rgb(argb & 0xffffff, digits.size() == 8 ? (argb >> 24) / 255.0 : 1.0);
}

// Needs at least three arguments, which both callers check first. The fourth is alpha, as a
// fraction or a percentage: "50%" and "0.5" both give 0.5. Further arguments are ignored.
double alpha_of(const std::vector<std::pair<double, bool>>& args) {
    if (args.size() == 3) return 1;
    return std::clamp(args[3].second ? args[3].first / 100 : args[3].first, 0.0, 1.0);
}

// Hue is in degrees and may lie outside one turn; saturation and lightness are fractions. For 210,
// 0.5, 0.4: h is 3.5, c 0.4, x 0.2 and m 0.2, so case 3 gives 0.2, 0.4, 0.6, which is #336699.
ColorValue from_hsl(double hue, double saturation, double lightness, double alpha) {
    double h = std::fmod(hue, 360.0);
    // fmod keeps the sign of its first operand, so -30 stays -30 and has to be turned into 330.
    if (h < 0) h += 360;
    h /= 60;
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    const double m = lightness - c / 2;
    // These starting values are the result for the last sixth of the circle, hues from 300 up to
    // 360; the default branch relies on them.
    double r = c, g = 0, b = x;
    switch (static_cast<int>(h)) {
        case 0:
            r = c, g = x, b = 0;
            break;
        case 1:
            r = x, g = c, b = 0;
            break;
        case 2:
            r = 0, g = c, b = x;
            break;
        case 3:
            r = 0, g = x, b = c;
            break;
        case 4:
            r = x, g = 0, b = c;
            break;
        default:
            break;
    }
    return {alpha, channel((r + m) * 255), channel((g + m) * 255), channel((b + m) * 255)};
}

// Saturation and lightness are fractions from 0 to 1, the units from_hsl takes.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};

// Hue in degrees, unrounded.
Hsl to_hsl(const ColorValue& color) {
    const double r = color.red / 255.0, g = color.green / 255.0, b = color.blue / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    Hsl out{0, 0, (max + min) / 2};
    // Greys stop here with hue and saturation 0; going on would divide by a zero d. The exact
    // comparison works because equal channel bytes give equal doubles.
    if (max == min) return out;
    const double d = max - min;
    out.saturation = out.lightness > 0.5 ? d / (2 - max - min) : d / (max + min);
    double hue = 0;
    // Each branch measures from the sixth where its channel leads: red at 0, green at 2, blue at
    // 4. For #336699 blue leads, so (0.2 - 0.4) / 0.4 + 4 is 3.5, or 210 degrees. Where red leads
    // and blue exceeds green, the added 6 keeps the hue from going negative.
    if (max == r)
        hue = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g)
        hue = (b - r) / d + 2;
    else
        hue = (r - g) / d + 4;
    out.hue = hue * 60;
    return out;
}

// Undoes the sRGB gamma for luminance. The cutoff differs from the one in to_oklch, yet both fall
// between 10 / 255 and 11 / 255, so each byte takes the same branch in either function.
double linear_wcag(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const ColorValue& color) {
    return 0.2126 * linear_wcag(color.red) + 0.7152 * linear_wcag(color.green) + 0.0722 * linear_wcag(color.blue);
}

}  // namespace

std::string trim_number(double value) {
    // Three fixed decimals guarantee a point, which stops the zero trimming before the whole part:
    // "10.000" becomes "10", not "1", and "0.500" becomes "0.5".
    std::string out = fmt::format("{:.3f}", value);
    while (out.ends_with('0')) out.pop_back();
    while (out.ends_with('.')) out.pop_back();
    return out;
}

// Gives each argument as its number and whether it carried a percent sign, or none if the text is
// not this function or a word is not a number. The count is left to the caller. Expects lower
// case; "rgba(" is read like "rgb(".
std::optional<std::vector<std::pair<double, bool>>> read_function_args(std::string_view text, std::string_view name) {
    if (text.size() <= 2 || !text.starts_with(name)) return std::nullopt;
    std::string_view rest = text.substr(name.size());
    while (rest.starts_with('a')) rest.remove_prefix(1);
    rest = base::trim_unicode_space(rest);
    if (rest.size() < 2 || !rest.starts_with('(') || !rest.ends_with(')')) return std::nullopt;
    rest = rest.substr(1, rest.size() - 2);
    std::vector<std::pair<double, bool>> args;
    std::size_t begin = 0;
    while (begin <= rest.size()) {
        // Comma, space and slash separate alike, so "1, 2, 3" and "1 2 3 / 50%" both work; the
        // empty words between neighbouring separators are skipped below. After the last word begin
        // passes the size, which ends the loop.
        const std::size_t end = std::min(rest.find_first_of(", /", begin), rest.size());
        std::string_view word = rest.substr(begin, end - begin);
        begin = end + 1;
        if (word.empty()) continue;
        // Noted before the units are stripped, as the number alone no longer shows it.
        const bool percent = word.ends_with('%');
        while (word.ends_with('%') || word.ends_with("\u00b0")) word.remove_suffix(word.ends_with('%') ? 1 : 2);
        while (word.ends_with("deg")) word.remove_suffix(3);
        double number = 0;
        // from_chars does not accept a leading plus, so it is removed first.
        std::string_view digits = word.starts_with('+') ? word.substr(1) : word;
        const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole word has to be consumed: "12px" fails the entire call rather than being read
        // as 12.
        if (digits.empty() || error != std::errc() || at != digits.data() + digits.size()) return std::nullopt;
        args.emplace_back(number, percent);
    }
    return args;
}

// Tries the marked hex forms, bare digits, the functions and then the names. A "#" or "0x" prefix
// commits to that reader and its error, while a malformed rgb() or hsl() falls through to the
// general message.
base::Result<ColorValue> parse_color(std::string_view input) {
    std::string_view trimmed = base::trim_unicode_space(input);
    while (trimmed.ends_with(';')) trimmed.remove_suffix(1);
    std::string text = lower_text(base::trim_unicode_space(trimmed));
    // Unwraps the Flutter form that color_rows writes, so "Color(0xFF336699)" goes on to the 0x
    // reader. The 7 is the six-character prefix plus the closing bracket.
    if (text.size() > 6 && text.starts_with("color(") && text.ends_with(')'))
        text = std::string(base::trim_unicode_space(std::string_view(text).substr(6, text.size() - 7)));
    if (text == "#") return read_hex("");
    if (text.starts_with("0x")) return read_0x(std::string_view(text).substr(2));
    if (text.starts_with('#')) return read_hex(std::string_view(text).substr(1));
    // Scaled by 255 / 100 rather than 2.55, which is not exact in binary and
    // would round 50% down to 127.
    if (text.size() == 6 && std::ranges::all_of(text, [](char c) { return hex_digit(c) >= 0; })) return read_hex(text);
    if (auto args = read_function_args(text, "rgb"); args && args->size() >= 3) {
        // Scaled by 255 / 100 rather than 2.55, which is not exact in binary
        // and would round 50% down to 127.
        const auto value = [&](std::size_t i) {
            return (*args)[i].second ? (*args)[i].first * 255 / 100 : (*args)[i].first;
        };
        return ColorValue{alpha_of(*args), channel(value(0)), channel(value(1)), channel(value(2))};
    }
    // Saturation and lightness are divided by 100 with or without a percent sign, so "hsl(210 50
    // 40)" equals "hsl(210 50% 40%)".
    if (auto args = read_function_args(text, "hsl"); args && args->size() >= 3)
        return from_hsl((*args)[0].first, (*args)[1].first / 100, (*args)[2].first / 100, alpha_of(*args));
    for (const NamedColor& named : css_colors)
        if (text == named.name) return from_rgb(named.rgb, 1);
    // Kept out of css_colors because that table cannot hold an alpha.
    if (text == "transparent") return ColorValue{0, 0, 0, 0};
    return base::fail(std::string(unreadable));
}

// Goes from gamma-coded bytes to linear light, then through a cube-rooted intermediate space to
// lightness and two colour axes, whose polar form is chroma and hue. The variable bb is the second
// axis, since b already holds blue.
Oklch to_oklch(const ColorValue& color) {
    const auto linear = [](std::uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(color.red), g = linear(color.green), b = linear(color.blue);
    // Each row of weights sums to about 1, so a grey gives nearly equal l, m and s, which cancel
    // out in a and bb.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    const double chroma = std::sqrt(a * a + bb * bb);
    double hue = 0;
    // Greys leave a tiny remainder from the rounded coefficients, and its angle would be noise;
    // their hue is set to 0 instead.
    if (chroma >= 0.0001) {
        hue = std::fmod(std::atan2(bb, a) * 57.29577951308232, 360.0);
        // atan2 covers -180 to 180 degrees; this moves the lower half to 180 to 360.
        if (hue < 0) hue += 360;
    }
    return {lightness, chroma, hue};
}

std::string color_hex(const ColorValue& color) {
    std::string out = fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
    // Alpha goes last, and only when the colour is not opaque: half-transparent red is
    // "#ff000080", which read_hex accepts.
    if (color.alpha < 1) out += fmt::format("{:02x}", channel(color.alpha * 255));
    return out;
}

// The row order is the order run_color prints. The Name row appears only for an opaque colour with
// an exact match in css_colors.
std::vector<ColorRow> color_rows(const ColorValue& color) {
    const std::uint8_t a8 = channel(color.alpha * 255);
    // Written with its own separator so that the rows can append it as it is: empty when opaque, "
    // / 0.5" at half.
    const std::string alpha = color.alpha >= 1 ? "" : " / " + trim_number(color.alpha);
    std::vector<ColorRow> rows{{"HEX", color_hex(color)}};
    const std::uint32_t rgb = (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
    if (color.alpha >= 1)
        if (auto named = std::ranges::find(css_colors, rgb, &NamedColor::rgb); named != std::end(css_colors))
            rows.push_back({"Name", std::string(named->name)});
    rows.push_back({"RGB", fmt::format("rgb({} {} {}{})", color.red, color.green, color.blue, alpha)});
    const Hsl hsl = to_hsl(color);
    rows.push_back({"HSL", fmt::format("hsl({} {}% {}%{})", std::lround(hsl.hue), std::lround(hsl.saturation * 100),
                                       std::lround(hsl.lightness * 100), alpha)});
    const Oklch ok = to_oklch(color);
    // Rounded before trim_number, which would otherwise keep three decimals: lightness and hue get
    // one, chroma three. A lightness of 0.62796 prints as 62.8%.
    rows.push_back({"OKLCH", fmt::format("oklch({}% {} {}{})", trim_number(std::round(1000 * ok.lightness) / 10),
                                         trim_number(std::round(1000 * ok.chroma) / 1000),
                                         trim_number(std::round(10 * ok.hue) / 10), alpha)});
    // Alpha leads here, the order read_0x expects back, and is written even when opaque: #336699
    // becomes 0xFF336699.
    const std::string android = fmt::format("0x{:02X}{:02X}{:02X}{:02X}", a8, color.red, color.green, color.blue);
    rows.push_back({"Android", android});
    rows.push_back({"Flutter", "Color(" + android + ")"});
    // Turns a byte into a fraction of at most three decimals: 128 becomes 0.502.
    const auto unit = [](std::uint8_t c) { return trim_number(std::round(1000.0 * c / 255) / 1000); };
    rows.push_back(
        {"SwiftUI", fmt::format("Color(red: {}, green: {}, blue: {}{})", unit(color.red), unit(color.green),
                                unit(color.blue), color.alpha < 1 ? ", opacity: " + trim_number(color.alpha) : "")});
    return rows;
}

// Runs from 1 for equal luminances to 21 for black and white, 1.05 / 0.05. Putting the lighter one
// on top makes the result the same for dark on light and light on dark.
double contrast_ratio(const ColorValue& text, const ColorValue& background) {
    const double a = text.alpha;
    const auto over = [a](std::uint8_t top, std::uint8_t below) { return channel((1 - a) * below + a * top); };
    const ColorValue laid{1, over(text.red, background.red), over(text.green, background.green),
                          over(text.blue, background.blue)};
    const double b = background.alpha;
    // Luminance ignores alpha, so a translucent background is first blended with white: black at
    // alpha 0.5 counts as the grey 128.
    const auto on_white = [b](std::uint8_t c) { return channel(c * b + (1 - b) * 255); };
    const ColorValue ground{1, on_white(background.red), on_white(background.green), on_white(background.blue)};
    const double one = luminance(laid), two = luminance(ground);
    return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

// The limits are inclusive and tested from the highest down. run_color passes the unrounded ratio,
// so 4.496 is printed as 4.50 but graded "AA large".
std::string_view contrast_grade(double ratio) {
    if (ratio >= 7) return "AAA";
    if (ratio >= 4.5) return "AA";
    if (ratio >= 3) return "AA large";
    return "Fails";
}

// Nine opaque steps from light to dark with the colour's own hue and saturation; its alpha is
// dropped.
std::array<ColorValue, 9> shades(const ColorValue& color) {
    static constexpr double lightness[] = {0.95, 0.85, 0.75, 0.65, 0.55, 0.45, 0.35, 0.25, 0.15};
    const Hsl hsl = to_hsl(color);
    std::array<ColorValue, 9> out;
    std::size_t nearest = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = from_hsl(hsl.hue, hsl.saturation, lightness[i], 1);
        // The strict comparison makes the lighter step win an exact tie.
        if (std::abs(lightness[i] - hsl.lightness) < std::abs(lightness[nearest] - hsl.lightness)) nearest = i;
    }
    // The closest step is replaced by the exact input channels, so the colour itself is in the
    // list, free of HSL rounding. White takes the first place and black the last.
    out[nearest] = {1, color.red, color.green, color.blue};
    return out;
}

base::Result<std::string> run_color(const UtilityRequest& request) {
    const ColorValue color = QM_TRY(parse_color(request.text));
    std::string out;
    for (const ColorRow& row : color_rows(color)) out += fmt::format("{}: {}\n", row.label, row.value);
    // Both are opaque, so only the parsed colour's alpha affects these ratios.
    const std::pair<std::string_view, ColorValue> texts[] = {{"White", {1, 255, 255, 255}}, {"Black", {1, 0, 0, 0}}};
    for (const auto& [label, text] : texts) {
        const double ratio = contrast_ratio(text, color);
        out += fmt::format("{} text on it: {:.2f}:1 ({})\n", label, ratio, contrast_grade(ratio));
    }
    // Drops the final line feed; out cannot be empty here, as the loop above has added two lines.
    out.pop_back();
    return out;
}

}  // namespace utils
