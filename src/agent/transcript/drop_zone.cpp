/*
 * Tints a drop zone while a drag is over it, and passes an element's height after each layout to a
 * weakly held store that notifies on change.
 */
#include "agent/transcript/drop_zone.h"

#include <cmath>

#include "kit/theme.h"

namespace agent {

gui::Element& drop_highlight(gui::Element& zone, runtime::App& app) {
    gui::PaintStyle tint;
    tint.bg(kit::color(app, "ring"));
    return zone.drag_over(tint);
}

void MeasuredHeight::record(float measured, Cx& cx) {
    const float rounded = std::round(measured);
    // 20.2 and 20.4 both round to 20, so the second returns here without causing another
    // notification.
    if (m_height && *m_height == rounded) return;
    m_height = rounded;
    cx.notify();
}

gui::Element& measure_height(gui::Element& element, runtime::WeakEntity<MeasuredHeight> store) {
    return element.on_layout([store = std::move(store)](const QRectF& bounds, gui::Window&, runtime::App& app) {
        // A panel closed meanwhile has nothing to keep.
        (void)store.update(
            app, [&](MeasuredHeight& kept, MeasuredHeight::Cx& cx) { kept.record(float(bounds.height()), cx); });
    });
}

}  // namespace agent
