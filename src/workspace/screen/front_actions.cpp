/*
 * Runs window-level commands on the workspace in front. Most go through with_front_screen, which
 * finds the current workspace's screen, brings the workspace view forward and updates the screen;
 * the file command and the side chat take the screen from front_screen instead. Making a workspace
 * is the asynchronous case: the store work is awaited, and the root and window are looked up again
 * afterwards. Commands without a screen to act on do nothing, except that the file command shows a
 * notice.
 */
#include "workspace/screen/front_actions.h"

#include <fmt/format.h>

#include "files_views/files_page.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/writer_lane.h"
#include "theme/themes.h"
#include "ui/shortcut_label.h"
#include "workspace/app_state.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/chat_commands.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using Cx = runtime::Context<Workspace>;

// Runs `fn` on the screen of the workspace in front, bringing the
// workspace view forward first; nothing without a current screen.
template <class F>
void with_front_screen(Workspace& w, gui::Window& window, Cx& cx, F&& fn) {
    // Both lookups come before the view is changed, so a failed one leaves the front view as it
    // was. The screen is copied out of the map, so the call that changes the view cannot leave
    // this function holding a stale iterator.
    if (!w.current) return;
    auto it = w.screens.find(*w.current);
    if (it == w.screens.end()) return;
    auto screen = it->second;
    if (w.front.kind != FrontView::Kind::Workspace) show_front_view(w, FrontView::workspace(), window, cx);
    screen.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { fn(s, scx); });
}

// The start installs the files tool's maker; the wiring test asks it.
bool files_tool_here(runtime::App& app) { return tool_available(app, ContextTab::Files); }

}  // namespace

std::optional<std::pair<SessionList, std::size_t>> sessions_of(const Workspace& root, std::int64_t workspace_id,
                                                               const runtime::App& app) {
    // A kept screen wins even when its list is empty; the cached list is read only where there is
    // no screen. A null cached list counts as none, which differs from a list of length 0.
    if (auto screen = root.screens.find(workspace_id); screen != root.screens.end()) {
        SessionList list = screen->second.read(app).sessions;
        // Read before the list is moved into the pair.
        const std::size_t size = list->size();
        return std::pair{std::move(list), size};
    }
    if (auto cached = root.chat_lists.find(workspace_id); cached != root.chat_lists.end() && cached->second)
        return std::pair{cached->second, cached->second->size()};
    return std::nullopt;
}

std::string design_theme_message(std::string_view theme_name) {
    return fmt::format(
        "Let's design a Quillmarch theme together, starting from {}. Show each change live with the theme tools, "
        "and save it when I say so. I'd like ",
        theme_name);
}

void design_theme(Workspace& w, gui::Window& window, Cx& cx) {
    // Done here as well as in with_front_screen, which returns before showing anything when there
    // is no current screen.
    if (w.front.kind != FrontView::Kind::Workspace) show_front_view(w, FrontView::workspace(), window, cx);
    std::string name;
    if (cx.app().has_global<theme::Themes>()) {
        if (auto active = theme::Themes::active_theme(cx.app())) name = active->name;
    }
    const std::string message = design_theme_message(name);
    with_front_screen(w, window, cx, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
        s.focus_chat(scx);
        design_theme_in_chat(message, s, scx);
    });
}

void new_workspace(Workspace& w, gui::Window& window, Cx& cx) {
    const auto* state = cx.app().try_global<AppState>();
    if (!state) return;
    // The number is the count of listed workspaces plus one: with three listed, the new one is
    // "Workspace 4".
    const std::string name = fmt::format("Workspace {}", w.workspaces.size() + 1);
    // On the store's writer lane; the window the user asked in tells a refusal.
    auto job = store::write_later(cx.app(), state->store(), [name](const store::StoreHandle& store) {
        return store::create_empty_project(store, name, store::workspaces_dir());
    });
    // The window is kept by id because it may close while the store works. It is then null below:
    // a failure goes untold, while a success still enters the list but is not switched to.
    cx.spawn([job = std::move(job), window_id = window.id()](runtime::WeakEntity<Workspace> self,
                                                             runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<store::Project> made = co_await std::move(job);
          gui::Window* shown = find_window(app, window_id);
          if (!made) {
              if (shown)
                  kit::notify(*shown, kit::Notification{
                                          .message = "Could not make the workspace: " + made.error().with_causes(),
                                          .kind = gui::NotificationKind::Error});
              co_return;
          }
          (void)self.update(app, [&](Workspace& w, Cx& wcx) {
              // The id is copied first, since the project is moved into the list on the next line.
              // The insertion comes before the switch, so the list already holds the workspace
              // being switched to.
              const std::int64_t id = made->id;
              w.workspaces.insert(w.workspaces.begin(), std::move(*made));
              w.bridge.board.reset();
              reload_other_windows(wcx);
              if (shown) switch_to_workspace(w, id, *shown, wcx);
          });
      }).detach();
}

void quick_open_in_front(Workspace& w, gui::Window& window, Cx& cx) {
    // Checked before with_front_screen, so that without the files tool the view is not brought
    // forward for nothing.
    if (!w.current || !files_tool_here(cx.app())) return;
    with_front_screen(w, window, cx, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.quick_open(window, scx); });
}

void go_to_symbol_in_front(Workspace& w, gui::Window& window, Cx& cx) {
    if (!w.current || !files_tool_here(cx.app())) return;
    with_front_screen(w, window, cx,
                      [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.go_to_symbol(window, scx); });
}

void find_in_project_in_front(Workspace& w, gui::Window& window, Cx& cx) {
    if (!w.current || !files_tool_here(cx.app())) return;
    with_front_screen(w, window, cx,
                      [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.find_in_project(window, scx); });
}

void file_command_in_front(const gui::AnyAction& action, Workspace& w, gui::Window& window, Cx& cx) {
    std::shared_ptr<FilesPage> page;
    auto screen = w.front_screen();
    // Without a screen the page stays null, and the test below ends in the same notice as a page
    // that did not run the command. Past that test the page is set, so the screen exists too.
    if (screen) page = screen.read(cx.app()).files_panel;
    // Run outside the screen's update: the document's commands may ask things of the screen.
    if (!page || !page->run_on_front_file(action, window, cx)) {
        kit::notify(window, kit::Notification{
                                .id = "no-file-in-front",
                                .message = fmt::format("There is no file in front: open one in the tree, or with {}.",
                                                       ui::shortcut_label("secondary-p"))});
        return;
    }
    // The files tool is revealed only after the command ran, and only if the panel is closed or
    // shows another tab.
    screen.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
        if (!s.context_panel_open || s.context_tab != ContextTab::Files) s.show_tool(ContextTab::Files, window, scx);
    });
}

void side_chat_in_front(Workspace& w, gui::Window& window, Cx& cx) {
    auto screen = w.front_screen();
    if (!screen) return;
    screen.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { side_chat(s, window, scx); });
}

}  // namespace workspace
