#pragma once

// A GitHub label as a chip, drawn the way GitHub draws it: filled with the
// label's colour, its name dark, light or black by its contrast on the
// colour, so that pale colours ("a2eeef") and mid-tones read as well as
// deep ones. Each chip is named for its label, for a screen reader.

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

// The contrast a label's name needs on its fill to be read.
inline constexpr double minimum_label_contrast = 4.5;

// The name's colour on a chip filled with `fill`: dark or white, whichever
// stands out more, or black where neither reaches the minimum contrast and
// black stands out more.
QColor label_text_color(const QColor& fill);

// The contrast of two opaque colours, 1 to 21, by relative luminance.
double contrast_ratio(const QColor& a, const QColor& b);

// A label without a colour that reads is filled with the theme's muted one.
// `id` is the chip's own (one per chip shown); its accessible name is
// "Label: " and the label's name.
gui::Element label_chip(const runtime::App& app, const github::Label& label, std::string id);

}  // namespace pull_views
