/*
 * Builds the row at the top of the window: a command box in the middle and a button at the right
 * end that drops down a menu. Two static tables describe the menu's items, and both the menu and
 * the list of its actions are made from them, so the two agree in content and order. Choosing an
 * item or pressing the box ends in an action, and the code here does none of that work itself.
 */
#include "workspace/root/title_bar.h"

#include <span>

#include "kit/button.h"
#include "kit/key_hint.h"
#include "kit/theme.h"
#include "workspace/root/actions.h"
#include "workspace/root/shortcuts_sheet.h"

namespace workspace {

namespace {

// The action is held as a function that makes it, so the static tables hold only plain pointers
// and each use gets a fresh action.
struct MenuEntry {
    const char* label;
    const char* icon;
    gui::AnyAction (*action)();
};

// Gives each action type a plain function whose address fits MenuEntry::action. The type must be
// constructible from empty braces, so an action that needs arguments cannot be listed this way.
template <gui::ActionType A>
gui::AnyAction make() {
    return gui::AnyAction(A{});
}

// The order here is the order shown. A row added to either table reaches the menu and
// more_menu_actions() together.
const MenuEntry tool_entries[] = {
    {"Utilities", "icons/wrench.svg", &make<ShowUtilities>},
    {"Parallel runs", "icons/columns-2.svg", &make<ShowParallelRuns>},
    {"Schedules", "icons/calendar-clock.svg", &make<ShowSchedules>},
    {"Usage", "icons/chart-pie.svg", &make<ShowUsage>},
    {"Network drives", "icons/hard-drive.svg", &make<ShowNetworkDrives>},
    {"Agent instructions", "icons/book-open.svg", &make<ShowInstructions>},
    {"Search chats", "icons/search.svg", &make<SearchChats>},
};

const MenuEntry help_entries[] = {
    {"Welcome tour", "icons/sparkles.svg", &make<ShowTour>},
    {"Keyboard shortcuts", "icons/keyboard.svg", &make<ShowShortcuts>},
    {"Settings", "icons/settings.svg", &make<OpenSettings>},
};

// The icon path is read as Latin-1, so it has to stay within that character set.
void add_entries(kit::PopupMenu& menu, std::span<const MenuEntry> entries) {
    for (const MenuEntry& e : entries)
        menu.item({.label = e.label, .icon = QString::fromLatin1(e.icon), .action = e.action()});
}

}  // namespace

kit::PopupMenu more_menu(kit::PopupMenu menu, gui::Window&, runtime::App&) {
    menu.id("more-menu-list").label("Tools");
    add_entries(menu, tool_entries);
    menu.separator().label("Help");
    add_entries(menu, help_entries);
    return menu;
}

std::vector<gui::AnyAction> more_menu_actions() {
    std::vector<gui::AnyAction> actions;
    // The tables differ in length and so in type; as spans they share one type and can stand in
    // one braced list.
    for (const auto& entries : {std::span<const MenuEntry>(tool_entries), std::span<const MenuEntry>(help_entries)})
        for (const MenuEntry& e : entries) actions.push_back(e.action());
    return actions;
}

gui::Element title_search_box(gui::Window& window, runtime::App& app) {
    gui::Element box = gui::div()
                           .id("title-search-box")
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5f))
                           .w(gui::rem(24))
                           .max_w(gui::fraction(1.0f))
                           .min_w(gui::px(0))
                           .h(gui::rem(1.75f))
                           .px(gui::rem(0.625f))
                           .rounded(gui::rem(0.375f))
                           .border(1)
                           .border_color(kit::color(app, "border"))
                           .bg(kit::color(app, "muted.background"))
                           .text_color(kit::color(app, "muted.foreground"))
                           .text_sm()
                           .cursor_pointer()
                           .role(gui::AccessRole::Button)
                           .label("Search or run a command")
                           .on_mouse_down([](const gui::MouseDownEvent& event, gui::Window& w, runtime::App&) {
                               // Other buttons return before the propagation is stopped, so their
                               // press goes on to whatever else handles it.
                               if (event.button != gui::MouseButton::Left) return;
                               w.stop_propagation();
                               w.dispatch_action(ToggleCommandPalette{});
                           })
                           .child(gui::svg("icons/search.svg").size(gui::rem(0.875f)).flex_none())
                           .child(gui::div().grow().min_w(gui::px(0)).truncate().child("Search or run a command"));
    // The hint is looked up in the window's keymap each time the box is built, and is left out
    // when the command has no binding.
    if (const gui::KeyBinding* binding = binding_in_workspace(window.keymap(), gui::AnyAction(ToggleCommandPalette{})))
        box.child(kit::key_hint(window, gui::keystrokes_label(binding->keystrokes)));
    return box;
}

// The two flex_1 children share the width left over equally, and the menu button sits inside the
// right one, so its size does not push the box aside. In a window 60 rem wide, padding and gaps
// take 2 and the box 24, which leaves 17 on each side and the box's centre at 30.
gui::Element render_title_bar(gui::Window& window, runtime::App& app) {
    gui::Element more = kit::dropdown_menu(
        "more-menu-popover",
        kit::icon_button(window, "more-menu", "icons/ellipsis.svg")
            .small()
            .tooltip("More: tools, help")
            .build()
            .label("More"),
        [](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& cx) {
            return more_menu(std::move(menu), w, cx);
        },
        window, app, kit::Anchor::TopRight);
    // The box stays in the middle of the window whatever stands at the ends.
    return gui::div()
        .id("title-bar")
        .flex_row()
        .flex_none()
        .items_center()
        .w_full()
        .h(gui::rem(2.5f))
        .px(gui::rem(0.5f))
        .gap(gui::rem(0.5f))
        .bg(kit::color(app, "sidebar.background"))
        .border_b()
        .border_color(kit::color(app, "border"))
        .child(gui::div().flex_1().min_w(gui::px(0)))
        .child(title_search_box(window, app))
        .child(gui::div().flex_1().min_w(gui::px(0)).flex_row().justify_end().child(std::move(more)));
}

}  // namespace workspace
