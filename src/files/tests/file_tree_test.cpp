#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "files/disk_watch.h"
#include "files/file_tree_model.h"
#include "files/folder_listing.h"
#include "platform/root.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using files::FolderEntry;

std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.is_dir ? "/" : "") + (e.ignored ? " (ignored)" : ""));
    return out;
}

// Each root held as the workspace model holds a workspace's folders.
void hold(const std::vector<files::WorkspaceRoot>& roots) {
    for (const files::WorkspaceRoot& root : roots)
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(root.path)));
}

TEST(FolderListing, lists_folders_first_by_lower_cased_name_and_marks_ignored_entries) {
    qm_test::TempDir dir;
    dir.mkdir(".git");
    dir.mkdir(".GIT");
    dir.mkdir("src/target");
    dir.mkdir("Build");
    dir.mkdir("docs");
    dir.write("b.txt");
    dir.write("A.txt");
    dir.write("a");
    dir.write(".gitignore", "target/\n*.log\n");
    dir.write("src/x.log");
    dir.write("src/\xFFname");
    // A save under way, or one a crash left, is not listed; a user's file
    // of an earlier version's temporary shape is.
    dir.write("src/.x.log.0123456789abcdef.4242.quillmarch");
    dir.write("src/backup.tmp-4242-1");
    // A link to a folder inside is listed as the folder it leads to, one
    // that leads out as itself.
    fs::create_symlink("docs", dir.path() / "link");
    dir.write("docs/inside.md");
    qm_test::TempDir away;
    fs::create_directory_symlink(away.path(), dir.path() / "out");
    std::vector<files::WorkspaceRoot> roots{{.name = "w", .path = dir.path()}};
    hold(roots);
    auto ignores = files::WorkspaceIgnores::make(roots, std::nullopt);

    EXPECT_EQ(names(files::list_folder(roots, "", *ignores)),
              (std::vector<std::string>{".GIT/", "Build/", "docs/", "link/", "src/", ".gitignore", "a", "A.txt",
                                        "b.txt", "out"}));
    EXPECT_EQ(names(files::list_folder(roots, "link", *ignores)), (std::vector<std::string>{"inside.md"}));
    EXPECT_EQ(
        names(files::list_folder(roots, "src", *ignores)),
        (std::vector<std::string>{"target/ (ignored)", "backup.tmp-4242-1", "x.log (ignored)", "\xEF\xBF\xBDname"}));
    EXPECT_TRUE(files::list_folder(roots, "src/../..", *ignores).empty());
    EXPECT_TRUE(files::list_folder(roots, "b.txt", *ignores).empty());
    EXPECT_TRUE(files::list_folder(roots, "gone", *ignores).empty());

    std::vector<files::WorkspaceRoot> two{{.name = "zeta", .path = dir.path()}, {.name = "alpha", .path = "/nope"}};
    EXPECT_EQ(names(files::list_folder(two, "", *files::WorkspaceIgnores::make(two, std::nullopt))),
              (std::vector<std::string>{"zeta/", "alpha/"}));
}

// A workspace folder named through a link (so its text is not the mount
// table's), with a drive mounted inside it whose helper is held: its
// listing shows the drive as a folder and the watch of its tree leaves the
// drive out, each from where the kernel stops, without a look at the drive.
// A look would wait until the helper is let go, which the test then sees.
TEST(FolderListing, a_drive_inside_a_folder_named_through_a_link_is_listed_and_left_unwatched_without_a_look) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    qm_test::TempDir here;
    const fs::path real = here.mkdir("real");
    here.write("real/a.txt");
    here.mkdir("real/sub");
    const fs::path link = here.path() / "link";
    fs::create_directory_symlink(real, link);
    if (auto why = server.mount(there.path(), real / "nas")) GTEST_SKIP() << *why;
    std::vector<files::WorkspaceRoot> roots{{.name = "w", .path = link}};
    hold(roots);
    auto ignores = files::WorkspaceIgnores::make(roots, std::nullopt);
    std::mutex lock;
    std::vector<std::string> watched;
    files::DiskWatchOptions options;
    options.add_watch = [&](int fd, const char* path, std::uint32_t mask) {
        {
            std::lock_guard held(lock);
            watched.emplace_back(path);
        }
        return ::inotify_add_watch(fd, path, mask);
    };
    auto disk = files::DiskWatch::start(std::move(options));
    ASSERT_TRUE(disk.has_value());

    qm_test::HeldHelper helper(real / "nas", std::chrono::seconds(20));
    ASSERT_TRUE(helper.held());
    EXPECT_EQ(names(files::list_folder(roots, "", *ignores)), (std::vector<std::string>{"nas/", "sub/", "a.txt"}));
    auto tree = (*disk)->watch(link, files::WatchDepth::Tree, [](const files::DiskEvent&) {});
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(helper.timed_out()) << "the drive was looked at";
    std::lock_guard held(lock);
    EXPECT_TRUE(std::ranges::none_of(watched, [](const std::string& path) { return path.ends_with("/nas"); }));
    EXPECT_TRUE(std::ranges::any_of(watched, [](const std::string& path) { return path.ends_with("/sub"); }));
}

// A root renamed away and replaced by a link out since it was held: the
// tree lists nothing there, where it listed its own files before; nor
// does it list a folder nothing holds.
TEST(FolderListing, a_replaced_root_lists_nothing) {
    qm_test::TempDir dir;
    qm_test::TempDir away;
    const fs::path root = dir.path() / "r";
    fs::create_directories(root / "sub");
    std::ofstream(root / "sub/own.txt") << "own";
    fs::create_directories(away.path() / "sub");
    std::ofstream(away.path() / "sub/r.txt") << "outside";
    std::vector<files::WorkspaceRoot> roots{{.name = "w", .path = root}};
    auto ignores = files::WorkspaceIgnores::make(roots, std::nullopt);
    EXPECT_TRUE(files::list_folder(roots, "sub", *ignores).empty()) << "nothing holds the folder yet";
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(root)));
    EXPECT_EQ(names(files::list_folder(roots, "sub", *ignores)), std::vector<std::string>{"own.txt"});
    fs::rename(root, dir.path() / "r.old");
    fs::create_directory_symlink(away.path(), root);
    EXPECT_TRUE(files::list_folder(roots, "sub", *ignores).empty());
    EXPECT_TRUE(files::list_folder(roots, "", *ignores).empty());
}

TEST(FolderListing, ignore_files_are_told_apart) {
    EXPECT_TRUE(files::is_ignore_file("/w/.gitignore"));
    EXPECT_TRUE(files::is_ignore_file("/w/sub/.ignore"));
    EXPECT_TRUE(files::is_ignore_file("/w/.git/info/exclude"));
    EXPECT_FALSE(files::is_ignore_file("/w/info/exclude"));
    EXPECT_FALSE(files::is_ignore_file("/w/.gitignore.bak"));
}

TEST(FileTreeModel, unchanged_listings_rebuild_nothing_and_ignored_folders_cover_their_children) {
    files::FileTreeModel model;
    std::vector<files::FolderListing> first{
        {.folder = "", .children = {{.name = "node_modules", .is_dir = true, .ignored = true}, {.name = "a.txt"}}},
        {.folder = "node_modules", .children = {{.name = "pkg", .is_dir = true}}},
    };
    EXPECT_TRUE(model.apply_listings(first));
    EXPECT_TRUE(model.is_ignored("node_modules/pkg"));
    model.file_index_stale = false;
    EXPECT_FALSE(model.apply_listings(first));
    EXPECT_FALSE(model.file_index_stale);

    auto shared = model.ignored_paths();
    EXPECT_TRUE(model.apply_listings({{.folder = "", .children = {{.name = "node_modules", .is_dir = true}}}}));
    EXPECT_FALSE(model.is_ignored("node_modules"));
    EXPECT_TRUE(shared->contains("node_modules"));  // the earlier holder keeps its copy

    model.pending_reveal = "x";
    EXPECT_TRUE(model.apply_listings({}));

    std::vector<files::WorkspaceRoot> roots{{.name = "w", .path = "/w"}};
    model.apply_listings(first);
    EXPECT_TRUE(model.open_ignored_folders(roots).empty());  // read, but closed
    model.set_expanded("node_modules", true);
    EXPECT_EQ(model.open_ignored_folders(roots), (std::unordered_set<std::string>{"/w/node_modules"}));
    model.apply_listings({{.folder = "node_modules/pkg", .children = {{.name = "a.js"}}}});
    EXPECT_EQ(model.open_folders(), (std::vector<std::string>{"", "node_modules"}));
    model.set_expanded("node_modules/pkg", true);
    model.set_expanded("node_modules", false);
    EXPECT_EQ(model.open_folders(), std::vector<std::string>{""});  // an open folder inside a closed one
}

TEST(FileTreeModel, items_carry_placeholders_for_unread_and_empty_folders) {
    files::FileTreeModel model;
    model.apply_listings(
        {{.folder = "", .children = {{.name = "empty", .is_dir = true}, {.name = "src", .is_dir = true}}},
         {.folder = "empty", .children = {}}});
    model.set_expanded("src", true);
    auto items = model.build_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(
        items[0].children,
        (std::vector<files::TreeItem>{{.id = files::placeholder_id("empty"), .label = "Empty", .disabled = true}}));
    EXPECT_TRUE(items[1].expanded);
    EXPECT_EQ(items[1].children[0].label, "Loading…");
    EXPECT_EQ(items[1].children[0].id, std::string("src/\0loading", 12));
}

}  // namespace
