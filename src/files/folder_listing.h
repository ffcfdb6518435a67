#pragma once

// One folder of the tree as the lister reads it: every entry, ignored ones
// marked, folders first, then by lower-cased name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/display_paths.h"
#include "files/ignore_rules.h"

namespace files {

struct FolderEntry {
    std::string name;     // invalid UTF-8 replaced by U+FFFD
    bool is_dir = false;  // a link to a folder is one only while it stays inside the root
    bool ignored = false;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// The ignore rules of each root of a workspace, read once; made again when
// an ignore file changes.
class WorkspaceIgnores {
public:
    static std::shared_ptr<const WorkspaceIgnores> make(const std::vector<WorkspaceRoot>& roots,
                                                        std::optional<std::filesystem::path> global_file);
    const IgnoreRules* for_root(const WorkspaceRoot& root) const;

private:
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<const IgnoreRules>>> m_rules;
};

// Whether a changed path is an ignore file, after which the workspace's
// ignore rules must be made again.
bool is_ignore_file(const std::filesystem::path& path);

// Folders first; then names lower-cased and compared by their UTF-8 bytes.
bool folder_entry_order(const FolderEntry& a, const FolderEntry& b);

// The entries of the folder a display path names; the roots themselves for
// the empty path of a workspace with several. ".git" is never listed. Never
// fails: a problem gives a shorter or an empty list.
std::vector<FolderEntry> list_folder(const std::vector<WorkspaceRoot>& roots, std::string_view display,
                                     const WorkspaceIgnores& ignores);

}  // namespace files
