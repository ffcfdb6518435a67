#include "search/file_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "search/path_order.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

List index_of(const fs::path& folder, std::size_t cap = search::FILE_INDEX_CAP) {
    return *search::build_file_index(folder, cap);
}

TEST(FileIndex, lists_hidden_files_in_byte_order_without_git_or_links) {
    qm_test::TempDir dir;
    for (auto name : {"A.txt", "B.txt", "a.txt", "a/b.txt", "a.b", ".env", ".github/workflows/ci.yml", ".git/config",
                      "sub/.git", "sub/kept.rs"})
        dir.write(name, "x");
    fs::create_symlink(dir.path() / "a.txt", dir.path() / "link-to-file");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link-to-folder");
    EXPECT_EQ(index_of(dir.path()),
              (List{".env", ".github/workflows/ci.yml", "A.txt", "B.txt", "a.b", "a.txt", "a/b.txt", "sub/kept.rs"}));
}

TEST(FileIndex, empty_and_missing_folders_give_nothing) {
    qm_test::TempDir dir;
    EXPECT_TRUE(index_of(dir.path()).empty());
    EXPECT_TRUE(index_of(dir.path() / "missing").empty());
}

TEST(FileIndex, gitignore_counts_only_inside_a_repository_and_ignore_files_everywhere) {
    qm_test::TempDir outside;
    outside.write(".gitignore", "*.log\n");
    outside.write(".ignore", "*.tmp\n");
    outside.write("a.log");
    outside.write("a.tmp");
    EXPECT_EQ(index_of(outside.path()), (List{".gitignore", ".ignore", "a.log"}));

    qm_test::TempDir repo;
    fs::create_directory(repo.path() / ".git");
    repo.write(".gitignore", "*.log\nbuild/\n");
    repo.write("x.log");
    repo.write("deep/y.log");
    repo.write("build/out.o");
    repo.write("main.c");
    EXPECT_EQ(index_of(repo.path()), (List{".gitignore", "main.c"}));
}

TEST(FileIndex, ignore_files_take_the_walkers_precedence) {
    qm_test::TempDir repo;
    fs::create_directory(repo.path() / ".jj");
    repo.write(".gitignore", "*.log\n*.tmp\n");
    // A ".ignore" higher up beats a deeper ".gitignore"; a deeper file beats a higher one of its kind.
    repo.write(".ignore", "!keep.tmp\n");
    repo.write("sub/.gitignore", "keep.tmp\n!b.log\n");
    repo.write("sub/keep.tmp");
    repo.write("sub/b.log");
    repo.write("sub/c.log");
    // The rule files of the folders above the walked one apply too.
    auto sub = index_of(repo.path() / "sub");
    EXPECT_EQ(sub, (List{".gitignore", "b.log", "keep.tmp"}));
}

// Rule files an agent made links or pipes count as absent: nothing outside
// the tree decides what is listed, and a pipe never holds the walk.
TEST(FileIndex, rule_files_that_are_no_plain_files_are_not_read) {
    qm_test::TempDir outside;
    outside.write("rules", "*.txt\n");
    outside.write("info/exclude", "*.txt\n");
    qm_test::TempDir repo;
    repo.write("inner", "*.txt\n");
    repo.write("a.txt");
    repo.write("app/b.txt");
    fs::create_directories(repo.path() / ".git");
    fs::create_directory_symlink(outside.path() / "info", repo.path() / ".git" / "info");
    fs::create_symlink(outside.path() / "rules", repo.path() / ".gitignore");
    fs::create_symlink(repo.path() / "inner", repo.path() / "app" / ".ignore");
    ASSERT_EQ(::mkfifo((repo.path() / "app" / ".gitignore").c_str(), 0600), 0);
    EXPECT_EQ(index_of(repo.path()), (List{"a.txt", "app/b.txt", "inner"}));
    // The folders above the walked one are read the same way.
    EXPECT_EQ(index_of(repo.path() / "app"), (List{"b.txt"}));
}

TEST(FileIndex, stops_at_the_cap_with_one_warning) {
    qm_test::LogCapture log;
    qm_test::TempDir dir;
    for (int i = 0; i < 4; ++i) dir.write("f" + std::to_string(i));
    EXPECT_EQ(index_of(dir.path(), 3).size(), 3u);
    EXPECT_EQ(index_of(dir.path(), 4).size(), 4u);
    EXPECT_EQ(index_of(dir.path(), 5).size(), 4u);
    auto text = log.text();
    EXPECT_NE(text.find("file index capped at 3 files for " + dir.path().string()), std::string::npos) << text;
    EXPECT_NE(text.find("file index capped at 4 files"), std::string::npos) << text;
    EXPECT_EQ(text.find("capped at 5"), std::string::npos) << text;
}

TEST(FileIndex, names_that_are_not_utf8_get_the_replacement_character) {
    qm_test::TempDir dir;
    dir.write("caf\xE9.txt");
    dir.write("back\\slash");
    EXPECT_EQ(index_of(dir.path()), (List{"back/slash", "caf\xEF\xBF\xBD.txt"}));
}

}  // namespace

// The listing's order built folder by folder against a sort of the whole
// paths: folders whose names begin one another's, one split over two runs,
// one holding only folders, bytes above ASCII, and a name that held a "\"
// and so holds a "/".
TEST(PathOrder, gives_the_byte_order_of_the_whole_paths) {
    const std::vector<search::FolderRun> runs = {
        {"more", {"z.c", "a.c", "m0.c"}},
        {"", {"moreover.c", "more.c", "\xC3\xA9t\xC3\xA9", "B"}},
        {"more-x", {"y.c"}},
        {"more/a", {"deep.c"}},
        {"only/folders/here", {"x"}},
        {"more", {"a", "m.c"}},
        {"more.d", {"q"}},
        {"w", {"back/slash", "back"}},
        {"w/back", {"inner"}},
    };
    List expected;
    for (const auto& run : runs)
        for (const auto& name : run.names) expected.push_back(run.folder.empty() ? name : run.folder + "/" + name);
    std::sort(expected.begin(), expected.end());
    List listed = {"kept"};
    search::append_in_path_order(runs, listed);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "kept");
    EXPECT_EQ(List(listed.begin() + 1, listed.end()), expected);
}
