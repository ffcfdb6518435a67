/*
 * Runs the comparison of two files through a window, and once through the task beneath it. Equal
 * files and failures end as a line of text in the window, while a difference opens a dialog with
 * the diff. The fixture opens a window on one workspace, and its helper starts a comparison, lets
 * the app finish the pending work and draws.
 */
#include "workspace/operations/comparison.h"

#include "git/runner.h"
#include "workspace/operations/tests/root_fixture.h"

namespace workspace {
namespace {

class Comparison : public ops_testing::RootTest {
protected:
    Comparison() {
        git::set_search_path(git::SearchPath::OwnEnvironment);
        folder_workspace("shop");
        open_window();
    }
    void compare(const std::filesystem::path& first, const std::filesystem::path& second) {
        compare_files_in_window(w(), app, first, second);
        // The outcome arrives only when the pending work has run, and the texts looked up
        // afterwards are those of the last drawing.
        app.run_until_idle();
        window->draw();
    }
};

TEST_F(Comparison, identical_files_are_told_without_a_dialog) {
    auto a = folders.write("a.txt", "same\n");
    auto b = folders.write("b.txt", "same\n");
    compare(a, b);
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_EQ(window->text("file-comparison"), "a.txt \u2194 b.txt: no differences.");
}

TEST_F(Comparison, different_files_open_the_diff_in_a_dialog) {
    auto a = folders.write("old.txt", "one\ntwo\n");
    auto b = folders.write("new.txt", "one\nthree\n");
    compare(a, b);
    ASSERT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(window->text("file-diff-dialog-title"), "old.txt \u2194 new.txt");
    // One pair of files gives one diff, so index 0 exists and index 1 does not.
    EXPECT_TRUE(window->exists("file-diff-0"));
    EXPECT_FALSE(window->exists("file-diff-1"));
    const std::string shown = window->text("file-diff");
    // The signs fix the direction: the first path is the old side and the second the new one.
    EXPECT_NE(shown.find("-two"), std::string::npos) << shown;
    EXPECT_NE(shown.find("+three"), std::string::npos) << shown;
    EXPECT_FLOAT_EQ(float(window->size_in_rem("file-diff-dialog").width()), file_diff_width_rem);
}

TEST_F(Comparison, a_missing_file_ends_in_the_runners_error_after_the_title) {
    auto a = folders.write("here.txt", "x\n");
    compare(a, folders.path() / "gone.txt");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_TRUE(window->text("file-comparison").starts_with("here.txt \u2194 gone.txt: git diff"))
        << window->text("file-comparison");
}

TEST_F(Comparison, relative_paths_are_read_from_the_current_folder) {
    folders.write("x/one.txt", "1\n");
    folders.write("x/two.txt", "2\n");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(folders.path());
    auto files = compare_files_task("x/one.txt", "x/two.txt");
    // A file compared with itself must succeed with an empty list, which is not the same as an
    // error.
    auto bare = compare_files_task("x/one.txt", "x/one.txt");
    // The current folder belongs to the whole process. It is put back before the assertions, since
    // a failing ASSERT leaves the test at once and later tests would run in the wrong folder.
    std::filesystem::current_path(here);
    ASSERT_TRUE(files) << files.error().with_causes();
    EXPECT_EQ(files->size(), 1u);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->empty());
}

TEST_F(Comparison, a_result_for_a_closed_window_is_dropped) {
    auto a = folders.write("a.txt", "1\n");
    auto b = folders.write("b.txt", "2\n");
    compare_files_in_window(w(), app, a, b);
    // The window closes after the comparison has started but before the app runs, so the result
    // finds no window to report to.
    close_window();
    app.run_until_idle();
    EXPECT_TRUE(windows.empty());
}

}  // namespace
}  // namespace workspace
