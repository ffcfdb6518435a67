/*
 * Builds the terminal's colour set from the application's theme and answers from it, both for
 * cells to be drawn and for programs that ask. `color_set` gathers the theme's colours, or
 * defaults, into one array of entries; `cell_color` and `answer_color` then prefer a colour the
 * program set and fall back to that array or to the computed part of the 256-colour palette.
 * Colours are kept as HSL, so bytes pass through `from_rgb8` on the way in and `to_rgb8` on the
 * way out.
 */
#include "terminal/colors.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace terminal {

namespace {

// Ordered by ANSI number, the bright colours from 8 on, since `color_set` copies by position.
constexpr std::array<Rgb, 16> dark_palette = {{
    {0x3f, 0x44, 0x51},
    {0xe0, 0x6c, 0x75},
    {0x98, 0xc3, 0x79},
    {0xe5, 0xc0, 0x7b},
    {0x61, 0xaf, 0xef},
    {0xc6, 0x78, 0xdd},
    {0x56, 0xb6, 0xc2},
    {0xd7, 0xda, 0xe0},
    {0x6b, 0x72, 0x80},
    {0xff, 0x7b, 0x86},
    {0xb5, 0xe8, 0x90},
    {0xff, 0xd6, 0x8a},
    {0x82, 0xc4, 0xff},
    {0xde, 0x9b, 0xf0},
    {0x7a, 0xd7, 0xe0},
    {0xff, 0xff, 0xff},
}};
// Must keep the order of `dark_palette`, as either one is copied by the same index.
constexpr std::array<Rgb, 16> light_palette = {{
    {0x24, 0x29, 0x2f},
    {0xcf, 0x22, 0x2e},
    {0x11, 0x63, 0x29},
    {0x7d, 0x4e, 0x00},
    {0x09, 0x69, 0xda},
    {0x82, 0x50, 0xdf},
    {0x1b, 0x7c, 0x83},
    {0x6e, 0x77, 0x81},
    {0x57, 0x60, 0x6a},
    {0xa4, 0x0e, 0x26},
    {0x1a, 0x7f, 0x37},
    {0x9a, 0x67, 0x00},
    {0x21, 0x8b, 0xff},
    {0xa4, 0x75, 0xf9},
    {0x31, 0x92, 0xaa},
    {0x8c, 0x95, 0x9f},
}};

}  // namespace

// Gives hue as a fraction of a turn from 0 to 1, with full opacity.
theme::Hsla from_rgb8(Rgb rgb) {
    const float r = rgb.r / 255.0f;
    const float g = rgb.g / 255.0f;
    const float b = rgb.b / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float l = (max + min) / 2;
    float s = 0;
    float h = 0;
    // Greys keep saturation 0; the test also keeps black and white from dividing by zero.
    if (max != min && l > 0 && l < 1) s = l < 0.5f ? (max - min) / (2 * l) : (max - min) / (2 - 2 * l);
    if (max != min) {
        const float d = max - min;
        if (max == r)
            h = std::fmod((g - b) / d, 6.0f);
        else if (max == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        // `fmod` keeps the sign, so hues between magenta and red come out negative. For {255, 0,
        // 255} the red branch gives -1, which becomes 5 and then 5/6.
        if (h < 0) h += 6;
        h /= 6;
    }
    return {.h = h, .s = s, .l = l, .a = 1};
}

// Drops the alpha. Hue 1/3 with saturation 1 and lightness 0.5 gives chroma 1, `x` 0 and `m` 0,
// which is pure green.
Rgb to_rgb8(const theme::Hsla& color) {
    const float chroma = (1 - std::fabs(2 * color.l - 1)) * color.s;
    const float k = color.h * 6;
    const float x = chroma * (1 - std::fabs(std::fmod(k, 2.0f) - 1));
    const float m = color.l - chroma / 2;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(std::floor(k))) {
        case 0:
        // Hue 1 is the same red as hue 0.
        case 6:
            r = chroma, g = x, b = 0;
            break;
        case 1:
            r = x, g = chroma, b = 0;
            break;
        case 2:
            r = 0, g = chroma, b = x;
            break;
        case 3:
            r = 0, g = x, b = chroma;
            break;
        case 4:
            r = x, g = 0, b = chroma;
            break;
        default:
            r = chroma, g = 0, b = x;
            break;
    }
    auto channel = [&](float v) {
        float scaled = std::clamp(v + m, 0.0f, 1.0f) * 255.0f;
        // Rounds, because a channel that came through HSL may land just below its whole number and
        // truncation would lower it by one.
        return static_cast<std::uint8_t>(std::clamp(std::lround(scaled), 0L, 255L));
    };
    return {channel(r), channel(g), channel(b)};
}

TerminalColors color_set(const ThemeColors& ui, const std::optional<theme::TerminalColors>& terminal_colors) {
    TerminalColors set;
    const auto& palette = ui.dark ? dark_palette : light_palette;
    for (std::size_t i = 0; i < 16; ++i) {
        set.entries[i] = from_rgb8(palette[i]);
        // The theme may name only some of the sixteen; the others keep the built-in colour.
        if (terminal_colors && terminal_colors->colors[i]) set.entries[i] = *terminal_colors->colors[i];
    }
    // These four positions are the ones the accessors of `TerminalColors` read.
    set.entries[16] = ui.foreground;
    set.entries[17] = ui.background;
    set.entries[18] = ui.caret;
    set.entries[19] = ui.selection;
    return set;
}

ThemeColors theme_colors(const theme::AppliedTheme& applied) {
    return {.dark = applied.mode == theme::Mode::Dark,
            .foreground = applied.color("foreground"),
            .background = applied.color("background"),
            .caret = applied.color("caret"),
            .selection = applied.color("selection.background")};
}

TerminalColors color_set(const runtime::App& app) {
    const auto* applied = app.try_global<theme::AppliedTheme>();
    ThemeColors ui = applied ? theme_colors(*applied)
                             : ThemeColors{.dark = true,
                                           .foreground = from_rgb8({0xd7, 0xda, 0xe0}),
                                           .background = from_rgb8({0x1e, 0x1e, 0x1e}),
                                           .caret = from_rgb8({0xd7, 0xda, 0xe0}),
                                           .selection = from_rgb8({0x3a, 0x4a, 0x6a})};
    std::optional<theme::TerminalColors> terminal_colors;
    // Without the global the optional stays empty, which leaves the built-in palette in place.
    if (app.has_global<theme::Themes>()) terminal_colors = theme::Themes::terminal_colors(app);
    return color_set(ui, terminal_colors);
}

// Entries 0 to 15 come from the set, 16 to 231 from a cube of six levels a channel, and the rest
// are greys.
theme::Hsla indexed_color(const TerminalColors& colors, int index) {
    index = std::clamp(index, 0, 255);
    if (index < 16) return colors.entries[static_cast<std::size_t>(index)];
    if (index < 232) {
        const int n = index - 16;
        // The levels are 0, 95, 135, 175, 215 and 255. Index 208 gives n = 192, so levels 5, 2 and
        // 0, which is {255, 135, 0}.
        auto level = [](int k) { return static_cast<std::uint8_t>(k == 0 ? 0 : 55 + 40 * k); };
        return from_rgb8({level(n / 36), level((n / 6) % 6), level(n % 6)});
    }
    // Runs from 8 at index 232 to 238 at 255.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return from_rgb8({grey, grey, grey});
}

theme::Hsla cell_color(const TerminalColors& colors, const CellColor& color, bool foreground,
                       const std::vector<std::optional<Rgb>>& program_colors) {
    auto program = [&](int slot) -> std::optional<Rgb> {
        // A list shorter than the slot counts as unset.
        if (slot < 0 || static_cast<std::size_t>(slot) >= program_colors.size()) return std::nullopt;
        return program_colors[static_cast<std::size_t>(slot)];
    };
    switch (color.kind) {
        case CellColor::Kind::Default:
            if (auto set = program(foreground ? foreground_slot : background_slot)) return from_rgb8(*set);
            return foreground ? colors.foreground() : colors.background();
        case CellColor::Kind::Indexed:
            if (auto set = program(color.index)) return from_rgb8(*set);
            return indexed_color(colors, color.index);
        case CellColor::Kind::Rgb:
            // A direct colour is taken as it is; no slot can replace it.
            return from_rgb8(color.rgb);
    }
    return colors.foreground();
}

Rgb answer_color(const TerminalColors& colors, int slot, std::optional<Rgb> program_color) {
    if (program_color) return *program_color;
    if (slot == foreground_slot) return to_rgb8(colors.foreground());
    if (slot == background_slot) return to_rgb8(colors.background());
    if (slot == cursor_slot) return to_rgb8(colors.cursor());
    // The named slots are tested first because this line turns any number above 255 into the last
    // grey.
    return to_rgb8(indexed_color(colors, std::min(slot, 255)));
}

std::string color_reply(const ColorQuery& query, Rgb rgb) {
    // Each byte is written twice to fill four hex digits, so 0x61 becomes 6161 and 0xff becomes
    // ffff, the full 16-bit value.
    return fmt::format("\x1b]{};rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}{}", query.prefix, rgb.r, rgb.r, rgb.g, rgb.g,
                       rgb.b, rgb.b, query.terminator);
}

}  // namespace terminal
