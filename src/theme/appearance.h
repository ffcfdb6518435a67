#pragma once

// The theme in use with the preferences laid over it, as one value: what the
// UI layer draws every window with. It is a global of the application; each
// change notifies its observers, which is the UI layer's cue to redraw every
// window. Nothing here draws.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "theme/color.h"
#include "theme/colors.h"
#include "theme/highlight.h"
#include "theme/preferences.h"
#include "theme/theme_file.h"
#include "theme/themes.h"

namespace theme {

// How scroll bars show: as the system decides, always, or on hover.
enum class ScrollbarDisplay { System = 0, Always = 1, Hover = 2 };

struct AppliedTheme {
    ThemeHandle light_slot;
    ThemeHandle dark_slot;
    Mode mode = Mode::Dark;
    // One colour per key of the colour block, in its order.
    std::array<Hsla, color_key_count> colors{};
    // Set when the entry's "background" is a gradient; colors then holds its first stop.
    std::optional<LinearGradient> background_gradient;
    std::string font_family;
    float font_size = 16;
    std::string mono_font_family;
    float mono_font_size = 14;
    float radius = 10;
    float radius_lg = 14;
    bool shadow = true;
    std::optional<HighlightStyle> highlight;
    ScrollbarDisplay scrollbar_display = ScrollbarDisplay::System;

    Hsla color(std::string_view key) const;
    void set_color(std::string_view key, Hsla value);

    // Makes the entry the current theme: its colours, with the defaults of
    // its mode where it sets none or a text does not parse, and its fonts,
    // radii and shadow where it sets them.
    void apply_entry(const ThemeEntry& entry);
};

// The radii of a corner style: {radius, large radius}.
std::pair<float, float> corner_radii(Corners corners);
// The base colour of an accent in a mode; none for the theme's own.
std::optional<Hsla> accent_color(Accent accent, bool dark);
// Lays an accent over the applied theme's colours, for its current mode.
void apply_accent(AppliedTheme& theme, Accent accent);

// The choice becomes the chosen theme, the theme in use goes to the applied
// theme's slot and mode, and the preferences are laid over it. `dark` is the
// appearance of the window that asks, or of the system.
void apply_appearance(runtime::App& app, const AppearanceChoice& choice, bool dark);
// Lays the current preferences over the theme in use again.
void apply_preferences(runtime::App& app);

}  // namespace theme
