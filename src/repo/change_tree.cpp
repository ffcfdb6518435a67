/*
 * Turns a flat list of changed paths into the rows a list widget draws. The paths are sorted once,
 * then a recursive pass groups them by their first segment and appends rows depth first to one
 * shared output vector. Rows carry indices rather than copies of the files, so they hold only as
 * long as the lists they were built from keep their order. Two small helpers count a diff's
 * changed lines and split a path for display.
 */
#include "repo/change_tree.h"

#include <algorithm>

namespace repo {

namespace {

// `index` is the path's place in the caller's list, kept through sorting; `rest` is a view of what
// remains below the current folder, so the caller's strings must outlive the layout.
struct Entry {
    std::size_t index;
    std::string_view rest;
};

// Needs the entries sorted by `rest`: paths under one folder are then neighbours, and comparing
// with the last group is enough to find theirs.
void lay_out(std::vector<Entry> entries, const std::string& parent, std::size_t depth,
             const CollapsedFolders& collapsed, std::vector<TreeRow>& out) {
    struct Group {
        std::string_view name;
        std::vector<Entry> entries;
    };
    std::vector<Entry> files;
    std::vector<Group> folders;
    for (const Entry& entry : entries) {
        const std::size_t slash = entry.rest.find('/');
        if (slash == std::string_view::npos) {
            files.push_back(entry);
            continue;
        }
        const std::string_view name = entry.rest.substr(0, slash);
        if (folders.empty() || folders.back().name != name) folders.push_back({name, {}});
        folders.back().entries.push_back({entry.index, entry.rest.substr(slash + 1)});
    }
    for (Group& folder : folders) {
        std::string label(folder.name);
        // A folder that holds nothing but one sub-folder is one row with it.
        for (;;) {
            const std::size_t slash = folder.entries.front().rest.find('/');
            if (slash == std::string_view::npos) break;
            const std::string_view next = folder.entries.front().rest.substr(0, slash);
            // With a/x and a/y below src the label grows to "src/a"; a further b.txt stops it,
            // since that file needs src as its own row. The size test keeps the index after it in
            // range.
            const bool shared = std::ranges::all_of(folder.entries, [&](const Entry& e) {
                return e.rest.size() > next.size() && e.rest.starts_with(next) && e.rest[next.size()] == '/';
            });
            if (!shared) break;
            label += '/';
            label += next;
            for (Entry& e : folder.entries) e.rest.remove_prefix(next.size() + 1);
        }
        std::string path = parent.empty() ? label : parent + "/" + label;
        tree_row::Folder row{.path = path, .label = std::move(label), .entries = {}, .depth = depth};
        for (const Entry& e : folder.entries) row.entries.push_back(e.index);
        out.emplace_back(std::move(row));
        // The lookup uses the folded path, so a collapsed "src" does not hide a row "src/a". The
        // folder's row still lists every entry below it.
        if (!collapsed.contains(path)) lay_out(std::move(folder.entries), path, depth + 1, collapsed, out);
    }
    for (const Entry& file : files) out.emplace_back(tree_row::File{.index = file.index, .depth = depth});
}

}  // namespace

std::vector<TreeRow> build_path_tree(std::span<const std::string_view> paths, const CollapsedFolders& collapsed) {
    std::vector<Entry> entries;
    entries.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({i, paths[i]});
    // Byte order: string_view compares as unsigned bytes, a prefix first.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return a.rest < b.rest; });
    std::vector<TreeRow> rows;
    lay_out(std::move(entries), std::string(), 0, collapsed, rows);
    return rows;
}

ChangeRows build_change_rows(std::span<const git::DiffFile> files, bool has_new_files, bool as_tree,
                             const CollapsedFolders& collapsed) {
    ChangeRows out;
    out.rows.push_back({ChangeRow::Kind::Header, 0});
    if (as_tree) {
        std::vector<std::string_view> paths;
        paths.reserve(files.size());
        for (const git::DiffFile& file : files) paths.push_back(file.path);
        out.tree = build_path_tree(paths, collapsed);
        for (std::size_t i = 0; i < out.tree.size(); ++i) {
            // A file row points past the tree straight into `files`, a folder row at its place in
            // `out.tree`.
            if (const auto* file = std::get_if<tree_row::File>(&out.tree[i]))
                out.rows.push_back({ChangeRow::Kind::File, file->index});
            else
                out.rows.push_back({ChangeRow::Kind::Folder, i});
        }
    } else {
        for (std::size_t i = 0; i < files.size(); ++i) out.rows.push_back({ChangeRow::Kind::File, i});
    }
    if (has_new_files) out.rows.push_back({ChangeRow::Kind::NewFiles, 0});
    return out;
}

LineCounts line_counts(const git::DiffFile& file) {
    LineCounts counts;
    for (const git::DiffHunk& hunk : file.hunks) {
        for (const std::string& line : hunk.lines) {
            if (line.starts_with('+')) ++counts.added;
            if (line.starts_with('-')) ++counts.removed;
        }
    }
    return counts;
}

std::pair<std::string_view, std::string_view> split_file_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {path, {}};
    // "src/a.cpp" gives "a.cpp" and "src/"; both are views into the argument.
    return {path.substr(slash + 1), path.substr(0, slash + 1)};
}

}  // namespace repo
