#pragma once

// The terminal's colour set: the sixteen ANSI colours (a built-in dark or
// light palette, or the theme's own terminal colours where it names them)
// and the theme's foreground, background, caret and selection colours; the
// 256-colour palette derived from it, and the colour a cell stands for.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "theme/color.h"
#include "theme/terminal.h"

namespace runtime {
class App;
}
namespace theme {
struct AppliedTheme;
}

namespace terminal {

struct TerminalColors {
    // 0-15 the ANSI colours, then foreground, background, cursor, selection.
    std::array<theme::Hsla, 20> entries{};

    const theme::Hsla& foreground() const { return entries[16]; }
    const theme::Hsla& background() const { return entries[17]; }
    const theme::Hsla& cursor() const { return entries[18]; }
    const theme::Hsla& selection() const { return entries[19]; }
    friend bool operator==(const TerminalColors&, const TerminalColors&) = default;
};

struct ThemeColors {
    bool dark = true;
    theme::Hsla foreground;
    theme::Hsla background;
    theme::Hsla caret;
    theme::Hsla selection;
};

TerminalColors color_set(const ThemeColors& ui, const std::optional<theme::TerminalColors>& terminal_colors);
ThemeColors theme_colors(const theme::AppliedTheme& applied);
// From the applied theme and the theme's terminal colours of the application;
// the defaults of a dark theme while none is installed.
TerminalColors color_set(const runtime::App& app);

theme::Hsla indexed_color(const TerminalColors& colors, int index);

theme::Hsla from_rgb8(Rgb rgb);
Rgb to_rgb8(const theme::Hsla& color);

// The colour a cell's colour stands for; `foreground` says which default it
// takes. `program_colors` holds the 269 slots programs set.
theme::Hsla cell_color(const TerminalColors& colors, const CellColor& color, bool foreground,
                       const std::vector<std::optional<Rgb>>& program_colors);

// The answer to a colour question: ESC "]" prefix ";rgb:rrrr/gggg/bbbb" terminator.
std::string color_reply(const ColorQuery& query, Rgb rgb);
// The colour to answer with: the program's own for the slot, else the set's.
Rgb answer_color(const TerminalColors& colors, int slot, std::optional<Rgb> program_color);

}  // namespace terminal
