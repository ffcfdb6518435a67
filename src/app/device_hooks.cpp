#include "app/device_hooks.h"

#include <algorithm>

#include "device_log_views/emulator_confirmations.h"
#include "devices/control.h"
#include "devices/manager.h"
#include "workspace/app/notices.h"

namespace app {

namespace {

kit::PopupMenu fill_devices(kit::PopupMenu menu, gui::Window&, runtime::App& app) {
    auto manager = devices::DeviceManager::global(app);
    // The menu shows what tracking has found; opening it is reason enough to follow the server.
    manager.update(
        app, [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) { m.start_tracking(cx); });
    const devices::DeviceManager& m = manager.read(app);
    if (!m.adb && !m.sdk_lookup_running) {
        menu.item(kit::MenuItem{.label = "Android platform tools were not found", .disabled = true});
        return menu;
    }
    if (m.devices.empty()) menu.item(kit::MenuItem{.label = "No device is connected", .disabled = true});
    for (const devices::Device& device : m.devices) {
        std::string label = device.name;
        if (!device.online()) label += " (" + device.state + ")";
        menu.item(kit::MenuItem{
            .label = std::move(label),
            .checked = m.selected == device.serial,
            .disabled = !device.online(),
            .on_click =
                [serial = device.serial](gui::Window&, runtime::App& app) {
                    devices::DeviceManager::global(app).update(
                        app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
                            m.select(serial, cx);
                        });
                },
        });
    }
    if (!m.avds.empty()) {
        // Each emulator's files, behind a confirmation: neither can be undone.
        auto emulators = [avds = m.avds](void (*open)(std::string_view, gui::Window&, runtime::App&)) {
            return [avds, open](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                for (const std::string& id : avds) {
                    std::string label = id;
                    std::ranges::replace(label, '_', ' ');
                    sub.item(kit::MenuItem{
                        .label = std::move(label),
                        .on_click = [id, open](gui::Window& window, runtime::App& app) { open(id, window, app); }});
                }
                return sub;
            };
        };
        menu.separator()
            .submenu("Wipe data", emulators(device_log_views::open_wipe_confirmation))
            .submenu("Delete", emulators(device_log_views::open_delete_confirmation));
    }
    return menu;
}

}  // namespace

void install_devices(runtime::App& app, const store::StoreHandle& store) {
    devices::register_device_methods(app, store);
    app.set_global(workspace::DeviceMenuItems{fill_devices});
    // The tracking thread is joined before the application goes.
    app.on_quit([](runtime::App& app) {
           if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
               kept->manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
       })
        .detach();
}

}  // namespace app
