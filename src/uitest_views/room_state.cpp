/*
 * Derives one RoomState by value from a test's reports, the run queue and any recording, next to
 * small predicates that the suite views call too. room_state fills the steps and the shown report
 * first, because the changed flag, the focused step and the repair flag are worked out from them.
 * The shown and recording pointers refer into the caller's input, so the state must not outlive
 * it.
 */
#include "uitest_views/room_state.h"

#include <algorithm>

namespace uitest {

bool is_busy(const WorkspaceTestRuns& runs, const TestRecordingSlot* recording) {
    return runs.current.has_value() || (recording && recording->current.has_value());
}

// A null test or suite matches no job of its kind, so a caller asks about one kind by passing null
// for the other.
bool is_queued(const WorkspaceTestRuns& runs, const std::filesystem::path* test, const std::string* suite) {
    return std::ranges::any_of(runs.queue, [&](const RunJob& job) {
        if (const auto* ui = std::get_if<jobs::UiTest>(&job)) return test && ui->path == *test;
        const auto& run = std::get<jobs::SuiteRun>(job);
        return suite && run.suite.id == *suite;
    });
}

bool all_steps_passed(const std::vector<RunReport>& reports) {
    return std::ranges::all_of(reports, [](const RunReport& run) {
        return std::ranges::all_of(run.report.steps,
                                   [](const StepResult& s) { return s.outcome == StepOutcome::Passed; });
    });
}

namespace {

bool look_differs(const StepResult& result) { return result.visual && result.visual->differs(); }

// Prefers the first failure, then the first visual difference, then the last step with a
// screenshot. A result counts only where its step equals the current step at the same index: with
// 5 results and 3 steps, indexes 0 to 2 are compared.
std::optional<std::size_t> focus_after_run(const RoomState& state) {
    if (state.steps.empty() || !state.shown) return std::nullopt;
    const std::vector<StepResult>& results = state.shown->report.steps;
    const std::size_t m = std::min(results.size(), state.steps.size());
    auto matches = [&](std::size_t k) { return results[k].step == state.steps[k]; };
    for (std::size_t k = 0; k < m; ++k)
        if (matches(k) && results[k].outcome == StepOutcome::Failed) return k;
    for (std::size_t k = 0; k < m; ++k)
        if (matches(k) && look_differs(results[k])) return k;
    for (std::size_t k = m; k-- > 0;)
        if (matches(k) && results[k].screenshot) return k;
    return std::nullopt;
}

}  // namespace

RoomState room_state(const RoomInput& in) {
    RoomState state;
    const current::UiTest* live = nullptr;
    if (in.runs.current) live = std::get_if<current::UiTest>(&*in.runs.current);
    state.running = live && live->path == in.path;
    state.waiting = is_queued(in.runs, &in.path, nullptr);
    if (in.recording && in.recording->current && in.recording->current->file == in.path)
        state.recording = &*in.recording->current;
    state.busy = is_busy(in.runs, in.recording);
    state.steps = in.test.steps_with_start();
    state.added_steps = state.steps.size() - in.test.steps.size();

    // An index past the end falls back to the front report; without reports shown stays null.
    if (in.selected_run < in.reports.size())
        state.shown = &in.reports[in.selected_run];
    else if (!in.reports.empty())
        state.shown = &in.reports.front();

    if (!state.running && state.shown) {
        const std::vector<StepResult>& results = state.shown->report.steps;
        state.changed =
            results.size() != state.steps.size() ||
            !std::ranges::equal(results, state.steps, [](const StepResult& r, const Step& s) { return r.step == s; });
    }

    const bool chosen = in.chosen_step && *in.chosen_step < state.steps.size();
    if (chosen) {
        state.focus_step = in.chosen_step;
    } else if (!state.running) {
        state.focus_step = focus_after_run(state);
    } else {
        // Walks down from the last step and stops once one has a live screenshot, so the focus
        // moves forward with the run.
        for (std::size_t i = state.steps.size(); i-- > 0 && !state.focus_step;) {
            for (const StepProgress& result : live->live_results)
                if (result.step_index == i && result.result.screenshot) state.focus_step = i;
        }
    }

    if (!state.changed && state.shown) {
        const auto& results = state.shown->report.steps;
        const auto failed = std::ranges::find(results, StepOutcome::Failed, &StepResult::outcome);
        state.repairable = failed != results.end() && !failed->hint;
    }

    if (!state.running) {
        for (const RunReport& run : in.reports) {
            if (!all_steps_passed({run})) continue;
            for (const StepResult& result : run.report.steps) {
                // The two conditions exclude each other, one needing a visual and the other its
                // absence, so a result adds at most one.
                if (look_differs(result)) ++state.looks_to_accept;
                if (std::holds_alternative<steps::ExpectLook>(result.step) && !result.visual) ++state.looks_to_accept;
            }
        }
    }
    return state;
}

}  // namespace uitest
