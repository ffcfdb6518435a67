/*
 * Brings the storage page up to date after one removal: the path leaves the list, the user is told
 * how it went, and a new measurement is asked for. `notify` must be set, as only the other two
 * host callbacks are tested before use.
 */
#include "workspace/operations/storage_removal.h"

#include <algorithm>

#include <fmt/format.h>

#include "editing/large/view_state.h"
#include "workspace/operations/operation_notices.h"

namespace workspace {

namespace {

// Separators, "." parts and a trailing separator make no difference.
std::filesystem::path comparable(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // "/a/./b/" normalizes to "/a/b/", whose file name is empty; taking the parent gives "/a/b". A
    // bare root stays as it is.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

void apply_removal(std::vector<std::filesystem::path>& items, const RemovalResult& result,
                   const StorageRemovalHost& host) {
    const auto removed = comparable(result.path);
    // Runs before the error is looked at, so a failed removal drops the path too.
    std::erase_if(items, [&](const std::filesystem::path& item) { return comparable(item) == removed; });
    if (result.error) {
        host.notify(notice("storage-removal",
                           fmt::format("Could not remove {}: {}", result.label, result.error->with_causes()),
                           gui::NotificationKind::Error));
    } else {
        if (result.workspace && host.remove_workspace_in_main_window)
            host.remove_workspace_in_main_window(*result.workspace);
        std::string told = fmt::format("Removed {} ({}).", result.label, editing::large::format_size(result.freed));
        if (!result.note.empty()) told += " " + result.note;
        host.notify(notice("storage-removal", std::move(told), gui::NotificationKind::Success));
    }
    if (host.rescan) host.rescan();
}

}  // namespace workspace
