#pragma once

// How components read the applied theme. Every component takes its colours,
// fonts and radii from here at render time, so a theme switch is a redraw.

#include <QColor>
#include <string_view>

#include "runtime/app.h"
#include "theme/appearance.h"

namespace kit {

// The applied theme of the program; a default one when none was installed
// yet, so a component drawn before start-up finished still draws.
const theme::AppliedTheme& active_theme(const runtime::App& app);

QColor qcolor(const theme::Hsla& color);

// The colour of a key of the colour block, e.g. "button.primary.background".
QColor color(const runtime::App& app, std::string_view key);

}  // namespace kit
