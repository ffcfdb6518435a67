#pragma once

// The one application-wide model of the Android devices the program can use.
// It lives on the UI thread; its slow work runs as tasks that hand copies to
// the background executor and apply the results in later updates.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "devices/avd_files.h"
#include "devices/commands.h"
#include "devices/sdk.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "runtime/entity.h"
#include "runtime/task.h"
#include "store/handle.h"

namespace devices {

class DeviceTracker;

// The manager's change event: the list or the selection changed.
struct DevicesChanged {};

struct SavedDevice {
    std::string address;
    std::string name;
    std::optional<std::string> label;
    std::string hardware;
    std::uint64_t last_used = 0;
    friend bool operator==(const SavedDevice&, const SavedDevice&) = default;
};

// The store the device settings are written through; set once at start.
struct DeviceStore {
    store::StoreHandle store;
};

// What the manager asks of the world, so that tests can stand in for it.
struct ManagerHooks {
    std::function<SdkPaths()> find_sdk;
    // How the tracker pauses between attempts; empty: on the clock.
    std::function<void(std::chrono::seconds)> on_tracker_pause;
};

std::string known_devices_json(const std::vector<SavedDevice>& known);
// Empty for anything but a list of well-formed entries.
std::vector<SavedDevice> read_known_devices(std::string_view text);
bool is_network_address(std::string_view serial);

base::Error platform_tools_error();
// The serial of the only online device, or the message that says why not.
base::Result<DeviceSerial> pick_ready_device(const std::vector<Device>& devices);

class DeviceManager {
public:
    static runtime::Entity<DeviceManager> global(runtime::App& app);

    std::vector<Device> devices;
    std::vector<std::string> avds;
    std::vector<SavedDevice> known;
    std::vector<std::string> starting;
    SdkPaths sdk_paths;
    std::optional<std::filesystem::path> adb;
    std::optional<DeviceSerial> selected;
    std::optional<std::string> wanted_key;
    std::optional<DeviceSerial> pending_selection;
    std::map<DeviceSerial, DeviceDetails> details_cache;
    bool sdk_lookup_running = true;
    bool tracking_requested = false;
    bool tracking = false;

    void select(DeviceSerial serial, runtime::Context<DeviceManager>& cx);
    void persist_selection(runtime::Context<DeviceManager>& cx);
    base::Result<DeviceSerial> resolve_serial(const std::optional<DeviceSerial>& given) const;
    void start_tracking(runtime::Context<DeviceManager>& cx);
    // Ends the tracking period: the thread is stopped and joined.
    void stop_tracking();
    void reload_avds(runtime::Context<DeviceManager>& cx);
    void apply_device_list(std::vector<Device> fresh, std::vector<std::pair<DeviceSerial, DeviceDetails>> details,
                           runtime::Context<DeviceManager>& cx);
    // Fails at once, finishes at once with a running emulator's serial, or
    // starts the emulator and waits for its boot.
    base::Result<runtime::Task<base::Result<DeviceSerial>>> start_emulator(std::string name,
                                                                           runtime::Context<DeviceManager>& cx);
    void stop_emulator(const DeviceSerial& serial, runtime::Context<DeviceManager>& cx);
    base::Result<runtime::Task<base::Result<DeviceSerial>>> connect(std::string address,
                                                                    runtime::Context<DeviceManager>& cx);
    void disconnect(const std::string& address, runtime::Context<DeviceManager>& cx);
    // Makes the emulator's files in the AVD home; its id.
    base::Result<std::string> create_avd(std::string_view name, const SystemImage& image, AvdScreen screen,
                                         runtime::Context<DeviceManager>& cx);
    // Refused while the emulator runs or starts; the bytes freed.
    base::Result<runtime::Task<base::Result<std::uint64_t>>> wipe_avd(std::string name,
                                                                      runtime::Context<DeviceManager>& cx);
    base::Result<runtime::Task<base::Result<void>>> delete_avd(std::string name, runtime::Context<DeviceManager>& cx);
    void forget_device(std::string_view address, runtime::Context<DeviceManager>& cx);
    void rename_device(std::string_view address, std::string_view label, runtime::Context<DeviceManager>& cx);

    // Ends once the SDK lookup made at creation has ended.
    static runtime::Task<void> wait_ready(runtime::App& app);

    // How the manager reaches its own machinery; not for views.
    struct Inner;
    std::shared_ptr<Inner> inner;
};

struct DeviceManagerGlobal {
    runtime::Entity<DeviceManager> manager;
};

}  // namespace devices
