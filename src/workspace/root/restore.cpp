#include "workspace/root/restore.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "gui/window.h"
#include "kit/appearance.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "workspace/app_state.h"
#include "workspace/records.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view last_project_setting = "workspace.last_project";
constexpr std::string_view sidebar_collapsed_setting = "workspace.sidebar_collapsed";
constexpr std::string_view sidebar_settled_setting = "workspace.sidebar_settled";

std::optional<base::Json> read_json(const store::StoreHandle& store, std::string_view key) {
    auto text = store::get_setting(store, key);
    if (!text) return std::nullopt;
    auto json = base::parse_json(*text);
    if (!json) return std::nullopt;
    return std::move(*json);
}

std::optional<std::int64_t> read_id(const store::StoreHandle& store, std::string_view key) {
    auto json = read_json(store, key);
    if (!json || !json->is_number_integer()) return std::nullopt;
    if (json->is_number_unsigned() && json->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return json->get<std::int64_t>();
}

bool read_bool(const store::StoreHandle& store, std::string_view key) {
    auto json = read_json(store, key);
    return json && json->is_boolean() && json->get<bool>();
}

std::string read_string(const store::StoreHandle& store, std::string_view key) {
    auto json = read_json(store, key);
    return json && json->is_string() ? json->get<std::string>() : std::string();
}

std::vector<std::int64_t> read_ids(const store::StoreHandle& store, std::string_view key) {
    auto json = read_json(store, key);
    std::vector<std::int64_t> ids;
    if (!json || !json->is_array()) return ids;
    for (const auto& item : *json) {
        if (!item.is_number_integer()) return {};
        if (item.is_number_unsigned() && item.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return {};
        ids.push_back(item.get<std::int64_t>());
    }
    return ids;
}

// Puts the board in front at start; the choice is saved, and a failure to
// save it is of no consequence.
void board_to_front(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx,
                    const store::StoreHandle& store) {
    w.front = FrontView::bridge();
    if (w.current) {
        if (auto it = w.screens.find(*w.current); it != w.screens.end())
            it->second.update(cx.app(), [](WorkspaceScreen& s, auto& scx) { s.set_in_front(false, scx); });
    }
    (void)save_setting_string(store, front_view_key, "bridge");
    w.focus.focus(window);
}

}  // namespace

void restore_workspaces(Workspace& w, std::optional<std::int64_t> show, gui::Window& window,
                        runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const store::StoreHandle& store = AppState::global(app).store();
    w.window_id = window.id();

    const std::filesystem::path scratch_parent = store::workspaces_dir();
    if (auto checked = store::remake_scratch_folders(store, scratch_parent); !checked)
        QM_WARN("checking scratch folders failed: {}", checked.error().with_causes());
    if (auto scratch = store::ensure_scratch_project(store, scratch_parent)) {
        w.scratch_id = scratch->id;
    } else {
        QM_ERROR("making the Chats workspace failed: {}", scratch.error().with_causes());
    }

    w.workspaces = load_workspace_list(store);
    const bool only_chats =
        w.workspaces.empty() || (w.scratch_id && std::ranges::all_of(w.workspaces, [&](const store::Project& p) {
                                     return p.id == *w.scratch_id;
                                 }));

    const std::optional<std::int64_t> last_project = read_id(store, last_project_setting);
    w.sidebar_collapsed = read_bool(store, sidebar_collapsed_setting);
    const std::string saved_front = read_string(store, front_view_key);

    // A window that follows the system's light or dark takes the theme that
    // matches it.
    w.subscriptions.push_back(window.on_appearance_changed([](gui::Appearance, gui::Window& win, runtime::App& app) {
        const auto* state = app.try_global<AppState>();
        if (!state) return;
        const Appearance choice = load_appearance(state->store());
        if (choice.kind == theme::AppearanceChoice::Kind::System) kit::apply_appearance(win, choice);
    }));

    w.focus.focus(window);
    w.switcher = app.new_entity<WorkspaceSwitcher>([self = cx.weak_entity()] { return WorkspaceSwitcher(self); });

    // Coming back to the window gives the focus back to what is in front.
    w.subscriptions.push_back(
        window.on_activation_changed([self = cx.weak_entity()](bool active, gui::Window& win, runtime::App& app) {
            if (!active) return;
            (void)self.update(app, [&](Workspace& ws, runtime::Context<Workspace>&) { ws.focus_front_view(win, app); });
        }));

    for (std::int64_t id : read_ids(store, sidebar_settled_setting)) {
        auto chat = store::get_session(store, id);
        if (chat && *chat) w.settled.insert(id);
    }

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
    cx.notify();
}

}  // namespace workspace
