#pragma once

// A test schedule's job: the workspace's recorded UI tests replayed one
// after another, summed up in the one line its run ends with.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "store/projects.h"
#include "uitest/report.h"

namespace workspace::schedules {

struct TestsOutcome {
    std::string text;
    bool succeeded = false;
    friend bool operator==(const TestsOutcome&, const TestsOutcome&) = default;
};

// The failing entry of one run ("B (step 4)", "C (looks different)",
// "A (<error>)"); none when the test passed.
std::optional<std::string> failing_entry(std::string_view name, const base::Result<uitest::Report>& run);
// The summary of `tests_run` tests with their failing entries.
TestsOutcome tests_outcome(std::size_t tests_run, const std::vector<std::string>& failing);

runtime::Task<TestsOutcome> run_tests_job(runtime::App& app, std::optional<store::Project> project);

}  // namespace workspace::schedules
