#pragma once

// What the room of one UI test shows, derived afresh at each drawing from the
// panel's choices, the workspace's run queue and the recording under way.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "uitest/runner/hub.h"
#include "uitest/runner/recording.h"
#include "uitest/status.h"
#include "uitest/test_case.h"

namespace uitest {

// A job runs in the workspace, or a test is being recorded anywhere.
bool is_busy(const WorkspaceTestRuns& runs, const TestRecordingSlot* recording);
// The queue holds a UI test job of that file or a suite job of that id.
bool is_queued(const WorkspaceTestRuns& runs, const std::filesystem::path* test, const std::string* suite);
// Every step of every report passed (a report without steps passes).
bool all_steps_passed(const std::vector<RunReport>& reports);

struct RoomInput {
    const std::filesystem::path& path;
    const TestCase& test;
    const std::vector<RunReport>& reports;
    std::optional<std::size_t> chosen_step;
    std::size_t selected_run = 0;
    const WorkspaceTestRuns& runs;
    const TestRecordingSlot* recording = nullptr;
};

struct RoomState {
    bool running = false;
    bool waiting = false;
    // The recording of this test, when one is open.
    const TestRecording* recording = nullptr;
    bool busy = false;
    std::vector<Step> steps;
    std::size_t added_steps = 0;
    const RunReport* shown = nullptr;
    std::optional<std::size_t> focus_step;
    // The shown report was made from other steps than these.
    bool changed = false;
    bool repairable = false;
    std::size_t looks_to_accept = 0;
};

RoomState room_state(const RoomInput& in);

}  // namespace uitest
