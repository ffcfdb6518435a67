// The room's flags as one table: each row a panel, queue and recording state
// and what the room derives from it.

#include "uitest_views/room_state.h"

#include <gtest/gtest.h>

namespace uitest {
namespace {

namespace fs = std::filesystem;

// The room under test is the one for `here`. `other` stands in wherever a row needs a different
// test to run or be recorded, so the two differ only in their path.
const fs::path here = "/p/.quillmarch/tests/sign-in.json";
const fs::path other = "/p/.quillmarch/tests/other.json";

// The address is the same as the target in test_of, because the start step derived from that
// target is compared with this one for equality.
Step open_step() { return steps::Open{"http://localhost:8000"}; }
Step click(std::string text) { return steps::Click{.target = Element{.name = std::move(text)}}; }

// All results share one screenshot name, so what matters to the expectations is which results have
// one at all.
StepResult result(Step step, StepOutcome outcome, bool screenshot = false) {
    StepResult r{.step = std::move(step), .outcome = outcome};
    if (screenshot) r.screenshot = "shot.png";
    return r;
}

// The steps are taken as a file would hold them. When they lack an opening step, the room adds
// one, and report indices are then one higher than file indices.
TestCase test_of(std::vector<Step> steps) {
    return TestCase{.name = "Sign in",
                    .description = {},
                    .target = Target::web("http://localhost:8000"),
                    .clean = {},
                    .steps = std::move(steps)};
}

RunReport report_of(std::vector<StepResult> results) {
    return RunReport{"/r", Report{.test = "Sign in", .started_at = 1, .steps = std::move(results)}};
}

TEST(RoomState, derives_its_flags_from_the_panel_the_queue_and_the_recording) {
    const TestCase recorded = test_of({click("Sign in"), click("Save")});
    // Index 0 is the added start step, so "Sign in" is 1 and "Save" is 2. Two failures are needed
    // to show that the focus goes to the first one and not the last.
    const RunReport failed_twice =
        report_of({result(open_step(), StepOutcome::Passed, true), result(click("Sign in"), StepOutcome::Failed),
                   result(click("Save"), StepOutcome::Failed)});
    // Same failures as above, but the first one carries a hint. The rows expect this alone to take
    // away Repairable while the focus stays at 1.
    RunReport hinted = failed_twice;
    hinted.report.steps[1].hint = hints::Secret{"password"};
    // Steps 0 and 1 have screenshots and step 2 has none, so a focus of 1 can only mean the last
    // screenshot, neither the first one nor the last step.
    const RunReport passed =
        report_of({result(open_step(), StepOutcome::Passed, true), result(click("Sign in"), StepOutcome::Passed, true),
                   result(click("Save"), StepOutcome::Passed)});
    // Two results against the three steps the test now runs make the report count as changed. Its
    // failure still gets the focus but can't be repaired.
    const RunReport older =
        report_of({result(open_step(), StepOutcome::Passed), result(click("Sign in"), StepOutcome::Failed)});

    // WaitsThis also puts the other test in the running place, since a test waits behind one that
    // runs.
    enum class Queue { Idle, RunsThis, RunsOther, WaitsThis };
    enum class Rec { None, This, Other };
    // What the room derives, as flags.
    enum : unsigned { Running = 1, Waiting = 2, Recorded = 4, Busy = 8, Changed = 16, Repairable = 32, Shown = 64 };
    struct Row {
        const char* what;
        Queue queue;
        Rec recording;
        std::vector<RunReport> reports;
        // An index into the run's steps, counted with the start step; empty when the user chose
        // none.
        std::optional<std::size_t> chosen;
        std::size_t selected_run;
        unsigned flags;
        // Empty means that no step is focused, which the running row expects even though its
        // report has failures.
        std::optional<std::size_t> focus;
    };
    using R = std::vector<RunReport>;
    // The failing report comes first, so Repairable tells which one was picked: set for index 0,
    // or for 3, which falls back to the first, and clear for index 1.
    const R both = {failed_twice, passed};
    const std::vector<Row> rows = {
        {"never run", Queue::Idle, Rec::None, {}, {}, 0, 0, {}},
        {"failed: the first failure", Queue::Idle, Rec::None, R{failed_twice}, {}, 0, Repairable | Shown, 1},
        {"a hint is no repair", Queue::Idle, Rec::None, R{hinted}, {}, 0, Shown, 1},
        {"passed: the last screenshot", Queue::Idle, Rec::None, R{passed}, {}, 0, Shown, 1},
        {"a chosen step wins", Queue::Idle, Rec::None, R{passed}, 2, 0, Shown, 2},
        {"a chosen step past the end is ignored", Queue::Idle, Rec::None, R{passed}, 9, 0, Shown, 1},
        {"a run past the end: the first", Queue::Idle, Rec::None, both, {}, 3, Repairable | Shown, 1},
        {"the second report", Queue::Idle, Rec::None, both, {}, 1, Shown, 1},
        {"changed since the report: no repair", Queue::Idle, Rec::None, R{older}, {}, 0, Changed | Shown, 1},
        {"running", Queue::RunsThis, Rec::None, R{failed_twice}, {}, 0, Running | Busy | Repairable | Shown, {}},
        {"another test runs", Queue::RunsOther, Rec::None, R{failed_twice}, {}, 0, Busy | Repairable | Shown, 1},
        {"waiting", Queue::WaitsThis, Rec::None, {}, {}, 0, Waiting | Busy, {}},
        {"being recorded", Queue::Idle, Rec::This, {}, {}, 0, Recorded | Busy, {}},
        {"another test is recorded", Queue::Idle, Rec::Other, {}, {}, 0, Busy, {}},
    };
    for (const Row& row : rows) {
        // Runs and slot are built anew for each row, so no row sees what another one queued or
        // recorded.
        WorkspaceTestRuns runs;
        if (row.queue == Queue::RunsThis)
            runs.current = current::UiTest{.path = here, .name = "Sign in", .live_results = {}};
        if (row.queue == Queue::RunsOther)
            runs.current = current::UiTest{.path = other, .name = "Other", .live_results = {}};
        if (row.queue == Queue::WaitsThis) {
            runs.current = current::UiTest{.path = other, .name = "Other", .live_results = {}};
            runs.queue.push_back(jobs::UiTest{.test = recorded, .path = here});
        }
        TestRecordingSlot slot;
        // The slot itself is passed for every row, so "not recorded" here means a slot with
        // nothing in it. The last test of the file passes no slot.
        if (row.recording != Rec::None)
            slot.current = TestRecording{.project = 1, .file = row.recording == Rec::This ? here : other};
        const RoomState state = room_state({.path = here,
                                            .test = recorded,
                                            .reports = row.reports,
                                            .chosen_step = row.chosen,
                                            .selected_run = row.selected_run,
                                            .runs = runs,
                                            .recording = &slot});
        // Names the row in a failure message, which the loop would otherwise leave unknown.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(state.running, bool(row.flags & Running));
        EXPECT_EQ(state.waiting, bool(row.flags & Waiting));
        EXPECT_EQ(state.recording != nullptr, bool(row.flags & Recorded));
        EXPECT_EQ(state.busy, bool(row.flags & Busy));
        EXPECT_EQ(state.focus_step, row.focus);
        EXPECT_EQ(state.changed, bool(row.flags & Changed));
        EXPECT_EQ(state.repairable, bool(row.flags & Repairable));
        EXPECT_EQ(state.shown != nullptr, bool(row.flags & Shown));
        // Compares addresses: the room must point into the caller's reports, so the row has to
        // outlive the state.
        if (row.what == std::string("the second report")) {
            EXPECT_EQ(state.shown, &row.reports[1]);
        }
        // These two hold for every row, with or without a report: two recorded clicks and the
        // added start step make 3, of which 1 is added.
        EXPECT_EQ(state.steps.size(), 3u);
        EXPECT_EQ(state.added_steps, 1u);
    }
}

TEST(RoomState, the_start_step_is_put_first_unless_the_file_begins_with_one) {
    // Even a test with no steps gets its start step.
    EXPECT_EQ(test_of({}).steps_with_start(), std::vector<Step>{open_step()});
    // The file already begins with an Open, so the count stays 2 and does not become 3.
    EXPECT_EQ(test_of({open_step(), click("A")}).steps_with_start().size(), 2u);
    TestCase android{.name = "A",
                     .description = {},
                     .target = Target::android("com.example.app"),
                     .clean = {},
                     .steps = {click("A")}};
    const auto run = android.steps_with_start();
    ASSERT_EQ(run.size(), 2u);
    // An app target starts with a launch of that app where a web target opens its address.
    EXPECT_EQ(run[0], Step{steps::Launch{"com.example.app"}});
}

TEST(RoomState, looks_to_accept_count_differing_and_never_accepted_looks_of_passing_reports) {
    StepResult differs = result(steps::ExpectLook{.id = "look-1"}, StepOutcome::Passed, true);
    // 40 differing pixels on a step that still passed. The second look has no comparison at all,
    // which is how a look that was never accepted appears here.
    differs.visual = Visual{.pixels = 40};
    const StepResult never = result(steps::ExpectLook{.id = "look-2"}, StepOutcome::Passed, true);
    const TestCase test = test_of({steps::ExpectLook{.id = "look-1"}, steps::ExpectLook{.id = "look-2"}});
    const RunReport passing = report_of({result(open_step(), StepOutcome::Passed), differs, never});
    // Holds the same two looks, but its first step failed. Adding up the looks of both reports
    // would give 4, not the expected 2.
    const RunReport failing = report_of({result(open_step(), StepOutcome::Failed), differs, never});
    WorkspaceTestRuns runs;
    const std::vector<RunReport> reports = {passing, failing};
    const RoomState state = room_state({.path = here,
                                        .test = test,
                                        .reports = reports,
                                        .chosen_step = {},
                                        .selected_run = 0,
                                        .runs = runs,
                                        .recording = nullptr});
    EXPECT_EQ(state.looks_to_accept, 2u);
    // Both looks have a screenshot, so the rule of the last screenshot would give 2. The look that
    // differs goes before it.
    EXPECT_EQ(state.focus_step, 1u) << "the differing look, with no failure in the shown report";
}

}  // namespace
}  // namespace uitest
