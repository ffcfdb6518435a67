#pragma once

// A workspace's colour and its badge: the ten named hues, the one rule that
// gives every workspace its colour, and the tinted square with its initial
// that names the workspace in the title bar and the switcher.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "runtime/app.h"
#include "store/projects.h"
#include "theme/appearance.h"

namespace workspace {

// The workspace colours, by the index a project's "color" column keeps.
struct PaletteColour {
    std::string_view name;
    // Degrees.
    float hue;
};
extern const std::array<PaletteColour, 10> WORKSPACE_COLOURS;

// The chosen colour, else the one the id gives (ids 1, 2, 3 ... go round
// the palette), as a palette index.
std::size_t colour_index(const store::Project& workspace);
// The workspace's colour, lighter on a dark theme than on a light one.
theme::Hsla workspace_colour(const store::Project& workspace, const theme::AppliedTheme& theme);

// The upper-case form of the name's first letter or digit, "·" for a name
// without one.
std::string badge_text(std::string_view name);
// A square of `size` px holding the badge text on the colour, stronger for
// the workspace shown in the window.
gui::Element workspace_badge(std::string_view name, const theme::Hsla& colour, bool strong, float size,
                             const runtime::App& app);

}  // namespace workspace
