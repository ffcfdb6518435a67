/*
 * Opens folders and files by path and checks what the main window shows afterwards and what the
 * store keeps. Each test calls open_paths and then runs the application until idle before it looks
 * at the root view. The cases cover reuse of a listed folder, a store held by another thread, the
 * choice between nested folders, errors for some of several paths, and a second window's list.
 */
#include "workspace/root/open_paths.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

class OpenPaths : public testing::RootTest {
protected:
    // Makes the folder on disk without listing it as a workspace, which is left to open_paths.
    // Asking again for an existing name is harmless.
    std::filesystem::path make_folder(std::string_view name) {
        auto folder = data.path() / "folders" / std::string(name);
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Needs a main window, so call it after a path has been opened. The reference follows the live
    // view: copy a value out to compare it with a later one.
    const Workspace& main_root() { return main_window(app)->workspace.read(app); }
    // Counts entries with this id: 1 means listed without a duplicate, 0 not listed.
    std::size_t listed(std::int64_t id) {
        return static_cast<std::size_t>(std::ranges::count(main_root().workspaces, id, &store::Project::id));
    }
};

TEST_F(OpenPaths, a_new_folder_is_listed_first_and_shown_and_a_listed_one_is_reused) {
    const auto folder = make_folder("app");
    ASSERT_TRUE(open_paths(app, {folder.string()}));
    app.run_until_idle();
    const Workspace& w = main_root();
    ASSERT_TRUE(w.current);
    // Copied, so that the second opening can be compared with it.
    const std::int64_t id = *w.current;
    EXPECT_EQ(w.workspaces.front().id, id);
    EXPECT_EQ(w.front, FrontView::workspace());
    // The setting holds the bare number as text, so id 7 is stored as 7.
    EXPECT_EQ(stored("workspace.last_project"), std::to_string(id));

    // Again, through another spelling of the same folder.
    show_front_view_of_main(FrontView::bridge());
    ASSERT_TRUE(open_paths(app, {(folder / ".." / "app").string()}));
    app.run_until_idle();
    EXPECT_EQ(listed(id), 1u);
    EXPECT_EQ(main_root().current, id);
    EXPECT_EQ(main_root().front, FrontView::workspace());
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_GE(activations, 2);
}

TEST_F(OpenPaths, a_folder_opened_while_another_thread_writes_is_refused_at_once_and_told) {
    const auto folder = make_folder("app");
    // Opens a window while the store is free, so the refusal below has a place to be shown and a
    // count to compare with.
    ASSERT_TRUE(open_paths(app, {make_folder("first").string()}));
    app.run_until_idle();
    const std::size_t before = main_root().workspaces.size();
    // One promise tells the test that the lock is taken, the other tells the thread to let it go.
    std::promise<void> held;
    std::promise<void> release;
    // Held at most 5 s: an opening that waited for it would then succeed, and fail the test.
    std::thread writer([&, done = release.get_future()] {
        auto conn = store().lock_conn();
        held.set_value();
        done.wait_for(std::chrono::seconds(5));
    });
    // Without this wait the opening could reach the store before the writer does.
    held.get_future().wait();
    // The call itself still succeeds; the refusal shows up as text in the window.
    ASSERT_TRUE(open_paths(app, {folder.string()}));
    app.run_until_idle();
    release.set_value();
    writer.join();
    EXPECT_EQ(main_root().workspaces.size(), before);
    auto& shown = test_window(main_window(app)->window->id());
    shown.draw();
    EXPECT_EQ(shown.text("open-folder-failed"), "Could not open the folder: database is locked");

    // The same folder opens once the lock is free, so the refusal has not blocked a retry.
    ASSERT_TRUE(open_paths(app, {folder.string()}));
    app.run_until_idle();
    EXPECT_EQ(main_root().workspaces.size(), before + 1);
}

TEST_F(OpenPaths, a_file_opens_in_the_workspace_with_the_deepest_folder) {
    const auto outer = make_folder("outer");
    const auto inner = make_folder("outer/inner");
    std::ofstream(inner / "main.cpp") << "int main() {}\n";
    ASSERT_TRUE(open_paths(app, {outer.string(), inner.string()}));
    app.run_until_idle();
    // The last path given becomes the current workspace, here the inner folder.
    const std::int64_t inner_id = *main_root().current;
    show_front_view_of_main(FrontView::bridge());

    ASSERT_TRUE(open_paths(app, {(inner / "main.cpp").string()}));
    app.run_until_idle();
    const Workspace& w = main_root();
    EXPECT_EQ(w.current, inner_id);
    // No files page is installed: the request waits for it.
    const auto& request = w.screens.at(inner_id).read(app).pending_file;
    ASSERT_TRUE(request);
    // The path is relative to the chosen workspace; from the outer folder it would be
    // inner/main.cpp.
    EXPECT_EQ(request->path, "main.cpp");
}

TEST_F(OpenPaths, failures_are_named_together_and_the_rest_still_opens) {
    const auto folder = make_folder("kept");
    const std::string missing = (data.path() / "missing").string();
    // The good folder stands between two bad paths, so a stop at the first error would leave it
    // unopened.
    auto opened = open_paths(app, {missing, folder.string(), ""});
    ASSERT_FALSE(opened);
    // Messages are joined with "; ". The empty path contributes an empty name, hence the two
    // spaces before the last "does not exist".
    EXPECT_EQ(opened.error().message(), missing + " does not exist;  does not exist");
    app.run_until_idle();
    const Workspace& w = main_root();
    ASSERT_TRUE(w.current);
    EXPECT_EQ(w.find_workspace(*w.current)->path, folder);
}

TEST_F(OpenPaths, a_folder_new_to_one_window_makes_the_others_read_their_lists_again) {
    auto first = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(first);
    // Makes the first window the main one, so the second can learn of the folder just by reading
    // its list again.
    remember_main_window(app, *first);
    auto second = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(second);
    const auto before = root_of(second->window_id).workspaces.size();

    ASSERT_TRUE(open_paths(app, {make_folder("new").string()}));
    app.run_until_idle();
    EXPECT_EQ(root_of(second->window_id).workspaces.size(), before + 1);
}

}  // namespace
}  // namespace workspace
