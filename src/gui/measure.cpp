#include "gui/measure.h"

#include <cmath>

namespace gui {

WidthProbe measure_width(std::string_view id, Window& window) {
    runtime::Entity<MeasuredWidth> state = window.use_state<MeasuredWidth>(id, [] { return MeasuredWidth{}; });
    std::optional<float> width = state.read(window.app()).width;
    Element probe = div().absolute().inset(px(0)).on_layout([state](const QRectF& bounds, Window&, runtime::App& app) {
        // Halves round away from zero.
        const float rounded = std::round(float(bounds.width()));
        state.update(app, [&](MeasuredWidth& m, runtime::Context<MeasuredWidth>& cx) {
            if (m.width && *m.width == rounded) return;
            m.width = rounded;
            cx.notify();
        });
    });
    return {width, std::move(probe)};
}

}  // namespace gui
