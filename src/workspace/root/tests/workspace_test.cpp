/*
 * Checks which projects the workspace list keeps and in what order, and how the root moves between
 * the board and its workspaces. The root tests draw it in a test window, change it through entity
 * updates, and then read either its fields or the drawn elements. Drawn elements are looked up
 * only after a draw that follows the change.
 */
#include "workspace/root/workspace.h"

#include <gtest/gtest.h>

#include "gui/testing/test_window.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

store::Project project(std::int64_t id, store::ProjectKind kind = store::ProjectKind::Folder) {
    return store::Project{
        .id = id, .name = "w" + std::to_string(id), .path = "/tmp/w" + std::to_string(id), .kind = kind};
}

std::vector<std::int64_t> ids(const std::vector<store::Project>& projects) {
    std::vector<std::int64_t> out;
    for (const auto& p : projects) out.push_back(p.id);
    return out;
}

TEST(WorkspaceList, keeps_folder_and_empty_kinds_newest_first) {
    // Id 1 comes twice, once as Github and once as a folder, so the single 1 in the result shows
    // that the filter goes by kind and not by id. What is left, 3, 1, 2, is then sorted by id,
    // highest first.
    std::vector<store::Project> projects{project(3), project(1, store::ProjectKind::Github), project(1),
                                         project(4, store::ProjectKind::Presentation),
                                         project(2, store::ProjectKind::Empty)};
    keep_workspace_projects(projects);
    sort_workspace_list(projects);
    EXPECT_EQ(ids(projects), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(WorkspaceRoot, shows_a_workspace_and_keeps_the_front_view_rules) {
    runtime::TestApp app;
    auto root = app.new_entity<Workspace>([] {
        Workspace w;
        w.workspaces = {project(2), project(1)};
        return w;
    });
    gui::testing::TestWindow window(app, root, {800, 600});

    // With no workspace current, asking for the workspace shows the board.
    root.update(app, [&](Workspace& w, auto& cx) { w.bring_to_front(FrontView::workspace(), window.window(), cx); });
    EXPECT_EQ(root.read(app).front, FrontView::bridge());
    // A named view that is not registered changes nothing.
    root.update(app, [&](Workspace& w, auto& cx) { w.bring_to_front(FrontView::named("x"), window.window(), cx); });
    EXPECT_EQ(root.read(app).front, FrontView::bridge());

    // After 2 and then 1, the id 99 must change nothing: had it counted as a switch, previous
    // would be 1 and not 2.
    root.update(app, [&](Workspace& w, auto& cx) {
        w.show_workspace(2, window.window(), cx);
        w.show_workspace(1, window.window(), cx);
        w.show_workspace(99, window.window(), cx);  // not listed
    });
    window.draw();
    const Workspace& w = root.read(app);
    EXPECT_EQ(w.current, 1);
    EXPECT_EQ(w.previous, 2);
    EXPECT_EQ(w.front, FrontView::workspace());
    // The screen of 2 is kept after 1 takes the front, and only the workspace that was left has an
    // entry in left_at.
    EXPECT_EQ(w.screens.size(), 2u);
    EXPECT_TRUE(w.left_at.contains(2));
    EXPECT_FALSE(w.left_at.contains(1));
    EXPECT_EQ(w.ids_without_screen(), std::vector<std::int64_t>{});
    EXPECT_TRUE(window.exists("workspace-screen"));
    EXPECT_EQ(w.front_screen().read(app).project.name, "w1");
    EXPECT_TRUE(w.screens.at(1).read(app).in_front());
    EXPECT_FALSE(w.screens.at(2).read(app).in_front());

    // Dropping the current workspace leads to the board and clears current; it does not fall back
    // to 2, the one shown before.
    root.update(app, [&](Workspace& ws, auto& cx) { ws.drop_workspace(1, window.window(), cx); });
    EXPECT_EQ(root.read(app).front, FrontView::bridge());
    EXPECT_FALSE(root.read(app).current);
}

// The workspace's folder renamed away and replaced by a link while it is
// open: the workspace says so when it comes to the front again.
TEST(WorkspaceRoot, says_when_its_folder_was_replaced_since_it_opened) {
    qm_test::TempDir dir;
    const std::filesystem::path folder = dir.mkdir("P");
    const std::filesystem::path outside = dir.mkdir("O");
    runtime::TestApp app;
    auto root = app.new_entity<Workspace>([&] {
        Workspace w;
        store::Project moved = project(1);
        moved.path = folder;
        w.workspaces = {moved, project(2)};
        return w;
    });
    gui::testing::TestWindow window(app, root, {800, 600});
    root.update(app, [&](Workspace& w, auto& cx) { w.show_workspace(1, window.window(), cx); });
    window.draw();
    EXPECT_FALSE(window.exists("workspace-folder-moved"));
    // The link leaves a directory reachable at the same path, so a check that the path merely
    // exists would notice nothing.
    std::filesystem::rename(folder, dir.path() / "P.old");
    std::filesystem::create_directory_symlink(outside, folder);
    root.update(app, [&](Workspace& w, auto& cx) {
        // Showing 2 in between takes 1 off the front, so that showing 1 again is a real return.
        w.show_workspace(2, window.window(), cx);
        w.show_workspace(1, window.window(), cx);
    });
    window.draw();
    EXPECT_EQ(window.text("workspace-folder-moved"), platform::root_replaced_message(folder));
}

}  // namespace
}  // namespace workspace
