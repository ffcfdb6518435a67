/*
 * Folder listings go in and tree rows come out, all keyed by display path with "" as the top
 * level. A stored listing stays until a different one replaces it or its folder is closed and
 * forgotten. Rows are built afresh from the listings, the expanded set and the waiting sentences,
 * so a setter shows only at the next build.
 */
#include "files/file_tree_model.h"

#include <algorithm>

namespace files {

// A file name cannot hold a NUL byte, so no real child can have this id. The byte is built as a
// counted string because a literal would end at it.
std::string placeholder_id(const std::string& folder) { return folder + "/" + std::string(1, '\0') + "loading"; }

std::string child_display_path(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool FileTreeModel::apply_listings(const std::vector<FolderListing>& batch) {
    bool changed = pending_reveal.has_value();
    for (const auto& listing : batch) {
        m_unanswered.erase(listing.folder);
        if (auto it = m_loaded.find(listing.folder); it != m_loaded.end() && it->second == listing.children) continue;
        // The mark comes from the parent's own listing, so a parent must be applied before its
        // children: once "build" is marked, listing it marks "build/a.o" too.
        bool parent_ignored = m_ignored->contains(listing.folder);
        if (m_ignored.use_count() > 1) m_ignored = std::make_shared<PathSet>(*m_ignored);
        for (const auto& child : listing.children) {
            auto path = child_display_path(listing.folder, child.name);
            if (parent_ignored || child.ignored)
                m_ignored->insert(path);
            else
                m_ignored->erase(path);
        }
        m_loaded[listing.folder] = listing.children;
        file_index_stale = true;
        changed = true;
    }
    return changed;
}

void FileTreeModel::add_items(const std::string& folder, std::vector<TreeItem>& out) const {
    auto it = m_loaded.find(folder);
    if (it == m_loaded.end()) return;
    for (const auto& child : it->second) {
        TreeItem item{.id = child_display_path(folder, child.name), .label = child.name};
        if (child.is_dir) {
            item.expanded = m_expanded.contains(item.id);
            // Collapsed folders are descended into as well; one with no stored listing adds
            // nothing and so gets a placeholder below.
            add_items(item.id, item.children);
            if (item.children.empty()) {
                const auto unanswered = m_unanswered.find(item.id);
                std::string label = m_loaded.contains(item.id)         ? "Empty"
                                    : unanswered != m_unanswered.end() ? unanswered->second
                                                                       : "Loading…";
                item.children.push_back({.id = placeholder_id(item.id), .label = std::move(label), .disabled = true});
            }
        }
        out.push_back(std::move(item));
    }
}

std::vector<TreeItem> FileTreeModel::build_items() const {
    std::vector<TreeItem> items;
    add_items("", items);
    return items;
}

std::vector<std::string> FileTreeModel::open_folders() const {
    std::vector<std::string> out;
    for (const auto& [folder, children] : m_loaded) {
        bool open = true;
        // Tests each prefix in turn: "a/b/c" needs "a", "a/b" and "a/b/c" expanded. The top level
        // skips the loop and counts as open.
        for (std::size_t at = 0; open && !folder.empty();) {
            auto slash = folder.find('/', at);
            open = m_expanded.contains(folder.substr(0, slash));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        if (open) out.push_back(folder);
    }
    return out;  // the map keeps them sorted
}

void FileTreeModel::forget_closed_folders() {
    const auto open = open_folders();
    // The binary search relies on the sorted result of `open_folders`. Expanded marks stay, so a
    // folder below a collapsed one is open again once its ancestors are.
    std::erase_if(m_loaded, [&](const auto& entry) { return !std::ranges::binary_search(open, entry.first); });
}

std::unordered_set<std::string> FileTreeModel::open_ignored_folders(const std::vector<WorkspaceRoot>& roots) const {
    std::unordered_set<std::string> out;
    for (const auto& folder : open_folders())
        if (m_ignored->contains(folder))
            if (auto path = resolve_display_path(roots, folder)) out.insert(path->string());
    return out;
}

void FileTreeModel::set_expanded(const std::string& folder, bool expanded) {
    if (expanded)
        m_expanded.insert(folder);
    else
        m_expanded.erase(folder);
}

void FileTreeModel::set_unanswered(const std::string& folder, std::optional<std::string> sentence) {
    if (sentence)
        m_unanswered[folder] = std::move(*sentence);
    else
        m_unanswered.erase(folder);
}

}  // namespace files
