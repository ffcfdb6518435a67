/*
 * Draws a horizontal slider and turns presses, drags and arrow keys into new values. The setters
 * just collect settings; build reads them and returns an element whose handlers hold copies. Each
 * layout stores the track's bounds in a drag state kept under the slider's id, and the press and
 * move handlers use them to map the pointer to a value through value_at and snap. The result goes
 * to on_change and is not kept here, so fill and thumb move once the owner builds the slider again
 * with it.
 */
#include "kit/slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/size.h"
#include "kit/theme.h"

namespace kit {

namespace {

// What the slider keeps between frames: where its track was, and whether a
// press that began on it is still held.
struct SliderDrag {
    QRectF track;
    bool dragging = false;
};

// Steps are counted from min, not from zero. The clamp comes last because rounding can overshoot:
// with 0 to 11 in steps of 3, 11 rounds to 12 and is brought back to 11. Ordering the bounds keeps
// std::clamp defined when min is above max.
float snap(float v, float min, float max, float step) {
    if (step > 0) v = min + std::round((v - min) / step) * step;
    return std::clamp(v, std::min(min, max), std::max(min, max));
}

}  // namespace

Slider::Slider(gui::Window& window, std::string id) : m_window(window), m_id(std::move(id)) {}

Slider& Slider::range(float min, float max) {
    m_min = min;
    m_max = max;
    return *this;
}
Slider& Slider::step(float step) {
    m_step = step;
    return *this;
}
Slider& Slider::value(float v) {
    m_value = v;
    return *this;
}
Slider& Slider::disabled(bool d) {
    m_disabled = d;
    return *this;
}
Slider& Slider::on_change(SliderHandler handler) {
    m_on_change = std::move(handler);
    return *this;
}
Slider& Slider::on_release(SliderHandler handler) {
    m_on_release = std::move(handler);
    return *this;
}
Slider& Slider::track_focus(gui::FocusHandle handle) {
    m_focus = std::move(handle);
    return *this;
}

// A track without width, as before the first layout, yields min instead of a division by zero. For
// x 150 on a track starting at 100 and 200 wide, t is 0.25; over 11 to 24 that is 14.25, which a
// step of 1 snaps to 14.
float Slider::value_at(float x, float track_left, float track_width, float min, float max, float step) {
    const float t = track_width > 0 ? std::clamp((x - track_left) / track_width, 0.0f, 1.0f) : 0.0f;
    return snap(min + t * (max - min), min, max, step);
}

gui::Element Slider::build() const {
    const runtime::App& app = m_window.app();
    const float span = m_max - m_min;
    const float t = span != 0 ? std::clamp((m_value - m_min) / span, 0.0f, 1.0f) : 0.0f;
    const bool focused = m_focus && m_focus->is_focused(m_window) && !m_disabled;
    const float thumb = 16;
    auto drag = m_window.use_state<SliderDrag>(m_id, [] { return SliderDrag{}; });

    // Fill and thumb are centred by hand in the 20 px height: (20 - 4) / 2 gives top 8, (20 - 16)
    // / 2 gives top 2. The negative margin of half a thumb puts its middle on the value.
    auto e = gui::div()
                 .id(m_id)
                 .relative()
                 .flex_row()
                 .items_center()
                 .w_full()
                 .min_w(rem_px(4 * thumb))
                 .h(rem_px(20))
                 .role(gui::AccessRole::Group)
                 .child(gui::div().w_full().h(rem_px(4)).rounded_full().bg(color(app, "input.border")))
                 .child(gui::div()
                            .id(m_id + "-fill")
                            .absolute()
                            .left(gui::px(0))
                            .top(rem_px(8))
                            .w(gui::fraction(t))
                            .h(rem_px(4))
                            .rounded_full()
                            .bg(color(app, "slider.background")))
                 .child(gui::div()
                            .id(m_id + "-thumb")
                            .absolute()
                            .left(gui::fraction(t))
                            .top(rem_px(2))
                            .ml(rem_px(-thumb / 2))
                            .size(rem_px(thumb))
                            .rounded_full()
                            .border(focused ? 2.0f : 1.0f)
                            .border_color(focused ? color(app, "ring") : color(app, "slider.background"))
                            .bg(color(app, "slider.thumb.background")));
    // The track's bounds, as of the last layout, turn a pointer into a value.
    e.on_layout([drag](const QRectF& bounds, gui::Window&, runtime::App& a) {
        (void)drag.update(a, [&](SliderDrag& d) { d.track = bounds; });
    });
    if (m_disabled) return e.disabled().opacity(0.5f);
    e.cursor_pointer();
    if (!m_on_change) return e;
    const float min = m_min, max = m_max, step = m_step, current = m_value;
    // current is the value at build time, so a pointer that still maps to the shown value reports
    // nothing.
    auto report = [fn = m_on_change, current](float v, gui::Window& w, runtime::App& a) {
        if (v != current) fn(v, w, a);
    };
    e.on_mouse_down([drag, report, min, max, step](const gui::MouseDownEvent& ev, gui::Window& w, runtime::App& a) {
        const QRectF track = drag.update(a, [](SliderDrag& d) {
            d.dragging = true;
            return d.track;
        });
        report(value_at(float(ev.position.x()), float(track.left()), float(track.width()), min, max, step), w, a);
    });
    e.on_mouse_move([drag, report, min, max, step](const gui::MouseMoveEvent& ev, gui::Window& w, runtime::App& a) {
        const SliderDrag d = drag.read(a);
        if (!d.dragging) return;
        // A move without the left button held means the release was not seen here, so the drag
        // ends now and on_release is not called.
        if (ev.pressed != gui::MouseButton::Left) {
            (void)drag.update(a, [](SliderDrag& s) { s.dragging = false; });
            return;
        }
        report(value_at(float(ev.position.x()), float(d.track.left()), float(d.track.width()), min, max, step), w, a);
    });
    e.on_mouse_up([drag, release = m_on_release, current](const gui::MouseUpEvent&, gui::Window& w, runtime::App& a) {
        const bool dragging = drag.update(a, [](SliderDrag& d) { return std::exchange(d.dragging, false); });
        if (dragging && release) release(current, w, a);
    });
    if (m_focus) {
        e.track_focus(*m_focus);
        // Without a step an arrow key moves a hundredth of the range, 0.01 for 0 to 1.
        const float nudge = step > 0 ? step : (max - min) / 100.0f;
        e.on_key_down([report, current, nudge, min, max, step](gui::KeyDownEvent& ev, gui::Window& w, runtime::App& a) {
            const auto& k = ev.keystroke();
            if (!k.modifiers.none() || (k.key != "left" && k.key != "right")) return;
            ev.stop_propagation();
            report(snap(current + (k.key == "right" ? nudge : -nudge), min, max, step), w, a);
        });
    }
    return e;
}

}  // namespace kit
