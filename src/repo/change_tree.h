#pragma once

// The rows of the changes list: the flat list of changed paths as a folder
// tree (paths in byte order, folders before files at every level, chains of
// single-child folders folded into one row, collapsed folders hiding what
// is below them), and the rows of the list itself. Pure functions.

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/diff.h"

namespace repo {

namespace tree_row {
struct Folder {
    // From the repository's top level; a folded chain's deepest folder.
    std::string path;
    // The folder's name, or a folded chain's names joined by "/".
    std::string label;
    // Every path below it, in sorted order.
    std::vector<std::size_t> entries;
    std::size_t depth = 0;
    friend bool operator==(const Folder&, const Folder&) = default;
};
struct File {
    // Into the paths the tree was built from.
    std::size_t index = 0;
    std::size_t depth = 0;
    friend bool operator==(const File&, const File&) = default;
};
}  // namespace tree_row
using TreeRow = std::variant<tree_row::Folder, tree_row::File>;

using CollapsedFolders = std::set<std::string, std::less<>>;

std::vector<TreeRow> build_path_tree(std::span<const std::string_view> paths, const CollapsedFolders& collapsed);

// A row of the changes list.
struct ChangeRow {
    enum class Kind : std::uint8_t { Header, Folder, File, NewFiles };
    Kind kind = Kind::Header;
    // Into the tree for a folder, into the changed files for a file.
    std::size_t index = 0;
    friend bool operator==(const ChangeRow&, const ChangeRow&) = default;
};

struct ChangeRows {
    std::vector<ChangeRow> rows;
    std::vector<TreeRow> tree;
};

// The header, then the files (as a tree or in git's order), then the new
// files when there are any.
ChangeRows build_change_rows(std::span<const git::DiffFile> files, bool has_new_files, bool as_tree,
                             const CollapsedFolders& collapsed);

// Lines starting with "+" and "-" over every hunk of the files.
struct LineCounts {
    std::size_t added = 0;
    std::size_t removed = 0;
    friend bool operator==(const LineCounts&, const LineCounts&) = default;
};
LineCounts line_counts(const git::DiffFile& file);

// The name after the last "/" and the folder part before it with its "/".
std::pair<std::string_view, std::string_view> split_file_path(std::string_view path);

// New files beyond this many are not drawn; a note counts them.
inline constexpr std::size_t new_files_shown = 500;
// The prefix that keeps the new files' folders apart from the changed files'.
inline constexpr std::string_view new_folder_prefix = "new:";

}  // namespace repo
