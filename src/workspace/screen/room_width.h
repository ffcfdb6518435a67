#pragma once

// The width a region had when it was last laid out, kept per window under an
// element id: a render sees the width of the frame before (none in the first
// frame of the region), and a changed width brings exactly one more frame.
// The tool strip chooses words or icons by it, the Bridge its columns.

#include <string_view>

#include "gui/measure.h"

namespace workspace {

// The caller puts `probe` into the region to measure, which must be the
// positioning parent of its absolutely placed children.
inline gui::WidthProbe room_width(std::string_view id, gui::Window& window) { return gui::measure_width(id, window); }

}  // namespace workspace
