#pragma once

#include <string>

#include "workspace/tour/art/pictures.h"

namespace workspace::tour::art {

// One of the three panes; `index` 0, 1 or 2 sets its place and its turn.
gui::Element place_pane(float t, const ArtPalette& palette, float index, QString icon, QColor accent, std::string title,
                        gui::Element sketch);
// A Bridge column with its header, before its rows.
gui::Element place_column(QColor header);

}  // namespace workspace::tour::art
