#pragma once

// How components read the applied theme. Every component takes its colours,
// fonts and radii from here at render time, so a theme switch is a redraw.

#include <QColor>
#include <string_view>

#include "gui/style.h"
#include "runtime/app.h"
#include "theme/appearance.h"

namespace kit {

// The applied theme of the program; a default one when none was installed
// yet, so a component drawn before start-up finished still draws.
const theme::AppliedTheme& active_theme(const runtime::App& app);

QColor qcolor(const theme::Hsla& color);

// The colour of a key of the colour block, e.g. "button.primary.background".
QColor color(const runtime::App& app, std::string_view key);

// The spacing factor of the density preference: compact 0.75, comfortable
// 1, spacious 1.25. Views that space their rows by density read it.
float density_scale(const runtime::App& app);
// A spacing given in pixels at the standard rem and comfortable density, as
// a length for the density in use.
gui::Length spacing(const runtime::App& app, float pixels);

}  // namespace kit
