#include "app/start.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "agent/hub/own_files.h"
#include "agent/hub/workspace_chats.h"
#include "agent/notes/asked_records.h"
#include "agent/notes/line_turn.h"
#include "agent/panel/agents_at_quit.h"
#include "agent/reply/mermaid_page.h"
#include "agent/setup/installed.h"
#include "agent/thread/kept_chats.h"
#include "android_views/runs_page.h"
#include "app/control_handlers.h"
#include "app/device_hooks.h"
#include "app/hot_keys.h"
#include "app/logs.h"
#include "app/memory.h"
#include "app/pending.h"
#include "app/review_services.h"
#include "app/session_bus.h"
#include "app/tool_hooks.h"
#include "app/window_frame.h"
#include "artifact_server/share_status.h"
#include "artifact_views/artifacts_view.h"
#include "artifact_views/share_view.h"
#include "base/checked_build.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "boards/methods.h"
#include "browser_views/browser_page.h"
#include "chrome_link/chrome_methods.h"
#include "code_intel/symbol_indexes.h"
#include "code_intel_views/code_lists.h"
#include "companion/companion.h"
#include "control/server.h"
#include "device_log_views/log_page.h"
#include "device_views/devices_panel.h"
#include "documents/actions.h"
#include "documents/previews/mermaid_preview.h"
#include "drive_views/drives_page.h"
#include "editor/editor_actions.h"
#include "files/project_watcher.h"
#include "files_views/files_page.h"
#include "git/runner.h"
#include "git/status.h"
#include "gui/input.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/keys/keystroke.h"
#include "gui/view.h"
#include "kit/icons.h"
#include "kit/notification.h"
#include "kit/overlay_keys.h"
#include "kit/tree_state.h"
#include "kit/widget_style.h"
#include "lsp/service.h"
#include "platform/drive_map.h"
#include "platform/program_end.h"
#include "platform/quit_signals.h"
#include "pull_views/pull_keys.h"
#include "remote/drives.h"
#include "remote/ssh.h"
#include "runs/configs.h"
#include "runs/forward.h"
#include "runtime/qt_app.h"
#include "runtime/queue.h"
#include "settings_views/chrome_extension_view.h"
#include "settings_views/settings_dialog.h"
#include "store/call_folders.h"
#include "store/helpers.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "store/paths.h"
#include "store/ui_state.h"
#include "store/waits.h"
#include "studio/control.h"
#include "studio_video/video_document.h"
#include "studio_video_views/video_window.h"
#include "studio_views/actions.h"
#include "syntax/bundled.h"
#include "terminal/terminal_hub.h"
#include "terminal_views/terminal_actions.h"
#include "terminal_views/terminal_view.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "ui/assets.h"
#include "ui/copy_notice.h"
#include "ui/images_safe/sources.h"
#include "ui/markdown/rich_copy.h"
#include "uitest/control.h"
#include "uitest/runner/hub.h"
#include "uitest/runner/install.h"
#include "uitest/runner/recording.h"
#include "uitest_views/tests_page.h"
#include "utils_views/install.h"
#include "webview/webview.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/explorer_menu.h"
#include "workspace/app/storage_page.h"
#include "workspace/app/theme_methods.h"
#include "workspace/app_state.h"
#include "workspace/chrome/rail.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/board_window.h"
#include "workspace/companion/studio_window.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/copies.h"
#include "workspace/operations/files_requests.h"
#include "workspace/operations/inbox_requests.h"
#include "workspace/operations/task_worktrees.h"
#include "workspace/root/artifacts_front.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/shortcuts_sheet.h"
#include "workspace/root/start.h"
#include "workspace/root/unkept_quit.h"
#include "workspace/root/windows.h"
#include "workspace/schedules/automation.h"
#include "workspace/schedules/schedules_view.h"
#include "workspace/screen/changes_page.h"
#include "workspace/screen/chrome_hooks.h"
#include "workspace/screen/explain.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/parallel/parallel_start.h"
#include "workspace/screen/pulls_page.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/self_review.h"
#include "workspace/screen/terminal_page.h"
#include "workspace/screen/why.h"
#include "workspace/tour/tour.h"

namespace app {

namespace {
// Keeps the quit step that stops the agent processes for the whole run.
struct AgentsStopAtQuit {
    runtime::Subscription subscription;
};

// Every quit (the menu's, the last window's, a signal's) ends the process
// within this time. The ordinary quit saves and stops what it can (its
// callbacks have a second), then the application's shutdown waits for the
// background pool's jobs: one that does not look at its stop token, or
// waits on a network drive that stopped answering, would hold the process
// up for as long as it runs.
constexpr auto quit_deadline_after = std::chrono::seconds(4);

// The one watch over a quit: armed once, by the first quit asked for, and
// never let go. It holds to the process's last instruction: the exit-time
// clean-up after the application has shut down (the static destructors,
// the children reaped there) is covered as the shutdown is, so that no
// process outlives its deadline with the database open. Never destroyed,
// as its thread may still wake while the process ends.
struct QuitDeadline {
    std::mutex mutex;
    std::condition_variable moved;
    bool armed = false;
    // The application has ended: only the exit is left, during which the
    // log and the program's other services may already be gone.
    bool exiting = false;
    std::chrono::steady_clock::time_point due;
};
QuitDeadline& quit_deadline() {
    static auto* deadline = new QuitDeadline;
    return *deadline;
}

// The leak checker's own pass over the heap at exit is the sanitizer's
// work, not the program's: the checked build gives it room of its own.
#ifdef QM_CHECKED_BUILD
constexpr auto leak_check_room = std::chrono::seconds(30);
#endif

[[noreturn]] void end_at_deadline(QuitDeadline& deadline, std::chrono::milliseconds after) {
    if (deadline.exiting) {
        static constexpr std::string_view words = "quillmarch: still ending after the quit's deadline: ending now\n";
        (void)!::write(STDERR_FILENO, words.data(), words.size());
        platform::end_program(1);
    }
    QM_ERROR("still running {} ms after the quit was asked for: ending the process now", after.count());
    // A git the workers still wait on would outlive the process.
    git::end_running_git();
    base::log::flush();
    platform::end_program(1);
}

// Any thread: starts, once, a thread that ends the process when `after`
// passes before the process has ended.
void end_process_after(std::chrono::milliseconds after) {
    QuitDeadline& deadline = quit_deadline();
    {
        std::lock_guard lock(deadline.mutex);
        if (std::exchange(deadline.armed, true)) return;
        deadline.due = std::chrono::steady_clock::now() + after;
    }
    try {
        base::spawn_named_thread("quit-deadline", [&deadline, after](std::stop_token) {
            std::unique_lock lock(deadline.mutex);
            for (;;) {
                const auto due = deadline.due;
                if (!deadline.moved.wait_until(lock, due, [&] { return deadline.due != due; })) break;
            }
            end_at_deadline(deadline, after);
        }).detach();
    } catch (const std::system_error& failure) {
        QM_WARN("no deadline for the quit: {}", base::errno_text(failure.code().value()));
    }
}

// The windows that their closing deletes (the workspace windows, the board,
// deck, studio and file windows) go at the end of the run as each goes when
// the user closes it: while the application object is whole, so that their
// views let go of what they show through their own release hooks, with
// every service they reach still there. Left open, they would hold their
// views into the application's shutdown, which then has to force each
// entity out, newest first, while what holds it may still update it.
// Deleted, not closed: a window may refuse a close to ask about unsaved
// changes, and at quit nobody is there to answer.
void close_windows_at_quit() {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->testAttribute(Qt::WA_DeleteOnClose)) windows.emplace_back(widget);
    for (auto& window : windows) delete window.data();
    // One more turn of the loop's own work: the views whose last handle went
    // with their window are released.
    QCoreApplication::sendPostedEvents();
}

// The application has shut down: what is left is the process's own exit,
// still under the deadline.
void quit_ended() {
    QuitDeadline& deadline = quit_deadline();
    std::lock_guard lock(deadline.mutex);
    deadline.exiting = true;
#ifdef QM_CHECKED_BUILD
    if (deadline.armed) deadline.due = std::max(deadline.due, std::chrono::steady_clock::now() + leak_check_room);
    deadline.moved.notify_all();
#endif
}
}  // namespace

const std::vector<Menu>& application_menus() {
    using Edit = MenuItem::Edit;
    static const std::vector<Menu> menus = {
        {"Quillmarch",
         {{"Settings\u2026", "workspace::OpenSettings", Edit::None},
          {},
          {"Quit Quillmarch", "workspace::Quit", Edit::None}}},
        {"File",
         {{"Open Folder\u2026", "workspace::AddProject", Edit::None},
          {"New Workspace", "workspace::NewWorkspace", Edit::None},
          {"Add Folder to Workspace\u2026", "workspace::AddFolderToWorkspace", Edit::None},
          {"New Chat", "workspace::NewSession", Edit::None}}},
        {"Edit",
         {{"Cut", "input::Cut", Edit::Cut},
          {"Copy", "input::Copy", Edit::Copy},
          {"Paste", "input::Paste", Edit::Paste},
          {"Select All", "input::SelectAll", Edit::SelectAll}}},
        {"View",
         {{"Command Palette", "workspace::ToggleCommandPalette", Edit::None},
          {},
          {"Show or Hide the Chat", "workspace::ToggleSidebar", Edit::None},
          {"Show or Hide the Result Pane", "workspace::ToggleContextPanel", Edit::None},
          {},
          {"Files", "workspace::ShowFiles", Edit::None},
          {"Changes", "workspace::ShowChanges", Edit::None},
          {"Terminal", "workspace::ShowTerminal", Edit::None}}},
    };
    return menus;
}

namespace {

// The system's edit commands go to the widget that has the keyboard focus,
// as the platform's own Cut, Copy, Paste and Select All do.
const char* edit_slot(MenuItem::Edit edit) {
    switch (edit) {
        case MenuItem::Edit::Cut:
            return "cut";
        case MenuItem::Edit::Copy:
            return "copy";
        case MenuItem::Edit::Paste:
            return "paste";
        case MenuItem::Edit::SelectAll:
            return "selectAll";
        case MenuItem::Edit::None:
            break;
    }
    return nullptr;
}

QKeySequence::StandardKey edit_key(MenuItem::Edit edit) {
    switch (edit) {
        case MenuItem::Edit::Cut:
            return QKeySequence::Cut;
        case MenuItem::Edit::Copy:
            return QKeySequence::Copy;
        case MenuItem::Edit::Paste:
            return QKeySequence::Paste;
        case MenuItem::Edit::SelectAll:
            return QKeySequence::SelectAll;
        case MenuItem::Edit::None:
            break;
    }
    return QKeySequence::UnknownKey;
}

}  // namespace

std::optional<std::string> workspace_menu_keys(const gui::Keymap& keymap, const std::string& action) {
    auto built = gui::ActionRegistry::global().build(action, nullptr);
    if (!built) return std::nullopt;
    const gui::KeyBinding* binding = workspace::binding_in_workspace(keymap, *built);
    if (!binding) return std::nullopt;
    return gui::keystrokes_label(binding->keystrokes);
}

void install_menus(QMainWindow& window, const std::vector<Menu>& menus, const MenuKeys& keys) {
    // A bar made under Qt's own style draws its overflow arrow from a file,
    // which loads every image plugin into the process for good: whoever
    // made the frame, its bar is drawn in the program's style.
    kit::install_widget_style();
    QMenuBar* bar = window.menuBar();
    for (const auto& menu : menus) {
        QMenu* qmenu = bar->addMenu(QString::fromStdString(menu.name));
        for (const auto& item : menu.items) {
            if (item.separator()) {
                qmenu->addSeparator();
                continue;
            }
            std::string text = item.text;
            // Shown only: a shortcut of the menu would take the keys before
            // the window's key map, which decides where each key goes.
            if (item.edit == MenuItem::Edit::None && keys)
                if (auto shown = keys(item.action)) text += "\t" + *shown;
            QAction* action = qmenu->addAction(QString::fromStdString(text));
            action->setObjectName(QString::fromStdString(item.action));
            if (const char* slot = edit_slot(item.edit)) {
                action->setShortcut(edit_key(item.edit));
                // Menu shortcuts would take the keys from the text fields
                // themselves; the focused widget keeps them.
                action->setShortcutContext(Qt::WidgetShortcut);
                QObject::connect(action, &QAction::triggered, [slot] {
                    if (QWidget* focus = QApplication::focusWidget())
                        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
                });
            }
        }
    }
}

std::string debug_paths(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : paths[i]) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::optional<std::string> file_url_to_path(std::string_view text) {
    QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "file") return std::nullopt;
    QString host = url.host();
    // Only this computer's files have a path here.
    if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith('/')) return std::nullopt;
    return path.toStdString();
}

void on_open_urls(const UrlChannel::Sender& sender, std::vector<std::string> urls) {
    (void)sender.send(std::move(urls));
}

void on_reopen(runtime::App& app) {
    if (!QApplication::instance()) return;
    auto main = workspace::main_window_or_open(app);
    if (!main) {
        QM_WARN("opening a window failed: {}", main.error().with_causes());
        return;
    }
    main->window->activate();
}

namespace {

// A video in the studio window: the editor with its header above it.
base::Result<workspace::StudioVideoEditor> studio_video_editor(const std::filesystem::path& path,
                                                               std::optional<std::int64_t> workspace_id,
                                                               runtime::App& app) {
    if (!studio::is_video_path(path)) return base::fail("The video editor opens videos only; this file is not one.");
    auto root = studio::make_video_editor_root(path, workspace_id, app);
    return workspace::StudioVideoEditor{
        .render = [root](gui::Window&, runtime::App&) { return gui::view(root); },
        .has_unsaved_changes =
            [root](const runtime::App& app) {
                return studio::has_unsaved_changes(root.read(app).editor().read(app).document().read(app));
            },
        .document = [root](const runtime::App& app) { return root.read(app).editor().read(app).document(); },
    };
}

void drain_urls(UrlChannel::Receiver& receiver, const PathOpener& open) {
    while (auto urls = receiver.try_receive()) {
        std::vector<std::string> paths;
        for (const auto& url : *urls)
            if (auto path = file_url_to_path(url)) paths.push_back(std::move(*path));
        if (auto opened = open(paths); !opened)
            QM_WARN("opening {} failed: {}", debug_paths(paths), opened.error().with_causes());
    }
}

}  // namespace

void open_url_loop(UrlChannel::Receiver receiver, PathOpener open) {
    // The loop lives as long as the application; its receiver goes with the
    // application object.
    auto shared = std::make_shared<UrlChannel::Receiver>(std::move(receiver));
    QObject* context = QApplication::instance();
    QPointer<QObject> guard(context);
    shared->on_ready([guard, weak = std::weak_ptr(shared), open] {
        if (!guard) return;
        QMetaObject::invokeMethod(
            guard.data(),
            [weak, open] {
                if (auto receiver = weak.lock()) drain_urls(*receiver, open);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(context, &QObject::destroyed, [shared]() mutable { shared.reset(); });
    drain_urls(*shared, open);
}

void start_workspace_windows(runtime::App& app, const store::StoreHandle& store, WorkspaceWindows windows) {
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    kit::use_builtin_icons();
    // The keys of the framework's inputs, of the kit's menus, tabs and
    // popovers and of the code editor; the workspace's own and the files
    // tool's join with the workspace's start.
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    keymap.add_bindings(terminal::terminal_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    keymap.add_bindings(documents::key_bindings());
    keymap.add_bindings(kit::tree_key_bindings());
    keymap.add_bindings(pull_views::pull_key_bindings());
    keymap.add_bindings(device_views::key_bindings());
    app.set_global(std::move(keymap));
    // What programs in terminals store in the clipboard reaches the system's.
    terminal::install_terminal_clipboard(app);
    // A crash's temporary file in a workspace is removed only when git does
    // not track a file of that name.
    files::ProjectWatcher::use_tracked_names(app, git::tracked_names);
    // A drive's folder, declared or only mounted, is not watched: adding a
    // watch looks the folder up, which waits on its server.
    files::ProjectWatcher::leave_unwatched(
        app, [](const std::filesystem::path& root) { return platform::drive_at(root).has_value(); });
    // The workspaces' terminals keep their text from one run to the next.
    terminal::init(app, store::data_dir() / "terminals");
    // Every web view keeps its pages' storage here.
    webview::set_data_folder(store::data_dir() / "webview");
    // The program's own icons are drawn in place of the kit's of the same name.
    ui::Assets::install();
    // Code blocks and editors colour code with the grammars inside the program.
    syntax::install_bundled_grammars(app);
    theme::Themes::init(app);
    // The saved preferences and theme choice, and the user's theme files,
    // before any window reads them.
    workspace::AppState::load_at_start(app, store, std::move(windows.windows));
    // From here on a copy out of Markdown also carries its HTML form.
    ui::set_rich_copy_started();
    // Copies confirm themselves in the window in front.
    app.set_global(ui::ActiveWindowLookup{[]() -> gui::Window* {
        auto* main = qobject_cast<QMainWindow*>(QApplication::activeWindow());
        return main ? framework_window(*main) : nullptr;
    }});

    store::CallFolderLookup call_folders = store::call_folder_lookup(store);
    register_methods(app, {runs_ports_method(call_folders)});
    // Agents list, add and remove the run configurations of a workspace.
    runs::register_methods(app, call_folders, store);
    // At quit the port forwards end first, then the shared connections
    // that their servers' other runs kept open.
    app.set_global(RemoteQuit{std::make_shared<runtime::Subscription>(app.on_quit([](runtime::App&) {
        runs::close_tunnels();
        remote::close_shared_connections();
    }))});

    // Every workspace window, the first and those opened later, is put on
    // screen by these frames.
    app.set_global(std::move(windows.frames));
    // Before the workspace's start, which registers the quick chat's key.
    app.set_global(desktop_hot_keys());
    workspace::init_workspace(app);
    // After the workspace's start, whose attention loop tells it what the agents do.
    companion::install(app);
    workspace::start_updates(app);
}

// Each step runs to its end before the next; the components that are not
// part of the program yet (browser, devices, run configurations,
// tests, workspaces, tour, studio, artifacts, decks,
// boards, quick chat) join at their place in this order.
void run_app(StartArgs args, runtime::App& app, QApplication& application) {
    // The start's writes come before the windows answer anyone.
    const store::StartWrites starting;
    // The desktop matches the windows to the file manager's entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(workspace::desktop_file_name));
    // The menus are known before the window that shows them.
    const std::vector<Menu>& menus = application_menus();
    // What the last quit could not store is the writer lane's first job;
    // the forms find their typed text in the keeper from their first frame.
    if (args.store_kept_chats) {
        store::adopt_kept_elsewhere(args.store);
        store::adopt_typed_kept_beside(args.store);
        agent::store_kept_chats_later(app, args.store);
        // Before any tab opens its file: the changes the last ending kept
        // with no copy become their files' copies again.
        workspace::put_back_unkept_documents(args.store);
        // Before any window opens its workspace's layout.
        store::put_back_kept_ui_states(args.store);
    }
    // Every workspace window, this one and those opened later, is a main
    // window with the menus.
    start_workspace_windows(app, args.store,
                            WorkspaceWindows{.windows = {.open = [] { return framework_windows(); },
                                                         .main = [&app]() -> gui::Window* {
                                                             auto main = workspace::main_window(app);
                                                             return main ? main->window : nullptr;
                                                         }},
                                             .frames = main_window_frames(app, menus)});
    register_methods(app, program_methods(app, args.store, [&app] { workspace::todo_added(app); }));
    pin_workspaces_on_arrival(app, args.store);
    // The agents' whiteboard methods, after the artifacts' and the decks'.
    boards::register_methods(app);
    // The link to the user's own Chrome, and the methods agents reach it by.
    browser::register_browser_methods(app, args.store);
    // What the user sends from Chrome lands in the workspace windows' chats.
    workspace::install_chrome_hooks(app);
    // The agents' theme tools: read, preview live, save and switch.
    workspace::register_theme_methods(app);
    // The agents' device tools and the status bar's device item with its menu.
    install_devices(app, args.store);
    // The agents' UI test tools: record, save, list and run a workspace's tests.
    uitest::register_methods(args.store, app);
    // The UI test runner that those tools record and replay through.
    uitest::install_test_runner(app);
    app.set_global(workspace::UiTestRecordings{});
    // A removed workspace's chats, terminals, test runs, accepted looks, kept
    // passwords and schedules' state go with it.
    workspace::WorkspaceRemovalHooks removal;
    if (const auto* earlier = app.try_global<workspace::WorkspaceRemovalHooks>()) removal = *earlier;
    app.set_global(workspace::WorkspaceRemovalHooks{
        [previous = std::move(removal.released)](runtime::App& app, std::int64_t workspace_id) {
            if (previous) previous(app, workspace_id);
            agent::ChatHub::remove_workspace(app, workspace_id);
            terminal::TerminalHub::forget(app, workspace_id);
            uitest::TestRunHub::forget_workspace(workspace_id, app);
            workspace::schedules::Automation::global(app).update(
                app, [&](workspace::schedules::Automation& engine, workspace::schedules::Automation::Cx& cx) {
                    engine.forget_workspace(workspace_id, cx);
                });
        }});
    app.set_global(uitest::RecordingWatch{[](std::optional<std::int64_t> project, runtime::App& app) {
        app.update_global<workspace::UiTestRecordings>([&](workspace::UiTestRecordings& recordings) {
            recordings.current.reset();
            if (project) recordings.current = workspace::UiTestRecording{.project_id = *project, .chat_id = {}};
        });
    }});
    app.set_global(WorkspaceFolders{make_workspace_folders_lookup(args.store)});
    // The agents' studio tools, which may save into the workspace's folders.
    studio::register_control_methods(
        app,
        [&app, store = args.store](std::int64_t workspace, const std::optional<std::filesystem::path>& agent_folder) {
            // An agent of a parallel run's lane saves into its copy alone,
            // and one the store cannot place saves nowhere.
            if (agent_folder) {
                auto reached = store::folders_of_call(
                    store, workspace, base::Json{{"agent_folder", base::lossy_utf8(agent_folder->native())}});
                if (!reached) return std::vector<std::filesystem::path>();
                if (reached->lane) return std::move(reached->folders);
            }
            const auto* folders = app.try_global<WorkspaceFolders>();
            return folders && folders->lookup ? folders->lookup(workspace) : std::vector<std::filesystem::path>();
        });
    // The studio's editing keys, in the studio windows that the workspace
    // opens, and the video editor those windows hold for a video.
    studio::bind_editing_keys(app);
    app.set_global(workspace::StudioVideoEditors{.open = studio_video_editor});
    app.set_global(MemoryTrimHook(runtime_trim_scheduler(app)));
    // Pictures let go of by the views end in one delayed heap compaction.
    app.set_global(ui::ReleaseHook{[](runtime::App& app) {
        if (const auto* hook = app.try_global<MemoryTrimHook>()) hook->request_memory_trim();
    }});
    // The chats of every workspace start their agents through this.
    app.set_global(agent::live_connection_starter());
    app.set_global(agent::DiagramRenderer{agent::make_mermaid_page()});
    // Mermaid files are drawn by the chats' renderer.
    app.set_global(documents::DiagramDrawing{
        [](std::string source, bool dark, runtime::App& app) -> runtime::Task<base::Result<documents::DrawnDiagram>> {
            const auto* diagrams = app.try_global<agent::DiagramRenderer>();
            if (!diagrams || !diagrams->renderer) co_return base::fail(std::string(documents::diagram_not_drawn));
            agent::MermaidOutcome outcome = co_await diagrams->renderer->render(std::move(source), dark, app);
            if (auto* drawn = std::get_if<agent::MermaidSvg>(&outcome))
                co_return documents::DrawnDiagram{std::move(drawn->svg), std::move(drawn->png)};
            if (auto* error = std::get_if<agent::MermaidError>(&outcome))
                co_return base::fail(std::move(error->message));
            co_return base::fail(std::string(documents::diagram_not_drawn));
        }});
    // The result pane's tools whose components are part of the program.
    workspace::ToolPageMakers makers;
    makers.changes = [store = args.store, runner = workspace::changes_agent_runner(args.store)](
                         const workspace::PageContext& context, gui::Window& window, runtime::App& app) {
        return workspace::make_changes_page(store, runner, context, window, app);
    };
    // Files open as documents in tabs of the files tool.
    makers.files = [store = args.store](const workspace::PageContext& context, gui::Window& window, runtime::App& app) {
        return workspace::make_files_page(context, window, app, store);
    };
    makers.pulls = [store = args.store](const workspace::PageContext& context, gui::Window& window, runtime::App& app) {
        return workspace::make_pulls_page(store, context, window, app);
    };
    makers.terminal = workspace::make_terminal_page;
    makers.terminals_kept = workspace::workspace_terminals_kept;
    // Each workspace's built-in browser, shown by the Browser tool.
    browser::install_browsers(app, args.store);
    makers.browser = browser::make_browser_page;
    // The runs tool: run configurations, listening ports and the Android run of the first Android project.
    makers.others[workspace::ContextTab::Runs] = android_views::make_runs_page;
    // The devices tool mirrors the chosen device's screen.
    makers.others[workspace::ContextTab::Devices] = device_views::make_devices_page;
    // The Logcat tool follows the chosen device's log.
    makers.others[workspace::ContextTab::Logcat] = device_log_views::make_logcat_page;
    // The Tests tool: the project's suites and UI tests with their last results.
    makers.others[workspace::ContextTab::Tests] = uitest::make_tests_page;
    app.set_global(std::move(makers));
    app.set_global(workspace::ArtifactsFront{artifact_views::front_view_maker()});
    // The board and deck windows open the artifacts' own share dialog.
    app.set_global(workspace::ShareDialogs{[](const std::string& id, gui::Window& window, runtime::App& app) {
        (void)artifact_views::ShareView::open(id, window, app);
    }});
    // The rail's Artifacts item marks a share that guests can reach.
    app.set_global(workspace::RailSources{[](const runtime::App& app) {
        auto entity = artifacts::Hub::artifacts_entity(app);
        if (!entity) return false;
        const auto& servers = entity->read(app).handles().servers;
        return servers && artifacts::any_shared(*servers);
    }});
    workspace::install_file_history(app);
    // Other tools ask a workspace's Files panel to show how a file changed.
    workspace::install_files_panel_diffs(app);
    // What every chat shares; its helper programs include the `mcp` server
    // that each agent session is given first.
    app.set_global(agent::ChatServicesGlobal{[&app](const store::StoreHandle& store) {
        return agent::ChatServices{
            .store = store,
            .review_answers = program_review_answers(),
            .reviews = program_review_taker(store),
            .helper_program = [](std::string_view name) { return store::helper_executable(name); },
            .own_files = [&app](std::int64_t workspace_id) { return agent::OwnFiles::get(app, workspace_id); },
            .release_images =
                [](const std::vector<std::string>& paths, runtime::App& app) {
                    ui::release_held_images(std::vector<std::filesystem::path>(paths.begin(), paths.end()), app);
                }};
    }});
    // The review of the user's own changes asks with the review templates.
    app.set_global(workspace::program_review_prompts(args.store));
    // "Why is this here?" names the chat turn that wrote a line not committed yet.
    app.set_global(
        workspace::WhySources{[](const store::StoreHandle& store, const store::Project& project,
                                 const std::filesystem::path& root, const std::string& path, const std::string& text) {
            return agent::turn_that_wrote(store, project.id, root, path, text);
        }});
    // An explanation of a change names the chats that worked on it; the
    // review component's prompt asks.
    app.set_global(workspace::explain::ExplainSources{.asked_records = agent::asked_records, .prompt = {}});
    // Tasks: a branch in a worktree of its own, made, set up and finished.
    app.set_global(workspace::program_task_work());
    // Review copies and lanes nobody touched for three days go, once per start.
    workspace::tidy_copies_at_start(app, args.store);
    // Parallel runs give one prompt to several agents, each in its own copy.
    app.set_global(workspace::parallel::program_run_starter(args.store));
    // The one detection of the installed agents, which then preloads their models.
    agent::InstalledDetection::init(app, args.store);
    // Codex's usage windows, read every minute into the table the views draw.
    agent::start_codex_rate_table(app);
    // Agent processes stop at quit only after every workspace has saved its chats.
    app.set_global(AgentsStopAtQuit{agent::stop_agents_at_quit(app)});
    // Each folder's language servers start when a file first needs them and
    // are all stopped, process groups and all, at quit. In the program's own
    // clones of GitHub repositories only the servers safe in any folder run.
    lsp::LanguageServers::install(app, {}, [](const std::filesystem::path& root) {
        // Asked as a file opens: a drive's folder is made canonical unlooked.
        auto canonical = remote::canonical_unless_on_drive(root);
        return !store::is_github_copy_path(canonical ? *canonical : root);
    });
    // Symbol search lists the definitions of each folder's code index; the
    // documents' outline and references ask the file's server first.
    code_intel::install_symbol_indexes(app);
    code_intel_views::install_code_lists(app);
    // A commit's GitHub checks, the symbols that chat mentions offer and the
    // agents in terminals counted with their workspace's work.
    install_tool_hooks(app);
    // The settings open as their dialog, at the page of the command.
    settings_views::install_settings_dialog(app);
    // The About page's "Show" and the root view's ShowTour reach the tour here.
    workspace::tour::install_tour(app);
    utils::install_utilities(app);
    settings_views::install_chrome_extension_page(app);
    // Settings → Network drives, and the status bar's drive and ports items.
    drive_views::install_network_drives(app);
    workspace::storage::install_storage_page(app);
    android_views::install_runs_status_items(app);
    memory_trim_loop(runtime_trim_scheduler(app), [] { return QApplication::activeWindow() != nullptr; });

    // The window comes after every service its first screen reads at start
    // (the tools' page makers above all), so the saved tool shows at once.
    auto window = workspace::main_window_or_open(app);
    if (!window) {
        QM_ERROR("opening the main window failed: {}", window.error().with_causes());
        // Queued: the loop that an ending stops has not begun yet.
        QMetaObject::invokeMethod(
            &application, [&app] { workspace::quit_unasked(app); }, Qt::QueuedConnection);
        return;
    }
    // A database that opened for reading only keeps nothing the user
    // changes: said at once, in the window, until dismissed.
    if (args.store.read_only()) {
        const std::string words = fmt::format(
            "Quillmarch opened its database {} for reading only: nothing you change is saved until the file and "
            "its folder can be written. Quit, mend their permissions and start it again.",
            store::path_text(store::database_path()));
        QM_WARN("{}", words);
        if (auto main = workspace::main_window(app))
            (void)kit::notify(*main->window, kit::Notification{.id = "read-only-database",
                                                               .title = "Changes are not saved",
                                                               .message = words,
                                                               .kind = gui::NotificationKind::Error,
                                                               .auto_hide = std::nullopt});
    }
    // The studio's edits the last ending nobody answered kept open again,
    // and the board changes their files refused then are put back.
    if (args.store_kept_chats) {
        workspace::studio_window::reopen_kept_edits(app);
        workspace::board_window::put_back_kept_board_changes(app);
    }
    // The welcome tour opens over the main window once, at the first start
    // or when cards were added since the last one.
    if (auto main = workspace::main_window(app))
        app.update([&](runtime::App& a) { workspace::tour::show_at_start(*main->window, a); });
    if (args.session_bus_silent)
        if (auto main = workspace::main_window(app))
            workspace::show_notice(*main->window, "session-bus-silent", std::string(silent_bus_sentence),
                                   gui::NotificationKind::Warning);
    // The schedules and reminders run while the program is open, from its
    // main window's start on.
    workspace::schedules::Automation::global(app);
    workspace::schedules::install_schedule_opener(app);

    if (!args.paths.empty()) {
        if (auto opened = workspace::open_paths(app, args.paths); !opened)
            QM_WARN("opening {} failed: {}", debug_paths(args.paths), opened.error().with_causes());
    }
    open_url_loop(std::move(args.open_urls),
                  [&app](const std::vector<std::string>& paths) { return workspace::open_paths(app, paths); });

    // Only now can requests arrive: every method is registered.
    if (auto served = control::start_control_server(store::pipe_name_file("control"), app); !served)
        QM_WARN("control socket unavailable: {}", served.error().with_causes());

    // Paths given bring forward the window they opened in, which may be a
    // file's own window.
    if (auto main = workspace::main_window(app); main && args.paths.empty()) main->window->activate();
    if (args.quick_chat) workspace::quick_chat::show_quick_chat(app);
}

base::Result<int> run_application(int argc, char** argv, std::function<base::Result<StartArgs>()> wait_for_args) {
    // The web engine's variables were set by the program's entry, before
    // its first thread started.
    QApplication application(argc, argv);
    application.setApplicationName("Quillmarch");
    // Ended before the application object goes.
    const std::jthread bus_connect = connect_session_bus_aside();
    base::Result<StartArgs> started = wait_for_args();
    if (!started) return base::fail(std::move(started).error());
    StartArgs args = std::move(*started);
    // The first window's welcome card shows the agents' logos: drawn beside
    // the start's services rather than on the window's thread in its first
    // frame. Ended before the application object goes.
    const std::jthread logos = ui::draw_agent_logos_aside();
    int code = 0;
    {
        // One clock for the application and its store.
        runtime::QtApp app(runtime::QtApp::Options{.background_threads = 0, .clock = args.store.clock()});
        // Closing the last window, log-out, `kill` and Ctrl+C all quit through
        // the application, so that its quit callbacks save the chats and stop
        // the agents; Qt's own quit would leave the loop without them.
        application.setQuitOnLastWindowClosed(false);
        // The main window keeps itself open for the quit questions; a last
        // window closed all the same goes the same road.
        QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application,
                         [&app] { workspace::end_program(app, workspace::Ending::LastWindowClosed); });
        // Whatever asks for the quit, the deadline runs from then on.
        const runtime::Subscription deadline_at_quit =
            app.on_quit([](runtime::App&) { end_process_after(quit_deadline_after); });
        // The signals are heard on a thread of their own, which arms the
        // deadline itself: a window busy for long (or hung) still ends on
        // the first SIGTERM, within the deadline, which leaves the quit road
        // room to settle the pages and keep what the store refuses.
        auto quit_signals = platform::QuitSignals::install();
        std::jthread signal_watch;
        if (quit_signals) {
            signal_watch = base::spawn_named_thread(
                "quit-signals",
                [watched = quit_signals->get(), foreground = app.foreground(), &app](std::stop_token stop) {
                    for (;;) {
                        const std::vector<int> arrived = watched->wait(stop);
                        if (arrived.empty()) return;
                        for (int number : arrived) {
                            const char* name = ::sigabbrev_np(number);
                            QM_INFO("quitting on SIG{}", name ? name : "?");
                        }
                        end_process_after(workspace::unasked_quit_deadline);
                        // Nobody can answer a question here.
                        foreground.post([&app] { workspace::end_program(app, workspace::Ending::Signal); });
                    }
                });
        } else {
            QM_WARN("{}", quit_signals.error().with_causes());
        }
        // Qt ends the process from inside the loop once the display's
        // connection broke (the X server gone): what the store and the forms
        // hold is kept first, and the process ends without the static
        // destructors that Qt's exit would run while the program's threads
        // still use what they destroy.
        when_display_lost(DisplayLoss{
            .keep_and_end =
                [&app] {
                    QM_ERROR("the connection to the display is lost: keeping what is unsaved, then ending");
                    end_process_after(workspace::unasked_quit_deadline);
                    workspace::end_program(app, workspace::Ending::DisplayGone);
                    QM_INFO("{}: ending now", workspace::what_the_quit_kept(app));
                    base::log::flush();
                    platform::end_program(1);
                },
            .post_to_ui = [foreground =
                               app.foreground()](std::function<void()> run) { foreground.post(std::move(run)); }});
        auto [sender, receiver] = UrlChannel::make();
        args.open_urls = std::move(receiver);
        // The start-up runs inside the event loop, as the first thing it does.
        auto start = std::make_shared<StartArgs>(std::move(args));
        app.foreground().post([&app, &application, start] { run_app(std::move(*start), app, application); });
        {
            // All the loop does answers it (Qt's own callbacks too): none of
            // it may write the store on this thread.
            const runtime::detail::UiDispatch answering;
            code = application.exec();
        }
        when_display_lost({});
        // A loop left by other means than the application's quit has its
        // deadline too.
        end_process_after(quit_deadline_after);
        signal_watch = {};
        sender.close();
        close_windows_at_quit();
    }
    quit_ended();
    return code;
}

}  // namespace app
