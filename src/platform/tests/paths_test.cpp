/*
 * Sets two ways of asking whether a folder holds a path side by side: the lexical one, which folds
 * the text and never looks at the disk, and the real one, which follows links. Tables of spellings
 * state the answer for each, so a row where they differ shows exactly what a link or a missing
 * name changes. The remaining tests cover the part below the folder, the resolving of paths that
 * exist only in part, and the real check run on looks handed in by the caller instead of the disk.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/real_looks.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The lexical check's own edges, none of which names a place on disk.
TEST(PathHolds, lexically_by_whole_parts_after_folding_dots) {
    struct Row {
        const char* name;
        const char* folder;
        const char* path;
        bool held;
    };
    // Parts are compared whole: "/wx" begins with the text "/w", but its part "wx" is not "w". In
    // the same way "..x" is an ordinary name, and only a part that is exactly ".." climbs.
    const Row rows[] = {
        {"the root holds everything absolute", "/", "/etc/passwd", true},
        {"the root does not hold a relative path", "/", "etc", false},
        {"a plain folder and a sibling with its name as a prefix", "/w", "/wx", false},
        {"a plain folder does not hold the folder above", "/w/a", "/w", false},
        {"relative beneath relative", "w/copy", "w/copy/a", true},
        {"a relative sibling with the same prefix", "w/copy", "w/copyx", false},
        {"a relative path in an absolute folder", "/w/copy", "w/copy/a", false},
        {"an absolute path in a relative folder", "w/copy", "/w/copy/a", false},
        {"the current folder holds what stays in it", ".", "a/b", true},
        {"the current folder holds a name that begins with two dots", ".", "..x/a", true},
        {"the current folder does not hold what climbs out", ".", "../a", false},
        {"an empty folder holds nothing", "", "a", false},
        {"an empty path lies nowhere", "/w", "", false},
        {"names compare by byte, case and all", "/w/Copy", "/w/copy/a", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::lexically_holds(row.folder, row.path), row.held) << row.name;
        // lexically_below must give a value in exactly the cases where lexically_holds says yes,
        // so both are held to the same column.
        EXPECT_EQ(platform::lexically_below(row.folder, row.path).has_value(), row.held) << row.name;
    }
}

// Every spelling the two checks must agree on, against a real folder: the
// lexical check answers for the text, the real one for where it leads.
TEST(PathHolds, one_table_through_the_lexical_and_the_real_check) {
    qm_test::TempDir dir;
    // The temporary folder may itself be reached through a link. Starting from its real path
    // leaves the links made below as the only difference between the text and the real place.
    const std::string r = platform::canonical_path(dir.path()).value().string();
    dir.write("copy/a/b.txt", "b");
    dir.mkdir("copy/..x");
    dir.mkdir("copyx");
    dir.write("other/f.txt", "f");
    fs::create_directory_symlink(r + "/other", r + "/copy/away");
    // The mirror of "away": this link stands outside "copy" and leads into it, so the text says no
    // where the real place says yes.
    fs::create_directory_symlink(r + "/copy", r + "/to-copy");
    fs::create_directory_symlink(r + "/nowhere", r + "/copy/dangling");
    // A link to itself never resolves. The real check must come back with a plain no instead of
    // following it round and round.
    fs::create_directory_symlink(r + "/copy/loop", r + "/copy/loop");

    struct Row {
        const char* name;
        std::string folder;
        std::string path;
        // The answer from the text alone, after "." and ".." are folded and with links unknown.
        bool lexically;
        // The answer once links are followed. It is false as well when the folder itself does not
        // resolve, as in the rows whose base is dangling, looping or not made yet.
        bool really;
    };
    // Take "copy/new/../away/../x". As text it folds to "copy/x", which is inside. On disk "new"
    // is missing and climbed back out of, "away" leads to "other", ".." goes up to the root of the
    // tree, and "x" ends up beside "copy", outside. A walk that stopped following links after the
    // first missing name would get this row wrong.
    const Row rows[] = {
        {"beneath", r + "/copy", r + "/copy/a/b.txt", true, true},
        {"the folder itself", r + "/copy", r + "/copy", true, true},
        {"climbing out with ..", r + "/copy", r + "/copy/../x", false, false},
        {"climbing back in with ..", r + "/copy", r + "/other/../copy/a", true, true},
        {"a trailing slash on the folder", r + "/copy/", r + "/copy/a", true, true},
        {"a trailing slash on the path", r + "/copy", r + "/copy/a/", true, true},
        {"the folder itself, slashed", r + "/copy/", r + "/copy", true, true},
        {"a /./ on the way", r + "/./copy", r + "/copy/./a", true, true},
        {"doubled slashes", r + "//copy", r + "//copy//a", true, true},
        {"a name that begins with two dots is inside", r + "/copy", r + "/copy/..x", true, true},
        {"a sibling with the same prefix", r + "/copy", r + "/copyx", false, false},
        {"a sibling with the same prefix, slashed", r + "/copy/", r + "/copyx", false, false},
        {"the folder above", r + "/copy", r, false, false},
        {"a link inside that leads outside", r + "/copy", r + "/copy/away/f.txt", true, false},
        {"a link followed before the .. after it", r + "/copy", r + "/copy/away/../copy/a", true, true},
        {"a link outside that leads inside", r + "/copy", r + "/to-copy/a", false, true},
        {"the folder named through a link", r + "/to-copy", r + "/copy/a", false, true},
        {"a path not made yet", r + "/copy", r + "/copy/new/deeper", true, true},
        {"a missing name climbed back out of", r + "/copy", r + "/copy/new/../a", true, true},
        {"a link met again after a missing name", r + "/copy", r + "/copy/new/../away/../x", true, false},
        {"a dangling link on the way", r + "/copy", r + "/copy/dangling/x", true, false},
        {"a looping link on the way", r + "/copy", r + "/copy/loop/x", true, false},
        {"a base that is a dangling link", r + "/copy/dangling", r + "/copy/dangling/x", true, false},
        {"a base that is a looping link", r + "/copy/loop", r + "/copy/loop/x", true, false},
        {"a base not made yet", r + "/copy/missing", r + "/copy/missing/x", true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::lexically_holds(row.folder, row.path), row.lexically) << row.name;
        EXPECT_EQ(platform::lexically_below(row.folder, row.path).has_value(), row.lexically) << row.name;
        EXPECT_EQ(platform::really_holds(row.folder, row.path), row.really) << row.name;
    }
}

TEST(PathHolds, the_part_below_is_what_follows_the_folder_in_normal_form) {
    struct Row {
        const char* folder;
        const char* path;
        const char* below;
    };
    // "/w/other/../copy/a" folds to "/w/copy/a", and taking "/w/copy" off leaves "a". A trailing
    // slash on either side leaves no trace in the result.
    const Row rows[] = {
        {"/w/copy", "/w/copy/a/b", "a/b"},      {"/w/copy/", "/w/copy/a/", "a"},       {"/w/copy", "/w/copy", ""},
        {"/w/./copy", "/w//copy/./a", "a"},     {"/", "/etc/passwd", "etc/passwd"},    {".", "a/b", "a/b"},
        {"/w/copy", "/w/other/../copy/a", "a"}, {"/w/copy", "/w/copy/..x/a", "..x/a"},
    };
    for (const Row& row : rows) {
        auto below = platform::lexically_below(row.folder, row.path);
        // For the folder itself the result is an empty path, which is still a value; only a path
        // that is not held gives none.
        ASSERT_TRUE(below) << row.folder << " " << row.path;
        EXPECT_EQ(below->generic_string(), row.below) << row.folder << " " << row.path;
    }
}

TEST(PathHolds, weakly_canonical_follows_links_as_far_as_the_path_exists) {
    qm_test::TempDir dir;
    const fs::path real = platform::canonical_path(dir.path()).value();
    dir.write("ws/sub/a.txt", "a");
    dir.mkdir("outside/inner");
    fs::create_directory_symlink(real / "outside/inner", real / "ws/in");
    // In the second row "ws/in" leads to "outside/inner", and "new/b.txt", which does not exist,
    // is put on the end as it stands. In the third, ".." climbs from "outside/inner" to "outside",
    // where folding the text first would have given "ws/x".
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
    // "a.txt" exists but is a file, so the "x" beneath it is an error and not merely a name that
    // has yet to be made.
    EXPECT_FALSE(platform::weakly_canonical_path(dir.path() / "ws/sub/a.txt/x"));
}

// The real check given its looks asks only those: a tree that stands
// nowhere on disk, where "/w/out" is a link to "/x" and "/w/dead" leads
// nowhere, is judged as if it were there.
TEST(PathHolds, the_real_check_given_its_looks_asks_nothing_else) {
    // Maps each place that exists to where it really is; "/w/out" is the only one that leads
    // elsewhere. "/w/dead" is left out on purpose, as it has no real place.
    const std::map<fs::path, fs::path> real = {
        {"/w", "/w"}, {"/w/in", "/w/in"}, {"/w/out", "/x"}, {"/x", "/x"}, {"/", "/"}};
    const platform::RealLooks looks{
        // As the kernel walks: each name from the real place of the last.
        .canonical = [&](const fs::path& at) -> std::optional<fs::path> {
            fs::path place = "/";
            // relative_path drops the leading slash, as the walk already starts at the root. For
            // "/w/out/new" it goes to "/w", then "/w/out" turns into "/x", and "/x/new" is not in
            // the map, so the answer is none.
            for (const fs::path& name : at.relative_path()) {
                if (name == "..") {
                    // Climbs from the real place reached so far, so ".." after "/w/out" gives the
                    // parent of "/x", not "/w". At the root it stays at the root.
                    place = place.parent_path();
                    continue;
                }
                auto found = real.find(place / name);
                if (found == real.end()) return std::nullopt;
                place = found->second;
            }
            return place;
        },
        .there = [&](const fs::path& at) { return real.contains(at) || at == "/w/dead"; },
    };
    // "/w/in/new" and "/w/dead/new" both fail to resolve, and only the there look separates them:
    // "new" is simply absent and may still be made inside, while "/w/dead" is present and leads
    // nowhere, so nothing beneath it can be called held.
    const struct {
        const char* path;
        bool held;
    } rows[] = {
        {"/w/in", true},        {"/w/in/new", true},        {"/w/new/deeper", true}, {"/w/out", false},
        {"/w/out/new", false},  {"/w/dead/new", false},     {"/w/../x", false},      {"/w/in/../in", true},
        {"/w/new/../in", true}, {"/w/new/../out/a", false},
    };
    for (const auto& row : rows) EXPECT_EQ(platform::really_holds("/w", row.path, looks), row.held) << row.path;
    // The text alone would say yes, but a folder with no real place holds nothing.
    EXPECT_FALSE(platform::really_holds("/gone", "/gone/a", looks));
}

}  // namespace
