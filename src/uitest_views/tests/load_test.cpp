// The panel's load on a fixture data folder: the newest readable run of each
// UI test, the suites with and without a result, the user's own commands,
// and files that do not read; then the counts the header shows.

#include "uitest_views/load.h"
#include "uitest_views/tests_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/root.h"
#include "test_support/temp_dir.h"
#include "uitest/report.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
// The literal paths under "test-runs/7/" in the tests below repeat this number, so the two must
// change together.
constexpr std::int64_t project = 7;

// Gives each test two temporary folders, one as the application's data folder and one as the
// project. The helpers write tests and reports where load_tests and newest_reports look for them,
// so a test fills the folders first and loads afterwards.
class Load : public testing::Test {
protected:
    // The variable has to be set before a test body asks for the data folder. The project folder
    // is held because create_test writes a test file only beneath a held folder.
    void SetUp() override {
        ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
        // Held as the workspace model holds a workspace's folder.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    }
    // The environment belongs to the whole process, so without this a later test would still point
    // at a folder that is gone.
    void TearDown() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // Records a failure and returns an empty path when the file cannot be written, so the result
    // is not dereferenced while empty and the test goes on to its own checks.
    fs::path add_test(const std::string& name, std::vector<Step> steps = {}) {
        TestCase test{.name = name,
                      .description = {},
                      .target = Target::web("http://localhost:8000"),
                      .clean = {},
                      .steps = std::move(steps)};
        auto path = create_test(folder.path(), test);
        EXPECT_TRUE(path) << name;
        return path ? *path : fs::path();
    }
    // Builds the folder that holds a test's runs: "Sign in" gives test-runs/7/sign-in below the
    // data folder.
    fs::path runs_of(const std::string& name) {
        return data.path() / "test-runs" / std::to_string(project) / test_slug(name);
    }
    // Writes a report with a single step, so `outcome` alone decides how the run ended. Giving
    // each run its own `started` value lets a test tell which report was read back. The call
    // inside is qualified with uitest:: because this member hides the free function of the same
    // name.
    void write_report(const fs::path& run, std::string test, std::int64_t started, StepOutcome outcome) {
        Report report{.test = std::move(test),
                      .started_at = started,
                      .device = {},
                      .variant = {},
                      .picture = {},
                      .steps = {StepResult{.step = steps::Open{"http://localhost:8000"}, .outcome = outcome}}};
        fs::create_directories(run);
        ASSERT_TRUE(uitest::write_report(run, report));
    }

    qm_test::TempDir data;
    qm_test::TempDir folder;
};

// Loads twice. The first load finds the suites and with them the id under which a result has to be
// stored; the second load then sees that result and the user's commands.
TEST_F(Load, takes_the_newest_run_that_left_a_readable_report_and_skips_what_does_not_read) {
    const fs::path sign_in = add_test("Sign in");
    const fs::path checkout = add_test("Checkout");
    folder.write(".quillmarch/tests/broken.json", "{ not json");
    // Three runs: the newest has a damaged report, so the one before shows.
    write_report(runs_of("Sign in") / "1700000000000", "Sign in", 1, StepOutcome::Passed);
    // The start value 2 is what the check further down expects, so it proves that this run was
    // taken and not the older one with 1.
    write_report(runs_of("Sign in") / "1700000001000", "Sign in", 2, StepOutcome::Failed);
    // The text ends before its closing brace, so it does not parse although the folder's name is
    // the highest of the three.
    data.write("test-runs/7/sign-in/1700000002000/report.json", "{\"test\": \"Sign in\"");
    // A file beside the runs is not a run.
    data.write("test-runs/7/sign-in/notes.txt", "x");

    // One suite comes from this manifest and one from the package file in web/, which gives the
    // two suites of the first load.
    folder.write("Cargo.toml", "[package]\nname = \"x\"\n");
    folder.write("web/package.json", R"({"devDependencies": {"vitest": "1"}})");
    LoadedTests first = load_tests(folder.path(), {}, project);
    ASSERT_EQ(first.tests.size(), 2u);
    // The tests do not come in the order they were made: Checkout was added second and is listed
    // first. The broken file is left out and does not fail the load.
    EXPECT_EQ(first.tests[0].path, checkout);
    EXPECT_EQ(first.tests[1].path, sign_in);
    ASSERT_EQ(first.suites.size(), 2u);

    ASSERT_TRUE(write_suite_result(
        project, first.suites[0].id,
        SuiteResult{
            .started_at = 1, .millis = 5, .exit = 0, .stopped = false, .cases = {}, .output = "ok", .partial = false}));
    // The same command is passed twice on purpose. Two suites found in the folder and two of the
    // user's make the four checked below.
    const LoadedTests loaded = load_tests(folder.path(), {"make check", "make check"}, project);
    ASSERT_EQ(loaded.runs.size(), 1u) << "a test never run has no entry";
    // Runs are keyed by the path of the test file, not by its name or slug.
    const auto& reports = loaded.runs.at(sign_in);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.started_at, 2);
    EXPECT_EQ(reports[0].folder, runs_of("Sign in") / "1700000001000");

    ASSERT_EQ(loaded.suites.size(), 4u);
    // The user's commands follow the suites that were found, so they stand at index 2 and 3. Their
    // id is "own/" followed by the command.
    EXPECT_EQ(loaded.suites[2].id, "own/make check");
    EXPECT_TRUE(loaded.suites[2].own);
    EXPECT_EQ(loaded.suites[2].kind, SuiteKind::Other);
    EXPECT_EQ(loaded.suites[2], loaded.suites[3]) << "a command stored twice gives two equal suites";
    EXPECT_EQ(loaded.results.size(), 1u) << "only the suite with a result.json";
    EXPECT_TRUE(loaded.results.contains(loaded.suites[0].id));
}

// First only the variants' folders hold reports, then the run's folder gets one too, which hides
// them: the count goes from two to one.
TEST_F(Load, a_run_of_variants_gives_their_reports_in_folder_order_and_its_own_report_wins) {
    add_test("Sizes");
    const fs::path run = runs_of("Sizes") / "1700000000000";
    write_report(run / "b-phone", "Sizes", 2, StepOutcome::Passed);
    // Written after b-phone but expected before it, so the order comes from the folders' names and
    // not from the time of writing.
    write_report(run / "a-desktop", "Sizes", 1, StepOutcome::Failed);
    // Valid JSON, but an array where a report is an object, so this variant is left out and the
    // other two still load.
    data.write("test-runs/7/sizes/1700000000000/c-tablet/report.json", "[]");
    auto reports = newest_reports(project, "sizes");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].folder, run / "a-desktop");
    EXPECT_EQ(reports[1].folder, run / "b-phone");

    write_report(run, "Sizes", 3, StepOutcome::Passed);
    reports = newest_reports(project, "sizes");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].folder, run);
    // A slug without a folder gives an empty list, not an error.
    EXPECT_TRUE(newest_reports(project, "never-ran").empty());
}

TEST_F(Load, a_project_with_nothing_loads_four_empty_members) {
    const LoadedTests loaded = load_tests(folder.path(), {}, project);
    EXPECT_TRUE(loaded.tests.empty());
    EXPECT_TRUE(loaded.suites.empty());
    EXPECT_TRUE(loaded.runs.empty());
    EXPECT_TRUE(loaded.results.empty());
}

// Builds a result whose cases all sit in group "g" and are named by their index, so {Passed,
// Failed} becomes cases "0" and "1". An empty `exit` stands for a run that left no exit code.
SuiteResult result(std::optional<std::int32_t> exit, bool stopped, std::vector<CaseOutcome> cases) {
    SuiteResult r{
        .started_at = 1, .millis = 1, .exit = exit, .stopped = stopped, .cases = {}, .output = {}, .partial = false};
    for (std::size_t i = 0; i < cases.size(); ++i)
        r.cases.push_back(Case{.group = "g", .name = std::to_string(i), .outcome = cases[i]});
    return r;
}

// A suite without cases counts as one: passed with exit 0, failed when stopped or without an exit
// code. With cases, the cases are counted instead, and a skipped one adds to neither side. Exit 1
// adds a failure only when no case failed: two passed cases give 1 failed and 2 passed, while one
// failed case gives 1 failed and not 2.
TEST(Counts, a_suite_counts_its_cases_and_a_failure_of_its_own) {
    struct Row {
        SuiteResult result;
        std::size_t failed, passed;
    };
    const Row rows[] = {
        {result(0, false, {}), 0, 1},
        {result(0, true, {}), 1, 0},
        {result(std::nullopt, false, {}), 1, 0},
        {result(1, false, {CaseOutcome::Passed, CaseOutcome::Passed}), 1, 2},
        {result(1, false, {CaseOutcome::Failed}), 1, 0},
        {result(1, false, {CaseOutcome::Skipped, CaseOutcome::Failed}), 1, 0},
    };
    for (const Row& row : rows) {
        LoadedTests loaded;
        loaded.suites.push_back(own_suite("make check", "/p"));
        // The key must equal the id that own_suite makes from the command, or the result would not
        // be found for its suite.
        loaded.results["own/make check"] = row.result;
        const TestCounts counts = count_tests(loaded);
        EXPECT_EQ(counts.failed, row.failed) << suite_summary(row.result);
        EXPECT_EQ(counts.passed, row.passed) << suite_summary(row.result);
    }
}

// Tries the limit from both sides: 12 changed pixels still pass and 13 fail.
TEST(Counts, a_ui_test_fails_on_a_step_that_did_not_pass_or_a_look_beyond_twelve_pixels) {
    for (std::uint32_t pixels : {12u, 13u}) {
        LoadedTests loaded;
        loaded.tests.push_back({"/p/t.json", TestCase{.name = "t"}});
        // This test gets no entry in `runs`, which is why not_run is 1 in both rounds.
        loaded.tests.push_back({"/p/u.json", TestCase{.name = "u"}});
        // The outcome is Passed in both rounds, so the pixel count alone turns the test into a
        // failure.
        StepResult step{.step = steps::ExpectLook{}, .outcome = StepOutcome::Passed};
        step.visual = Visual{.pixels = pixels};
        loaded.runs["/p/t.json"] = {RunReport{"/r", Report{.test = "t", .steps = {step}}}};
        const TestCounts counts = count_tests(loaded);
        EXPECT_EQ(counts.failed, pixels > 12 ? 1u : 0u) << pixels;
        EXPECT_EQ(counts.passed, pixels > 12 ? 0u : 1u) << pixels;
        EXPECT_EQ(counts.not_run, 1u);
    }
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// Two suites and two UI tests, with only the first of each having been run. "make check" has three
// cases in two groups and one of them failed. The report of Sign in has no steps, so nothing in it
// failed and it counts as passed.
LoadedTests listed_fixture() {
    LoadedTests loaded;
    loaded.suites = {own_suite("make check", "/p"), own_suite("make lint", "/p")};
    SuiteResult checked{
        .started_at = 1, .millis = 1, .exit = 1, .stopped = false, .cases = {}, .output = {}, .partial = false};
    checked.cases = {Case{.group = "math", .name = "adds", .outcome = CaseOutcome::Passed},
                     Case{.group = "math", .name = "adds wrong", .outcome = CaseOutcome::Failed},
                     Case{.group = "tests.api.auth.LoginTest", .name = "logs in", .outcome = CaseOutcome::Passed}};
    loaded.results["own/make check"] = checked;
    loaded.tests = {{"/p/a.json", TestCase{.name = "Sign in"}}, {"/p/b.json", TestCase{.name = "Checkout"}}};
    loaded.runs["/p/a.json"] = {RunReport{"/r", Report{.test = "Sign in"}}};
    return loaded;
}

// Each row of the table gives the search, the failure filter and the open set, and the texts
// expected from top to bottom.
TEST(Rows, suites_open_into_groups_and_cases_narrowed_by_search_and_failure) {
    const LoadedTests loaded = listed_fixture();
    const std::string suite = "own/make check";
    // Open suites and open groups share one set: a suite is in it by its id, a group by this key
    // made from the suite and the group's full name.
    const std::string math = group_key(suite, "math");
    using V = std::vector<std::string>;
    struct Row {
        const char* what;
        std::string search;
        bool only_failed;
        std::set<std::string> open;
        V texts;
    };
    // While a search or the failure filter narrows the list, matching cases stand directly under
    // their suite without a group row, and a heading with nothing below it is left out. The search
    // ignores case and outer spaces, so "  SIGN " finds "Sign in". With the filter on, an empty
    // list says "Nothing failed." even when there is a search text.
    const Row cases[] = {
        {"closed", "", false, {}, {"Project tests", "make check", "make lint", "UI tests", "Sign in", "Checkout"}},
        {"open suite, closed groups",
         "",
         false,
         {suite},
         {"Project tests", "make check", "math", "auth.LoginTest", "make lint", "UI tests", "Sign in", "Checkout"}},
        {"an open group puts its failed case first",
         "",
         false,
         {suite, math},
         {"Project tests", "make check", "math", "adds wrong", "adds", "auth.LoginTest", "make lint", "UI tests",
          "Sign in", "Checkout"}},
        {"only what failed", "", true, {suite}, {"Project tests", "make check", "adds wrong"}},
        {"a case's name opens its suite and group", "wrong", false, {}, {"Project tests", "make check", "adds wrong"}},
        {"a test's name, any case", "  SIGN ", false, {}, {"UI tests", "Sign in"}},
        {"nothing of that name", "nothing like it", false, {}, {"No test of that name."}},
        {"nothing failed", "lint", true, {}, {"Nothing failed."}},
    };
    for (const Row& row : cases) {
        V texts;
        for (const TestRow& built : build_rows(loaded, row.search, row.only_failed, row.open))
            texts.push_back(built.text);
        EXPECT_EQ(texts, row.texts) << row.what;
    }
    // With the suite and its math group open the list has ten rows, so the indexes below are
    // fixed: 1 is the suite, 2 the group, 3 the failed case, 8 and 9 the UI tests.
    const auto rows = build_rows(loaded, "", false, {suite, math});
    EXPECT_EQ(rows[1].element_id, "suite-own-make-check");
    EXPECT_EQ(rows[1].trailing, "1 failed");
    EXPECT_EQ(rows[2].element_id, "test-group-own-make-check-math");
    EXPECT_EQ(rows[2].trailing, "1 failed");
    // The row's item holds the full names that select the case, while its element id is the same
    // parts in lower case joined with dashes.
    EXPECT_EQ(rows[3].item, (Selection{selection::CaseItem{suite, "math", "adds wrong"}}));
    EXPECT_EQ(rows[3].element_id, "test-case-own-make-check-math-adds-wrong");
    EXPECT_EQ(rows[3].level, 2);
    EXPECT_EQ(rows[8].mark, TestRow::Mark::Passed);
    EXPECT_EQ(rows[8].element_id, "ui-test-sign-in");
    EXPECT_EQ(rows[9].mark, TestRow::Mark::NotRun);
    // With nothing loaded there is not even a message row.
    EXPECT_TRUE(build_rows(LoadedTests{}, "", false).empty());
    // A dotted name is cut to its last two parts, so tests.api.auth.LoginTest shows as
    // auth.LoginTest. Two parts are already short enough, and a name with a space or a path stays
    // whole.
    EXPECT_EQ(short_group("pkg.Test"), "pkg.Test");
    EXPECT_EQ(short_group("a.b.c d"), "a.b.c d");
    EXPECT_EQ(short_group("tests/test_login.py"), "tests/test_login.py");
}

// apply_load_choices compares the load before with the new one and changes `open` and `selection`
// in place. In the four calls here it returns true where the selection changed and false where it
// was kept.
TEST(Rows, a_new_result_opens_what_failed_and_the_selection_falls_back_to_what_is_worth_a_look) {
    const LoadedTests before = listed_fixture();
    const std::string suite = "own/make check";
    // Starts with a group that passes and a suite without a result. The new result of "make check"
    // closes the first and opens the suite with its failed group; "make lint" has no new result,
    // so its entry stays.
    std::set<std::string> open = {group_key(suite, "tests.api.auth.LoginTest"), "own/make lint"};
    Selection selection;
    EXPECT_TRUE(apply_load_choices(LoadedTests{}, before, open, selection));
    EXPECT_EQ(open, (std::set<std::string>{suite, group_key(suite, "math"), "own/make lint"}));
    EXPECT_EQ(selection, (Selection{selection::SuiteItem{suite}}));

    // Read again unchanged: what the user opened or closed stays.
    open.erase(group_key(suite, "math"));
    selection = selection::UiTest{"/p/b.json"};
    // The same load on both sides means no result is new, so the math group closed above is not
    // opened again and the chosen test stays chosen.
    EXPECT_FALSE(apply_load_choices(before, before, open, selection));
    EXPECT_EQ(open, (std::set<std::string>{suite, "own/make lint"}));

    // A newer run that passes closes the suite; a case that is gone gives way.
    LoadedTests passed = before;
    // The later start is what makes this result a newer run than the one in `before`.
    passed.results[suite].started_at = 2;
    for (Case& c : passed.results[suite].cases) c.outcome = CaseOutcome::Passed;
    // The exit code has to become 0 as well: passed cases with exit 1 would still count as a
    // failure of the suite.
    passed.results[suite].exit = 0;
    // Removes the last case, "logs in", which is the one selected next. The selection then falls
    // back to that case's suite.
    passed.results[suite].cases.pop_back();
    selection = selection::CaseItem{suite, "tests.api.auth.LoginTest", "logs in"};
    EXPECT_TRUE(apply_load_choices(before, passed, open, selection));
    EXPECT_EQ(open, (std::set<std::string>{"own/make lint"}));
    EXPECT_EQ(selection, (Selection{selection::SuiteItem{suite}}));

    // A failing test is chosen before a suite that passes.
    passed.runs["/p/b.json"] = {
        RunReport{"/r", Report{.test = "Checkout", .steps = {StepResult{.outcome = StepOutcome::Failed}}}}};
    selection = {};
    // Both loads are the same here, so only the empty selection makes it choose again.
    EXPECT_TRUE(apply_load_choices(passed, passed, open, selection));
    EXPECT_EQ(selection, (Selection{selection::UiTest{"/p/b.json"}}));
}

// The path is first tried as it stands below the suite's folder, then searched for further down.
// Only a single match counts, since with two it is not known which file the tool meant.
TEST(CaseFile, a_file_named_from_the_tools_own_folder_is_found_once_below_the_suites) {
    qm_test::TempDir suite;
    suite.write("e2e/sign-in.spec.ts");
    suite.write("node_modules/x/sign-in.spec.ts");
    suite.write("src/math.test.ts");
    suite.write("a/twice.ts");
    suite.write("b/twice.ts");
    EXPECT_EQ(case_file_path(suite.path(), "src/math.test.ts"), suite.path() / "src/math.test.ts");
    EXPECT_EQ(case_file_path(suite.path(), "sign-in.spec.ts"), suite.path() / "e2e/sign-in.spec.ts")
        << "node_modules is not looked in";
    EXPECT_EQ(case_file_path(suite.path(), "twice.ts"), std::nullopt) << "two matches open nothing";
    EXPECT_EQ(case_file_path(suite.path(), "gone.ts"), std::nullopt);
    // An absolute path comes back unchanged; no file is made for it here.
    EXPECT_EQ(case_file_path(suite.path(), "/abs/x.ts"), fs::path("/abs/x.ts"));
}

}  // namespace
}  // namespace uitest
