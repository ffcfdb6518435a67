/*
 * Holds the folder lists of the workspaces in one application global. Writes go through
 * update_global, while get and retain_workspaces look with try_global, so asking before the first
 * write does not create the global. An empty list is stored as no entry, so a missing workspace
 * and one without folders read alike.
 */
#include "agent/hub/own_files.h"

#include <algorithm>

#include "agent/setup/installed.h"

namespace agent {

void OwnFiles::set(runtime::App& app, std::int64_t workspace_id, std::vector<std::filesystem::path> folders) {
    if (!app.has_global<OwnFiles>()) app.set_global(OwnFiles{});
    app.update_global<OwnFiles>([&](OwnFiles& own) {
        if (folders.empty())
            own.folders.erase(workspace_id);
        else
            own.folders[workspace_id] = std::move(folders);
    });
}

std::vector<std::filesystem::path> OwnFiles::get(const runtime::App& app, std::int64_t workspace_id) {
    const auto* own = app.try_global<OwnFiles>();
    if (!own) return {};
    auto found = own->folders.find(workspace_id);
    return found == own->folders.end() ? std::vector<std::filesystem::path>{} : found->second;
}

void OwnFiles::retain_workspaces(runtime::App& app, const std::vector<std::int64_t>& workspace_ids) {
    const auto* own = app.try_global<OwnFiles>();
    if (!own || own->folders.empty()) return;
    auto kept = [&](std::int64_t id) {
        return std::find(workspace_ids.begin(), workspace_ids.end(), id) != workspace_ids.end();
    };
    const bool all_kept =
        std::all_of(own->folders.begin(), own->folders.end(), [&](const auto& entry) { return kept(entry.first); });
    // Returning before update_global keeps an unchanged map from being announced: with 1 and 2
    // stored, the list 1, 2, 3 stops here, while the list 1 goes on and erases 2.
    if (all_kept) return;
    app.update_global<OwnFiles>(
        [&](OwnFiles& files) { std::erase_if(files.folders, [&](const auto& entry) { return !kept(entry.first); }); });
}

}  // namespace agent
