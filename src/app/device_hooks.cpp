#include "app/device_hooks.h"

#include <algorithm>

#include "android_views/runs_page.h"
#include "app/control_handlers.h"
#include "device_log_views/log_page.h"
#include "device_views/devices_panel.h"
#include "devices/control.h"
#include "devices/manager.h"
#include "workspace/app/notices.h"
#include "workspace/chrome/status_bar.h"

namespace app {

namespace {

kit::PopupMenu fill_devices(kit::PopupMenu menu, gui::Window& window, runtime::App& app) {
    return device_views::device_menu(std::move(menu), devices::DeviceManager::global(app), window, app);
}

// The device in use: the selected one while it is connected, else the first.
// Nothing before anything made the device manager, nor without a device.
std::optional<gui::Element> status_device(gui::Window& window, runtime::App& app) {
    const auto* kept = app.try_global<devices::DeviceManagerGlobal>();
    if (!kept) return std::nullopt;
    window.observe(kept->manager);
    const devices::DeviceManager& manager = kept->manager.read(app);
    if (manager.devices.empty()) return std::nullopt;
    const devices::Device* shown = &manager.devices.front();
    if (manager.selected)
        if (auto it = std::ranges::find(manager.devices, *manager.selected, &devices::Device::serial);
            it != manager.devices.end())
            shown = &*it;
    return workspace::device_item({.name = shown->name, .emulator = shown->emulator}, window, app);
}

}  // namespace

void install_devices(runtime::App& app, const store::StoreHandle& store) {
    devices::register_device_methods(app, store, store::call_folder_lookup(store));
    app.set_global(workspace::DeviceMenuItems{fill_devices});
    workspace::StatusItems items;
    if (const auto* before = app.try_global<workspace::StatusItems>()) items = *before;
    items.device = status_device;
    app.set_global(std::move(items));
    // The pane's Logcat drawer shows the workspace's one device log, the
    // same that the Logcat tool shows.
    app.set_global(device_views::LogDrawerMaker{[](const workspace::PageContext& context, gui::Window& window,
                                                   runtime::App& app) {
        auto log = device_log_views::workspace_log(context, window, app);
        return device_views::LogDrawerContent{
            .activate =
                [log](runtime::App& app) {
                    log->panel.update(app, [](device_log_views::LogcatPanel& p, device_log_views::LogcatPanel::Cx& cx) {
                        p.activate(cx);
                    });
                },
            .render = [log](gui::Window&, runtime::App& app) { return device_log_views::log_drawer(log->panel, app); }};
    }});
    // A run follows the device in the workspace's device log from its start,
    // with the Logcat tool open or not, and the app it starts is one of the
    // workspace's own there: the log's crash notice reaches the run.
    app.set_global(android_views::StartedAppWatch{
        .began = [](const workspace::PageContext& context, gui::Window& window,
                    runtime::App& app) -> std::shared_ptr<void> {
            auto log = device_log_views::workspace_log(context, window, app);
            log->panel.update(
                app, [](device_log_views::LogcatPanel& p, device_log_views::LogcatPanel::Cx& cx) { p.activate(cx); });
            return log;
        },
        .started = [](const workspace::PageContext& context, gui::Window& window, const std::string& application_id,
                      runtime::App& app) -> std::shared_ptr<void> {
            auto log = device_log_views::workspace_log(context, window, app);
            log->panel.update(app, [&](device_log_views::LogcatPanel& p, device_log_views::LogcatPanel::Cx& cx) {
                p.activate(cx);
                p.watch_package(application_id, cx);
            });
            return log;
        }});
    // The tracking thread is joined before the application goes.
    app.on_quit([](runtime::App& app) {
           if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
               kept->manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
       })
        .detach();
}

}  // namespace app
