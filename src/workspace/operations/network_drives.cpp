/*
 * Keeps the drive list as JSON under one setting. A write goes in a fixed order: the store, then
 * the process-wide list, then network_drives_changed in the workspace windows.
 */
#include "workspace/operations/network_drives.h"

#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/root_reactions.h"

namespace workspace {

std::vector<remote::NetworkDrive> read_network_drives(const store::StoreHandle& store) {
    auto text = store::get_setting(store, network_drives_key);
    if (!text) return {};
    return remote::drives_from_json(*text);
}

runtime::Task<base::Result<void>> write_network_drives(runtime::App& app, store::StoreHandle store,
                                                       std::vector<remote::NetworkDrive> drives) {
    // The JSON is made before the job is queued, so `drives` stays here for set_drives after the
    // wait.
    auto job = store::write_later(app, store, [json = remote::drives_json(drives)](const store::StoreHandle& s) {
        return store::set_setting(s, network_drives_key, json);
    });
    base::Result<void> written = co_await std::move(job);
    if (!written) co_return written;
    // Set before the windows are told, so a screen that reacts finds the new list.
    remote::set_drives(drives);
    for (gui::Window* window : workspace_windows(app)) {
        (void)update_in_window(app, window->id(), [](Workspace& root, gui::Window&, runtime::Context<Workspace>& cx) {
            network_drives_changed(root, cx);
        });
    }
    co_return base::Result<void>{};
}

}  // namespace workspace
