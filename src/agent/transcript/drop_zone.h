#pragma once

// Two small pieces of the chat panel's drawing: the drop zone's tint while
// files from the system or entries of the program's file tree are dragged
// over it, and the store of the height its measuring element last saw.
//
//   auto zone = gui::div().id("chat-drop").on_drop_paths(...).on_drop<kit::DraggedEntries>(...);
//   agent::drop_highlight(zone, app);
//   agent::measure_height(probe, height_store.downgrade());

#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "kit/dragged_entries.h"
#include "runtime/app.h"

namespace agent {

// The zone's background is the theme's `ring` while a drag it takes rests
// over it; it takes only the drags it has a drop handler for, so a payload of
// any other kind leaves it as it is.
gui::Element& drop_highlight(gui::Element& zone, runtime::App& app);

// One measured height in whole pixels; empty until the first measurement.
class MeasuredHeight {
public:
    using Cx = runtime::Context<MeasuredHeight>;

    const std::optional<float>& height() const { return m_height; }
    // Rounds to whole pixels and notifies only when that changed the value.
    void record(float measured, Cx& cx);

private:
    std::optional<float> m_height;
};

// After each layout the element's height goes to the store.
gui::Element& measure_height(gui::Element& element, runtime::WeakEntity<MeasuredHeight> store);

}  // namespace agent
