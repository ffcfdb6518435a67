/*
 * Wraps a settings page's view in a dialog with a single "Done" button. Both public functions
 * create their view from the given options and hand it to one shared template, which gives back
 * the id from kit::open_dialog. The dialog's body callback holds the view's entity and places that
 * same view each time it is called, so the page's state is not rebuilt with the body.
 */
#include "agent/setup_views/settings_pages.h"

#include "gui/input.h"
#include "gui/view.h"
#include "kit/dialog.h"

namespace agent {

namespace {

template <class V>
std::uint64_t open_page(gui::Window& window, std::string id, std::string title, runtime::Entity<V> view) {
    // Derived before `id` is moved into the dialog below; after that move the string could no
    // longer be relied on. For "agents-page-dialog" the button's id is "agents-page-dialog-done".
    std::string done = id + "-done";
    return kit::open_dialog(
        window, kit::Dialog{
                    .id = std::move(id),
                    .title = std::move(title),
                    .body =
                        [view](gui::Window&, runtime::App&) {
                            // A long page scrolls inside the dialog. Enter in
                            // one of its fields stays there: the page saves
                            // through its own buttons, and closing it would
                            // drop what was typed.
                            return gui::div()
                                .on_action<gui::Enter>([](const gui::Enter&, gui::Window&, runtime::App&) {})
                                .flex_col()
                                .max_h(gui::rem(34))
                                .overflow_y_scroll()
                                .pr(gui::rem(0.5))
                                .child(gui::view(view));
                        },
                    .width = gui::rem(42),
                    .buttons = {kit::DialogButton{.id = std::move(done), .label = "Done"}},
                });
}

}  // namespace

std::uint64_t open_agents_page(gui::Window& window, runtime::App& app, AgentsView::Options options) {
    return open_page(window, "agents-page-dialog", "Agents", AgentsView::create(app, std::move(options)));
}

// Same path as the agents page with another view type; the dialog id differs, so the two dialogs
// and their "Done" buttons can be told apart.
std::uint64_t open_tools_page(gui::Window& window, runtime::App& app, ToolsView::Options options) {
    return open_page(window, "tools-page-dialog", "MCP & skills", ToolsView::create(app, std::move(options)));
}

}  // namespace agent
