/*
 * Builds and paints the kit's scroll bars and ties the pointer to the scroll they show.
 * `scroll_area` wires its own vertical bar to a `ScrollHandle`, while the list bars and the
 * sideways bar go through `axis_bar`, which knows its scroll only by a `metrics` reader and a
 * `scroll_to` writer. In both, the canvas reads the scroll afresh as it paints and ends in
 * `paint_scroll_bar`. The mouse handlers share a `ThumbDrag` kept by the window: a press fills it,
 * moves with the left button held turn it into a new scroll position, and a release ends it.
 */
#include "kit/scrollbar.h"

#include <algorithm>

#include <QPainter>

#include "kit/size.h"
#include "kit/theme.h"

namespace kit {

namespace {

// The two builders fill this differently. `axis_bar` keeps the press along the track and the
// thumb's start at that moment; `scroll_area` keeps the press's y as the event gives it and the
// content's scroll offset. Each move is worked out from these fixed values and not from the move
// before, so clamping does not add up: after a pull past the end and back, the thumb is under the
// pointer again.
struct ThumbDrag {
    bool dragging = false;
    float grab_y = 0;
    float grab_offset = 0;
};

// The bars pass this through `rem_px` when they are sized, while `min_thumb` is compared directly
// with measured track lengths.
constexpr float bar_width = 10;
constexpr float min_thumb = 20;

// A bar is a canvas that reads the pointer as it paints; the window paints
// again only what it sees change, so the bar takes the hover of its area's
// group and its own as (empty) styles, which mark it changed as the
// pointer comes and goes.
gui::Element repaint_on_hover(gui::Element bar, const std::string& group) {
    bar.hover(gui::PaintStyle{});
    if (!group.empty()) bar.group_hover(group, gui::PaintStyle{});
    return bar;
}

// Where a bar's thumb lies along its track, from the scroll's share of the
// content in view and how far along it is.
struct Along {
    float start = 0;
    float length = 0;
};

// On a track of 200 with a twentieth of the content in view, the share gives 10, `min_thumb`
// raises it to 20, and halfway through the scroll the thumb starts at (200 - 20) * 0.5 = 90. The
// outer `min` has the last word, so on a track shorter than `min_thumb` the thumb fills the track
// and its start stays 0.
Along thumb_along(float track, const gui::ScrollbarMetrics& bar) {
    const float length = std::min(track, std::max(min_thumb, bar.thumb_size * track));
    return {(track - length) * bar.scroll_fraction, length};
}

// The content's width is the view's width plus the furthest offset: a view of 300 that can move by
// 900 shows 300 / 1200 = 0.25 of it, and an offset of 450 is 0.5 of the way along.
gui::ScrollbarMetrics sideways_metrics(const gui::ScrollHandle& handle) {
    const float width = float(handle.bounds().width());
    const float max = float(handle.max_offset().x());
    // Leaves early with default metrics, which also keeps the divisions below from dividing by
    // zero.
    if (max <= 0 || width <= 0) return {};
    const float offset = std::clamp(float(handle.offset().x()), 0.0f, max);
    return {true, width / (width + max), 0, offset / max};
}

// A bar along one axis. `metrics` reads the scroll, `scroll_to` moves it to
// a share (0 to 1) of its range.
gui::Element axis_bar(gui::Window& window, std::string id, bool vertical, std::function<QRectF()> area,
                      const std::string& group, std::function<gui::ScrollbarMetrics()> metrics,
                      std::function<void(float, gui::Window&, runtime::App&)> scroll_to) {
    // Kept by the window under the bar's id, so a drag can go on while the bar's element is built
    // anew. The canvas reads it too, to draw the thumb as held.
    auto drag = window.use_state<ThumbDrag>(id, [] { return ThumbDrag{}; });
    // Written when the bar is laid out and read by the mouse handlers, which get no bounds with
    // their events.
    auto track_bounds = std::make_shared<QRectF>();
    auto along = [vertical](const QRectF& r) { return vertical ? float(r.height()) : float(r.width()); };
    auto place = [vertical](const QPointF& p, const QRectF& r) {
        return vertical ? float(p.y() - r.top()) : float(p.x() - r.left());
    };

    auto bar =
        gui::canvas([metrics, drag, area, vertical](QPainter& p, const QRectF& bounds, const gui::Window& w) {
            const gui::ScrollbarMetrics m = metrics();
            if (!m.scrollable) return;
            const Along thumb = thumb_along(vertical ? float(bounds.height()) : float(bounds.width()), m);
            const QRectF rect = vertical
                                    ? QRectF(bounds.left(), bounds.top() + thumb.start, bounds.width(), thumb.length)
                                    : QRectF(bounds.left() + thumb.start, bounds.top(), thumb.length, bounds.height());
            // The bar counts as part of its area, so it stays shown with the pointer on it even
            // where it lies outside `area()`.
            const QPointF mouse = w.mouse_position();
            paint_scroll_bar(p,
                             {bounds, rect, area().contains(mouse) || bounds.contains(mouse), bounds.contains(mouse),
                              drag.read(w.app()).dragging},
                             w.app());
        })
            .id(id)
            .absolute()
            .on_layout([track_bounds](const QRectF& bounds, gui::Window&, runtime::App&) { *track_bounds = bounds; });
    bar = repaint_on_hover(std::move(bar), group);
    // The two bars of one area meet at its corner without overlapping.
    if (vertical) {
        bar.top(gui::px(0)).bottom(rem_px(bar_width)).right(gui::px(0)).w(rem_px(bar_width));
    } else {
        bar.left(gui::px(0)).right(rem_px(bar_width)).bottom(gui::px(0)).h(rem_px(bar_width));
    }

    // Both a press on the thumb and a press on the track start a drag; the latter moves the thumb
    // first, so the pointer can go on pulling it without a second press.
    bar.on_mouse_down([=](const gui::MouseDownEvent& ev, gui::Window& w, runtime::App& a) mutable {
        const gui::ScrollbarMetrics m = metrics();
        if (ev.button != gui::MouseButton::Left || !m.scrollable) return;
        const float track = along(*track_bounds);
        Along thumb = thumb_along(track, m);
        float at = place(ev.position, *track_bounds);
        if (at < thumb.start || at > thumb.start + thumb.length) {
            // A press on the track brings the thumb's middle under it.
            const float room = track - thumb.length;
            if (room > 0) scroll_to(std::clamp((at - thumb.length / 2) / room, 0.0f, 1.0f), w, a);
            // Read again after the scroll has moved, because the grab below must hold the thumb's
            // real start; with the old one the first move would make the thumb jump.
            thumb = thumb_along(track, metrics());
        }
        (void)drag.update(a, [&](ThumbDrag& d) { d = {true, at, thumb.start}; });
        w.stop_propagation();
        w.request_frame();
    });
    bar.on_mouse_move([=](const gui::MouseMoveEvent& ev, gui::Window& w, runtime::App& a) mutable {
        const ThumbDrag d = drag.read(a);
        if (!d.dragging) return;
        // The button was let go where the bar got no mouse up, so the drag ends here instead of
        // following a pointer that holds nothing.
        if (ev.pressed != gui::MouseButton::Left) {
            (void)drag.update(a, [](ThumbDrag& s) { s.dragging = false; });
            return;
        }
        const float track = along(*track_bounds);
        // The thumb's length is taken from the present metrics, since the content may have grown
        // or shrunk since the press. With no room left to move there is nothing to divide by.
        const float room = track - thumb_along(track, metrics()).length;
        if (room <= 0) return;
        // The thumb's start at the press plus the way the pointer has gone since: grabbed at 40
        // with the thumb starting at 30, a pointer at 70 asks for a start of 60, which with a room
        // of 150 is a share of 0.4.
        const float start = d.grab_offset + place(ev.position, *track_bounds) - d.grab_y;
        scroll_to(std::clamp(start / room, 0.0f, 1.0f), w, a);
        w.request_frame();
    });
    bar.on_mouse_up([drag](const gui::MouseUpEvent&, gui::Window& w, runtime::App& a) {
        (void)drag.update(a, [](ThumbDrag& d) { d.dragging = false; });
        w.request_frame();
    });
    return bar;
}

}  // namespace

std::pair<float, float> scrollbar_thumb(float track, float viewport, float max_offset, float offset, float min_thumb) {
    return gui::scroll_thumb(track, viewport, max_offset, offset, min_thumb);
}

float scroll_bar_width() { return bar_width; }

void paint_scroll_bar(QPainter& p, const gui::ScrollBarPaint& bar, const runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    const bool on_hover = theme.scrollbar_display == theme::ScrollbarDisplay::Hover;
    // A drag keeps the bar shown even when the pointer strays from the area while pulling.
    if (on_hover && !bar.area_hovered && !bar.dragging) return;
    const QColor track = color(app, "scrollbar.background");
    if (track.alpha() > 0) p.fillRect(bar.track, track);
    // Leaves a margin of 2 on each side, so in a bar 10 wide the thumb is drawn 6 wide. Only the
    // drawing shrinks; presses are tested against the full thumb.
    const QRectF rect = bar.thumb.adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(color(
        app, bar.bar_hovered || bar.dragging ? "scrollbar.thumb.hover.background" : "scrollbar.thumb.background"));
    p.drawRoundedRect(rect, rect.width() / 2, rect.width() / 2);
}

gui::Element scroll_area(gui::Window& window, std::string id, gui::ScrollHandle handle, gui::Element content) {
    // The same string as the bar's element id below.
    auto drag = window.use_state<ThumbDrag>(id + "-scrollbar", [] { return ThumbDrag{}; });

    // The bar always takes the pointer; under the hover display it is only
    // drawn while the pointer is over the area.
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

    auto bar = repaint_on_hover(gui::canvas(std::move(paint_bar))
                                    .id(id + "-scrollbar")
                                    .absolute()
                                    .top(gui::px(0))
                                    .bottom(gui::px(0))
                                    .right(gui::px(0))
                                    .w(rem_px(bar_width)),
                                id);

    bar.on_mouse_down([handle, drag](const gui::MouseDownEvent& ev, gui::Window& w, runtime::App& a) mutable {
        const QRectF area = handle.bounds();
        const float max = float(handle.max_offset().y());
        if (max <= 0) return;
        // The area's height stands in for the track's length, as the bar runs from the top to the
        // bottom of the same box.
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
        // Read after any paging, so that a drag going on from a press on the track starts at the
        // new offset.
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
        // Only the length matters here; the offset given affects the start, which is dropped.
        const auto [start, length] = scrollbar_thumb(float(area.height()), float(area.height()), max, d.grab_offset);
        (void)start;
        const float room = float(area.height()) - length;
        if (room <= 0) return;
        // Pointer pixels are scaled to content pixels: with an area of 400, a thumb of 100 and a
        // furthest offset of 1200, the room is 300 and each pixel of the pointer scrolls 4.
        const float to = d.grab_offset + (float(ev.position.y()) - d.grab_y) * max / room;
        handle.set_offset({handle.offset().x(), std::clamp(to, 0.0f, max)});
        w.request_frame();
    });
    bar.on_mouse_up([drag](const gui::MouseUpEvent&, gui::Window&, runtime::App& a) {
        (void)drag.update(a, [](ThumbDrag& d) { d.dragging = false; });
    });

    // The outer box holds still and carries the hover group and the bar, while the inner column
    // scrolls through `handle`. A bar put inside the column would scroll away with the content.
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

// `area` serves only to tell whether the pointer is over the list; the thumb and the dragging go
// through `list`.
gui::Element list_scroll_bar(gui::Window& window, std::string id, gui::UniformListState list, gui::ScrollHandle area,
                             const std::string& group) {
    return axis_bar(
        window, std::move(id), true, [area] { return area.bounds(); }, group, [list] { return list.scrollbar(); },
        [list](float share, gui::Window&, runtime::App&) mutable { list.drag_scrollbar_to(share); });
}

gui::Element list_scroll_area(gui::Window& window, std::string id, gui::ListState list, gui::Element content) {
    // The list state is not asked for its bounds, so the box records its own at layout for the bar
    // to read as it paints.
    auto area = std::make_shared<QRectF>();
    gui::Element bar = axis_bar(
        window, id + "-scrollbar", true, [area] { return *area; }, id, [list] { return list.scrollbar(); },
        [list](float share, gui::Window&, runtime::App&) mutable { list.drag_scrollbar_to(share); });
    return gui::div()
        .id(id)
        .group(id)
        .relative()
        .flex_col()
        .on_layout([area](const QRectF& bounds, gui::Window&, runtime::App&) { *area = bounds; })
        .child(std::move(content))
        .child(std::move(bar).bottom(gui::px(0)));
}

gui::Element horizontal_scroll_bar(gui::Window& window, std::string id, gui::ScrollHandle handle,
                                   const std::string& group, std::function<void(gui::Window&, runtime::App&)> moved) {
    return axis_bar(
        window, std::move(id), false, [handle] { return handle.bounds(); }, group,
        [handle] { return sideways_metrics(handle); },
        [handle, moved = std::move(moved)](float share, gui::Window& w, runtime::App& a) mutable {
            // The share is turned into pixels with the present range, so 0.4 of 900 gives 360. The
            // vertical offset is passed back unchanged, and `moved` runs last so that it finds the
            // new offset in place.
            const float max = float(handle.max_offset().x());
            handle.set_offset({share * max, handle.offset().y()});
            if (moved) moved(w, a);
        });
}

}  // namespace kit
