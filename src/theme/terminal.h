#pragma once

// The terminal palette a theme may carry beside the kit's blocks: the sixteen
// ANSI colours by name.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "theme/color.h"

namespace theme {

inline constexpr std::array<std::string_view, 16> terminal_color_names = {
    "black",       "red",          "green",      "yellow",       "blue",          "magenta",     "cyan",
    "white",       "bright_black", "bright_red", "bright_green", "bright_yellow", "bright_blue", "bright_magenta",
    "bright_cyan", "bright_white"};

struct TerminalColors {
    // In the order of terminal_color_names; an empty slot is left to the
    // terminal's own defaults.
    std::array<std::optional<Hsla>, 16> colors;

    [[nodiscard]] static base::Result<TerminalColors> from_json(const base::Json& value);
    // Present colours only, in slot order.
    base::Json to_json() const;
    friend bool operator==(const TerminalColors&, const TerminalColors&) = default;
};

}  // namespace theme
