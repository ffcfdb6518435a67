/*
 * Follows a folder's HEAD commit, its checks and a task's merge state by polling. Each tick of
 * `watch_loop` asks the screen for inputs, runs `probe_head` and `probe_merged` as jobs through
 * `remote::look_at`, and hands the results back through a hook. `WatchState::apply` turns such
 * results into stored state and tells whether anything shown changed. The loop carries the last
 * head and the last watched value between ticks, so an unchanged commit does not have its checks
 * read again until a forced tick.
 */
#include "workspace/screen/signals.h"

#include "base/text.h"
#include "git/runner.h"
#include "remote/drive_looks.h"

namespace workspace::head_watch {

namespace {

bool passed_state(std::string_view state) { return state == "success" || state == "neutral" || state == "skipped"; }

// A state in neither list, an empty one included, is counted as pending by `summarize_checks`.
bool failed_state(std::string_view state) {
    return state == "error" || state == "failure" || state == "timed_out" || state == "cancelled" ||
           state == "action_required";
}

}  // namespace

// For example, success, failure at address A and queued at address B give one passed, one failed,
// one pending and the link A.
std::optional<CheckSummary> summarize_checks(const std::vector<CommitCheck>& checks) {
    if (checks.empty()) return std::nullopt;
    CheckSummary summary;
    std::optional<std::string> first_pending;
    bool pending_seen = false;
    for (const CommitCheck& check : checks) {
        if (passed_state(check.state)) {
            ++summary.passed;
        } else if (failed_state(check.state)) {
            summary.failed.push_back({.name = check.name, .url = check.url});
        } else {
            ++summary.pending;
            // Only the first pending check's address is remembered, even an
            // empty one.
            if (!pending_seen) first_pending = check.url;
            pending_seen = true;
        }
    }
    // Any failure decides the link, so a first failed check with an empty address gives no link
    // even when a pending check has one.
    std::optional<std::string> link = summary.failed.empty() ? first_pending : summary.failed.front().url;
    if (link && link->empty()) link.reset();
    summary.link = std::move(link);
    return summary;
}

HeadProbe probe_head(const std::filesystem::path& folder, const std::string& last_head, const store::StoreHandle& store,
                     bool forced, const CommitChecksSource& checks) {
    std::string head;
    if (auto out = git::git_output(folder, {"rev-parse", "HEAD"})) head = std::string(base::trim_unicode_space(*out));
    // An empty repository prints "HEAD" back on its standard output with a
    // failing code; git_output answers the failure, so head stays empty.
    if (head.empty() || (head == last_head && !forced)) return {.head = std::move(head), .checks = ChecksNotRead{}};
    // `NoChecks` clears what is shown, while `ChecksNotRead` above keeps it. A missing reader, a
    // failed read and an empty list all end as `NoChecks`.
    if (!checks.read) return {.head = std::move(head), .checks = NoChecks{}};
    std::optional<std::vector<CommitCheck>> read = checks.read(folder, head, store);
    if (!read) return {.head = std::move(head), .checks = NoChecks{}};
    std::optional<CheckSummary> summary = summarize_checks(*read);
    if (!summary) return {.head = std::move(head), .checks = NoChecks{}};
    return {.head = std::move(head), .checks = std::move(*summary)};
}

bool probe_merged(const Task& task) {
    auto tip = git::git_output(task.root, {"rev-parse", "--verify", "--quiet", task.branch});
    if (!tip) return false;
    // A branch still at its start commit is normally contained in its base already, so without
    // this test a task with no work would count as merged.
    if (base::trim_unicode_space(*tip) == task.start) return false;
    // The answer is git's exit code, not its output: a branch that is not an ancestor and a git
    // failure both give false.
    return git::git_output(task.root, {"merge-base", "--is-ancestor", task.branch, task.base}).has_value();
}

bool WatchState::apply(const ChecksOutcome& outcome, std::optional<bool> merged_now) {
    bool changed = false;
    if (merged_now && *merged_now != merged) {
        merged = *merged_now;
        changed = true;
    }
    // `ChecksNotRead` matches neither branch, so the stored checks stay.
    if (std::holds_alternative<NoChecks>(outcome)) {
        if (checks) {
            checks.reset();
            changed = true;
        }
    } else if (const auto* summary = std::get_if<CheckSummary>(&outcome)) {
        if (!checks || *checks != *summary) {
            checks = *summary;
            changed = true;
        }
    }
    return changed;
}

runtime::Task<void> watch_loop(runtime::App& app, WatchHooks hooks, store::StoreHandle store) {
    std::uint32_t ticks = 0;
    std::string last_head;
    std::optional<WatchedValue> last_watched;
    for (;;) {
        // Forced ticks are 0, 6, 12 and so on; ticks on which the screen is not watched count too.
        const bool forced = ticks % forced_every == 0;
        std::optional<std::optional<WatchInputs>> answer = hooks.inputs(app, forced);
        if (!answer) co_return;
        if (*answer) {
            WatchInputs inputs = std::move(**answer);
            // Without a model there is no value to compare, so every such tick asks git for the
            // head.
            const bool no_model = std::holds_alternative<WatchNoModel>(inputs.watched);
            const bool changed = no_model || !last_watched || *last_watched != inputs.watched;
            last_watched = inputs.watched;
            const bool absent = std::holds_alternative<WatchAbsent>(inputs.watched);

            // This default goes to the hook when no probe is due: same head, checks untouched.
            HeadProbe probe{.head = last_head, .checks = ChecksNotRead{}};
            if (!inputs.folder || absent) {
                // The emptied head makes the next tick that has a folder probe again and read its
                // checks.
                probe = HeadProbe{.head = {}, .checks = NoChecks{}};
            } else if (changed || forced || last_head.empty()) {
                const CommitChecksSource* source = app.try_global<CommitChecksSource>();
                // A drive's folder is probed on the drive's own thread: finding
                // its repository is a look its mount can hold up.
                auto job = remote::look_at(app, *inputs.folder,
                                           [folder = *inputs.folder, last = last_head, store, forced,
                                            checks = source ? *source : CommitChecksSource{}] {
                                               return probe_head(folder, last, store, forced, checks);
                                           });
                probe = co_await std::move(job);
            }
            // A failed probe leaves this empty, which makes the next tick try again.
            last_head = probe.head;

            std::optional<bool> merged;
            if (inputs.task && forced) {
                auto job =
                    remote::look_at(app, inputs.task->root, [task = *inputs.task] { return probe_merged(task); });
                merged = co_await std::move(job);
            }
            if (!hooks.apply(app, probe.checks, merged)) co_return;
        }
        ++ticks;
        // The wait starts after the jobs have finished, so slow probes space the ticks out rather
        // than overlap.
        co_await app.timer(watch_interval);
    }
}

}  // namespace workspace::head_watch
