#pragma once

// The busy indicator: a pennant of four rounded bars, shorter from left to
// right, with a wave of height and brightness running along them. Under
// reduced motion it stands still at full height while a highlight steps
// from bar to bar.

#include <cstddef>
#include <optional>
#include <string>

#include <QColor>

#include "gui/window.h"
#include "kit/size.h"
#include "runtime/app.h"

namespace ui {

// The still form's stepping: the lit bar and the task that moves it.
struct Still {
    std::size_t index = 0;
    runtime::Task<void> task;
};

inline constexpr runtime::Duration loader_cycle = std::chrono::milliseconds(1100);
inline constexpr runtime::Duration still_step = std::chrono::milliseconds(380);

// Made afresh in each render of its owner.
struct Loader {
    // Keys its animation and still state in the owner's view: two loaders
    // of one view need two ids.
    std::string id = "loader";
    // All four bars in this colour; the built-in palette when absent.
    std::optional<QColor> color{};
    // The pennant's height: 10, 12, 16 or 24 pixels, or the explicit figure.
    kit::Size size = kit::Size::xsmall();

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

// The pennant's figures for a height of `s` pixels.
struct PennantGeometry {
    float height;
    float bar_width;
    float gap;
};
PennantGeometry pennant_geometry(float s);
float loader_height(kit::Size size);
// The wave's height at progress `t` of the cycle for bar `k` (0 to 3).
float pennant_wave(float t, int k);

}  // namespace ui
