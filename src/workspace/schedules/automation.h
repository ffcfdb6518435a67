#pragma once

// The one schedule engine of the program. Every 30 seconds it starts the
// timed schedules that came due, looks at the events that start the others
// (changed files, another schedule's end) and announces the to-dos whose
// reminder time came. What runs and triggers remember lives here, in memory
// only; whether a schedule runs is read from the store ("Running…").
//
//   auto engine = schedules::Automation::global(app);   // made at the main window's start
//   engine.update(app, [&](Automation& a, Automation::Cx& cx) { a.run_now(schedule, cx); });

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/project_watcher.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/records.h"
#include "store/schedules.h"
#include "workspace/schedules/repo_watch.h"
#include "workspace/schedules/test_runs.h"

namespace workspace::schedules {

inline constexpr const char* log_target = "qm_workspace::schedules";

inline constexpr runtime::Duration tick_interval = std::chrono::seconds(30);
// A trigger starts one schedule at most once in this span.
inline constexpr runtime::Duration trigger_guard = std::chrono::seconds(120);
// Changed files are reported once the folder was quiet this long.
inline constexpr runtime::Duration quiet_span = std::chrono::seconds(5);
inline constexpr std::size_t queued_event_limit = 20;
inline constexpr std::size_t listed_paths = 20;

inline constexpr std::string_view no_chat_result = "Could not start the chat.";
inline constexpr std::string_view workspace_gone_result = "Its workspace is gone.";

// Emitted whenever a run starts or ends and at every tick: the windows read
// their inboxes again.
struct AutomationChanged {};

struct PendingChanges {
    // In arrival order, duplicates kept.
    std::vector<std::filesystem::path> paths;
    runtime::Instant last_change{};
};

// Keeps the shared watch of one folder alive while its subscription lasts.
struct FolderWatch {
    runtime::Entity<files::ProjectWatcher> watcher;
    runtime::Subscription changes;
};

// The store's answer to a run marked started, for the button that asked.
using RunStarted = std::function<void(const base::Result<void>&, runtime::App&)>;

class Automation {
public:
    using Cx = runtime::Context<Automation>;

    // The engine, made on first use: runs left "Running…" by an earlier
    // instance are marked stopped, the loop starts (its first tick 30 s
    // later) and the engine's hooks are installed.
    static runtime::Entity<Automation> global(runtime::App& app);
    // None until `global` made it.
    static runtime::Entity<Automation> find(const runtime::App& app);

    // Due timed schedules in `next_run` order, then the event triggers, then
    // the reminders.
    void tick(Cx& cx);
    // The store refusing to mark the run started is the answer, for the
    // button that asked to say.
    void run_now(const store::Schedule& schedule, RunStarted started, Cx& cx);

    // Refused (the text dropped) while the schedule runs or within the
    // trigger guard of its last event start.
    bool fire_now(const store::Schedule& schedule, std::string text, Cx& cx);
    // Started now, or kept to be offered again: oldest first, at most 20, no
    // two equal.
    void fire_or_queue(const store::Schedule& schedule, std::string text, Cx& cx);
    void record_file_changes(std::int64_t project_id, const std::vector<std::filesystem::path>& paths, Cx& cx);
    // Drops what the engine keeps for a workspace removed from the store: its
    // chats' subscription, gathered changes, folder watches, and the seen
    // heads of folders no workspace has any more.
    void forget_workspace(std::int64_t project_id, Cx& cx);
    void announce_change(Cx& cx);
    // What the repository watch found, against what was seen before: the
    // events it makes start the schedules the evaluation had loaded.
    void apply_watch_results(WatchResult result, const std::vector<store::Schedule>& loaded, Cx& cx);
    // Waits for a test schedule's job; its outcome is stored, announced and
    // followed while the engine lives, and dropped after.
    void await_run(std::int64_t schedule_id, runtime::Task<TestsOutcome> job, Cx& cx);

    runtime::Task<void> timer;
    // The repository watch, in flight while pending; at most one.
    runtime::Task<void> probe;
    std::unordered_map<std::int64_t, PendingChanges> pending_changes;
    // Folder path → the commit its HEAD was last seen at.
    std::unordered_map<std::string, std::string> heads;
    std::unordered_map<std::int64_t, std::set<std::uint64_t>> open_pulls;
    std::set<std::string> reported_check_commits;
    std::unordered_map<std::int64_t, runtime::Instant> last_fired;
    // Schedules whose start the store has not answered yet: they count as
    // running.
    std::set<std::int64_t> starting;
    std::unordered_map<std::int64_t, std::vector<std::string>> queued_events;
    std::unordered_map<std::int64_t, std::vector<FolderWatch>> watches;
    std::uint32_t evaluations = 0;
    std::unordered_map<std::int64_t, runtime::Subscription> chat_subscriptions;
    // (to-do, reminder time) pairs shown this run: a reminder whose mark
    // could not be written is still shown once.
    std::set<std::pair<std::int64_t, std::int64_t>> shown_reminders;
    std::vector<runtime::Task<void>> test_runs;
    // What the last reads found, with the store's data version before each:
    // a tick that finds the version where it was reads neither again.
    std::vector<store::Schedule> event_schedules;
    std::optional<std::int64_t> event_schedules_version;
    // The open to-dos with a reminder, due or not.
    std::vector<store::TodoItem> reminders;
    std::optional<std::int64_t> reminders_version;
};

struct AutomationGlobal {
    runtime::Entity<Automation> engine;
};

// Starts one run: marked started in the store, then a background chat of the
// schedule's workspace (or the workspace's UI tests); the outcome comes back
// through the chat's first reply or the test job's end. The mark is a job on
// the store's writer lane; a run the store did not mark started does not
// start, and the refusal is the answer `started` gets. One asked for by the
// user (`started` given) that another program's lock refused is told so and
// tried again every few seconds until it starts.
void run_schedule(Automation& automation, const store::Schedule& schedule, std::optional<std::string> event,
                  Automation::Cx& cx, RunStarted started = {});
// The message an agent run sends: the prompt, with what the event was.
std::string run_message(std::string_view prompt, const std::optional<std::string>& event);

// The event triggers' evaluation of one tick.
void schedule_triggers(Automation& automation, Automation::Cx& cx);
// The runs that a quiet batch of a workspace's changed paths starts: each of
// its files_change schedules whose pattern some path holds, with its text.
std::vector<std::pair<store::Schedule, std::string>> files_change_runs(std::int64_t project_id,
                                                                       std::vector<std::filesystem::path> paths,
                                                                       const std::vector<store::Schedule>& loaded);
// "These files changed: …" over paths sorted and without duplicates.
std::string files_change_text(const std::vector<std::filesystem::path>& paths);

// The reminders that came due: each marked, shown in its window and on the
// desktop, once.
void fire_reminders(Automation& automation, Automation::Cx& cx);
// The "reminder-later" button: the to-do reminds again in ten minutes.
void remind_later(std::int64_t todo_id, std::string_view notice_id, gui::Window& window, runtime::App& app);

}  // namespace workspace::schedules
