/*
 * Keeps track of the open workspace windows and finds the right one by id, by the workspace it
 * shows, or as the main or front window. The registry holds each workspace weakly and each window
 * only as an id, so lookups resolve both afresh and a closed window yields nothing. Windows are
 * opened and found through functions in an app global, which must be set up before a window can
 * open. On top of these lookups, notification targets, chat entries and links are routed to a
 * window, some of them opening one when none is there.
 */
#include "workspace/root/windows.h"

#include <algorithm>
#include <charconv>

#include <QWidget>

#include "base/log.h"
#include "kit/appearance.h"
#include "kit/notification.h"
#include "store/records.h"
#include "store/schedules.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/error.h"
#include "workspace/root/restore.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// Null until the frames are set up. Its functions may be unset one by one too, so callers test the
// global and then the function they need.
const WindowFrames* frames(const runtime::App& app) { return app.try_global<WindowFrames>(); }

// Creates the registry on first use; code that only reads goes through `try_global` instead and
// treats a missing registry as no windows.
Windows& registry(runtime::App& app) {
    if (!app.has_global<Windows>()) app.set_global(Windows{});
    // The registry is plain bookkeeping: nothing observes it, so it is
    // changed in place rather than through an update that notifies.
    return const_cast<Windows&>(app.global<Windows>());
}

}  // namespace

// The order matters: entries of released workspaces go first, then each shown mark whose window
// has no entry left. With workspace 7 marked as shown in window 3 and window 3's workspace
// released, the entry goes first and the mark 7 to 3 follows in the same call.
void Windows::prune(runtime::App& app) {
    if (!app.has_global<Windows>()) return;
    Windows& windows = registry(app);
    std::erase_if(windows.entries, [&](const WindowEntry& e) { return e.workspace.is_released(); });
    std::erase_if(windows.shown, [&](const auto& pair) {
        return std::ranges::none_of(windows.entries, [&](const WindowEntry& e) { return e.window_id == pair.second; });
    });
}

// Gives an empty entity both for an unknown id and for a workspace already released, so callers
// need one test. It takes a const app and so leaves stale entries for `prune`.
runtime::Entity<Workspace> Windows::workspace_of(const runtime::App& app, std::uint64_t window_id) {
    const Windows* windows = app.try_global<Windows>();
    if (!windows) return {};
    auto it = std::ranges::find(windows->entries, window_id, &WindowEntry::window_id);
    if (it == windows->entries.end()) return {};
    return it->workspace.upgrade();
}

// The returned handles are strong: holding on to the list keeps its workspaces alive, so it should
// not outlast the work at hand.
std::vector<runtime::Entity<Workspace>> Windows::workspaces(runtime::App& app) {
    prune(app);
    std::vector<runtime::Entity<Workspace>> out;
    if (const Windows* windows = app.try_global<Windows>()) {
        for (const WindowEntry& entry : windows->entries) {
            if (auto workspace = entry.workspace.upgrade()) out.push_back(std::move(workspace));
        }
    }
    return out;
}

// One window is recorded per workspace, and the latest call wins.
void Windows::set_shown(runtime::App& app, std::int64_t workspace_id, std::uint64_t window_id) {
    registry(app).shown[workspace_id] = window_id;
}

void Windows::forget_shown(runtime::App& app, std::int64_t workspace_id) {
    // Tested first so that forgetting does not create a registry just to erase from it.
    if (app.has_global<Windows>()) registry(app).shown.erase(workspace_id);
}

// Finds another window that shows the workspace, `except` being the one to leave out. Since one
// window is recorded per workspace, a record naming `except` answers none and no further window is
// searched for.
std::optional<std::uint64_t> Windows::window_showing(const runtime::App& app, std::int64_t workspace_id,
                                                     std::uint64_t except) {
    const Windows* windows = app.try_global<Windows>();
    if (!windows) return std::nullopt;
    auto it = windows->shown.find(workspace_id);
    if (it == windows->shown.end() || it->second == except) return std::nullopt;
    auto root = workspace_of(app, it->second);
    // A window that let go of the workspace's screen no longer shows it.
    if (!root || !root.read(app).screens.contains(workspace_id)) return std::nullopt;
    return it->second;
}

void show_notice(gui::Window& window, std::string id, std::string text, gui::NotificationKind kind) {
    kit::Notification notification;
    notification.id = std::move(id);
    notification.message = std::move(text);
    notification.kind = kind;
    (void)kit::notify(window, std::move(notification));
}

gui::WindowOptions workspace_window_options() {
    return gui::WindowOptions{
        .title = QStringLiteral("Quillmarch"),
        .size = {1440, 900},
        .min_size = {960, 600},
        .centered = true,
        .rem_size = 16.0f,
        .headless = false,
        .embedded = false,
    };
}

// Opens a window and registers it only at the end, so a failed opening leaves no entry behind. The
// caller decides whether the new window also becomes the main one.
base::Result<WindowEntry> open_workspace_window(runtime::App& app, std::optional<std::int64_t> show) {
    const WindowFrames* frame = frames(app);
    if (!frame || !frame->open)
        return base::fail("Workspace windows cannot open before the program's frames are set up.");
    auto root = app.new_entity<Workspace>();
    gui::Window* window =
        QM_TRY_CONTEXT(frame->open(app, root, workspace_window_options()), "The workspace window could not be opened.");
    // Closed by the window manager, the last workspace window asks the quit
    // questions as Quit does, and one of several what goes with it alone.
    guard_workspace_window_close(*window, app);
    // Runs before the entry is added, so during the restore the registry cannot yet find this
    // window by its id; the window is passed in directly for that reason.
    root.update(app, [&](Workspace& workspace, runtime::Context<Workspace>& cx) {
        restore_workspaces(workspace, show, *window, cx);
    });
    // Downgraded so that being listed does not keep a closed window's workspace alive; `prune`
    // relies on seeing it released.
    WindowEntry entry{.window_id = window->id(), .workspace = root.downgrade()};
    registry(app).entries.push_back(entry);
    return entry;
}

gui::Window* find_window(const runtime::App& app, std::uint64_t id) {
    const WindowFrames* frame = frames(app);
    return frame && frame->find ? frame->find(id) : nullptr;
}

// Success means that the close was scheduled, not that the window has closed: its close guard may
// still ask. The id is looked up now to report a missing window, and again in the deferred step,
// as it may close in between.
base::Result<void> close_window(std::uint64_t window_id, runtime::App& app) {
    if (!find_window(app, window_id)) return base::fail(WorkspaceErrorKind::Gone, "window not found");
    app.defer([window_id](runtime::App& app) {
        if (gui::Window* window = find_window(app, window_id)) window->close();
    });
    return {};
}

// Prefers the remembered window, then takes the first registered one that is still open. The
// fallback is not remembered here, so the choice is made again at each call.
std::optional<OpenWindow> main_window(const runtime::App& app) {
    auto open = [&](const WindowEntry& entry) -> std::optional<OpenWindow> {
        auto workspace = entry.workspace.upgrade();
        // Both halves must still exist: a live workspace without a window, or a window whose
        // workspace was released, does not count as open.
        gui::Window* window = workspace ? find_window(app, entry.window_id) : nullptr;
        if (!window) return std::nullopt;
        return OpenWindow{.window = window, .workspace = std::move(workspace)};
    };
    if (const MainWindow* main = app.try_global<MainWindow>()) {
        if (auto found = open(main->entry)) return found;
    }
    if (const Windows* windows = app.try_global<Windows>()) {
        for (const WindowEntry& entry : windows->entries) {
            if (auto found = open(entry)) return found;
        }
    }
    return std::nullopt;
}

void remember_main_window(runtime::App& app, const WindowEntry& entry) { app.set_global(MainWindow{entry}); }

// The new entry is remembered before the second lookup, so that lookup tries it first. It can
// still come back empty if the window went away while opening, which is reported as an error.
base::Result<OpenWindow> main_window_or_open(runtime::App& app) {
    if (auto main = main_window(app)) return *main;
    WindowEntry entry = QM_TRY(open_workspace_window(app));
    remember_main_window(app, entry);
    auto main = main_window(app);
    if (!main) return base::fail("The workspace window closed as it opened.");
    return *main;
}

std::vector<gui::Window*> workspace_windows(const runtime::App& app) {
    std::vector<gui::Window*> out;
    if (const Windows* windows = app.try_global<Windows>()) {
        for (const WindowEntry& entry : windows->entries) {
            // Released entries are skipped rather than erased, because the const app allows no
            // pruning here.
            if (entry.workspace.is_released()) continue;
            if (gui::Window* window = find_window(app, entry.window_id)) out.push_back(window);
        }
    }
    return out;
}

// Runs `fn` only when both the window and its workspace are still there; false tells the caller
// that nothing ran, which lets it try another window.
bool update_in_window(runtime::App& app, std::uint64_t window_id,
                      const std::function<void(Workspace&, gui::Window&, runtime::Context<Workspace>&)>& fn) {
    gui::Window* window = find_window(app, window_id);
    auto workspace = Windows::workspace_of(app, window_id);
    if (!window || !workspace) return false;
    workspace.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { fn(w, *window, cx); });
    return true;
}

namespace {

// A decimal 64-bit number: an optional sign and at least one digit, nothing else.
std::optional<std::int64_t> parse_number(std::string_view text) {
    // `std::from_chars` takes a minus but no plus, so the plus is removed by hand. Without the
    // second test "+-5" would then be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` with the text's end refuses trailing characters such as "12x"; a number
    // beyond 64 bits comes back as an error in `ec`.
    if (ec != std::errc() || text.empty() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void activate_application(const runtime::App& app) {
    if (const WindowFrames* frame = frames(app); frame && frame->activate_application) frame->activate_application();
}

// Shows the workspace, and the chat in it when one is given, in the main
// window, opening one for that workspace when none is open.
void show_target(runtime::App& app, std::optional<std::int64_t> workspace, std::optional<std::int64_t> chat) {
    std::optional<OpenWindow> main = main_window(app);
    if (!main) {
        // The wanted workspace is handed to the opening, so the restore already knows which one to
        // show. If opening fails, the request ends quietly.
        auto opened = open_workspace_window(app, workspace);
        if (!opened) return;
        remember_main_window(app, *opened);
        main = main_window(app);
        if (!main) return;
    }
    main->window->activate();
    // Without a workspace the window is only brought forward, and a chat given alone is ignored.
    if (!workspace) return;
    main->workspace.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) {
        // The switch comes first, so that the chat opens in a window already showing its
        // workspace.
        switch_to_workspace(w, *workspace, *main->window, cx);
        if (chat) w.open_chat_of_workspace(*workspace, *chat, *main->window, cx);
    });
}

}  // namespace

// Reads a kind prefix followed by its ids, and answers none for any other text or a malformed
// number. "chat-12-34" gives workspace 12 and chat 34, while "chat-12-34-5" is refused because
// "34-5" is not a number.
std::optional<NotificationTarget> parse_notification_target(std::string_view text) {
    auto split_at_dash = [](std::string_view rest) -> std::optional<std::pair<std::string_view, std::string_view>> {
        // Skips a leading sign, so that "-3-7" splits into "-3" and "7" rather than at its own
        // minus. Only the first dash after that splits.
        auto dash = rest.find('-', rest.starts_with('-') || rest.starts_with('+') ? 1 : 0);
        if (dash == std::string_view::npos) return std::nullopt;
        return std::pair{rest.substr(0, dash), rest.substr(dash + 1)};
    };
    if (text.starts_with("terminal-agent-")) {
        // The offset is the prefix's length, as in the branches below, and must change with it.
        // The pane takes everything after the id's dash, so "terminal-agent-4-a-b" gives id 4 and
        // pane "a-b".
        auto parts = split_at_dash(text.substr(15));
        if (!parts) return std::nullopt;
        auto id = parse_number(parts->first);
        if (!id) return std::nullopt;
        return NotificationTarget{
            .kind = NotificationTarget::Kind::TerminalAgent, .id = *id, .chat = 0, .pane = std::string(parts->second)};
    }
    if (text.starts_with("schedule-")) {
        auto id = parse_number(text.substr(9));
        if (!id) return std::nullopt;
        return NotificationTarget{.kind = NotificationTarget::Kind::Schedule, .id = *id, .chat = 0, .pane = {}};
    }
    if (text.starts_with("chat-")) {
        auto parts = split_at_dash(text.substr(5));
        if (!parts) return std::nullopt;
        auto workspace = parse_number(parts->first);
        auto chat = parse_number(parts->second);
        if (!workspace || !chat) return std::nullopt;
        return NotificationTarget{.kind = NotificationTarget::Kind::Chat, .id = *workspace, .chat = *chat, .pane = {}};
    }
    if (text.starts_with("todo-")) {
        auto id = parse_number(text.substr(5));
        if (!id) return std::nullopt;
        return NotificationTarget{.kind = NotificationTarget::Kind::Todo, .id = *id, .chat = 0, .pane = {}};
    }
    return std::nullopt;
}

void open_notification_target(runtime::App& app, std::string_view text) {
    auto target = parse_notification_target(text);
    if (!target) return;
    switch (target->kind) {
        case NotificationTarget::Kind::TerminalAgent: {
            // Only a window already open shows a terminal agent.
            auto main = main_window(app);
            if (!main) return;
            main->window->activate();
            main->workspace.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) {
                w.show_terminal_agent(target->id, target->pane, *main->window, cx);
            });
            return;
        }
        case NotificationTarget::Kind::Schedule: {
            const auto* state = app.try_global<AppState>();
            if (!state) return;
            auto schedule = store::get_schedule(state->store(), target->id);
            // The first test covers a failed read, the second a read that found no schedule;
            // either way no window is touched.
            if (!schedule || !*schedule) return;
            // The schedule's project is the workspace to switch to, and its last session is the
            // chat opened there.
            show_target(app, (*schedule)->project_id, (*schedule)->last_session);
            return;
        }
        case NotificationTarget::Kind::Chat:
            show_target(app, target->id, target->chat);
            return;
        case NotificationTarget::Kind::Todo: {
            const auto* state = app.try_global<AppState>();
            if (!state) return;
            auto todo = store::get_todo(state->store(), target->id);
            if (!todo || !*todo) return;
            show_target(app, (*todo)->project_id, std::nullopt);
            return;
        }
    }
}

// The application is activated in either case. With a target, the target alone decides which
// window shows or opens; only without one is the main window opened here when missing.
void bring_main_window_forward(runtime::App& app, std::optional<std::string_view> target) {
    activate_application(app);
    if (target) {
        open_notification_target(app, *target);
        return;
    }
    auto main = main_window_or_open(app);
    if (!main) return;
    main->window->activate();
}

// Without the app state there is no store to read from, so the default appearance is used.
void prepare_companion_window(gui::Window& window, runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    kit::apply_appearance(window, state ? load_appearance(state->store()) : theme::AppearanceChoice{});
    // Above the other windows, without taking the keyboard from them.
    if (QWidget* widget = window.widget()) {
        // Window flags belong to the top-level widget, which the given widget may only be a child
        // of.
        QWidget* top = widget->window();
        top->setAttribute(Qt::WA_ShowWithoutActivating);
        // Has to be read before the flag changes, because the change itself hides the window. A
        // window not yet shown stays hidden until its owner shows it.
        const bool shown = top->isVisible();
        top->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Changing the flags hides a shown window; it comes back unactivated.
        if (shown) top->show();
    }
}

// Tries the window the entry was picked in, and falls back to the main window when that one has
// closed. It opens no new window.
void show_chat_entry_in_window(runtime::App& app, std::uint64_t window_id, std::int64_t workspace_id,
                               std::int64_t chat_id) {
    auto show = [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
        w.open_chat_of_workspace(workspace_id, chat_id, window, cx);
    };
    if (update_in_window(app, window_id, show)) return;
    auto main = main_window(app);
    if (!main) return;
    (void)update_in_window(app, main->window->id(), show);
}

void show_in_window_browser(runtime::App& app, std::int64_t workspace_id, std::string_view address,
                            std::uint64_t window_id) {
    // A link is followed from inside the update of the view that drew it,
    // which may be this workspace's screen: the screen is reached afterwards.
    app.defer([workspace_id, address = std::string(address), window_id](runtime::App& app) {
        (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
            // Switching first gives the workspace's screen the chance to be there before it is
            // looked up; if it still is not, the link is dropped.
            switch_to_workspace(w, workspace_id, window, cx);
            auto screen = w.screens.find(workspace_id);
            if (screen == w.screens.end() || !screen->second) return;
            screen->second.update(app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
                // A link meant for the built-in browser turns the tool on.
                if (!s.tool_enabled(ContextTab::Browser, app) && app.try_global<AppState>())
                    AppState::turn_feature_on(app, static_cast<std::uint8_t>(ContextTab::Browser));
                // The tool is shown before its page is asked for; with no page to be had, the
                // address is only logged.
                s.show_tool(ContextTab::Browser, window, scx);
                if (auto page = s.browser_page(window, scx)) {
                    page->open_url(address, window, app);
                } else {
                    QM_DEBUG("no built-in browser to show {} in", address);
                }
            });
        });
    });
}

// An active window counts only if it is registered as a workspace window. With a companion window
// in front, or no way to tell which is active, the main window is the answer.
std::optional<OpenWindow> front_workspace_window(const runtime::App& app) {
    if (const WindowFrames* frame = frames(app); frame && frame->active) {
        if (gui::Window* active = frame->active()) {
            if (auto workspace = Windows::workspace_of(app, active->id()))
                return OpenWindow{.window = active, .workspace = std::move(workspace)};
        }
    }
    return main_window(app);
}

}  // namespace workspace
