#pragma once

// Small drawing pieces that the panel's views share.

#include <string>
#include <string_view>

#include <QColor>
#include <QString>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace uitest {

QColor muted(const runtime::App& app);
// A line of small text in a colour.
gui::Element small_text(std::string text, float rem_size, QColor color);
// An outcome icon in its colour: "passed", "differs", "failed" or anything
// else (no result).
gui::Element outcome_icon(std::string_view outcome, const runtime::App& app);
float corner_radius(const runtime::App& app);
// The code font, with monospaced families after it for the box-drawing
// and technical symbols that test runners print.
std::string mono_font(const runtime::App& app);

}  // namespace uitest
