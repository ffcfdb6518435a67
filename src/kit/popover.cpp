/*
 * Draws a trigger and, while its state is open, a content box anchored to it. The open flag and
 * the focus handles live in a PopoverState that render fetches from the window by the popover's
 * id, so they outlast the Popover value. Event handlers change that state through open and close,
 * which ask for a redraw; the next render then builds the content, or hands the focus back to the
 * trigger if the close asked for it.
 */
#include "kit/popover.h"

#include "kit/theme.h"

namespace kit {

// Dropping a pending refocus matters when a close and an open fall between two draws: otherwise
// the next render would move the focus from the content to the trigger.
void PopoverState::open(runtime::Context<PopoverState>& cx) {
    if (m_open) return;
    m_open = true;
    m_refocus = false;
    cx.notify();
}

void PopoverState::close(runtime::Context<PopoverState>& cx, bool return_focus) {
    // A second close changes nothing, so the first decides about the focus: after a close with
    // false, a later one with the default true cannot pull the focus back.
    if (!m_open) return;
    m_open = false;
    m_refocus = return_focus;
    cx.notify();
}

void PopoverState::focus_content(gui::Window& window, const gui::FocusHandle& handle) {
    // Kept as the shared state so that render can tell by identity whether the focus is still
    // where the popover put it.
    m_given_focus = handle.state();
    window.focus(handle);
}

gui::Element popover_frame(const runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    gui::Element frame = gui::div()
                             .flex_col()
                             .bg(color(app, "popover.background"))
                             .text_color(color(app, "popover.foreground"))
                             .border(1)
                             .border_color(color(app, "border"))
                             .rounded(gui::px(theme.radius));
    if (theme.shadow) frame.shadow(gui::BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 4), 14, 0});
    return frame;
}

gui::Element popup(Anchor anchor, float gap, gui::Element content, PopupWidth width) {
    // The enumerator's number is passed on as the corner, so reordering Anchor would change where
    // popups open.
    gui::Element placed = gui::anchored(int(anchor), QPointF(0, gap));
    if (width == PopupWidth::FromContent) placed.content_width();
    return placed.child(std::move(content));
}

gui::Element Popover::render(gui::Window& window, runtime::App& app) const {
    runtime::Entity<PopoverState> state = window.use_state<PopoverState>(id, [] { return PopoverState{}; });
    auto weak = state.downgrade();
    // Read rather than updated: a closed trigger is drawn every frame, and
    // only a pending refocus is state to change.
    const PopoverState& now = state.read(app);
    const bool open = now.m_open;
    const gui::FocusHandle trigger_focus = now.m_trigger_focus;
    const gui::FocusHandle content_focus = now.m_content_focus;
    const bool refocus = now.m_refocus;
    // Cleared before the focus moves, so that one close returns it once; the local copy still
    // drives the check below.
    if (refocus) state.update(app, [](PopoverState& s) { s.m_refocus = false; });
    // After a close that returns the focus, the trigger takes it back unless
    // something else took it meanwhile (an item that opened a dialog).
    if (refocus) {
        const auto& focused = window.focused();
        if (!focused || focused == state.read(app).m_given_focus || focused == content_focus.state())
            window.focus(trigger_focus);
    }

    gui::Element trigger_box = gui::div()
                                   .track_focus(trigger_focus)
                                   .on_mouse_down([weak](const gui::MouseDownEvent&, gui::Window&, runtime::App& app) {
                                       (void)weak.update(app, [](PopoverState& s) { s.m_open_at_press = s.m_open; });
                                   })
                                   .on_click([weak](const gui::ClickEvent& event, gui::Window& w, runtime::App& app) {
                                       if (event.button != gui::MouseButton::Left) return;
                                       (void)weak.update(app, [&](PopoverState& s, runtime::Context<PopoverState>& cx) {
                                           // Pressing the trigger of an open popover records true,
                                           // and the press outside the content closes it; the
                                           // click then finds m_open false but m_open_at_press
                                           // true and leaves it closed. From a closed popover both
                                           // are false, so the click opens it.
                                           if (s.m_open) {
                                               s.close(cx);
                                           } else if (!s.m_open_at_press) {
                                               s.open(cx);
                                               s.focus_content(w, s.m_content_focus);
                                           }
                                           s.m_open_at_press = false;
                                       });
                                   })
                                   .child(trigger);
    // The trigger keeps its own size, however the popover is stretched.
    gui::Element root = gui::div().id(id).items_start();
    if (!open || !content) return root.child(std::move(trigger_box));

    // The builder may close the popover through its state. Since `open` was read earlier, the
    // content is still drawn in this frame and is gone at the next.
    gui::Element body =
        state.update(app, [&](PopoverState& s, runtime::Context<PopoverState>& cx) { return content(s, window, cx); });
    gui::Element box = framed ? popover_frame(app).p(gui::rem(0.5f)) : gui::div().flex_col();
    box.track_focus(content_focus)
        .key_context("Popover")
        .occlude()
        .on_action<gui::menu::Cancel>([weak](const gui::menu::Cancel&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [](PopoverState& s, runtime::Context<PopoverState>& cx) { s.close(cx); });
        })
        // The content hangs from the trigger's box, so that it lines up with
        // the trigger however the popover is stretched; its clicks stop here
        // and never reach the trigger.
        .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        .on_mouse_down_out([weak](const gui::MouseDownEvent&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [](PopoverState& s, runtime::Context<PopoverState>& cx) { s.close(cx, false); });
        })
        .child(std::move(body));
    // An explicit gap of 0 is kept; an absent one becomes 4 pixels.
    trigger_box.child(popup(anchor, gap.value_or(default_gap), std::move(box), width));
    return root.child(std::move(trigger_box));
}

}  // namespace kit
