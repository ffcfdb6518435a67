#pragma once

// The frames several views draw their boxes with, from the applied theme,
// applied with Element::set so that a view's chain reads on:
//
//   gui::div().flex_col().p(gui::rem(0.75)).set(kit::card_look(app)).child(...)

#include <optional>

#include <QColor>

#include "gui/element.h"
#include "runtime/app.h"

namespace kit {

// A box with a one-pixel border, rounded, on an optional background that
// an optional colour replaces under the pointer.
struct BoxLook {
    gui::Length radius;
    QColor border;
    std::optional<QColor> background = {};
    std::optional<QColor> hover = {};
    void operator()(gui::ElementNode& node) const;
};

// A bordered box with the theme's radius.
BoxLook bordered_look(const runtime::App& app);
// A card: a bordered box with the theme's large radius.
BoxLook card_look(const runtime::App& app);
// A chip: a bordered box with the theme's radius on the secondary
// background, lit on hover.
BoxLook chip_look(const runtime::App& app);

}  // namespace kit
