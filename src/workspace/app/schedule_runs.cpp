/*
 * Carries a finished run from its result text to the schedules that wait on it. Both record
 * functions save the result on the store's writer lane, and their completion callbacks announce it
 * and then call start_followers. That function reads the schedule again and offers each matching
 * follower to the installed engine. Without an engine, results are still saved and announced, but
 * no follower starts.
 */
#include "workspace/app/schedule_runs.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "store/writer_lane.h"
#include "workspace/app/notices.h"
#include "workspace/app_state.h"

namespace workspace {

namespace {

// Null while no engine is installed. A caller tests the pointer and then the hook it wants, since
// each hook may be empty too.
const ScheduleEngine* engine(const runtime::App& app) { return app.try_global<ScheduleEngine>(); }

void announce_and_follow(const store::Schedule& schedule, const std::string& result, bool succeeded,
                         runtime::App& app) {
    announce_schedule_run(schedule.id, schedule.project_id, schedule.name, result, app);
    start_followers(schedule.id, succeeded, app);
}

}  // namespace

std::string follower_note(const store::Schedule& finished) {
    return fmt::format("\u201c{}\u201d just finished: {}", finished.name, finished.last_result.value_or(""));
}

void start_followers(std::int64_t finished_id, bool succeeded, runtime::App& app) {
    const ScheduleEngine* installed = engine(app);
    // Comes before the store is read, so the views hear of the change even when the schedule
    // cannot be read or is gone.
    if (installed && installed->changed) installed->changed(app);
    const store::StoreHandle& store = AppState::global(app).store();
    auto finished = store::get_schedule(store, finished_id);
    // The outer test catches a failed read, the inner one a schedule that no longer exists.
    if (!finished || !*finished) return;
    const store::Schedule& schedule = **finished;
    // The hook takes the project's id, not the schedule's, so it clears what was gathered for the
    // whole workspace.
    if (std::holds_alternative<store::FilesChange>(schedule.timing) && installed && installed->forget_file_changes)
        installed->forget_file_changes(schedule.project_id, app);
    const std::string note = follower_note(schedule);
    auto waiting = store::waiting_schedules(store);
    if (!waiting || !installed || !installed->start_run) return;
    for (const auto& follower : *waiting) {
        const auto* after = std::get_if<store::AfterSchedule>(&follower.timing);
        if (!after || after->schedule != finished_id) continue;
        // Without on_failure a follower starts after either outcome.
        if (after->on_failure && succeeded) continue;
        // The engine may decline; its answer is not used, so a declined follower is not tried
        // again here.
        installed->start_run(follower, note, app);
    }
}

void record_run_result(std::int64_t schedule_id, const std::string& result, bool succeeded, runtime::App& app) {
    // On the writer lane, and tried again while the database is locked; what
    // follows the run starts once the store answered the first try.
    store::write_in_background(
        app, AppState::global(app).store(), fmt::format("saving the result of schedule {}", schedule_id),
        [schedule_id, result](const store::StoreHandle& s) {
            return store::set_schedule_result(s, schedule_id, result, std::nullopt);
        },
        [schedule_id, result, succeeded](const base::Result<void>&, runtime::App& app) {
            // Read after the write rather than captured before it: a schedule deleted meanwhile is
            // neither announced nor followed.
            auto schedule = store::get_schedule(AppState::global(app).store(), schedule_id);
            if (!schedule || !*schedule) return;
            announce_and_follow(**schedule, result, succeeded, app);
        });
}

std::string chat_run_result(std::string_view reply) {
    for (std::string_view line : base::split_lines(reply)) {
        std::string_view text = base::trim_unicode_space(line);
        // A reply of "\n  Fixed 3 tests \nDetails" gives "Fixed 3 tests".
        if (!text.empty()) return std::string(base::first_chars(text, 160));
    }
    return "Done.";
}

void record_chat_run_result(std::int64_t chat_id, std::string_view reply, runtime::App& app,
                            const std::optional<std::string>& error) {
    const store::StoreHandle store = AppState::global(app).store();
    auto schedule = store::schedule_of_session(store, chat_id);
    if (!schedule || !*schedule) return;
    // "Done." for an agent that never started would tell a failure as a success.
    const bool failed = error && base::is_blank(reply);
    // An error beside a partial answer still counts as a success: reply "Half" with error
    // "timeout" records "Half", and followers that run on failure only are skipped.
    const std::string result = failed ? chat_run_result(*error) : chat_run_result(reply);
    store::write_in_background(
        app, store, fmt::format("saving the result of schedule {}", (*schedule)->id),
        [id = (*schedule)->id, result, chat_id](const store::StoreHandle& s) {
            return store::set_schedule_result(s, id, result, chat_id);
        },
        [finished = **schedule, result, failed](const base::Result<void>&, runtime::App& app) {
            // Announces with the copy taken before the write; start_followers uses only its id and
            // reads the row afresh.
            announce_and_follow(finished, result, !failed, app);
        });
}

}  // namespace workspace
