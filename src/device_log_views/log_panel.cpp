/*
 * Follows the chosen device and keeps a log reader running for it while it is online. `activate`
 * opens the gate; from then on each change reported by the device manager runs `sync_device`,
 * which replaces the reader and hands it to the view. Packages found by the project scan and
 * packages watched by name are merged into one list, which sets the view's own packages and
 * decides which crashes are reported. Slow work runs in tasks that come back through a weak
 * handle, so a panel that is gone is left alone.
 */
#include "device_log_views/log_panel.h"

#include <algorithm>

#include "android/apk.h"
#include "devices/logcat_listings.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "workspace/app/notices.h"

namespace device_log_views {

namespace fs = std::filesystem;
using devices::DeviceManager;

// Sorted before `unique`, which removes only equal neighbours; two folders holding the same app
// would otherwise list it twice.
std::vector<std::string> workspace_app_ids(const std::vector<fs::path>& folders) {
    std::vector<std::string> ids;
    for (const fs::path& folder : folders) {
        auto found = android_project::app_ids(folder);
        ids.insert(ids.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The character after the prefix must be a boundary: "com.app" owns "com.app:remote" and
// "com.app.debug" but not "com.apple". Equal lengths are settled first, so that character exists
// when it is read.
bool is_own_process(std::string_view process, const std::vector<std::string>& own_packages) {
    return std::ranges::any_of(own_packages, [&](const std::string& own) {
        if (!process.starts_with(own)) return false;
        if (process.size() == own.size()) return true;
        const char next = process[own.size()];
        return next == '.' || next == ':';
    });
}

// "Pixel_7_API_34" is shown as "Pixel 7 API 34".
std::string shown_device_name(std::string_view name) {
    std::string shown(name);
    std::ranges::replace(shown, '_', ' ');
    return shown;
}

runtime::Entity<LogcatPanel> LogcatPanel::create(runtime::App& app) {
    auto devices = DeviceManager::global(app);
    auto view = LogcatView::create(app);
    return app.new_entity<LogcatPanel>([&](Cx& cx) {
        LogcatPanel panel;
        panel.m_devices = devices;
        panel.m_view = view;
        // Harmless before activation: `sync_device` then finds neither a target nor a former
        // device and returns.
        panel.m_subscriptions.push_back(cx.subscribe<devices::DevicesChanged>(
            devices, [](LogcatPanel& p, const devices::DevicesChanged&, Cx& pcx) { p.sync_device(pcx); }));
        panel.m_subscriptions.push_back(cx.subscribe<SendToChat>(
            view, [](LogcatPanel&, const SendToChat& send, Cx& pcx) { pcx.emit(SendToChat(send)); }));
        // The view's events are widened into the panel's variant and sent on, so a host needs to
        // subscribe to the panel alone.
        panel.m_subscriptions.push_back(
            cx.subscribe<LogcatViewEvent>(view, [](LogcatPanel&, const LogcatViewEvent& event, Cx& pcx) {
                std::visit([&](const auto& e) { pcx.emit(LogcatPanelEvent{e}); }, event);
            }));
        // The device button and the placeholder are drawn from the manager's state, so the panel
        // redraws when the manager changes.
        panel.m_subscriptions.push_back(cx.observe(devices, [](LogcatPanel&, Cx& pcx) { pcx.notify(); }));
        return panel;
    });
}

void LogcatPanel::activate(Cx& cx) {
    if (m_active) return;
    // Set before `sync_device`, which picks no device while the flag is false.
    m_active = true;
    m_devices.update(cx.app(), [](DeviceManager& m, runtime::Context<DeviceManager>& mcx) { m.start_tracking(mcx); });
    sync_device(cx);
}

// Works out the device that should be read, compares it with the one being read, and swaps the
// reader only on a difference. It can therefore be called after any device change.
void LogcatPanel::sync_device(Cx& cx) {
    runtime::App& app = cx.app();
    const DeviceManager& devices = m_devices.read(app);
    std::optional<devices::DeviceSerial> target;
    if (m_active && devices.selected) {
        // The selected serial may name a device that has left the list, and a listed one may be
        // offline or unauthorized; only adb's state "device" means that it can be read.
        const auto it = std::ranges::find(devices.devices, *devices.selected, &devices::Device::serial);
        if (it != devices.devices.end() && it->state == "device") target = it->serial;
    }
    if (!target && !m_serial) return;
    // Keeps a running reader and its lines. A matching serial without a reader goes on, which
    // covers a device chosen before adb was found.
    if (target == m_serial && m_logcat) return;

    m_serial = target;
    // Drops the link to the former reader first, so its crashes are no longer reported once the
    // device changes or goes away.
    m_crash_subscription = {};
    const std::optional<fs::path> adb = devices.adb;
    if (!adb || !target) {
        m_logcat.reset();
    } else {
        list_installed_packages(*adb, *target, cx);
        auto reader = Logcat::start(app, *adb, *target);
        m_crash_subscription = cx.subscribe<devices::logcat::Crash>(
            reader, [](LogcatPanel& p, const devices::logcat::Crash& crash, Cx& pcx) {
                // The own packages are looked up at the time of the crash, so apps found by a scan
                // that ended after the reader started count too. A crash without a process name
                // cannot be matched and is passed over.
                if (!crash.process || !is_own_process(*crash.process, p.own_packages())) return;
                pcx.emit(LogcatPanelEvent{panel_event::AppCrashed{crash.lines, crash.process, crash.pid}});
            });
        m_logcat = std::move(reader);
    }
    std::string name;
    // Looked up again without regard to the state, so a selected device that went offline still
    // gives the view its name.
    if (devices.selected) {
        const auto it = std::ranges::find(devices.devices, *devices.selected, &devices::Device::serial);
        if (it != devices.devices.end()) name = shown_device_name(it->name);
    }
    // Runs for a missing reader as well, so the view lets go of a device that went away.
    m_view.update(app, [&](LogcatView& v, LogcatView::Cx& vcx) { v.set_logcat(m_logcat, std::move(name), vcx); });
    cx.notify();
}

// The task is kept in `m_listing`, which holds just the latest listing. Adb is asked on the
// background executor with copies of the path and serial, and the result returns to the panel
// here.
void LogcatPanel::list_installed_packages(fs::path adb, devices::DeviceSerial serial, Cx& cx) {
    m_listing = cx.spawn([adb = std::move(adb), serial = std::move(serial)](runtime::WeakEntity<LogcatPanel> self,
                                                                            runtime::App& app) -> runtime::Task<void> {
        // Awaited as a named job: g++ 12 frees the temporaries of a co_await expression twice.
        auto job = app.background().spawn([adb, serial] {
            auto packages = devices::logcat::installed_packages(adb, serial);
            // A failed listing is treated as an empty one, so the picker then offers no installed
            // apps.
            return packages ? std::move(*packages) : std::vector<std::string>{};
        });
        std::vector<std::string> listed = co_await std::move(job);
        (void)self.update(app, [&](LogcatPanel& p, Cx&) {
            p.m_view.update(
                app, [&](LogcatView& v, LogcatView::Cx& vcx) { v.set_installed_packages(std::move(listed), vcx); });
        });
    });
}

void LogcatPanel::watch_package(std::string app_id, Cx& cx) {
    // Watching the same id twice changes nothing and does not disturb the view.
    if (std::ranges::find(m_watched_packages, app_id) != m_watched_packages.end()) return;
    m_watched_packages.push_back(std::move(app_id));
    push_own_packages(cx);
}

void LogcatPanel::scan_project_apps(std::vector<fs::path> folders, Cx& cx) {
    m_scan = cx.spawn([folders = std::move(folders)](runtime::WeakEntity<LogcatPanel> self,
                                                     runtime::App& app) -> runtime::Task<void> {
        // The projects' files are read on a network drive's own thread
        // when the folders lie on one or hold one, waited for until it
        // answers.
        auto job = remote::walk_handing_over(
            app, folders, [folders] { return workspace_app_ids(folders); }, remote::WalkWait::Answer);
        remote::Walked<std::vector<std::string>> walked = co_await std::move(job);
        // A walk that found nothing, or gave no result, still ends as a finished scan with an
        // empty list.
        std::vector<std::string> ids = std::move(walked.found).value_or(std::vector<std::string>{});
        (void)self.update(app, [&](LogcatPanel& p, Cx& pcx) {
            // Replaces the scan's share alone; watched packages live in their own list and survive
            // a new scan.
            p.m_project_packages = std::move(ids);
            p.m_scanned = true;
            p.push_own_packages(pcx);
        });
    });
}

// Project ids come first in sorted order, then the watched ones in the order they were added,
// leaving out those already listed.
std::vector<std::string> LogcatPanel::own_packages() const {
    std::vector<std::string> own = m_project_packages;
    for (const std::string& watched : m_watched_packages) {
        if (std::ranges::find(own, watched) == own.end()) own.push_back(watched);
    }
    return own;
}

void LogcatPanel::push_own_packages(Cx& cx) {
    auto own = own_packages();
    m_view.update(cx.app(), [&](LogcatView& v, LogcatView::Cx& vcx) { v.set_own_packages(std::move(own), vcx); });
}

// A selection that is no longer in the list reads as "Choose a device". The state is not checked,
// so an offline device that is still listed keeps its name on the button.
std::string device_picker_label(const DeviceManager& devices) {
    if (!devices.selected) return devices.devices.empty() ? "No device" : "Choose a device";
    if (devices.devices.empty()) return "No device";
    const auto it = std::ranges::find(devices.devices, *devices.selected, &devices::Device::serial);
    return it == devices.devices.end() ? "Choose a device" : shown_device_name(it->name);
}

// The order decides: a missing SDK is reported even while a device counts as being read. While the
// lookup is still running it is not reported, so the message does not flash up at the start.
std::optional<Placeholder> panel_placeholder(const DeviceManager& devices, bool reading_device) {
    if (!devices.adb && !devices.sdk_lookup_running) {
        return Placeholder{"Android SDK not found",
                           "Android platform tools were not found. Install Android Studio (or the SDK command-line "
                           "tools), or set ANDROID_HOME to your SDK folder, then reopen this pane."};
    }
    if (reading_device) return std::nullopt;
    const std::string description =
        "Connect a phone with USB debugging on, or start an emulator; its log shows here. No screen needed.";
    if (!devices.devices.empty()) return Placeholder{"No device chosen", description};
    return Placeholder{"No device connected", description};
}

gui::Element LogcatPanel::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const DeviceManager& devices = m_devices.read(app);
    auto picker = kit::dropdown_menu(
        "menu:logcat-device",
        kit::button(window, "logcat-device")
            .label(device_picker_label(devices))
            .icon("icons/smartphone.svg")
            .ghost()
            .xsmall()
            .tooltip("The device whose log this is")
            .build(),
        [](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& mcx) {
            // The entries come from a global that the program may install; without it, or with no
            // fill function in it, the menu stays empty.
            if (const auto* items = mcx.app().try_global<workspace::DeviceMenuItems>(); items && items->fill) {
                return items->fill(std::move(menu), w, mcx.app());
            }
            return menu;
        },
        window, app);
    auto bar = gui::div()
                   .id("logcat-device-bar")
                   .flex_row()
                   .items_center()
                   .flex_none()
                   .h(gui::rem(2.25))
                   .px(gui::rem(0.5))
                   .border_b(1)
                   .border_color(kit::color(app, "border"))
                   .child(std::move(picker));

    // With a zero basis and zero minimum height the body takes the space left under the bar,
    // however long the log is.
    auto body = gui::div().flex_col().grow().shrink().basis(gui::fraction(0)).min_h(gui::px(0));
    // `m_serial` has a value just while an online device is followed, so it decides between the
    // log and the explanation.
    if (auto placeholder = panel_placeholder(devices, m_serial.has_value())) {
        body.items_center()
            .justify_center()
            .p(gui::rem(1.5))
            .child(gui::div()
                       .id("logcat-placeholder")
                       .flex_col()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .max_w(gui::rem(24))
                       .child(gui::svg("icons/scroll-text.svg")
                                  .size(gui::rem(1.5))
                                  .text_color(kit::color(app, "muted.foreground")))
                       .child(kit::label(window, placeholder->title).id("logcat-placeholder-title").weight(600))
                       .child(gui::div()
                                  .id("logcat-placeholder-description")
                                  .text_center()
                                  .text_size(gui::rem(0.8125))
                                  .text_color(kit::color(app, "muted.foreground"))
                                  .child(gui::text(placeholder->description))));
    } else {
        body.child(gui::view(m_view));
    }
    return gui::div().id("logcat-panel").flex_col().size_full().child(std::move(bar)).child(std::move(body));
}

}  // namespace device_log_views
