/*
 * Each call reads the width stored under an id by an earlier layout and returns it with a probe,
 * whose layout callback stores the next one.
 */
#include "gui/measure.h"

#include <cmath>

namespace gui {

WidthProbe measure_width(std::string_view id, Window& window) {
    runtime::Entity<MeasuredWidth> state = window.use_state<MeasuredWidth>(id, [] { return MeasuredWidth{}; });
    std::optional<float> width = state.read(window.app()).width;
    Element probe = div().absolute().inset(px(0)).on_layout(
        [state](const QRectF& bounds, Window&, runtime::App& app) { record_measured_width(state, bounds, app); });
    return {width, std::move(probe)};
}

void record_measured_width(const runtime::Entity<MeasuredWidth>& state, const QRectF& bounds, runtime::App& app) {
    // std::round takes halves away from zero.
    const float rounded = std::round(float(bounds.width()));
    state.update(app, [&](MeasuredWidth& m, runtime::Context<MeasuredWidth>& cx) {
        // An absent width differs from any measurement, so even a first 0 is stored. After 120, a
        // layout of 120.4 rounds to 120 and returns here without notifying.
        if (m.width && *m.width == rounded) return;
        m.width = rounded;
        cx.notify();
    });
}

}  // namespace gui
