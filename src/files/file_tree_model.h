#pragma once

// The tree's data, headless: the listings read so far, the expanded folders,
// the entries that count as ignored, and the items the tree draws from them.
// The view's own state (rows, selection, scrolling) lives in the tree view.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/folder_listing.h"

namespace files {

struct FolderListing {
    std::string folder;  // display path; empty for the top level
    std::vector<FolderEntry> children = {};
};

struct TreeItem {
    std::string id;  // the display path
    std::string label;
    std::vector<TreeItem> children = {};
    bool expanded = false;
    bool disabled = false;
    friend bool operator==(const TreeItem&, const TreeItem&) = default;
};

// The id of a folder's placeholder row: never a real display path.
std::string placeholder_id(const std::string& folder);
std::string child_display_path(const std::string& folder, const std::string& name);

class FileTreeModel {
public:
    using PathSet = std::unordered_set<std::string>;

    // Stores what changed; whether the rows must be rebuilt (always while a
    // reveal is pending). Everything below an ignored folder counts as ignored.
    bool apply_listings(const std::vector<FolderListing>& batch);
    // The items from the top level down; an unlisted or empty folder gets one
    // disabled placeholder ("Loading…", the sentence its drive was told
    // with, or "Empty").
    std::vector<TreeItem> build_items() const;
    // The listed folders the tree shows open, sorted: the top level, and
    // every folder that is expanded together with all its ancestors.
    std::vector<std::string> open_folders() const;
    // The open folders that count as ignored, as absolute paths: what the
    // watchers' interest registries must hear about.
    std::unordered_set<std::string> open_ignored_folders(const std::vector<WorkspaceRoot>& roots) const;

    void set_expanded(const std::string& folder, bool expanded);
    // A folder not listed yet whose listing waits on a drive past its
    // deadline: its placeholder tells `sentence` until its listing comes
    // (`apply_listings`), or none again.
    void set_unanswered(const std::string& folder, std::optional<std::string> sentence);
    void collapse_all() { m_expanded.clear(); }
    // Drops the listings of folders that are not open, so that they are listed anew when opened.
    void forget_closed_folders();
    bool is_expanded(const std::string& folder) const { return m_expanded.contains(folder); }
    bool is_ignored(const std::string& path) const { return m_ignored->contains(path); }
    // The ignored set as views share it; copied before a change while shared.
    std::shared_ptr<const PathSet> ignored_paths() const { return m_ignored; }
    const std::map<std::string, std::vector<FolderEntry>>& loaded_folders() const { return m_loaded; }

    std::optional<std::string> pending_reveal;
    bool file_index_stale = false;

private:
    void add_items(const std::string& folder, std::vector<TreeItem>& out) const;

    std::map<std::string, std::vector<FolderEntry>> m_loaded;
    std::set<std::string> m_expanded;
    std::map<std::string, std::string> m_unanswered;
    std::shared_ptr<PathSet> m_ignored = std::make_shared<PathSet>();
};

}  // namespace files
