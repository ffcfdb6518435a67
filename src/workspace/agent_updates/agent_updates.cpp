/*
 * Keeps one app-wide record of the agents whose installed CLI is older than its npm package, and
 * refreshes it from tasks that the record itself owns. Version lookups block, so they run on the
 * background executor with a shared setup, and their results come back through update_global. A
 * check replaces the whole list, while a watch, started for one agent after its updater was run,
 * edits or erases a single entry. install has to come first: without a record the other entry
 * points return early or report nothing.
 */
#include "workspace/agent_updates/agent_updates.h"

#include <algorithm>

#include "gui/window.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"

namespace workspace::agent_updates {

namespace {

void redraw_windows(runtime::App& app) {
    if (const auto* state = app.try_global<AppState>())
        for (gui::Window* window : state->open_windows()) window->redraw();
}

// Erasing an entry also destroys the watch task it holds, which is why watch defers this call
// instead of making it from its own body.
void drop_updating(AgentUpdates& record, std::string_view id) {
    std::erase_if(record.updating, [&](const Updating& u) { return u.agent_id == id; });
}

runtime::Task<void> daily_check(runtime::App& app) {
    co_await app.timer(first_check_delay);
    for (;;) {
        // check_now reads the switch in each round, so this loop goes on while checks are off and
        // needs no restart when they are turned on.
        check_now(app);
        co_await app.timer(check_interval);
    }
}

runtime::Task<void> watch(runtime::App& app, std::string command, std::string id) {
    const runtime::Instant started = app.now();
    // The limit is tested only between rounds: one that begins at 299 s still waits its 4 s and
    // reads the version once more.
    while (app.now() - started < watch_limit) {
        co_await app.timer(watch_interval);
        // Looked up again after each wait, because the record can change or go while the task is
        // suspended.
        const auto* record = app.try_global<AgentUpdates>();
        if (!record) co_return;
        auto read =
            app.background().spawn([setup = record->setup, command] { return installed_version(command, *setup); });
        const std::optional<std::string> version = co_await std::move(read);
        // An unreadable version does not end the watch: the CLI may be missing for a moment while
        // its updater replaces it.
        if (!version) continue;
        bool listed = false;
        app.update_global<AgentUpdates>([&](AgentUpdates& r) {
            const auto entry = std::ranges::find_if(r.updates, [&](const AgentUpdate& u) { return u.agent->id == id; });
            if (entry == r.updates.end()) return;
            // With 0.50.0 as the latest, a reading of 0.48.0 is stored and the watch goes on; a
            // reading of 0.50.0 erases the entry, leaves listed false and ends the loop.
            if (is_newer(entry->latest, *version)) {
                entry->installed = *version;
                listed = true;
            } else {
                r.updates.erase(entry);
            }
        });
        redraw_windows(app);
        if (!listed) break;
    }
    // The entry that holds this task goes after the task has ended.
    app.defer([id](runtime::App& a) {
        if (a.try_global<AgentUpdates>()) a.update_global<AgentUpdates>([&](AgentUpdates& r) { drop_updating(r, id); });
        redraw_windows(a);
    });
}

}  // namespace

void AgentUpdates::install(runtime::App& app, AgentCheckSetup setup) {
    AgentUpdates record;
    record.setup = std::make_shared<const AgentCheckSetup>(std::move(setup));
    // The record must be set before the timer is spawned, since the task is then moved into it and
    // lives there.
    app.set_global(std::move(record));
    auto timer = app.spawn([](runtime::App& a) -> runtime::Task<void> { return daily_check(a); });
    app.update_global<AgentUpdates>([&](AgentUpdates& r) { r.timer = std::move(timer); });
    app.set_global(AgentUpdateCheck{.changed = [](bool on, runtime::App& a) { set_enabled(on, a); }});
}

std::vector<AgentUpdate> AgentUpdates::behind(const runtime::App& app) {
    const auto* record = app.try_global<AgentUpdates>();
    return record ? record->updates : std::vector<AgentUpdate>{};
}

bool AgentUpdates::is_checking(const runtime::App& app) {
    const auto* record = app.try_global<AgentUpdates>();
    return record && record->checking;
}

bool AgentUpdates::is_updating(const runtime::App& app, std::string_view agent_id) {
    const auto* record = app.try_global<AgentUpdates>();
    return record && std::ranges::any_of(record->updating, [&](const Updating& u) { return u.agent_id == agent_id; });
}

void check_now(runtime::App& app) {
    const auto* record = app.try_global<AgentUpdates>();
    if (!record || !agents_check_updates_value(app)) return;
    auto job = app.background().spawn([setup = record->setup] { return check_all(*setup); });
    auto apply = app.spawn([job = std::move(job)](runtime::App& a) mutable -> runtime::Task<void> {
        std::vector<AgentUpdate> behind = co_await std::move(job);
        a.update_global<AgentUpdates>([&](AgentUpdates& r) {
            r.updates = std::move(behind);
            r.checking = false;
            // An agent that the fresh list no longer names is current or could not be read, so its
            // watch is dropped along with the entry.
            std::erase_if(r.updating, [&](const Updating& u) {
                return std::ranges::none_of(r.updates, [&](const AgentUpdate& e) { return e.agent->id == u.agent_id; });
            });
        });
        redraw_windows(a);
    });
    // The check before, if it still runs, never applies its list.
    app.update_global<AgentUpdates>([&](AgentUpdates& r) {
        r.check = std::move(apply);
        // Since a replaced check cannot reset the flag, it stays true until the newest one applies
        // or the switch goes off.
        r.checking = true;
    });
    redraw_windows(app);
}

void set_enabled(bool on, runtime::App& app) {
    if (!app.try_global<AgentUpdates>()) return;
    if (on) {
        // check_now tests the stored value itself; with the old one still stored it would return
        // without checking.
        check_now(app);
        return;
    }
    app.update_global<AgentUpdates>([](AgentUpdates& r) {
        r.updates.clear();
        r.updating.clear();
        // Dropping the task keeps a check that is still running from filling the list again.
        r.check = {};
        r.checking = false;
    });
    redraw_windows(app);
}

void watch_update(runtime::App& app, std::string command, std::string agent_id) {
    if (!app.try_global<AgentUpdates>()) return;
    auto task =
        app.spawn([command, agent_id](runtime::App& a) -> runtime::Task<void> { return watch(a, command, agent_id); });
    app.update_global<AgentUpdates>([&](AgentUpdates& r) {
        // A second run for the same agent replaces the first watch, so an agent has one entry at
        // most and its time limit starts anew.
        drop_updating(r, agent_id);
        r.updating.push_back({.agent_id = agent_id, .watch = std::move(task)});
    });
    redraw_windows(app);
}

std::optional<std::string_view> update_command(std::string_view agent_id) {
    if (agent_id == "claude") return "claude update";
    if (agent_id == "codex") return "codex update";
    if (agent_id == "gemini") return "npm install -g @google/gemini-cli@latest";
    if (agent_id == "cline") return "cline update";
    return std::nullopt;
}

}  // namespace workspace::agent_updates
