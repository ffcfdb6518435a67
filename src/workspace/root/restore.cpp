#include "workspace/root/restore.h"

#include <algorithm>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "agent/records/permission_request.h"
#include "base/log.h"
#include "github/accounts.h"
#include "gui/window.h"
#include "kit/appearance.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/inbox/inbox_view.h"
#include "workspace/operations/housekeeping.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/records.h"
#include "workspace/root/windows.h"
#include "workspace/screen/quick_chat/quick_chat_requests.h"

namespace workspace {

namespace {

using namespace std::chrono_literals;

// The Chats workspace the first window made or found, for the windows after it.
struct ScratchChecked {
    std::int64_t id = 0;
};

// Puts the board in front at start; the choice is saved, and a failure to
// save it is of no consequence.
void board_to_front(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx,
                    const store::StoreHandle& store) {
    w.front = FrontView::bridge();
    if (w.current) {
        if (auto it = w.screens.find(*w.current); it != w.screens.end())
            it->second.update(cx.app(), [](WorkspaceScreen& s, auto& scx) { s.set_in_front(false, scx); });
    }
    keep_setting_string(cx.app(), store, front_view_key, "bridge");
    w.focus.focus(window);
}

}  // namespace

std::optional<std::int64_t> check_scratch_workspace(runtime::App& app, ScratchCheck how) {
    if (const auto* checked = app.try_global<ScratchChecked>()) return checked->id;
    const store::StoreHandle& store = AppState::global(app).store();
    const std::filesystem::path scratch_parent = store::workspaces_dir();
    auto check = [&](const store::StoreHandle& s) {
        if (auto remade = store::remake_scratch_folders(s, scratch_parent); !remade)
            QM_WARN("checking scratch folders failed: {}", remade.error().with_causes());
        return store::ensure_scratch_project(s, scratch_parent);
    };
    auto scratch = how == ScratchCheck::AtOnce ? store::write_at_once(store, check) : check(store);
    if (!scratch) {
        QM_ERROR("making the Chats workspace failed: {}", scratch.error().with_causes());
        return std::nullopt;
    }
    app.set_global(ScratchChecked{scratch->id});
    return scratch->id;
}

void restore_workspaces(Workspace& w, std::optional<std::int64_t> show, gui::Window& window,
                        runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const store::StoreHandle& store = AppState::global(app).store();
    w.window_id = window.id();

    // The first window, at the start, checks the scratch folders and makes
    // the Chats workspace; a window opened later (a workspace moved to one of
    // its own) takes what it found and writes nothing from the UI thread.
    if (const auto* checked = app.try_global<ScratchChecked>()) {
        w.scratch_id = checked->id;
    } else if (auto checked = check_scratch_workspace(app, ScratchCheck::AtOnce)) {
        w.scratch_id = *checked;
    }

    // The start read the schema and every table's edges (`check_pages`); a
    // read that fails now leaves no workspace listed, and the log says why.
    if (auto listed = load_workspace_list(store)) w.workspaces = std::move(*listed);
    const bool only_chats =
        w.workspaces.empty() || (w.scratch_id && std::ranges::all_of(w.workspaces, [&](const store::Project& p) {
                                     return p.id == *w.scratch_id;
                                 }));

    const std::optional<std::int64_t> last_project = load_setting_id(store, last_project_key);
    w.sidebar_collapsed = load_setting_bool(store, sidebar_collapsed_key);
    const std::string saved_front = load_setting_string(store, front_view_key);

    // A window that follows the system's light or dark takes the theme that
    // matches it.
    w.subscriptions.push_back(window.on_appearance_changed([](gui::Appearance, gui::Window& win, runtime::App& app) {
        const auto* state = app.try_global<AppState>();
        if (!state) return;
        const Appearance choice = load_appearance(state->store());
        if (choice.kind == theme::AppearanceChoice::Kind::System) kit::apply_appearance(win, choice);
    }));

    // The inbox redraws the title bar's count whenever it changes.
    w.inbox_view = inbox::InboxView::create(cx.weak_entity(), window.id(), app);
    w.inbox = gui::AnyView(*w.inbox_view);
    w.subscriptions.push_back(
        cx.observe(*w.inbox_view, [](Workspace&, runtime::Context<Workspace>& wcx) { wcx.notify(); }));
    // So do the agents' questions as they come and are answered.
    w.subscriptions.push_back(cx.observe(agent::ApprovalInbox::global(app),
                                         [](Workspace&, runtime::Context<Workspace>& wcx) { wcx.notify(); }));

    w.focus.focus(window);
    w.switcher = app.new_entity<WorkspaceSwitcher>([self = cx.weak_entity()] { return WorkspaceSwitcher(self); });

    // Coming back to the window gives the focus back to what is in front.
    w.subscriptions.push_back(
        window.on_activation_changed([self = cx.weak_entity()](bool active, gui::Window& win, runtime::App& app) {
            if (!active) return;
            quick_chat::other_window_activated(app);
            (void)self.update(app, [&](Workspace& ws, runtime::Context<Workspace>&) { ws.focus_front_view(win, app); });
        }));

    // The status bar shows how close the agents are to their limits.
    w.subscriptions.push_back(app.observe_global<agent::RateLimits>([self = cx.weak_entity()](runtime::App& app) {
        (void)self.update(app, [](Workspace&, runtime::Context<Workspace>& wcx) { wcx.notify(); });
    }));

    for (std::int64_t id : load_setting_ids(store, sidebar_settled_key)) {
        auto chat = store::get_session(store, id);
        if (chat && *chat) w.settled.insert(id);
    }
    // The notices of chats changed outside their screens that came before
    // this window are not this window's to read.
    if (const auto* notices = app.try_global<AgentNotices>()) w.notices_seen = notices->next;

    const std::uint64_t window_id = window.id();
    w.tick = cx.spawn([window_id](runtime::WeakEntity<Workspace> self, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(1s);
            if (self.is_released()) co_return;
            gui::Window* win = find_window(app, window_id);
            if (!win) continue;
            if (!self.update(app, [&](Workspace& ws, runtime::Context<Workspace>& wcx) { ws.refresh(*win, wcx); }))
                co_return;
        }
    });

    watch_workspace_folders(w, true, cx);
    gather_task_facts(w, cx);
    // With an account saved the GitHub view runs from the start, also while
    // another view is in front, so that its notices come.
    if (!github::load_accounts(store).empty()) (void)make_github_view(w, window, cx);

    std::optional<std::int64_t> wanted = show ? show : last_project;
    if (!w.workspaces.empty()) {
        const std::int64_t first = w.workspaces.front().id;
        const std::int64_t target = wanted && w.is_listed(*wanted) ? *wanted : first;
        switch_to_workspace(w, target, window, cx);
    }

    if (saved_front == "bridge") {
        if (!show) board_to_front(w, window, cx, store);
    } else if (saved_front != "workspace") {
        if (!only_chats && !show && !w.workspaces.empty()) board_to_front(w, window, cx, store);
    }
    (void)refresh_sidebar_chats(w, cx);
    cx.notify();
}

}  // namespace workspace
