/*
 * Checks how changed paths are laid out as rows, first as a tree of folders and files and then
 * with the rows that surround them in the list. The input order is kept as numbers: a row names
 * its file by the place it has in the input, whatever place the sorting gives the row. The
 * expected rows are compared whole, including depth and order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/change_tree.h"

namespace {

using repo::TreeRow;
using Folder = repo::tree_row::Folder;
using File = repo::tree_row::File;

// One layout to check; `name` is printed when its rows differ.
struct TreeCase {
    const char* name;
    std::vector<std::string_view> paths;
    repo::CollapsedFolders collapsed;
    std::vector<TreeRow> rows;
};

// A folder row holds its whole path, the name shown, the places of the files under it, and its
// depth. For src with b/c.txt and a.txt the places are {1, 0}, since src/a.txt sorts first, though
// the rows show the folder b before a.txt. Folders sort as if their names ended in a slash, so a-b
// comes before a and a_b after it.
TEST(ChangeTree, paths_become_rows_in_byte_order_with_folded_chains) {
    const std::vector<TreeCase> cases = {
        {"no paths", {}, {}, {}},
        {"a file at the top", {"README.md"}, {}, {File{0, 0}}},
        {"a chain is one row", {"src/app/main.txt"}, {}, {Folder{"src/app", "src/app", {0}, 0}, File{0, 1}}},
        {"a folder of one file is not folded", {"a/x"}, {}, {Folder{"a", "a", {0}, 0}, File{0, 1}}},
        {"folders before files",
         {"src/b/c.txt", "src/a.txt"},
         {},
         {Folder{"src", "src", {1, 0}, 0}, Folder{"src/b", "b", {0}, 1}, File{0, 2}, File{1, 1}}},
        {"a collapsed folder keeps its row",
         {"src/b/c.txt", "src/a.txt"},
         {"src/b"},
         {Folder{"src", "src", {1, 0}, 0}, Folder{"src/b", "b", {0}, 1}, File{1, 1}}},
        {"a folded row is collapsed by its whole path",
         {"src/app/main.txt"},
         {"src"},
         {Folder{"src/app", "src/app", {0}, 0}, File{0, 1}}},
        {"a hyphen sorts below the slash",
         {"a/x", "a-b/y", "a_b/z"},
         {},
         {Folder{"a-b", "a-b", {1}, 0}, File{1, 1}, Folder{"a", "a", {0}, 0}, File{0, 1}, Folder{"a_b", "a_b", {2}, 0},
          File{2, 1}}},
        {"capitals first",
         {"b/x", "B/y"},
         {},
         {Folder{"B", "B", {1}, 0}, File{1, 1}, Folder{"b", "b", {0}, 0}, File{0, 1}}},
        {"the same path twice", {"a/x", "a/x"}, {}, {Folder{"a", "a", {0, 1}, 0}, File{0, 1}, File{1, 1}}},
        {"bytes above ASCII sort last",
         {"\xc3\xa9/x", "z/y"},
         {},
         {Folder{"z", "z", {1}, 0}, File{1, 1}, Folder{"\xc3\xa9", "\xc3\xa9", {0}, 0}, File{0, 1}}},
        {"a backslash is a name byte", {"a\\b/x"}, {}, {Folder{"a\\b", "a\\b", {0}, 0}, File{0, 1}}},
        {"a chain stops where it branches",
         {"a/b/c/x.txt", "a/b/d/y.txt"},
         {},
         {Folder{"a/b", "a/b", {0, 1}, 0}, Folder{"a/b/c", "c", {0}, 1}, File{0, 2}, Folder{"a/b/d", "d", {1}, 1},
          File{1, 2}}},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(repo::build_path_tree(c.paths, c.collapsed), c.rows) << c.name;
}

// The first flag adds the row for new files and the second asks for the tree. A file row keeps the
// file's place in `files` in both layouts, so b.txt is 1 even where it is the third row of the
// tree.
TEST(ChangeTree, list_rows_put_the_header_first_and_new_files_last) {
    std::vector<git::DiffFile> files(2);
    files[0].path = "z/a.txt";
    files[1].path = "b.txt";
    using Kind = repo::ChangeRow::Kind;
    auto list = repo::build_change_rows(files, true, false, {});
    EXPECT_EQ(list.rows,
              (std::vector<repo::ChangeRow>{{Kind::Header, 0}, {Kind::File, 0}, {Kind::File, 1}, {Kind::NewFiles, 0}}));
    EXPECT_TRUE(list.tree.empty());
    auto tree = repo::build_change_rows(files, false, true, {});
    EXPECT_EQ(tree.rows,
              (std::vector<repo::ChangeRow>{{Kind::Header, 0}, {Kind::Folder, 0}, {Kind::File, 0}, {Kind::File, 1}}));
    EXPECT_EQ(repo::split_file_path("src/ui/app.rs"),
              (std::pair<std::string_view, std::string_view>{"app.rs", "src/ui/"}));
    // A file at the top has an empty folder part, not a dot or a slash.
    EXPECT_EQ(repo::split_file_path("app.rs").second, "");
}

}  // namespace
