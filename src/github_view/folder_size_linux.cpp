#include "github_view/folder_size.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "platform/path_looks.h"

namespace github_view {

namespace {

// A file with several hard links takes its space once: removing the folder
// frees it once. A folder that cannot be listed is passed by.
void add_sizes(const std::filesystem::path& folder, std::set<std::pair<dev_t, ino_t>>& linked, std::uint64_t& total) {
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return;
    for (const platform::FolderEntry& entry : *entries) {
        const std::filesystem::path path = folder / entry.name;
        if (entry.kind == platform::PathKind::Folder) {
            add_sizes(path, linked, total);
            continue;
        }
        const base::Result<struct stat> facts = platform::path_facts(path, platform::Links::Refused);
        if (!facts || S_ISDIR(facts->st_mode) || facts->st_size <= 0) continue;
        if (facts->st_nlink > 1 && !linked.emplace(facts->st_dev, facts->st_ino).second) continue;
        total += static_cast<std::uint64_t>(facts->st_size);
    }
}

}  // namespace

std::uint64_t folder_size(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    std::set<std::pair<dev_t, ino_t>> linked;
    add_sizes(folder, linked, total);
    return total;
}

}  // namespace github_view
