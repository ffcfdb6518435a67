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
// The folder of the workspace's project: "no workspace with id 7" when none.
[[nodiscard]] base::Result<std::filesystem::path> project_for_workspace(const store::StoreHandle& store,
                                                                        std::int64_t id);
// The data folder's "test-runs", the project id, the slug and now in ms.
std::filesystem::path new_run_dir(std::int64_t project_id, std::string_view slug);
// The reports of the test's latest run: its own, or those of its variants.
std::vector<Report> last_run_reports(std::int64_t project_id, std::string_view slug);
struct RunReport {
    // The folder its files are in: the run's, or its variant's inside it.
    std::filesystem::path folder;
    Report report;
};
// The same, each with its folder.
std::vector<RunReport> last_run_folders(std::int64_t project_id, std::string_view slug);

struct TestStatus {
    bool passed = false;
    // "not run yet", "failed at step 3", "2 screens look different", "passed".
    std::string text;
};
TestStatus ui_test_status(std::int64_t project_id, std::string_view slug);
// One {"step", "changed_pixels"} object per step whose look differs.
base::Json look_changes(const std::vector<StepResult>& steps);

}  // namespace uitest
