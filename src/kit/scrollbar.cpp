#include "kit/scrollbar.h"

#include <algorithm>

#include <QPainter>

#include "kit/size.h"
#include "kit/theme.h"

namespace kit {

namespace {

struct ThumbDrag {
    bool dragging = false;
    float grab_y = 0;
    float grab_offset = 0;
};

constexpr float bar_width = 10;

}  // namespace

std::pair<float, float> scrollbar_thumb(float track, float viewport, float max_offset, float offset, float min_thumb) {
    return gui::scroll_thumb(track, viewport, max_offset, offset, min_thumb);
}

float scroll_bar_width() { return bar_width; }

void paint_scroll_bar(QPainter& p, const gui::ScrollBarPaint& bar, const runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    const bool on_hover = theme.scrollbar_display == theme::ScrollbarDisplay::Hover;
    if (on_hover && !bar.area_hovered && !bar.dragging) return;
    const QColor track = color(app, "scrollbar.background");
    if (track.alpha() > 0) p.fillRect(bar.track, track);
    const QRectF rect = bar.thumb.adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(color(
        app, bar.bar_hovered || bar.dragging ? "scrollbar.thumb.hover.background" : "scrollbar.thumb.background"));
    p.drawRoundedRect(rect, rect.width() / 2, rect.width() / 2);
}

gui::Element scroll_area(gui::Window& window, std::string id, gui::ScrollHandle handle, gui::Element content) {
    auto drag = window.use_state<ThumbDrag>(id + "-scrollbar", [] { return ThumbDrag{}; });

    // The bar always takes the pointer; under the hover display it is only
    // drawn while the pointer is over the area (each hover change repaints).
    auto paint_bar = [handle, drag](QPainter& p, const QRectF& bounds, const gui::Window& w) {
        const QPointF max = handle.max_offset();
        if (max.y() <= 0) return;
        const auto [start, length] = scrollbar_thumb(float(bounds.height()), float(handle.bounds().height()),
                                                     float(max.y()), float(handle.offset().y()));
        const QPointF mouse = w.mouse_position();
        paint_scroll_bar(p,
                         {bounds, QRectF(bounds.left(), bounds.top() + start, bounds.width(), length),
                          handle.bounds().contains(mouse), bounds.contains(mouse), drag.read(w.app()).dragging},
                         w.app());
    };

    auto bar = gui::canvas(std::move(paint_bar))
                   .id(id + "-scrollbar")
                   .absolute()
                   .top(gui::px(0))
                   .bottom(gui::px(0))
                   .right(gui::px(0))
                   .w(rem_px(bar_width));

    bar.on_mouse_down([handle, drag](const gui::MouseDownEvent& ev, gui::Window& w, runtime::App& a) mutable {
        const QRectF area = handle.bounds();
        const float max = float(handle.max_offset().y());
        if (max <= 0) return;
        const auto [start, length] =
            scrollbar_thumb(float(area.height()), float(area.height()), max, float(handle.offset().y()));
        const float y = float(ev.position.y() - area.top());
        if (y < start || y > start + length) {
            // A press on the track pages towards it.
            const float page = float(area.height()) * 0.9f;
            const float to = float(handle.offset().y()) + (y < start ? -page : page);
            handle.set_offset({handle.offset().x(), std::clamp(to, 0.0f, max)});
            w.request_frame();
        }
        const float offset = float(handle.offset().y());
        (void)drag.update(a, [&](ThumbDrag& d) { d = {true, float(ev.position.y()), offset}; });
        w.stop_propagation();
    });
    bar.on_mouse_move([handle, drag](const gui::MouseMoveEvent& ev, gui::Window& w, runtime::App& a) mutable {
        const ThumbDrag d = drag.read(a);
        if (!d.dragging) return;
        if (ev.pressed != gui::MouseButton::Left) {
            (void)drag.update(a, [](ThumbDrag& s) { s.dragging = false; });
            return;
        }
        const QRectF area = handle.bounds();
        const float max = float(handle.max_offset().y());
        const auto [start, length] = scrollbar_thumb(float(area.height()), float(area.height()), max, d.grab_offset);
        (void)start;
        const float room = float(area.height()) - length;
        if (room <= 0) return;
        const float to = d.grab_offset + (float(ev.position.y()) - d.grab_y) * max / room;
        handle.set_offset({handle.offset().x(), std::clamp(to, 0.0f, max)});
        w.request_frame();
    });
    bar.on_mouse_up([drag](const gui::MouseUpEvent&, gui::Window&, runtime::App& a) {
        (void)drag.update(a, [](ThumbDrag& d) { d.dragging = false; });
    });

    return gui::div()
        .id(id)
        .group(id)
        .relative()
        .flex_col()
        .min_h(gui::px(0))
        .child(gui::div()
                   .id(id + "-content")
                   .flex_col()
                   .flex_1()
                   .min_h(gui::px(0))
                   .overflow_y_scroll()
                   .own_scroll_bar()
                   .track_scroll(handle)
                   .child(std::move(content)))
        .child(std::move(bar));
}

}  // namespace kit
