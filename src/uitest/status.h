#pragma once

// Small texts and look-ups that the test methods and the Tests tab share.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"
#include "uitest/report.h"

namespace uitest {

// A short name from what a test checks: its first clause, at most seven
// words and 48 bytes; empty when nothing fits.
std::string short_title(std::string_view checks);
// "1.2 s", "10 s", "2 min 5 s".
std::string duration_text(std::uint64_t ms);
// The folder an agent's call works in: the copy of a parallel run's lane of
// the workspace when the call's `agent_folder` names one (that agent never
// reaches the project it was copied from), else the workspace's project
// folder; "no workspace with id 7" when there is none.
[[nodiscard]] base::Result<std::filesystem::path> folder_for_agent(const store::StoreHandle& store, std::int64_t id,
                                                                   const base::Json& params);
// The data folder's "test-runs", the project id, the slug and now in ms.
std::filesystem::path new_run_dir(std::int64_t project_id, std::string_view slug);
// The folders in `folder` (links followed), by name; none when it cannot be listed.
std::vector<std::filesystem::path> child_folders(const std::filesystem::path& folder);
// One report of a run and the folder it was read from.
struct RunReport {
    std::filesystem::path folder;
    Report report;
    friend bool operator==(const RunReport&, const RunReport&) = default;
};
// The reports of the test's newest run that left one: the run folder's own,
// else those of its sub-folders in name order. A newer run without a
// readable report (still being written, or broken) is passed over.
std::vector<RunReport> newest_reports(std::int64_t project_id, std::string_view slug);
// The same reports without their folders.
std::vector<Report> last_run_reports(std::int64_t project_id, std::string_view slug);

struct TestStatus {
    bool passed = false;
    // "not run yet", "failed at step 3", "2 screens look different", "passed".
    std::string text;
};
TestStatus ui_test_status(std::int64_t project_id, std::string_view slug);
// One {"step", "changed_pixels"} object per step whose look differs.
base::Json look_changes(const std::vector<StepResult>& steps);

}  // namespace uitest
