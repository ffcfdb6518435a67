#pragma once

// A colour picker: a saturation and lightness square for the hue, a hue
// strip, an alpha strip and a hex field. The owner holds the colour and
// hears every change through `on_change`; a hex text that does not read is
// marked and changes nothing.

#include <functional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "theme/color.h"

namespace kit {

using ColorChange = std::function<void(const theme::Hsla&, gui::Window&, runtime::App&)>;

struct ColorPicker {
    std::string id{};
    theme::Hsla value{};
    ColorChange on_change{};
    bool alpha = true;

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

// The hex text the picker shows for a colour: "#rrggbb", with the alpha
// ("#rrggbbaa") when the picker has an alpha strip.
std::string color_picker_hex(const theme::Hsla& color, bool alpha);

}  // namespace kit
