/*
 * Rearranges the panes of one screen by setting its layout fields and then passing them on through
 * `layout_changed`. The toggles keep one rule between them: the chat is folded only while the
 * context panel is open, so one of the two stays visible. Where the panel opens,
 * `ensure_tool_page` runs for the tab in front before the layout is passed on.
 */
#include "workspace/screen/screen_actions.h"

#include <algorithm>

#include "workspace/screen/screen_render.h"

namespace workspace {

void toggle_zoom(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    if (!screen.context_panel_open) {
        screen.context_panel_open = true;
        screen.ensure_tool_page(screen.context_tab, window, cx);
        screen.layout_changed(cx);
    }
    // From a closed panel with the chat showing, the first call opens the panel and folds the
    // chat; the second unfolds the chat and leaves the panel open.
    screen.chat_folded = screen.chat_folded ? false : screen.context_panel_open;
    screen.layout_changed(cx);
}

void toggle_sidebar(WorkspaceScreen& screen, ScreenCx& cx) {
    screen.chat_folded = screen.chat_folded ? false : screen.context_panel_open;
    screen.layout_changed(cx);
}

void toggle_context_panel(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    screen.context_panel_open = !screen.context_panel_open;
    if (!screen.context_panel_open)
        screen.chat_folded = false;
    else
        screen.ensure_tool_page(screen.context_tab, window, cx);
    screen.layout_changed(cx);
}

void reset_layout(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    screen.chat_share.reset();
    screen.context_panel_open = true;
    screen.chat_folded = false;
    screen.tree_open = true;
    screen.preview = screen.context_tab == ContextTab::Devices ? ContextTab::Devices : ContextTab::Browser;
    screen.tool_before_terminal.reset();
    screen.ensure_tool_page(screen.context_tab, window, cx);
    screen.layout_changed(cx);
}

void hide_tab(WorkspaceScreen& screen, ResultTab tab, gui::Window& window, ScreenCx& cx) {
    const std::vector<ResultTab> tabs = result_tab_lists(tab_inputs(screen, cx)).tabs;
    auto found = std::ranges::find(tabs, tab);
    // The last tab stays, which also guarantees a neighbour to select below.
    if (found == tabs.end() || tabs.size() == 1) return;
    const auto at = static_cast<std::size_t>(found - tabs.begin());
    if (auto tool = tab_tool(tab))
        std::erase(screen.result_tabs, *tool);
    else
        screen.hidden_tabs.push_back(tab);
    const bool in_front = screen.context_panel_open && tab_of(screen.context_tab) == tab;
    // `tabs` and `at` date from before the removal: closing index 0 selects old index 1, closing
    // index 2 selects old index 1 too.
    if (in_front)
        screen.select_result_tab(tabs[at == 0 ? 1 : at - 1], window, cx);
    else
        screen.layout_changed(cx);
}

void unfold_chat(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    screen.chat_folded = false;
    screen.layout_changed(cx);
    (void)screen.focus_front_panel(window, cx);
}

bool focus_front(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    return screen.focus_front_panel(window, cx);
}

}  // namespace workspace
