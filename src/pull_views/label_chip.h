#pragma once

// A GitHub label as a chip, drawn the way GitHub draws it: filled with the
// label's colour, its name dark or light by the colour's lightness, so that
// pale colours ("a2eeef") read as well as deep ones.

#include <optional>
#include <string>
#include <string_view>

#include <QColor>

#include "github/records.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace pull_views {

// A label's colour from GitHub's "rrggbb" text: its low 24 bits, or none
// when it does not read as one unsigned 32-bit hexadecimal number.
std::optional<QColor> label_color(std::string_view text);

// The name's colour on a chip filled with `fill`: dark or white, whichever
// stands out more.
QColor label_text_color(const QColor& fill);

// The contrast of two opaque colours, 1 to 21, by relative luminance.
double contrast_ratio(const QColor& a, const QColor& b);

// A label without a colour that reads is filled with the theme's muted one.
gui::Element label_chip(const runtime::App& app, const github::Label& label, std::string id);

}  // namespace pull_views
