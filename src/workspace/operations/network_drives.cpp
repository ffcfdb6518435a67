#include "workspace/operations/network_drives.h"

#include "store/settings.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/root_reactions.h"

namespace workspace {

std::vector<remote::NetworkDrive> read_network_drives(const store::StoreHandle& store) {
    auto text = store::get_setting(store, network_drives_key);
    if (!text) return {};
    return remote::drives_from_json(*text);
}

base::Result<void> write_network_drives(const store::StoreHandle& store,
                                        const std::vector<remote::NetworkDrive>& drives, runtime::App& app) {
    QM_TRY(store::set_setting(store, network_drives_key, remote::drives_json(drives)));
    remote::set_drives(drives);
    for (gui::Window* window : workspace_windows(app)) {
        (void)update_in_window(app, window->id(), [](Workspace& root, gui::Window&, runtime::Context<Workspace>& cx) {
            network_drives_changed(root, cx);
        });
    }
    return {};
}

}  // namespace workspace
