/*
 * Builds the framed boxes that tooltips and hover cards appear in. The tooltip functions return
 * builders that hold their content and make the box when called, so its colours come from the app
 * passed at that moment. A hover card keeps its open flag and its one pending wait in window state
 * under its id. Hover events start or drop that wait, the wait's end sets the flag and notifies,
 * and a render that finds the flag set adds the card as a popup inside the trigger's box.
 */
#include "kit/tooltip.h"

#include "gui/keys/keystroke.h"
#include "kit/theme.h"

namespace kit {

namespace {

gui::Element tooltip_box(const runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    // The corners take half the theme's radius but at least 4 px: a theme radius of 12 gives 6,
    // one of 6 gives max(4, 3) = 4.
    gui::Element box = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5f))
                           .px(gui::rem(0.5f))
                           .py(gui::rem(0.25f))
                           .bg(color(app, "popover.background"))
                           .text_color(color(app, "popover.foreground"))
                           .border(1)
                           .border_color(color(app, "border"))
                           .rounded(gui::px(std::max(4.0f, theme.radius / 2)))
                           .text_xs();
    if (theme.shadow) box.shadow(gui::BoxShadow{QColor(0, 0, 0, 40), QPointF(0, 2), 8, 0});
    return box;
}

// Holds one wait at a time: assigning to `timer` drops the wait before it, which is how a change
// of hover calls off an opening or closing.
struct HoverCardState {
    bool open = false;
    runtime::Task<void> timer;
};

}  // namespace

gui::Element tooltip_view(const runtime::App& app, std::string text, std::optional<std::string> keys) {
    gui::Element box = tooltip_box(app).child(gui::div().id("tooltip-text").child(std::move(text)));
    if (keys)
        box.child(gui::div()
                      .id("tooltip-keys")
                      .text_color(color(app, "muted.foreground"))
                      .child(gui::keystroke_label(*keys)));
    return box;
}

gui::TooltipBuilder tooltip(std::string text, std::optional<std::string> keys) {
    // The lambda is not mutable, so each call copies the captured text and keys and the same
    // builder can be called again.
    return [text = std::move(text), keys = std::move(keys)](gui::Window&, runtime::App& app) {
        return tooltip_view(app, text, keys);
    };
}

gui::TooltipBuilder tooltip_element(gui::OverlayBuilder content) {
    return [content = std::move(content)](gui::Window& w, runtime::App& app) {
        gui::Element box = tooltip_box(app);
        if (content) box.child(content(w, app));
        return box;
    };
}

gui::Element HoverCard::render(gui::Window& window, runtime::App& app) const {
    runtime::Entity<HoverCardState> state = window.use_state<HoverCardState>(id, [] { return HoverCardState{}; });
    const bool open = state.read(app).open;
    auto weak = state.downgrade();
    // Entering starts the wait for opening, leaving the wait for closing;
    // the card lies inside the trigger's box, so resting on it counts as
    // staying on the trigger.
    auto wait_then = [weak](runtime::Duration delay, bool open_after, runtime::App& app) {
        (void)weak.update(app, [&](HoverCardState& s, runtime::Context<HoverCardState>& cx) {
            // The card is already as wanted, so just the opposite wait is dropped. With the
            // default 600 ms delay, a pointer that leaves after 200 ms finds `open` still false,
            // and the card does not open.
            if (s.open == open_after) {
                s.timer = {};
                return;
            }
            // The state owns this task, so the task refers back weakly; a strong handle would make
            // a cycle that keeps both alive.
            s.timer = cx.spawn([delay, open_after](runtime::WeakEntity<HoverCardState> self,
                                                   runtime::App& app) -> runtime::Task<void> {
                auto wait = app.timer(delay);
                co_await std::move(wait);
                (void)self.update(app, [&](HoverCardState& s, runtime::Context<HoverCardState>& cx) {
                    s.open = open_after;
                    cx.notify();
                });
            });
        });
    };
    gui::Element box = gui::div().id(id).on_hover(
        [wait_then, open_delay = open_delay, close_delay = close_delay](bool hovered, gui::Window&, runtime::App& app) {
            if (hovered) {
                wait_then(open_delay, true, app);
            } else {
                wait_then(close_delay, false, app);
            }
        });
    box.child(trigger);
    if (open && content)
        box.child(
            popup(anchor, Popover::default_gap,
                  popover_frame(app).p(gui::rem(0.75f)).occlude().max_w(gui::rem(24)).child(content(window, app))));
    return box;
}

}  // namespace kit
