/*
 * Writes the files a workspace's test runs leave behind, then checks the attachments built from
 * them: a text snippet first, then a picture of the failing step. The fixture's helpers lay down
 * UI test files in the workspace folder and run reports under the data folder. Both sides must use
 * the same workspace id, 7, or the summary would find no runs.
 */
#include "workspace/schedules/test_summary.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "platform/root.h"
#include "uitest/report.h"
#include "uitest/status.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"
#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

class TestSummary : public testing::StoreTest {
protected:
    // The folder member is initialised before this body runs, so its path is ready here although
    // it is declared last.
    TestSummary() {
        std::filesystem::create_directories(folder);
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder)));
    }
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper:
    // the calling test goes on.
    void ui_test(std::string name, std::size_t steps) {
        uitest::TestCase test;
        test.name = std::move(name);
        for (std::size_t i = 0; i < steps; ++i) test.steps.push_back(uitest::Step{uitest::steps::Open{"http://x"}});
        ASSERT_TRUE(
            uitest::write_test_file(uitest::tests_folder(folder) / (uitest::test_slug(test.name) + ".json"), test));
    }
    // Returns the run's folder so a test can compare paths with it. The stream is a temporary,
    // closed at the end of its statement, so the report is on disk before anything reads it.
    std::filesystem::path run(std::string_view name, const uitest::Report& report) {
        const auto run_folder = data.path() / "test-runs" / "7" / uitest::test_slug(name) / "1000";
        std::filesystem::create_directories(run_folder);
        std::ofstream(run_folder / "report.json") << uitest::report_text(report);
        return run_folder;
    }
    // An attachment of another kind makes std::get throw, which fails the test.
    static std::string text_of(const agent::ComposerAttachment& a) {
        return std::get<agent::SnippetAttachment>(a.attachment).content;
    }
    std::filesystem::path folder = data.path() / "w";
};

TEST_F(TestSummary, nothing_run_yet_says_so) {
    auto sent = test_run_attachments(folder, 7);
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<agent::SnippetAttachment>(sent[0].attachment).label, "Tests");
    EXPECT_EQ(text_of(sent[0]), "No test of this workspace was run from the Tests tab yet.");
}

TEST_F(TestSummary, commands_cases_ui_tests_and_the_first_failing_screen) {
    std::ofstream(folder / "Cargo.toml") << "[package]\n";
    uitest::SuiteResult result;
    result.exit = 101;
    // Eleven failures overrun the list: case0 to case7 are written out and the other 3 are only
    // counted. Only case0 has a message and a place, so both line forms are covered, and the
    // spaces and newline around "boom" must be trimmed.
    for (int i = 0; i < 11; ++i)
        result.cases.push_back(uitest::Case{.group = "g",
                                            .name = fmt::format("case{}", i),
                                            .outcome = uitest::CaseOutcome::Failed,
                                            .millis = {},
                                            .message = i == 0 ? std::optional<std::string>("  boom \n") : std::nullopt,
                                            .file = i == 0 ? std::optional<std::string>("src/a.rs") : std::nullopt,
                                            .line = i == 0 ? std::optional<std::uint32_t>(3) : std::nullopt});
    ASSERT_TRUE(uitest::write_suite_result(7, "cargo", result));
    ui_test("Login", 2);
    ui_test("Never", 1);
    uitest::Report failing;
    // The failure sits at index 1, which the text and the picture's name both count as step 2.
    failing.steps.resize(2);
    failing.steps[1].outcome = uitest::StepOutcome::Failed;
    failing.steps[1].step = uitest::Step{uitest::steps::Open{"http://x"}};
    failing.steps[1].error = "no such button";
    failing.steps[1].screenshot = "step-2.png";
    const auto run_folder = run("Login", failing);

    auto sent = test_run_attachments(folder, 7);
    ASSERT_EQ(sent.size(), 2u);
    const std::string text = text_of(sent[0]);
    EXPECT_NE(text.find("The project's own tests, by their newest run from the Tests tab:\n- cargo test (`cargo test "
                        "--workspace --no-fail-fast`): "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  - case0 at src/a.rs:3: boom\n  - case1: \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  - case7: \n  - and 3 more\nUI tests in this workspace, by their newest run:\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("It printed last"), std::string::npos) << "cases failed: no output block";
    EXPECT_NE(
        text.find(fmt::format("- Login: failed at step 2 (Open x): no such button (report: {})", run_folder.string())),
        std::string::npos)
        << text;
    // A test file without a report is still listed, and last here.
    EXPECT_TRUE(text.ends_with("- Never: not run yet")) << text;
    const auto& image = std::get<agent::FileAttachment>(sent[1].attachment);
    EXPECT_TRUE(sent[1].image);
    EXPECT_EQ(image.display_name, "Login step 2");
    // The report names its screenshot by file name alone; the attachment must carry the full path
    // inside the run's folder.
    EXPECT_EQ(image.path, run_folder / "step-2.png");
}

}  // namespace
}  // namespace workspace
