/*
 * Builds a tab bar element from a TabBar value and passes clicks and the next and previous actions
 * to the owner's on_select. The bar does not change the selection itself: the owner stores the
 * index and renders again with it. render sets up the bar, then one tab after another, with
 * variant choosing the look in both places; step_from finds the tab an action moves to. What lasts
 * between renders is the focus handle, held under the bar's id.
 */
#include "kit/tabs.h"

#include "kit/theme.h"

namespace kit {

namespace {

// Kept in window state so that successive renders track one focus; a handle made anew in each
// render would not be the one holding the keyboard.
struct TabBarFocus {
    gui::FocusHandle focus;
};

}  // namespace

std::optional<std::size_t> TabBar::step_from(const std::vector<Tab>& tabs, std::optional<std::size_t> from, int step) {
    const std::size_t n = tabs.size();
    if (n == 0) return std::nullopt;
    // With no valid start the walk begins so that its first try is an end of the row: forwards
    // from the last index it is 0, backwards from 0 it is n - 1.
    std::size_t at = from && *from < n ? *from : (step > 0 ? n - 1 : 0);
    for (std::size_t tried = 0; tried < n; ++tried) {
        // Only the sign of step counts. Adding n - 1 goes back by one without unsigned underflow:
        // with 4 tabs, (0 + 3) % 4 is 3.
        at = (at + (step > 0 ? 1 : n - 1)) % n;
        // The nth try is back at a valid start, so a lone enabled tab yields none rather than
        // itself.
        if (!tabs[at].disabled) return from && at == *from ? std::nullopt : std::optional<std::size_t>(at);
    }
    return std::nullopt;
}

gui::Element TabBar::render(gui::Window& window, runtime::App& app) const {
    const gui::FocusHandle focus = window.use_state<TabBarFocus>(id, [] { return TabBarFocus{}; }).read(app).focus;
    const theme::AppliedTheme& theme = active_theme(app);
    const bool focused = focus.is_focused(window);
    const float height = size.pick(20, 24, 28, 32);
    const float pad = size.pick(6, 8, 12, 14);
    const gui::Length text = size.pick(12, 13, 14, 15) >= 14 ? gui::rem(0.875f) : gui::rem(0.75f);

    gui::Element bar = gui::div()
                           .id(id)
                           .flex_row()
                           .items_center()
                           .track_focus(focus)
                           .key_context("TabBar")
                           .role(gui::AccessRole::Group)
                           .text_size(text);
    switch (variant) {
        case TabVariant::Tab:
            bar.bg(color(app, "tab_bar.background")).border_b(1).border_color(color(app, "border"));
            break;
        case TabVariant::Pill:
            bar.gap(rem_px(4));
            break;
        case TabVariant::Segmented:
            // This padding of 2 above and below is taken off the tabs' height further down: at
            // medium, 24 + 4 keeps the bar at 28.
            bar.p(rem_px(2))
                .gap(rem_px(2))
                .rounded(gui::px(theme.radius))
                .bg(color(app, "tab_bar.segmented.background"));
            break;
        case TabVariant::Underline:
            bar.gap(rem_px(12)).border_b(1).border_color(color(app, "border"));
            break;
    }

    // Makes the handler for one direction. It copies the tabs and the selection since it runs
    // after render has returned, when a temporary TabBar is gone; the generic parameter fits both
    // action types.
    auto select = [on_select = on_select, tabs = tabs, selected = selected](int step) {
        return [on_select, tabs, selected, step](const auto&, gui::Window& w, runtime::App& app) {
            if (auto next = step_from(tabs, selected, step); next && on_select) on_select(*next, w, app);
        };
    };
    bar.on_action<tabs::SelectNextTab>(select(1)).on_action<tabs::SelectPreviousTab>(select(-1));

    const QColor muted = color(app, "muted.foreground");
    const QColor fg = color(app, "foreground");
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const Tab& t = tabs[i];
        const bool on = selected == i;
        gui::Element tab = gui::div()
                               .id(t.id)
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .flex_none()
                               .gap(rem_px(6))
                               .h(rem_px(variant == TabVariant::Segmented ? height - 4 : height))
                               .px(rem_px(pad))
                               .whitespace_nowrap()
                               .role(gui::AccessRole::Tab)
                               .label(t.label)
                               .selected(on);
        if (t.icon) tab.child(gui::svg(*t.icon).size(rem_px(size.pick(12, 14, 16, 16))));
        if (!t.label.empty()) tab.child(t.label);
        if (t.tooltip) tab.tooltip(*t.tooltip);
        QColor text_color = on ? fg : muted;
        switch (variant) {
            case TabVariant::Tab:
                tab.border_r(1).border_color(color(app, "border"));
                text_color = on ? color(app, "tab.active.foreground") : color(app, "tab.foreground");
                tab.bg(on ? color(app, "tab.active.background") : color(app, "tab.background"));
                break;
            case TabVariant::Pill:
                tab.rounded(gui::px(theme.radius));
                if (on) tab.bg(color(app, "secondary.background")).font_medium();
                break;
            case TabVariant::Segmented:
                tab.rounded(gui::px(std::max(0.0f, theme.radius - 2)));
                if (on) {
                    tab.bg(color(app, "background")).font_medium();
                    if (theme.shadow) tab.shadow(gui::BoxShadow{QColor(0, 0, 0, 30), QPointF(0, 1), 2, 0});
                }
                break;
            case TabVariant::Underline:
                // Replaces the side padding set above. Unselected tabs have a transparent line of
                // the same width, so a change of selection does not shift the labels.
                tab.px(gui::px(0)).border_b(2).border_color(on ? color(app, "primary.background") : QColor(0, 0, 0, 0));
                break;
        }
        tab.text_color(text_color);
        // With the keyboard on the bar, the ring marks the tab the arrows move.
        if (on && focused) tab.shadow(gui::BoxShadow{color(app, "ring"), QPointF(0, 0), 0, 1.5f});
        if (t.disabled) {
            tab.disabled().opacity(0.5f);
        } else {
            if (!on) tab.hover(gui::paint().text_colored(fg)).cursor_pointer();
            // The selected tab keeps its click handler, so clicking it calls on_select with the
            // same index; the actions never do that.
            tab.on_click([on_select = on_select, i](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                if (on_select) on_select(i, w, app);
            });
        }
        bar.child(std::move(tab));
    }
    return bar;
}

}  // namespace kit
