// One real run of a cargo crate with a failing test, from the suite view's
// "Run" to the case's file: the live output grows while it runs, the case
// list then holds the failure with its place, and opening it names the line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "uitest_views/tests_panel.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

std::size_t p_suites(const runtime::Entity<TestsPanel>& panel, runtime::App& app) {
    return panel.read(app).loaded().suites.size();
}

// Tries the PATH folders in order and asks access() for execute permission: with PATH
// "/usr/bin:/opt/bin" and "cargo" it looks at /usr/bin/cargo, then /opt/bin/cargo. An unset PATH
// is read as an empty string and gives false, and an empty entry is passed over.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

TEST(CargoRun, the_suite_view_runs_the_crate_and_opens_the_failed_case_at_its_line) {
    if (!on_path("cargo")) GTEST_SKIP() << "cargo is not installed";
    qm_test::TempDir data;
    qm_test::TempDir crate;
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    // No dependencies are listed, so cargo has nothing to fetch before it builds.
    crate.write("Cargo.toml", "[package]\nname = \"sums\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    // The line numbers of this source count. The wrong assertion is its 13th line, which the
    // checks on "case-open" and on the event's line expect; a line added above it moves both.
    crate.write("src/lib.rs",
                "pub fn add(a: i32, b: i32) -> i32 {\n"
                "    a + b\n"
                "}\n"
                "\n"
                "#[cfg(test)]\n"
                "mod tests {\n"
                "    #[test]\n"
                "    fn adds() {\n"
                "        assert_eq!(super::add(2, 2), 4);\n"
                "    }\n"
                "    #[test]\n"
                "    fn adds_wrong() {\n"
                "        assert_eq!(super::add(2, 2), 5);\n"
                "    }\n"
                "}\n");

    runtime::TestApp app{{.background_threads = 2}};
    kit::use_builtin_icons();
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
    auto panel = TestsPanel::create(5, crate.path(), app);
    // Declared before the subscription whose callback writes into it by reference, so it is
    // destroyed after that subscription.
    std::vector<workspace::TestsEvent> seen;
    auto events = app.subscribe<workspace::TestsEvent>(
        panel, [&](const workspace::TestsEvent& e, runtime::App&) { seen.push_back(e); });
    gui::testing::TestWindow w(app, panel, {1000, 700});
    panel.update(app, [](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
    w.draw();
    // An assertion that stops the test, because front() below must not be called on an empty list.
    ASSERT_EQ(p_suites(panel, app), 1u);
    panel.update(app, [](TestsPanel& p, TestsPanel::Cx& cx) {
        p.select(selection::SuiteItem{p.loaded().suites.front().id}, cx);
    });
    w.draw();
    EXPECT_EQ(w.text("suite-not-run"), "Not run yet.");

    // The click queues the run; the drawing waits for nothing here, so the
    // output can be watched while it comes.
    panel.update(app, [](TestsPanel& p, TestsPanel::Cx& cx) { p.run_suite(p.loaded().suites.front().id, {}, cx); });
    // Looks the run up through the panel on each call, because `current` is emptied when the job
    // ends. With no job, or a job that is not a suite, it gives an empty string.
    auto live = [&] {
        const auto& current = panel.read(app).test_runs().read(app).current;
        if (!current) return std::string();
        const auto* run = std::get_if<current::SuiteRun>(&*current);
        return run ? run->handle->live_output_tail(400) : std::string();
    };
    std::size_t first = 0;
    ASSERT_TRUE(app.run_until([&] { return (first = live().size()) > 0; }, std::chrono::seconds(120)));
    // Holds the largest size seen, not the last one. The final poll finds no current job, so
    // live() is empty there: sizes of 40, 900 and then 0 must leave 900 for the comparison with
    // `first`.
    std::size_t later = first;
    ASSERT_TRUE(app.run_until(
        [&] {
            const std::size_t now = live().size();
            later = std::max(later, now);
            return !panel.read(app).test_runs().read(app).current;
        },
        std::chrono::seconds(240)));
    EXPECT_GT(later, first) << "the live output grows while the crate builds and runs";
    w.draw();

    EXPECT_TRUE(w.exists("suite-fix"));
    EXPECT_TRUE(w.exists("suite-run-failed"));
    EXPECT_NE(w.text("suite-output").find("adds_wrong"), std::string::npos);
    const auto& rows = panel.read(app).rows();
    // The first case row is taken as the failure because a group lists its failed cases before
    // those that passed; `adds` passes and so comes after `adds_wrong`.
    const auto failed = std::ranges::find(rows, TestRow::Kind::Case, &TestRow::kind);
    ASSERT_NE(failed, rows.end()) << "the case list shows the failure";
    EXPECT_NE(failed->text.find("adds_wrong"), std::string::npos);
    panel.update(app, [&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(failed->item, cx); });
    w.draw();
    // The button names the file relative to the crate, while the event sent after the click
    // carries the full path.
    EXPECT_EQ(w.text("case-open"), "src/lib.rs:13");
    // assert_eq! prints both values, and the left one is add(2, 2), so 4.
    EXPECT_NE(w.text("case-message").find("left: 4"), std::string::npos);
    w.click("case-open");
    // The file is found on the folder's lane, then opened.
    ASSERT_TRUE(app.run_until([&] { return !seen.empty(); }));
    // Exactly one event is expected, and seen[0] below needs at least one.
    ASSERT_EQ(seen.size(), 1u);
    const auto& open = std::get<workspace::tests_event::OpenFile>(seen[0]);
    EXPECT_EQ(fs::path(open.path), crate.path() / "src/lib.rs");
    EXPECT_EQ(open.line, 13u);
    ::unsetenv("QUILLMARCH_DATA_DIR");
}

}  // namespace
}  // namespace uitest
