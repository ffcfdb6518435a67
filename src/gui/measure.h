#pragma once

// Widths known only after layout, handed to the next frame: a view asks for
// the width an id had when last laid out and puts the returned probe into
// the element it wants measured (which must be the probe's positioning
// parent). The first frame sees no width; a changed width brings exactly
// one more frame; an unchanged one brings none.
//
//   auto [width, probe] = gui::measure_width("chat-header-width", window);
//   bool wide = width && *width / window.rem_size() * 16 >= 760;
//   return div().relative().child(std::move(probe)).child(...);

#include <optional>
#include <string_view>
#include <utility>

#include "gui/element.h"
#include "gui/window.h"

namespace gui {

// The element state behind a probe: the width in whole logical pixels.
struct MeasuredWidth {
    std::optional<float> width;
};

struct WidthProbe {
    std::optional<float> width;
    Element probe;
};

WidthProbe measure_width(std::string_view id, Window& window);

// What a probe does at each layout: keeps the laid-out width rounded to a
// whole pixel (halves away from zero), notifying only when it changed.
void record_measured_width(const runtime::Entity<MeasuredWidth>& state, const QRectF& bounds, runtime::App& app);

}  // namespace gui
