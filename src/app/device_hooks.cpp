#include "app/device_hooks.h"

#include "device_views/devices_panel.h"
#include "devices/control.h"
#include "devices/manager.h"

namespace app {

void install_devices(runtime::App& app, const store::StoreHandle& store) {
    devices::register_device_methods(app, store);
    device_views::install_device_menu(app);
    // The tracking thread is joined before the application goes.
    app.on_quit([](runtime::App& app) {
           if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
               kept->manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
       })
        .detach();
}

}  // namespace app
