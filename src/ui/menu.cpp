/*
 * Renders a trigger whose popover holds a menu, and keeps that menu between frames in a MenuState
 * keyed by id. The popover's content callback builds the menu when the state has none, stores it,
 * focuses it and subscribes to its dismissal; later frames of the same opening draw the stored
 * one. Dismissal closes the popover and empties the state, so the next opening builds afresh.
 */
#include "ui/menu.h"

namespace ui {

namespace {

// Closes the popover and drops the menu once it is done; either may be gone
// by then.
void on_dismissed(runtime::App& app, const runtime::Entity<kit::PopupMenu>& menu,
                  runtime::WeakEntity<kit::PopoverState> popover, runtime::WeakEntity<MenuState> state) {
    // Both handles are weak, so the detached subscription keeps neither the popover nor the state
    // alive.
    app.subscribe<kit::DismissEvent>(menu,
                                     [popover, state](const kit::DismissEvent&, runtime::App& app) {
                                         (void)popover.update(
                                             app, [](kit::PopoverState& p, runtime::Context<kit::PopoverState>& cx) {
                                                 if (p.is_open()) p.close(cx);
                                             });
                                         (void)state.update(app, [](MenuState& s, runtime::Context<MenuState>& cx) {
                                             // A second dismissal finds the state empty and causes
                                             // no redraw.
                                             if (!s.menu) return;
                                             s.menu.reset();
                                             cx.notify();
                                         });
                                     })
        .detach();
}

}  // namespace

gui::Element SpacedMenu::render(gui::Window& window, runtime::App& app) const {
    runtime::Entity<MenuState> state = window.use_state<MenuState>(id, [] { return MenuState{}; });
    auto weak_state = state.downgrade();
    kit::Popover popover{
        .id = "popover:" + id,
        .trigger = trigger,
        .anchor = anchor,
        .gap = spaced_menu_gap,
        .content = [weak_state, builder = builder](kit::PopoverState& popover, gui::Window& w,
                                                   runtime::Context<kit::PopoverState>& cx) -> gui::Element {
            std::optional<runtime::Entity<kit::PopupMenu>> menu;
            (void)weak_state.update(cx, [&](MenuState& s) { menu = s.menu; });
            // Without this check a redraw would replace the open menu, take the focus again and
            // add another subscription.
            if (!menu) {
                runtime::Entity<kit::PopupMenu> built = kit::PopupMenu::build(w, cx, builder);
                (void)weak_state.update(cx, [&](MenuState& s) { s.menu = built; });
                popover.focus_content(w, built.read(cx).focus_handle());
                on_dismissed(cx, built, cx.weak_entity(), weak_state);
                menu = std::move(built);
            }
            // The frame is put on here, inside the content; the popover itself is set to be
            // unframed.
            return kit::popover_frame(cx).child(gui::view(*menu));
        },
        .framed = false,
        .width = kit::PopupWidth::FromContent,
    };
    return popover.render(window, app);
}

}  // namespace ui
