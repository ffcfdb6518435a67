#pragma once

// The small picture of a whiteboard that stands for the kind in the list of
// things that open beside a chat: two notes, a bar and a capsule on a
// gradient, all in the theme's colours, designed 224 points wide.

#include "gui/element.h"
#include "runtime/app.h"

namespace boards {

inline constexpr float illustration_design_width = 224.0f;

gui::Element draw_illustration(float width, const runtime::App& app);

}  // namespace boards
