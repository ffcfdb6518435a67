/*
 * Asks for folders through the window's path picker and checks what the answers do to the list of
 * workspaces and to the folders of one. The service in services.paths records a request and
 * completes it when the test answers, so a test can inspect the options first, cancel, or answer
 * too late.
 */
#include "workspace/operations/folder_pickers.h"

#include "platform/folders.h"
#include "workspace/operations/tests/root_fixture.h"

namespace workspace {
namespace {

class FolderPickers : public ops_testing::RootTest {
protected:
    // The workspace is made before the window opens, so shop is listed from the start.
    FolderPickers() {
        shop = folder_workspace("shop");
        open_window();
    }
    // Passing nullopt stands for a picker that was cancelled. The draw makes the outcome visible
    // to lookups.
    void answer(std::optional<std::vector<QString>> paths) {
        services.paths->answer(std::move(paths));
        window->draw();
    }
    // Creates the folder as well, so the answered path exists on disk.
    QString picked(const std::string& name) { return QString::fromStdString(folders.mkdir(name).string()); }

    std::int64_t shop = 0;
};

TEST_F(FolderPickers, open_as_workspace_asks_for_one_folder_and_opens_only_the_first_answered) {
    act([&](Workspace& ws, auto& cx) { ask_open_as_workspace(ws, w(), cx); });
    ASSERT_EQ(services.paths->requests.size(), 1u);
    // Refers into the recorded request, so the options are read before the answer is given.
    const auto& options = services.paths->requests.front().options;
    EXPECT_FALSE(options.files);
    EXPECT_TRUE(options.folders);
    EXPECT_FALSE(options.multiple);
    EXPECT_EQ(options.confirm_label, "Open as workspace");
    EXPECT_EQ(options.start_folder.toStdString(), platform::home_dir().value_or("").string());
    const std::size_t listed = view().workspaces.size();
    // Two folders come back although one was asked for; the list grows by one, and "other" is
    // ignored.
    answer(std::vector<QString>{picked("new"), picked("other")});
    ASSERT_EQ(view().workspaces.size(), listed + 1);
    EXPECT_EQ(view().workspaces.front().path, folders.path() / "new");
    EXPECT_EQ(view().current, view().workspaces.front().id);

    // A folder already listed is reused.
    act([&](Workspace& ws, auto& cx) { ask_open_as_workspace(ws, w(), cx); });
    answer(std::vector<QString>{QString::fromStdString(folder("shop").string())});
    EXPECT_EQ(view().workspaces.size(), listed + 1);
    EXPECT_EQ(view().current, shop);

    act([&](Workspace& ws, auto& cx) { ask_open_as_workspace(ws, w(), cx); });
    answer(std::nullopt);
    EXPECT_EQ(view().current, shop);
}

TEST_F(FolderPickers, added_folders_go_in_the_order_chosen_and_one_that_fails_stops_no_other) {
    // ask_add_folders takes no id, so shop is brought to the front first.
    act([&](Workspace& ws, auto& cx) {
        ws.show_workspace(shop, w(), cx);
        ask_add_folders(ws, w(), cx);
    });
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_TRUE(services.paths->requests.front().options.multiple);
    EXPECT_EQ(services.paths->requests.front().options.confirm_label, "Add to workspace");
    EXPECT_EQ(services.paths->requests.front().options.start_folder.toStdString(), folder("shop").string());
    // The failing folder stands in the middle: "three" is still added after it, and the one
    // failure gives one notification.
    answer(std::vector<QString>{picked("one"), QString::fromStdString((folders.path() / "missing").string()),
                                picked("three")});
    EXPECT_EQ(view().find_workspace(shop)->folders,
              (std::vector<std::filesystem::path>{folders.path() / "one", folders.path() / "three"}));
    EXPECT_EQ(w().notification_count(), 1u);
    EXPECT_TRUE(window->text("add-folder").starts_with("Could not add the folder: ")) << window->text("add-folder");
}

TEST_F(FolderPickers, an_answer_after_the_window_closed_is_dropped) {
    act([&](Workspace& ws, auto& cx) { ask_open_as_workspace(ws, w(), cx); });
    const std::size_t stored_before = load_workspaces(store()).size();
    close_window();
    // Answers the service directly, since the fixture's answer() would draw the window that was
    // just closed. The store is counted because it outlives the window.
    services.paths->answer(std::vector<QString>{picked("late")});
    app.run_until_idle();
    EXPECT_EQ(load_workspaces(store()).size(), stored_before);
}

}  // namespace
}  // namespace workspace
