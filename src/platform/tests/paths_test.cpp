#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(PathHolds, lexically_by_whole_parts_after_folding_dots) {
    struct Row {
        const char* name;
        const char* folder;
        const char* path;
        bool held;
    };
    const Row rows[] = {
        {"beneath", "/w/copy", "/w/copy/a/b", true},
        {"a trailing slash on the folder", "/w/copy/", "/w/copy/a", true},
        {"a trailing slash on the path", "/w/copy", "/w/copy/a/", true},
        {"the folder itself", "/w/copy", "/w/copy", true},
        {"the folder itself, slashed", "/w/copy/", "/w/copy", true},
        {"a sibling with the same prefix", "/w/copy", "/w/copyx/a", false},
        {"a sibling with the same prefix, slashed", "/w/copy/", "/w/copyx", false},
        {"the folder above", "/w/copy", "/w", false},
        {"climbing out with ..", "/w/copy", "/w/copy/../other", false},
        {"climbing back in with ..", "/w/copy", "/w/other/../copy/a", true},
        {"dots and doubled slashes", "/w/./copy", "/w//copy/./a", true},
        {"the root holds everything absolute", "/", "/etc/passwd", true},
        {"relative beneath relative", "w/copy", "w/copy/a", true},
        {"a relative path in an absolute folder", "/w/copy", "w/copy/a", false},
        {"an absolute path in a relative folder", "w/copy", "/w/copy/a", false},
        {"the current folder holds what stays in it", ".", "a/b", true},
        {"the current folder does not hold what climbs out", ".", "../a", false},
        {"an empty folder holds nothing", "", "a", false},
        {"an empty path lies nowhere", "/w", "", false},
        {"names compare by byte, case and all", "/w/Copy", "/w/copy/a", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::lexically_holds(row.folder, row.path), row.held) << row.name;
        EXPECT_EQ(platform::lexically_below(row.folder, row.path).has_value(), row.held) << row.name;
    }
}

TEST(PathHolds, the_part_below_is_what_follows_the_folder_in_normal_form) {
    struct Row {
        const char* folder;
        const char* path;
        const char* below;
    };
    const Row rows[] = {
        {"/w/copy", "/w/copy/a/b", "a/b"},      {"/w/copy/", "/w/copy/a/", "a"},    {"/w/copy", "/w/copy", ""},
        {"/w/./copy", "/w//copy/./a", "a"},     {"/", "/etc/passwd", "etc/passwd"}, {".", "a/b", "a/b"},
        {"/w/copy", "/w/other/../copy/a", "a"},
    };
    for (const Row& row : rows) {
        auto below = platform::lexically_below(row.folder, row.path);
        ASSERT_TRUE(below) << row.folder << " " << row.path;
        EXPECT_EQ(below->generic_string(), row.below) << row.folder << " " << row.path;
    }
    // The form for keys already normal agrees with the lexical check on them.
    for (auto [folder, path, held] : {std::tuple{"/", "/a", true},
                                      {"/w", "/w", true},
                                      {"/w", "/w/a", true},
                                      {"/w", "/wx", false},
                                      {"/w", "/", false},
                                      {"/w/a", "/w", false}}) {
        EXPECT_EQ(platform::normal_holds(folder, path), held) << folder << " " << path;
        EXPECT_EQ(platform::lexically_holds(folder, path), held) << folder << " " << path;
    }
}

TEST(PathHolds, weakly_canonical_follows_links_as_far_as_the_path_exists) {
    qm_test::TempDir dir;
    const fs::path real = platform::canonical_path(dir.path()).value();
    dir.write("ws/sub/a.txt", "a");
    dir.mkdir("outside/inner");
    fs::create_directory_symlink(real / "outside/inner", real / "ws/in");
    const std::pair<fs::path, fs::path> rows[] = {
        {dir.path() / "ws/sub/a.txt", real / "ws/sub/a.txt"},
        {dir.path() / "ws/in/new/b.txt", real / "outside/inner/new/b.txt"},
        // The link is followed before ".." climbs out of it.
        {dir.path() / "ws/in/../x", real / "outside/x"},
        {dir.path() / "ws/missing/../sub/./c", real / "ws/sub/c"},
        {dir.path() / "ws//sub", real / "ws/sub"},
    };
    for (const auto& [path, resolved] : rows)
        EXPECT_EQ(platform::weakly_canonical_path(path).value(), resolved) << path;
    EXPECT_FALSE(platform::weakly_canonical_path(""));
    EXPECT_FALSE(platform::weakly_canonical_path(dir.path() / "ws/sub/a.txt/x"));
}

TEST(PathHolds, really_follows_every_link) {
    qm_test::TempDir dir;
    const fs::path ws = dir.mkdir("ws");
    dir.write("ws/sub/a.txt", "a");
    dir.write("outside/b.txt", "b");
    dir.mkdir("wsx");
    fs::create_directory_symlink(dir.path() / "outside", ws / "away");
    fs::create_directory_symlink(ws / "sub", dir.path() / "to-sub");
    fs::create_directory_symlink(ws, dir.path() / "to-ws");

    struct Row {
        const char* name;
        fs::path folder;
        fs::path path;
        bool lexically;
        bool really;
    };
    const Row rows[] = {
        {"a file beneath", ws, ws / "sub/a.txt", true, true},
        {"the folder itself, slashed", ws / "", ws, true, true},
        {"a link inside that leads outside", ws, ws / "away/b.txt", true, false},
        {"a link outside that leads inside", ws, dir.path() / "to-sub/a.txt", false, true},
        {"the folder named through a link", dir.path() / "to-ws", ws / "sub", false, true},
        {"climbing out through ..", ws, ws / "sub/../../outside/b.txt", false, false},
        {"a sibling with the same prefix", ws, dir.path() / "wsx", false, false},
        {"a path that does not exist", ws, ws / "missing", true, false},
        {"a folder that does not exist", ws / "missing", ws / "missing", true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::lexically_holds(row.folder, row.path), row.lexically) << row.name;
        EXPECT_EQ(platform::really_holds(row.folder, row.path), row.really) << row.name;
    }
}

}  // namespace
