/*
 * Draws a scrolling transcript with a custom scrollbar and a button that fades in while the scroll
 * model wants a jump to the latest row. Rendering reads the list state from that model and hands
 * it to both the row list and the scrollbar. Pointer events on the bar become a scroll fraction
 * that is written to the list state, and each change requests a frame so the thumb is redrawn from
 * it.
 */
#include "agent/transcript/transcript_list.h"

#include <QPainter>

#include "gui/list_element.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace agent {
namespace {

constexpr float bar_width = 8;
constexpr float min_thumb = 24;

// Where the pointer puts the thumb's middle, as a share of the scroll range.
float fraction_at(const gui::ListState& list, const QRectF& track, float y) {
    // This inverts the thumb placement in the canvas painter, so both must use the same length.
    // With a track 200 high at top 0 and thumb_size 0.25, the thumb is 50 long and has 150 of
    // room, so y = 100 gives (100 - 25) / 150 = 0.5.
    const gui::ScrollbarMetrics bar = list.scrollbar();
    const float length = std::max(min_thumb, bar.thumb_size * float(track.height()));
    const float room = float(track.height()) - length;
    // A track no taller than the minimum thumb, or one still empty before layout, leaves no travel
    // and would make the division below invalid.
    if (room <= 0) return 0;
    return std::clamp((y - float(track.top()) - length / 2) / room, 0.0f, 1.0f);
}

}  // namespace

gui::Element list_scrollbar(const std::string& id, gui::ListState list, runtime::App& app) {
    // Layout writes the bounds here and the pointer handlers read them later, after this function
    // has returned, hence the shared ownership.
    auto track = std::make_shared<QRectF>();
    const QColor thumb = kit::color(app, "border");
    return gui::div()
        .id(id)
        .absolute()
        .top(gui::px(0))
        .right(gui::px(0))
        .bottom(gui::px(0))
        .w(gui::px(bar_width))
        .on_layout([track](const QRectF& bounds, gui::Window&, runtime::App&) { *track = bounds; })
        .on_mouse_down([list, track](const gui::MouseDownEvent& event, gui::Window& window, runtime::App&) mutable {
            // Returning before propagation is stopped leaves other buttons, and presses on a list
            // that cannot scroll, to other handlers.
            if (event.button != gui::MouseButton::Left || !list.scrollbar().scrollable) return;
            window.stop_propagation();
            // The drag has to begin first, because the move and release handlers ignore events
            // unless one is active.
            list.begin_scrollbar_drag();
            list.drag_scrollbar_to(fraction_at(list, *track, float(event.position.y())));
            window.request_frame();
        })
        .on_mouse_move([list, track](const gui::MouseMoveEvent& event, gui::Window& window, runtime::App&) mutable {
            if (!list.is_dragging_scrollbar()) return;
            list.drag_scrollbar_to(fraction_at(list, *track, float(event.position.y())));
            window.request_frame();
        })
        .on_mouse_up([list](const gui::MouseUpEvent&, gui::Window& window, runtime::App&) mutable {
            if (!list.is_dragging_scrollbar()) return;
            list.end_scrollbar_drag();
            window.request_frame();
        })
        .child(gui::canvas([list, thumb](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                   const gui::ScrollbarMetrics bar = list.scrollbar();
                   if (!bar.scrollable) return;
                   // The minimum keeps the thumb grabbable in long transcripts: a share of 0.05 on
                   // a 200 high track would be 10, so 24 is used.
                   const float length = std::max(min_thumb, bar.thumb_size * float(bounds.height()));
                   const float top = float(bounds.top()) + (float(bounds.height()) - length) * bar.scroll_fraction;
                   painter.setRenderHint(QPainter::Antialiasing);
                   painter.setPen(Qt::NoPen);
                   painter.setBrush(thumb);
                   // An inset of 2 on each side leaves a thumb 4 wide in the 8 wide bar, and a
                   // radius of half that rounds its ends fully.
                   const QRectF rect(bounds.left() + 2, top, bounds.width() - 4, length);
                   painter.drawRoundedRect(rect, rect.width() / 2, rect.width() / 2);
               }).size_full());
}

gui::Element TranscriptList::render(gui::Window& window, runtime::App& app) const {
    const TranscriptScroll& model = scroll.read(app);
    const gui::ListState list = model.list();

    const float target = model.wants_jump() ? 1.0f : 0.0f;
    const float t = window.transition(id + "-jump", target, jump_fade, gui::Easing::EaseOut);

    gui::Element rows =
        gui::list(list,
                  [render_row = render_row](std::size_t index, gui::Window& w, runtime::App& a) -> gui::Element {
                      gui::Element row = gui::div().flex_col().w_full().min_w(gui::px(0)).px(gui::rem(0.75));
                      // Both the holder and the function inside it are tested; if either is empty,
                      // the row keeps its padding but has no content.
                      if (render_row && *render_row) row.child((*render_row)(index, w, a));
                      return row;
                  })
            .id(id + "-list")
            .size_full()
            .pt(gui::rem(0.5))
            .pb(gui::px(20));

    gui::Element root = gui::div()
                            .id(id)
                            .relative()
                            .size_full()
                            .min_h(gui::px(0))
                            .overflow_hidden()
                            .child(gui::div()
                                       .id(id + "-viewport")
                                       .relative()
                                       .size_full()
                                       .min_w(gui::px(0))
                                       .min_h(gui::px(0))
                                       .child(std::move(rows))
                                       .child(list_scrollbar(id + "-scrollbar", list, app)));
    // Testing the eased value rather than wants_jump() keeps the button in place until its
    // fade-out ends.
    if (t <= 0) return root;

    // The click handler holds only a weak handle, so the button does not keep the scroll model
    // alive.
    auto weak = scroll.downgrade();
    gui::Element button =
        kit::button(window, id + "-jump-to-latest")
            .label("Jump to latest")
            .icon("icons/arrow-down.svg")
            .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                // A transcript closed meanwhile has nothing to scroll.
                (void)weak.update(a, [](TranscriptScroll& s, TranscriptScroll::Cx& cx) { s.jump_to_latest(cx); });
            })
            .build();
    button.text_color(kit::color(app, "foreground"))
        .bg(kit::color(app, "background"))
        .border(1)
        .border_color(kit::color(app, "border"))
        .rounded(gui::px(9999));
    // Opacity and offset share t, so the button rises from 0.5rem to 1rem as it appears; at t =
    // 0.5 it is half opaque at 0.75rem.
    return root.child(gui::div()
                          .id(id + "-jump")
                          .absolute()
                          .left(gui::px(0))
                          .right(gui::px(0))
                          .bottom(gui::rem(0.5f + 0.5f * t))
                          .flex_row()
                          .justify_center()
                          .opacity(t)
                          .child(std::move(button)));
}

}  // namespace agent
