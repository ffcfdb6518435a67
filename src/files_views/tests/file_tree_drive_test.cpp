#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "files_views/file_tree.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace workspace::file_tree {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_listed(const FileTree& tree, const std::string& folder) {
    std::vector<std::string> names;
    const auto& loaded = tree.model().loaded_folders();
    if (auto it = loaded.find(folder); it != loaded.end())
        for (const files::FolderEntry& entry : it->second) names.push_back(entry.name);
    return names;
}

// A drive mounted inside a workspace folder on this computer (here a folder
// declared one): the shared workers list the workspace and, meeting the
// drive below it, hand its folder to the drive's own thread, which lists
// it, rather than looking at it themselves (the checked build stops at
// such a look) or showing it empty. While that thread is busy the rest of
// the tree is listed all the same.
TEST(FileTreeOnADrive, a_folder_on_a_drive_inside_a_local_workspace_is_listed_on_the_drive_s_thread) {
    qm_test::TempDir dir;
    const fs::path ws = fs::canonical(dir.path()) / "ws";
    fs::create_directories(ws / "nas" / "shots");
    std::ofstream(ws / "nas" / "a.txt") << "a";
    std::ofstream(ws / "b.txt") << "b";
    fs::create_directory_symlink(ws / "nas" / "shots", ws / "to-shots");
    // A link out of the workspace into another drive stays a link.
    const fs::path other = fs::canonical(dir.path()) / "other";
    fs::create_directories(other);
    fs::create_directory_symlink(other, ws / "away");
    // Held as the workspace model holds a workspace's folder.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(ws)));
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"},
                                   {.root = other.string(), .name = "far:/srv", .lane = "far"}});
    auto busy = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [busy] { busy->acquire(); });
    auto tree = app.new_entity<FileTree>([&](FileTree::Cx& cx) {
        return FileTree(cx, {files::WorkspaceRoot{.name = "ws", .path = ws}}, FileTreeHooks{});
    });
    const bool top_listed =
        app.run_until([&] { return !names_listed(tree.read(app), "").empty(); }, std::chrono::seconds(60));
    const std::vector<std::string> top = names_listed(tree.read(app), "");
    tree.update(app, [](FileTree& t, FileTree::Cx& cx) { t.set_expanded("nas", true, cx); });
    busy->release();
    const bool drive_listed =
        app.run_until([&] { return !names_listed(tree.read(app), "nas").empty(); }, std::chrono::seconds(60));
    platform::set_declared_drives({});
    ASSERT_TRUE(top_listed);
    // The link into the drive's folder is a folder all the same.
    EXPECT_EQ(top, (std::vector<std::string>{"nas", "to-shots", "away", "b.txt"}));
    ASSERT_TRUE(drive_listed);
    EXPECT_EQ(names_listed(tree.read(app), "nas"), (std::vector<std::string>{"shots", "a.txt"}));
}

}  // namespace
}  // namespace workspace::file_tree
