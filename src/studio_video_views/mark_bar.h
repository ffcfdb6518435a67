#pragma once

// The row of colour swatches that the options bar and the selected mark's
// controls share.

#include <functional>

#include "gui/element.h"
#include "runtime/app.h"
#include "studio/edit/values.h"

namespace studio {

inline constexpr Color swatch_colors[] = {
    {0xff, 0x3b, 0x30, 255}, {0xff, 0x95, 0x00, 255}, {0xff, 0xcc, 0x00, 255}, {0x34, 0xc7, 0x59, 255},
    {0x0a, 0x84, 0xff, 255}, {0xaf, 0x52, 0xde, 255}, {0xff, 0xff, 0xff, 255}, {0x00, 0x00, 0x00, 255},
};

// Eight round swatches, "studio-swatch-0" to "-7"; the current one ringed.
gui::Element swatch_row(Color current, std::function<void(Color, runtime::App&)> pick);

}  // namespace studio
