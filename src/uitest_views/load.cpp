/*
 * Collects what the disk holds about a project's tests into one LoadedTests value, then boils that
 * value down to three totals. load_tests lists the tests and suites first, since reports are
 * looked up by a test's name and results by a suite's id. count_tests joins them again through the
 * two maps, where a missing key is what "not run" means.
 */
#include "uitest_views/load.h"

#include <algorithm>

namespace uitest {

namespace fs = std::filesystem;

// The id is also the key of the stored result, so the same command typed twice shares one result.
Suite own_suite(const std::string& command, const fs::path& project_folder) {
    return Suite{.id = "own/" + command,
                 .label = command,
                 .command = command,
                 .folder = project_folder,
                 .own = true,
                 .kind = SuiteKind::Other};
}

LoadedTests load_tests(const fs::path& project_folder, const std::vector<std::string>& extra_commands,
                       std::int64_t project_id) {
    LoadedTests out;
    out.tests = list_tests(project_folder);
    for (const ListedTest& test : out.tests) {
        std::vector<RunReport> reports = newest_reports(project_id, test_slug(test.test.name));
        // An empty list must stay out of the map: reports_fail finds nothing wrong in it, so the
        // test would count as passed instead of not run.
        if (!reports.empty()) out.runs.insert_or_assign(test.path, std::move(reports));
    }
    out.suites = find_suites(project_folder);
    for (const std::string& command : extra_commands) out.suites.push_back(own_suite(command, project_folder));
    for (const Suite& suite : out.suites) {
        if (auto result = read_suite_result(project_id, suite.id)) out.results.insert_or_assign(suite.id, *result);
    }
    return out;
}

bool result_failed(const SuiteResult& result) { return result.stopped || !result.exit || *result.exit != 0; }

bool reports_fail(const std::vector<RunReport>& reports) {
    for (const RunReport& run : reports) {
        for (const StepResult& step : run.report.steps) {
            if (step.outcome != StepOutcome::Passed) return true;
            if (step.visual && step.visual->differs()) return true;
        }
    }
    return false;
}

TestCounts count_tests(const LoadedTests& loaded) {
    TestCounts counts;
    for (const Suite& suite : loaded.suites) {
        const auto found = loaded.results.find(suite.id);
        if (found == loaded.results.end()) {
            ++counts.not_run;
            continue;
        }
        const SuiteResult& result = found->second;
        // A suite that names no cases counts once, as a whole.
        if (result.cases.empty()) {
            ++(result_failed(result) ? counts.failed : counts.passed);
            continue;
        }
        // Five passed cases with exit code 1 give 5 passed and 1 failed. With one case failed as
        // well, the exit code adds nothing more.
        bool case_failed = false;
        for (const Case& c : result.cases) {
            if (c.outcome == CaseOutcome::Passed) ++counts.passed;
            if (c.outcome == CaseOutcome::Failed) {
                ++counts.failed;
                case_failed = true;
            }
        }
        // A command that failed without naming a failed case failed as a whole.
        if (!result.stopped && (!result.exit || *result.exit != 0) && !case_failed) ++counts.failed;
    }
    for (const ListedTest& test : loaded.tests) {
        const auto found = loaded.runs.find(test.path);
        if (found == loaded.runs.end()) {
            ++counts.not_run;
            continue;
        }
        ++(reports_fail(found->second) ? counts.failed : counts.passed);
    }
    return counts;
}

}  // namespace uitest
