#pragma once

// What the Tests panel shows, read from disk in one go: the project's UI
// tests, the newest reports of each, its suites (found and the user's own
// commands) and the last result of each suite. Nothing here fails: what
// cannot be read is left out.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "uitest/status.h"
#include "uitest/suite.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"

namespace uitest {

struct LoadedTests {
    std::vector<ListedTest> tests;
    std::vector<Suite> suites;
    // By test file; only tests whose runs left a readable report.
    std::map<std::filesystem::path, std::vector<RunReport>> runs;
    // By suite id; only suites with a readable result.
    std::map<std::string, SuiteResult> results;
};

// The suite of one of the user's own test commands, run in the project folder.
Suite own_suite(const std::string& command, const std::filesystem::path& project_folder);

// Blocking: runs on the background executor.
LoadedTests load_tests(const std::filesystem::path& project_folder, const std::vector<std::string>& extra_commands,
                       std::int64_t project_id);

// How many of the loaded tests and suite cases failed, passed and never ran.
struct TestCounts {
    std::size_t failed = 0;
    std::size_t passed = 0;
    std::size_t not_run = 0;
};
TestCounts count_tests(const LoadedTests& loaded);
// A UI test's latest run needs attention: a step did not pass or a look differs.
bool reports_fail(const std::vector<RunReport>& reports);
// A suite's result failed as a whole: stopped, no exit code or not 0.
bool result_failed(const SuiteResult& result);

}  // namespace uitest
