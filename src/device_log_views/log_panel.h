#pragma once

// The host of the device log in a workspace: it follows the device the
// device manager has chosen once it was first activated, gives its view a
// reader while that device is online, knows which apps are the
// workspace's own and turns their crashes into an event.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device_log_views/log_view.h"
#include "devices/manager.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace device_log_views {

namespace panel_event {
struct AppCrashed {
    std::vector<std::string> lines;
    std::optional<std::string> process;
    std::uint32_t pid = 0;
};
}  // namespace panel_event
// The view's own two events passed on, and crashes of the workspace's apps.
using LogcatPanelEvent = std::variant<view_event::OpenSource, view_event::WrapChanged, panel_event::AppCrashed>;

// The application ids of the Android projects in the folders, sorted, once each.
std::vector<std::string> workspace_app_ids(const std::vector<std::filesystem::path>& folders);

// A crash of `process` is the workspace's when an own package names it or
// one of its sub-processes ("app:remote", "app.debug").
bool is_own_process(std::string_view process, const std::vector<std::string>& own_packages);

// A device's name as people read it: an emulator's AVD name without its underscores.
std::string shown_device_name(std::string_view name);

class LogcatPanel {
public:
    using Cx = runtime::Context<LogcatPanel>;
    static runtime::Entity<LogcatPanel> create(runtime::App& app);

    // Reads nothing until the first call; later calls do nothing.
    void activate(Cx& cx);
    void sync_device(Cx& cx);
    void watch_package(std::string app_id, Cx& cx);
    // Runs the project scan on the background executor.
    void scan_project_apps(std::vector<std::filesystem::path> folders, Cx& cx);
    std::vector<std::string> own_packages() const;

    const runtime::Entity<LogcatView>& view() const { return m_view; }
    const std::optional<runtime::Entity<Logcat>>& logcat() const { return m_logcat; }
    const std::optional<devices::DeviceSerial>& serial() const { return m_serial; }
    bool active() const { return m_active; }
    bool scanned() const { return m_scanned; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    LogcatPanel() = default;
    void push_own_packages(Cx& cx);
    void list_installed_packages(std::filesystem::path adb, devices::DeviceSerial serial, Cx& cx);

    runtime::Subscription m_crash_subscription;
    std::vector<std::string> m_project_packages;
    std::vector<std::string> m_watched_packages;
    std::vector<runtime::Subscription> m_subscriptions;
    std::optional<devices::DeviceSerial> m_serial;
    runtime::Entity<devices::DeviceManager> m_devices;
    runtime::Entity<LogcatView> m_view;
    std::optional<runtime::Entity<Logcat>> m_logcat;
    runtime::Task<void> m_scan;
    runtime::Task<void> m_listing;
    bool m_active = false;
    bool m_scanned = false;
};

// The drawing's choices, from the device manager alone.
std::string device_picker_label(const devices::DeviceManager& devices);
struct Placeholder {
    std::string title;
    std::string description;
};
std::optional<Placeholder> panel_placeholder(const devices::DeviceManager& devices, bool reading_device);

}  // namespace device_log_views
