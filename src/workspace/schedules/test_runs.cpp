/*
 * Replays a project's recorded UI tests and reduces them to one line of text with a success flag.
 * The job coroutine awaits one replay at a time, turns each result into a failing entry or
 * nothing, and hands the entries collected to the summary. A missing project, or one without tests
 * to replay, ends the job early as not succeeded.
 */
#include "workspace/schedules/test_runs.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "uitest/runner/run.h"
#include "uitest/status.h"
#include "uitest/test_files.h"
#include "workspace/schedules/automation.h"

namespace workspace::schedules {

// A run that ended in an error holds no report, so this must come before the steps are read.
std::optional<std::string> failing_entry(std::string_view name, const base::Result<uitest::Report>& run) {
    if (!run) return fmt::format("{} ({})", name, run.error().with_causes());
    const auto& steps = run->steps;
    auto failed = std::ranges::find(steps, uitest::StepOutcome::Failed, &uitest::StepResult::outcome);
    // Steps are counted from 1: a first failure at index 3 gives "(step 4)".
    if (failed != steps.end()) return fmt::format("{} (step {})", name, failed - steps.begin() + 1);
    const bool all_passed =
        std::ranges::all_of(steps, [](const auto& s) { return s.outcome == uitest::StepOutcome::Passed; });
    const bool looks_differ = std::ranges::any_of(steps, [](const auto& s) { return s.visual && s.visual->differs(); });
    if (all_passed && !looks_differ) return std::nullopt;
    return fmt::format("{} (looks different)", name);
}

// Expects at most one entry per test, or the unsigned subtraction wraps. 5 tests with 2 entries
// give "3 of 5 passed."
TestsOutcome tests_outcome(std::size_t tests_run, const std::vector<std::string>& failing) {
    if (failing.empty()) return {fmt::format("All {} UI tests passed.", tests_run), true};
    return {
        fmt::format("{} of {} passed. Failing: {}", tests_run - failing.size(), tests_run, fmt::join(failing, ", ")),
        false};
}

runtime::Task<TestsOutcome> run_tests_job(runtime::App& app, std::optional<store::Project> project) {
    if (!project) co_return TestsOutcome{std::string(workspace_gone_result), false};
    std::vector<uitest::ListedTest> tests = uitest::list_tests(project->path);
    // Dropped before counting, so the total covers just the tests replayed.
    std::erase_if(tests, [](const uitest::ListedTest& t) { return t.test.steps.empty(); });
    if (tests.empty()) co_return TestsOutcome{"There are no recorded UI tests to run.", false};
    std::vector<std::string> failing;
    // One at a time: the next replay starts when the previous one ended.
    for (const uitest::ListedTest& listed : tests) {
        const std::string name = listed.test.name;
        auto folder = uitest::new_run_dir(project->id, uitest::test_slug(name));
        auto running = uitest::run_test(app, listed.test, project->id, std::nullopt, 0, std::move(folder), nullptr);
        base::Result<uitest::Report> run = co_await std::move(running);
        // A failing test doesn't end the loop; the remaining ones are still replayed.
        if (auto entry = failing_entry(name, run)) failing.push_back(std::move(*entry));
    }
    co_return tests_outcome(tests.size(), failing);
}

}  // namespace workspace::schedules
