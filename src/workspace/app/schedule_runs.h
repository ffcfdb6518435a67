#pragma once

// What happens when a schedule's run has finished: its result is written,
// told to the user, and the schedules that wait for it are asked to start.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/schedules.h"

namespace workspace {

// The schedule engine's side, which the engine installs when it exists.
struct ScheduleEngine {
    // Starts a run with the note unless the engine declines (a run going
    // on, or one started less than two minutes ago); true when it started.
    std::function<bool(const store::Schedule& schedule, std::string note, runtime::App&)> start_run;
    // Forgets the file changes gathered for a workspace's schedules.
    std::function<void(std::int64_t workspace_id, runtime::App&)> forget_file_changes;
    // Tells the engine's views that its schedules changed.
    std::function<void(runtime::App&)> changed;
};
QM_HOOK(workspace, ScheduleEngine);

// “<name>” just finished: <result>
std::string follower_note(const store::Schedule& finished);
// Asks every enabled schedule that follows the finished one to start; one
// that runs on failure only is skipped after a success.
void start_followers(std::int64_t finished_id, bool succeeded, runtime::App& app);

// A run that ended on its own: its result is saved, announced and followed.
void record_run_result(std::int64_t schedule_id, const std::string& result, bool succeeded, runtime::App& app);
// The first line of a reply that holds visible text, trimmed and cut to 160
// characters; "Done." when none does.
std::string chat_run_result(std::string_view reply);
// A chat's finished reply: when a schedule's last run is that chat, its
// result is recorded as a success; a turn that ended on an error with no
// answer is recorded as that error, failed.
void record_chat_run_result(std::int64_t chat_id, std::string_view reply, runtime::App& app,
                            const std::optional<std::string>& error = std::nullopt);

}  // namespace workspace
