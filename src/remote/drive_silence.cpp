/*
 * Waits out a drive's silence by sleeping until the deadline could first fall and then checking
 * again, since an answer in the meantime moves it on.
 */
#include "remote/drive_silence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace remote {

namespace detail {

runtime::Task<void> silent_since(runtime::App& app, std::shared_ptr<const DriveAnswers> answers,
                                 runtime::Instant since) {
    for (;;) {
        // For a wait begun at 0 with an answer at 7, the first timer ends at 10, finds the
        // deadline now at 17 and sleeps 7 more.
        const runtime::Instant due = std::max(since, answers->last()) + look_deadline;
        const runtime::Instant now = app.now();
        if (now >= due) co_return;
        auto quiet = app.timer(due - now);
        co_await std::move(quiet);
    }
}

}  // namespace detail

runtime::Task<void> drive_silence(runtime::App& app, std::shared_ptr<const DriveAnswers> answers) {
    // Counted from the call, not from the task's first step.
    return detail::silent_since(app, std::move(answers), app.now());
}

runtime::Task<void> drive_silence_at(runtime::App& app, const std::filesystem::path& folder) {
    std::optional<std::string> lane = drive_of(folder);
    if (!lane) return app.timer(look_deadline);
    return drive_silence(app, drive_look_threads(app)->answers(*lane));
}

}  // namespace remote
