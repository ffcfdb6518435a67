/*
 * Checks how one UI test's run turns into an entry for the failing list, and how a list of such
 * entries turns into the closing line. The reports are built in memory by two small helpers. The
 * two functions are tested apart, so the closing line gets entries written by hand.
 */
#include "workspace/schedules/test_runs.h"

#include <gtest/gtest.h>

namespace workspace::schedules {
namespace {

uitest::StepResult step(uitest::StepOutcome outcome, std::optional<uitest::Visual> visual = std::nullopt) {
    uitest::StepResult result;
    result.outcome = outcome;
    result.visual = std::move(visual);
    return result;
}

uitest::Visual pixels(std::uint32_t count) {
    uitest::Visual visual;
    visual.pixels = count;
    return visual;
}

TEST(TestRunSummary, entries_and_the_line_they_make) {
    using enum uitest::StepOutcome;
    // No entry means the run passed. A count of 12 pixels still passes and 13 does not; with steps
    // 4 and 5 failed, only the first is named.
    const std::pair<base::Result<uitest::Report>, std::optional<std::string>> runs[] = {
        {uitest::Report{}, std::nullopt},
        {uitest::Report{.steps = {step(Passed, pixels(12))}}, std::nullopt},
        {uitest::Report{.steps = {step(Passed), step(Passed, pixels(13))}}, "T (looks different)"},
        {uitest::Report{.steps = {step(Passed), step(Skipped), step(Passed), step(Failed), step(Failed)}},
         "T (step 4)"},
        {uitest::Report{.steps = {step(Skipped)}}, "T (looks different)"},
        {base::fail("the browser did not start"), "T (the browser did not start)"},
    };
    for (const auto& [run, entry] : runs) EXPECT_EQ(failing_entry("T", run), entry);

    EXPECT_EQ(tests_outcome(3, {}), (TestsOutcome{"All 3 UI tests passed.", true}));
    // The passed count is the total less the entries: 3 - 2 = 1.
    EXPECT_EQ(tests_outcome(3, {"B (step 4)", "C (looks different)"}),
              (TestsOutcome{"1 of 3 passed. Failing: B (step 4), C (looks different)", false}));
}

}  // namespace
}  // namespace workspace::schedules
