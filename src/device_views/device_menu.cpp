/*
 * Turns the device manager's state into menu entries and sends the user's choice back to it.
 * device_menu starts tracking, reads the manager once and adds the sections from top to bottom,
 * leaving out those that would be empty. Handlers keep the manager's entity and copies of serials,
 * addresses or names, never references into its lists, so they act on the manager as it is at the
 * click. connect_saved_device does the slower work of connecting again and reports failure in the
 * window. install_device_menu makes the menu available to the workspace through an app global.
 */
#include "device_views/devices_panel.h"

#include <algorithm>

#include <fmt/format.h>

#include "device_views/connect_dialog.h"
#include "device_views/emulator_confirmations.h"
#include "device_views/emulator_dialog.h"
#include "device_views/panel_parts.h"
#include "devices/connect_rules.h"
#include "kit/notification.h"
#include "workspace/app/notices.h"

// The device menu of the toolbar's picker and of the status bar: the
// devices to choose, saved phones to connect again, emulators to start,
// stop, make, wipe and delete.

namespace device_views {

// Names the host a network device is reached at, or just "Wi-Fi" when there is none worth showing.
// The cut is at the last colon, so a host that contains colons stays whole: "tablet:5555" leaves
// "tablet", "[::1]:5555" leaves "[::1]". A serial without a colon, or a rest that still counts as
// a network serial, gives "Wi-Fi".
std::string network_host_label(std::string_view serial) {
    const std::size_t colon = serial.rfind(':');
    if (colon == std::string_view::npos) return "Wi-Fi";
    const std::string_view host = serial.substr(0, colon);
    return devices::is_network_serial(host) ? "Wi-Fi" : std::string(host);
}

// Adds to the name only what applies. "device" is adb's word for a device ready to use, so any
// other state is put in brackets, as in "Phone (unauthorized)". A ready phone with release 14
// reads "Phone · Android 14", and one on the network gets its host label after that.
std::string device_menu_label(const devices::Device& device) {
    std::string label = spaced(device.name);
    if (device.state != "device") label = fmt::format("{} ({})", label, device.state);
    if (device.details && !device.details->release.empty())
        label += fmt::format(" \u00b7 Android {}", device.details->release);
    if (!device.emulator && devices::is_network_serial(device.serial))
        label += " \u00b7 " + network_host_label(device.serial);
    return label;
}

// Starts a connection to a saved address and returns without waiting for it. There are two points
// of failure, the call to connect and the task it hands back, and both end in tell_failure.
// Success shows no further notice from here.
void connect_saved_device(runtime::Entity<devices::DeviceManager> manager, const std::string& address,
                          gui::Window& window, runtime::App& app) {
    kit::notify(window, kit::Notification{.id = "device-connecting",
                                          .title = std::nullopt,
                                          .message = fmt::format("Connecting to {}\u2026", address),
                                          .kind = gui::NotificationKind::Info});
    auto work = manager.update(app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
        return m.connect(address, cx);
    });
    // The window may be closed while the connection is being tried, so only a weak handle is kept;
    // a failure that arrives afterwards is dropped. The failure notice uses the same id as the
    // "Connecting" one, and the two must stay alike.
    auto shown_in = window.weak_handle();
    auto tell_failure = [shown_in, address](const base::Error& error) {
        auto held = shown_in.lock();
        if (!held || !*held) return;
        kit::notify(**held, kit::Notification{.id = "device-connecting",
                                              .title = std::nullopt,
                                              .message = devices::explain_connect_failure(address, error.with_causes()),
                                              .kind = gui::NotificationKind::Error});
    };
    // No task was started, so the error is shown at once and nothing is spawned.
    if (!work) return tell_failure(work.error());
    // The coroutine is a lambda and reads `task` and `tell_failure` from its closure, not from its
    // own frame, so the closure has to be kept for as long as the coroutine runs. The lambda is
    // mutable because awaiting moves the task out. It is detached since nothing here holds on to
    // it.
    app.foreground()
        .spawn([task = std::move(*work), tell_failure]() mutable -> runtime::Task<void> {
            base::Result<devices::DeviceSerial> connected = co_await std::move(task);
            if (!connected) tell_failure(connected.error());
        })
        .detach();
}

kit::PopupMenu device_menu(kit::PopupMenu menu, runtime::Entity<devices::DeviceManager> manager, gui::Window&,
                           runtime::App& app) {
    // The menu shows what tracking has found; opening it is reason enough to follow the server.
    manager.update(
        app, [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) { m.start_tracking(cx); });
    const auto& m = manager.read(app);
    // The message is shown only once the search for the tools is over without adb. While the
    // search still runs, the menu is built as usual from whatever the manager holds.
    if (!m.adb && !m.sdk_lookup_running) {
        menu.item({.label = "Android platform tools were not found", .disabled = true});
        return menu;
    }
    menu.label("Connected");
    if (m.devices.empty()) menu.item({.label = "None", .disabled = true});
    for (const auto& device : m.devices) {
        const std::string serial = device.serial;
        // Emulators are ruled out first, so one whose serial looks like a network address still
        // gets the emulator icon.
        const bool network = devices::is_network_serial(device.serial) && !device.emulator;
        menu.item({.label = device_menu_label(device),
                   .icon = QString(device.emulator ? "icons/tablet-smartphone.svg"
                                   : network       ? "icons/wifi.svg"
                                                   : "icons/smartphone.svg"),
                   .checked = m.selected == device.serial,
                   .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                       manager.update(app,
                                      [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                          dm.select(serial, cx);
                                      });
                   }});
    }
    // These pointers lead into `m.known` and serve only while the menu is built; the click handler
    // copies the address instead.
    std::vector<const devices::SavedDevice*> again;
    for (const auto& saved : m.known)
        if (!devices::is_saved_device_connected(m.devices, saved)) again.push_back(&saved);
    if (!again.empty()) {
        menu.separator().label("Connect again");
        for (const devices::SavedDevice* saved : again)
            menu.item({.label = fmt::format("{} \u00b7 {}", devices::saved_title(*saved), saved->address),
                       .id = "device-menu-again-" + saved->address,
                       .icon = QString("icons/wifi.svg"),
                       .on_click = [manager, address = saved->address](gui::Window& w, runtime::App& app) {
                           connect_saved_device(manager, address, w, app);
                       }});
    }
    // Emulators that can be started: of A, B and C with A running and B starting, only C is left.
    // A running one is recognised by a device marked as an emulator whose name equals the AVD's
    // name, so the two names must match exactly.
    std::vector<std::string> idle;
    for (const auto& avd : m.avds) {
        const bool running = std::any_of(m.devices.begin(), m.devices.end(),
                                         [&](const devices::Device& d) { return d.emulator && d.name == avd; });
        const bool starting = std::find(m.starting.begin(), m.starting.end(), avd) != m.starting.end();
        if (!running && !starting) idle.push_back(avd);
    }
    if (!idle.empty()) {
        menu.separator().label("Start an emulator");
        for (const auto& avd : idle) {
            menu.item({.label = spaced(avd),
                       .icon = QString("icons/play.svg"),
                       .on_click = [manager, avd](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   // When start_emulator hands back work, it is detached so that
                                   // it can go on after the click handler returns.
                                   if (auto started = dm.start_emulator(avd, cx)) started->detach();
                               });
                       }});
        }
    }
    menu.separator().item(
        {.label = "Connect a device\u2026",
         .id = "device-menu-connect",
         .icon = QString("icons/plug.svg"),
         .on_click = [manager](gui::Window& w, runtime::App& a) { ConnectForm::open(manager, w, a); }});
    // The selected serial can belong to a device that has gone. The search then ends at end(),
    // just as with no selection, and no entry to stop or disconnect is added.
    const auto chosen =
        m.selected ? std::ranges::find(m.devices, *m.selected, &devices::Device::serial) : m.devices.end();
    if (chosen != m.devices.end()) {
        const std::string serial = chosen->serial;
        // An emulator can be stopped and a network device disconnected; a phone on a cable gets
        // neither entry. The emulator test comes first for the same reason as with the icons.
        if (chosen->emulator)
            menu.item({.label = "Stop " + spaced(chosen->name),
                       .id = "device-menu-stop",
                       .icon = QString("icons/power.svg"),
                       .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   dm.stop_emulator(serial, cx);
                               });
                       }});
        else if (devices::is_network_serial(serial))
            menu.item({.label = "Disconnect " + spaced(chosen->name),
                       .id = "device-menu-disconnect",
                       .icon = QString("icons/wifi-off.svg"),
                       .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   dm.disconnect(serial, cx);
                               });
                       }});
    }
    // Each idle emulator's files behind a confirmation, since neither can be
    // undone; one that runs or starts is in neither list.
    std::vector<std::string> at_rest;
    for (const auto& avd : idle)
        if (std::find(m.starting.begin(), m.starting.end(), avd) == m.starting.end()) at_rest.push_back(avd);
    // Makes the function that fills a submenu with one entry per emulator at rest, each calling
    // `open` with its name. "Wipe data" and "Delete" share it and differ only in the confirmation
    // passed in. The list is copied into the result, which can then be called after device_menu
    // has returned.
    auto emulators = [at_rest](void (*open)(std::string_view, gui::Window&, runtime::App&)) {
        return [at_rest, open](kit::PopupMenu sub, gui::Window&, auto&) {
            for (const std::string& id : at_rest)
                sub.item(
                    {.label = spaced(id), .on_click = [id, open](gui::Window& w, runtime::App& a) { open(id, w, a); }});
            return sub;
        };
    };
    // This submenu is added even with no emulator at rest, because "New emulator" must be
    // reachable when there are none yet. Wiping and deleting appear only if there is something to
    // choose.
    menu.separator().submenu(
        "Emulators",
        [manager, at_rest, emulators](kit::PopupMenu sub, gui::Window&, auto&) {
            sub.item({.label = "New emulator\u2026",
                      .id = "device-menu-new-emulator",
                      .icon = QString("icons/plus.svg"),
                      .on_click = [manager](gui::Window& w, runtime::App& a) { NewEmulator::open(manager, w, a); }});
            if (!at_rest.empty())
                sub.separator()
                    .submenu("Wipe data", emulators(open_wipe_confirmation), std::nullopt, "device-menu-wipe")
                    .submenu("Delete", emulators(open_delete_confirmation), std::nullopt, "device-menu-delete");
            return sub;
        },
        std::nullopt, "device-menu-emulators");
    return menu;
}

// Stores the builder only; the global device manager is looked up each time a menu is built, not
// at installation.
void install_device_menu(runtime::App& app) {
    app.set_global(workspace::DeviceMenuItems{[](kit::PopupMenu menu, gui::Window& window, runtime::App& app) {
        return device_menu(std::move(menu), devices::DeviceManager::global(app), window, app);
    }});
}

}  // namespace device_views
