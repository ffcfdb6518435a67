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
    if (all_kept) return;
    app.update_global<OwnFiles>(
        [&](OwnFiles& files) { std::erase_if(files.folders, [&](const auto& entry) { return !kept(entry.first); }); });
}

void Installed::init(runtime::App& app, store::StoreHandle store,
                     std::function<InstalledAgents(const store::StoreHandle&)> detect) {
    if (app.has_global<Installed>()) return;
    Installed installed;
    installed.store = std::move(store);
    installed.detect = std::move(detect);
    app.set_global(std::move(installed));
    (void)global(app);
}

const Installed& Installed::global(runtime::App& app) {
    if (!app.has_global<Installed>()) app.set_global(Installed{});
    const Installed& current = app.global<Installed>();
    if (current.detected || current.detecting || !current.detect || !current.store) return current;
    app.update_global<Installed>([](Installed& i) { i.detecting = true; });
    auto detect = current.detect;
    auto store = *current.store;
    app.spawn([detect = std::move(detect), store = std::move(store)](runtime::App& a) -> runtime::Task<void> {
           // Named first: g++ 12 destroys a capturing lambda made inside a
           // co_await expression twice.
           auto detection = a.background().spawn([detect, store] { return detect(store); });
           InstalledAgents found = co_await std::move(detection);
           a.update_global<Installed>([&](Installed& i) {
               i.detected = std::move(found);
               i.detecting = false;
           });
       })
        .detach();
    return app.global<Installed>();
}

InstalledAgents detect_installed_agents(const store::StoreHandle&) {
    InstalledAgents found;
    for (const SupportedAgent* agent : detect_installed(default_command_lookup()))
        found.installed.emplace_back(agent->id);
    return found;
}

}  // namespace agent
