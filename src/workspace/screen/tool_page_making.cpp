// The result pane's pages as they are tied to the screen when first made,
// the terminal and browser pages, commands run in a terminal, and the
// screen's answer to its window coming back.

#include <utility>

#include "files/display_paths.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "store/writer_lane.h"
#include "workspace/app/tool_views.h"
#include "workspace/app_state.h"
#include "workspace/screen/capture_to_chat.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using Cx = WorkspaceScreen::Cx;

PageContext page_context(const WorkspaceScreen& screen, Cx& cx) {
    const auto folders = screen.folder_list();
    return PageContext{.project = screen.project,
                       .folder = folders.empty() ? std::filesystem::path{}
                                                 : folders[std::min(screen.active_folder, folders.size() - 1)],
                       .folder_index = screen.active_folder,
                       .changed = [weak = cx.weak_entity()](runtime::App& a) {
                           (void)weak.update(a, [](WorkspaceScreen&, Cx& scx) { scx.notify(); });
                       }};
}

// The files' names in a files page over the workspace's folders as they are
// now; a file that no folder holds any more (its folder left the workspace)
// is not opened again.
std::pair<std::vector<std::string>, std::optional<std::string>> shown_names(
    const ScreenPageState::FilesToReopen& reopen, const store::Project& project) {
    std::vector<files::RootFolder> folders;
    for (const auto& folder : project.user_folders())
        if (!folder.empty()) folders.push_back({folder});
    const auto roots = files::make_roots(folders);
    std::vector<std::string> names;
    std::optional<std::string> front;
    for (std::size_t i = 0; i < reopen.paths.size(); ++i) {
        auto name = files::display_path(roots, reopen.paths[i]);
        if (!name) continue;
        if (reopen.front == i) front = *name;
        names.push_back(std::move(*name));
    }
    return {std::move(names), std::move(front)};
}

}  // namespace

// The files of the record opened again, but for those whose opening the
// last run never finished: the run may have ended because of them, and would
// at every start. Those stay closed with a word and a way to open them.
// The files about to open are written down as opening before the first of
// them does, and each mark goes once its tab has shown its file.
void WorkspaceScreen::restore_saved_files(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    std::vector<std::string> names;
    std::vector<std::string> left_closed;
    for (const std::string& name : saved_state.open_files) {
        if (std::ranges::find(saved_state.opening_files, name) != saved_state.opening_files.end())
            left_closed.push_back(name);
        else
            names.push_back(name);
    }
    std::optional<std::string> front = saved_state.active_file;
    if (front && std::ranges::find(left_closed, *front) != left_closed.end()) front.reset();
    if (store && (!left_closed.empty() || !names.empty())) {
        store::ProjectUiState marked = saved_state;
        marked.open_files = names;
        marked.active_file = front;
        marked.opening_files = names;
        // The mark is on disk before the first file opens: on the store's
        // writer lane, the files opening once it answered.
        auto job = store::write_later(app, *store, [id = project.id, marked](const store::StoreHandle& s) {
            return store::save_ui_state(s, id, marked);
        });
        cx.spawn([job = std::move(job), marked = std::move(marked), names = std::move(names), front,
                  target = window.weak_handle()](runtime::WeakEntity<WorkspaceScreen> self,
                                                 runtime::App& a) mutable -> runtime::Task<void> {
              const base::Result<void> saved = co_await std::move(job);
              (void)self.update(a, [&](WorkspaceScreen& screen, Cx&) {
                  if (saved)
                      screen.saved_state = std::move(marked);
                  else
                      QM_WARN("marking the files reopening in project {} failed: {}", screen.project.id,
                              saved.error().with_causes());
                  auto shown = target.lock();
                  if (screen.files_panel && shown && *shown)
                      screen.files_panel->restore_files(names, front, **shown, a);
              });
          }).detach();
    } else {
        files_panel->restore_files(names, front, window, app);
    }
    for (std::size_t i = 0; i < left_closed.size(); ++i) {
        const std::string& name = left_closed[i];
        kit::NotificationAction open{
            .id = fmt::format("open-not-reopened-{}", i),
            .label = "Open it",
            .on_click =
                [weak = cx.weak_entity(), name](gui::Window& w, runtime::App& a) {
                    (void)weak.update(a, [&](WorkspaceScreen& screen, Cx&) {
                        if (screen.files_panel)
                            screen.files_panel->open_file_at(name, std::nullopt, std::nullopt, w, a);
                    });
                },
        };
        (void)kit::notify(window, kit::Notification{.id = fmt::format("not-reopened-{}", i),
                                                    .message = fmt::format("{} was not opened again: Quillmarch "
                                                                           "ended while opening it last time.",
                                                                           name),
                                                    .kind = gui::NotificationKind::Warning,
                                                    .actions = {std::move(open)},
                                                    .auto_hide = std::nullopt});
    }
}

void WorkspaceScreen::wire_files_page(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The saved files are read only here; afterwards the page itself is the
    // truth, and after a change of folders the files it had open.
    if (auto reopen = std::exchange(files_to_reopen, std::nullopt)) {
        auto [names, front] = shown_names(*reopen, project);
        files_panel->restore_files(names, front, window, app);
    } else {
        restore_saved_files(window, cx);
    }
    folder_subscriptions.push_back(files_panel->subscribe_events(
        [weak = cx.weak_entity(), win = window.weak_handle()](const FilesPanelEvent& event, runtime::App& a) {
            auto alive = win.lock();
            if (!alive || !*alive) return;
            (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { s.on_files_panel_event(event, **alive, scx); });
        }));
    folder_subscriptions.push_back(files_panel->observe_changes([weak = cx.weak_entity()](runtime::App& a) {
        (void)weak.update(a, [](WorkspaceScreen& s, Cx& scx) {
            s.push_git_marks(scx, MarksPush::IfChanged);
            scx.notify();
        });
    }));
    file_tree = file_tree_view(files_panel, window, app);
    sync_panel_visibility(cx);
    // Every folder gets its repository model, so that the tree shows every folder's marks.
    if (!project.main_is_scratch) {
        const std::size_t count = folder_list().size();
        for (std::size_t i = 0; i < count; ++i) (void)switch_folder(i, cx);
    }
    push_git_marks(cx);
}

void WorkspaceScreen::wire_changes_page(std::size_t folder, gui::Window& window, Cx& cx) {
    auto page = changes_panels.find(folder);
    if (page == changes_panels.end() || !page->second) return;
    auto view = page->second->explanation_view();
    if (!view) return;
    explanation_views.insert_or_assign(folder, view);
    folder_subscriptions.push_back(view->subscribe_events([weak = cx.weak_entity(), win = window.weak_handle()](
                                                              const ExplanationViewEvent& event, runtime::App& a) {
        auto alive = win.lock();
        if (!alive || !*alive) return;
        (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { s.on_explanation_view_event(event, **alive, scx); });
    }));
}

void WorkspaceScreen::wire_devices_page(gui::Window& window, Cx& cx) {
    auto page = tool_pages.find(ContextTab::Devices);
    if (page == tool_pages.end()) return;
    auto devices = std::dynamic_pointer_cast<DevicesPage>(page->second);
    if (!devices) return;
    subscriptions.push_back(
        devices->on_open_log([weak = cx.weak_entity(), win = window.weak_handle()](runtime::App& a) {
            auto alive = win.lock();
            if (!alive || !*alive) return;
            (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { s.show_tool(ContextTab::Logcat, **alive, scx); });
        }));
}

std::shared_ptr<TerminalPage> WorkspaceScreen::make_terminal_page(gui::Window& window, Cx& cx) {
    if (terminal_panel) return terminal_panel;
    runtime::App& app = cx;
    const auto* makers = app.try_global<ToolPageMakers>();
    if (!makers || !makers->terminal) return nullptr;
    // The workspace's terminals outlive its screens: a screen made again
    // shows those there are and opens none of its own.
    const bool kept_before = makers->terminals_kept && makers->terminals_kept(project.id, app);
    // What a terminal asks of the chat, and the files it opens, reach the screen.
    PageContext context = page_context(*this, cx);
    context.event = tool_event_sink(cx);
    terminal_panel = makers->terminal(context, window, app);
    if (!terminal_panel) return nullptr;
    tool_pages.insert_or_assign(ContextTab::Terminal, terminal_panel);
    subscriptions.push_back(terminal_panel->on_transcript_toggle(
        [weak = cx.weak_entity()](runtime::EntityId terminal, gui::Window& w, runtime::App& a) {
            (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { toggle_terminal_transcript(s, terminal, w, scx); });
        }));
    if (!kept_before && terminal_panel->terminal_count(app) == 0) terminal_panel->new_terminal(window, app);
    sync_panel_visibility(cx);
    return terminal_panel;
}

void WorkspaceScreen::terminals_follow_folders(Cx& cx) {
    if (terminal_panel) terminal_panel->follow_folders(page_context(*this, cx), cx);
}

std::shared_ptr<TerminalPage> WorkspaceScreen::terminal_page(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    if (!tool_enabled(ContextTab::Terminal, app) && app.try_global<AppState>())
        AppState::turn_feature_on(app, static_cast<std::uint8_t>(ContextTab::Terminal));
    auto page = make_terminal_page(window, cx);
    if (!page) return nullptr;
    show_tool(ContextTab::Terminal, window, cx);
    return page;
}

void WorkspaceScreen::run_in_terminal(std::string title, std::string command, gui::Window& window, Cx& cx,
                                      TerminalFocus focus) {
    if (auto page = terminal_page(window, cx)) page->run_command(title, command, std::nullopt, focus, window, cx);
}

std::shared_ptr<BrowserPage> WorkspaceScreen::browser_page(gui::Window& window, Cx& cx) {
    if (browser_panel) return browser_panel;
    runtime::App& app = cx;
    const auto* makers = app.try_global<ToolPageMakers>();
    if (!makers || !makers->browser) return nullptr;
    browser_panel = makers->browser(page_context(*this, cx), window, app);
    if (!browser_panel) return nullptr;
    tool_pages.insert_or_assign(ContextTab::Browser, browser_panel);
    wire_browser_captures(*this, window, cx);
    wire_live_sends(*this, browser_panel, window, cx);
    sync_panel_visibility(cx);
    return browser_panel;
}

void WorkspaceScreen::window_activation_changed(bool active, Cx& cx) {
    window_active = active;
    if (!active || !shown) return;
    // Work done elsewhere while the window was away shows at once.
    if (auto repo = repos.find(active_folder); repo != repos.end() && repo->second)
        repo->second.update(cx.app(), [](repo::Repo& r, runtime::Context<repo::Repo>& rcx) { r.request_refresh(rcx); });
    if (auto page = changes_panels.find(active_folder); page != changes_panels.end() && page->second)
        page->second->refresh_on_focus(cx);
}

}  // namespace workspace
