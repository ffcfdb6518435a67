/*
 * Keeps the list of Android devices, the chosen one and the saved ones, and acts on them through
 * adb and the emulator. The first call of global() creates the manager, loads the saved state and
 * starts the SDK lookup that tracking waits for. From then on a tracker signal makes the tracking
 * task list the devices in the background and pass them to apply_device_list, which updates
 * details, saved devices and selection in one step. Background results return through a weak
 * handle, so they change nothing once the manager is gone. Without a store in the app, state lives
 * in memory only.
 */
#include "devices/manager.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "base/text.h"
#include "devices/emulator.h"
#include "devices/tracking.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace devices {

namespace fs = std::filesystem;

// The tracker owns the sending end of the channel that tracking_task reads, so resetting the
// tracker is how that task is told to end.
struct DeviceManager::Inner {
    std::unique_ptr<DeviceTracker> tracker;
    runtime::Task<void> tracking_task;
    runtime::Task<void> sdk_task;
    // No value is ever sent through these; wait_ready resumes when its sender is destroyed.
    std::vector<runtime::OneshotSender<bool>> ready_waiters;
};

namespace {

constexpr std::size_t max_known = 30;

// Null when the app has no store; callers then skip both reading and saving.
const store::StoreHandle* device_store(runtime::App& app) {
    const auto* kept = app.try_global<DeviceStore>();
    return kept ? &kept->store : nullptr;
}

std::string underscores_as_spaces(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '_', ' ');
    return out;
}

// The key that finds a chosen device again in a later list. A physical device uses its hardware id
// once details are known, so it still matches when it returns under another serial; emulators, and
// devices without details or hardware id, use the serial.
std::string selection_key(const Device& device) {
    if (!device.emulator && device.details && !device.details->hardware.empty()) return device.details->hardware;
    return device.serial;
}

void save_known_devices(const std::vector<SavedDevice>& known, runtime::App& app) {
    const auto* store = device_store(app);
    if (!store) return;
    // set_setting is given a JSON value, so the text is parsed back first. The write captures its
    // own copy and runs in the background, unaffected by later changes to the list.
    auto value = base::parse_json(known_devices_json(known));
    if (value)
        store::write_latest_in_background(
            app, *store, "devices.known", "keeping the devices seen",
            [value = *value](const store::StoreHandle& s) { return store::set_setting(s, "devices.known", value); });
}

}  // namespace

// ---- saved devices

std::string known_devices_json(const std::vector<SavedDevice>& known) {
    // The counterpart of read_known_devices: keys and value types must stay in step, or the reader
    // rejects the whole list. A missing label is written as null, which the reader takes as no
    // label.
    base::Json list = base::Json::array();
    for (const SavedDevice& device : known) {
        base::Json entry = base::Json::object();
        entry["address"] = device.address;
        entry["name"] = device.name;
        entry["label"] = device.label ? base::Json(*device.label) : base::Json(nullptr);
        entry["hardware"] = device.hardware;
        entry["last_used"] = device.last_used;
        list.push_back(std::move(entry));
    }
    return base::to_json_text(list);
}

std::vector<SavedDevice> read_known_devices(std::string_view text) {
    // All or nothing: one malformed entry, or a duplicate key, makes the whole result empty
    // instead of a partial list. Address and name are required; label, hardware and last_used may
    // be absent and keep their defaults.
    auto value = base::parse_json(text, base::JsonReadOptions{.refuse_duplicate_keys = true});
    if (!value || !value->is_array()) return {};
    std::vector<SavedDevice> known;
    for (const base::Json& entry : *value) {
        if (!entry.is_object()) return {};
        SavedDevice device;
        auto address = entry.find("address");
        auto name = entry.find("name");
        if (address == entry.end() || !address->is_string() || name == entry.end() || !name->is_string()) return {};
        device.address = address->get<std::string>();
        device.name = name->get<std::string>();
        if (auto label = entry.find("label"); label != entry.end()) {
            if (label->is_string())
                device.label = label->get<std::string>();
            else if (!label->is_null())
                return {};
        }
        if (auto hardware = entry.find("hardware"); hardware != entry.end()) {
            if (!hardware->is_string()) return {};
            device.hardware = hardware->get<std::string>();
        }
        if (auto last_used = entry.find("last_used"); last_used != entry.end()) {
            // A negative or fractional number is refused here, and with it the whole list.
            if (!last_used->is_number_unsigned()) return {};
            device.last_used = last_used->get<std::uint64_t>();
        }
        known.push_back(std::move(device));
    }
    return known;
}

bool is_network_address(std::string_view serial) {
    // Splits at the last colon, so colons inside the host part do no harm. "host:5555" passes;
    // "emulator-5554" has no colon and ":5555" no host, so both fail.
    std::size_t colon = serial.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view port = serial.substr(colon + 1);
    // from_chars does not accept a plus sign for itself, so a single leading one is removed; a
    // second one fails the digit check.
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty() || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // A number too large for unsigned sets ec, while one that fits but exceeds a port, such as
    // 65536, is caught by the range check.
    return ec == std::errc() && value <= 65535;
}

base::Error platform_tools_error() {
    return base::Error(
        "Android platform tools were not found. Install Android Studio (or the SDK command-line tools), or set "
        "ANDROID_HOME to your SDK folder, then reopen this pane.");
}

base::Result<DeviceSerial> pick_ready_device(const std::vector<Device>& devices) {
    // Picks only when there is no doubt: exactly one online device. Offline entries do not count,
    // so one online and two offline devices still give an answer.
    std::vector<const Device*> ready;
    for (const Device& device : devices)
        if (device.online()) ready.push_back(&device);
    if (ready.size() == 1) return ready.front()->serial;
    if (ready.empty())
        return base::fail(
            "No Android device is connected. Start an emulator with device_start_emulator, or connect a phone with "
            "USB debugging on.");
    return base::fail("Several devices are connected; pass `serial` (see device_list).");
}

// ---- the manager

runtime::Entity<DeviceManager> DeviceManager::global(runtime::App& app) {
    // The manager lives in an app global, so later calls return the same one and the setup below
    // runs once per app.
    if (const auto* kept = app.try_global<DeviceManagerGlobal>()) return kept->manager;
    auto manager = app.new_entity<DeviceManager>([&](runtime::Context<DeviceManager>& cx) {
        DeviceManager m;
        m.inner = std::make_shared<Inner>();
        if (const auto* store = device_store(app)) {
            if (auto text = store::get_setting(*store, "devices.selected")) {
                auto value = base::parse_json(*text);
                if (value && value->is_string()) m.wanted_key = value->get<std::string>();
            }
            if (auto text = store::get_setting(*store, "devices.known")) m.known = read_known_devices(*text);
        }
        std::function<SdkPaths()> find = [] { return find_android_sdk(); };
        // A hook replaces the search for the SDK only when its function is set; otherwise the
        // default stays.
        if (const auto* hooks = app.try_global<ManagerHooks>(); hooks && hooks->find_sdk) find = hooks->find_sdk;
        m.inner->sdk_task =
            cx.spawn([find](runtime::WeakEntity<DeviceManager> weak, runtime::App& app) -> runtime::Task<void> {
                auto job = app.background().spawn([find] { return find(); });
                SdkPaths paths = co_await std::move(job);
                weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                    m.sdk_paths = paths;
                    m.adb = paths.adb;
                    m.sdk_lookup_running = false;
                    // The request is taken and cleared after adb and sdk_lookup_running are set,
                    // because start_tracking reads both. If no adb was found, start_tracking sees
                    // the lookup as over and does not queue the request again, so this cannot
                    // repeat.
                    bool requested = std::exchange(m.tracking_requested, false);
                    // Dropping the senders is what wakes every waiter.
                    m.inner->ready_waiters.clear();
                    if (requested) m.start_tracking(cx);
                    cx.emit(DevicesChanged{});
                    cx.notify();
                });
            });
        return m;
    });
    app.set_global(DeviceManagerGlobal{manager});
    return manager;
}

runtime::Task<void> DeviceManager::wait_ready(runtime::App& app) {
    auto manager = global(app);
    // Once the lookup is over nobody would drop a new sender any more, so waiting is skipped.
    if (!manager.read(app).sdk_lookup_running) co_return;
    auto [tx, rx] = runtime::oneshot_channel<bool>();
    manager.update(app, [&](DeviceManager& m) { m.inner->ready_waiters.push_back(std::move(tx)); });
    (void)co_await rx.recv();
}

void DeviceManager::select(DeviceSerial serial, runtime::Context<DeviceManager>& cx) {
    // Takes effect at once, even for a serial not yet listed. The saved key may need details that
    // come later, so the serial also goes into pending_selection, and persist_selection tries
    // again with each new device list.
    selected = serial;
    pending_selection = std::move(serial);
    persist_selection(cx);
    cx.emit(DevicesChanged{});
    cx.notify();
}

void DeviceManager::persist_selection(runtime::Context<DeviceManager>& cx) {
    // Every early return up to the reset leaves pending_selection in place, so the choice is kept
    // for the next attempt.
    if (!pending_selection || devices.empty()) return;
    auto it = std::ranges::find(devices, *pending_selection, &Device::serial);
    if (it == devices.end()) return;
    // Without details a physical device would be saved under its serial instead of its hardware
    // id, so the save waits for them. An emulator's key is its serial, so it need not wait.
    if (!it->emulator && !it->details) return;
    std::string key = selection_key(*it);
    pending_selection.reset();
    // The same key is already held as the wanted one, so no write is needed.
    if (wanted_key == key) return;
    if (const auto* store = device_store(cx.app()))
        store::write_latest_in_background(
            cx.app(), *store, "devices.selected", "keeping the device chosen",
            [key](const store::StoreHandle& s) { return store::set_setting(s, "devices.selected", base::Json(key)); });
    wanted_key = std::move(key);
}

base::Result<DeviceSerial> DeviceManager::resolve_serial(const std::optional<DeviceSerial>& given) const {
    // An explicit serial is returned as given, without looking it up in the list. The selection
    // counts only while its device is online; otherwise the choice falls to pick_ready_device,
    // which fails when none or several are online.
    if (given) return *given;
    if (selected) {
        auto it = std::ranges::find(devices, *selected, &Device::serial);
        if (it != devices.end() && it->online()) return it->serial;
    }
    return pick_ready_device(devices);
}

void DeviceManager::start_tracking(runtime::Context<DeviceManager>& cx) {
    if (tracking) return;
    if (!adb) {
        // While the SDK lookup runs, the request is remembered and the lookup's end calls back in
        // here. After a lookup that found no adb the request is dropped.
        tracking_requested = sdk_lookup_running;
        return;
    }
    tracking = true;
    // The sender moves into the tracker's signal callback and nowhere else, so the channel closes
    // when the tracker goes. Signals that arrive during a refresh wait in the channel and each
    // bring a refresh of their own.
    auto [tx, rx] = runtime::unbounded_channel<bool>();
    TrackerOptions options{.adb = *adb,
                           .port = adb_server_port(),
                           .signal = [tx = std::move(tx)]() mutable { return tx.send(true); },
                           .on_pause = {}};
    if (const auto* hooks = cx.app().try_global<ManagerHooks>(); hooks && hooks->on_tracker_pause)
        options.on_pause = hooks->on_tracker_pause;
    // A new period's tracker replaces the old one, whose thread is joined.
    inner->tracker.reset();
    inner->tracker = std::make_unique<DeviceTracker>(std::move(options));
    inner->tracking_task =
        cx.spawn([adb = *adb, emulator = sdk_paths.emulator, rx = std::move(rx)](
                     runtime::WeakEntity<DeviceManager> weak, runtime::App& app) mutable -> runtime::Task<void> {
            // The emulators are listed once before the first signal is read; signals sent
            // meanwhile wait in the channel.
            auto avds_job = app.background().spawn([emulator] { return list_avds(emulator); });
            std::vector<std::string> names = co_await std::move(avds_job);
            weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                m.avds = std::move(names);
                cx.notify();
            });
            while (true) {
                auto signal = co_await rx.recv();
                // An empty result means the channel is closed and tracking is over. Clearing the
                // flag lets start_tracking run again. The selection is left alone, so a later list
                // can keep it if that device is online.
                if (!signal) {
                    weak.update_if_live(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                        m.tracking = false;
                        m.devices.clear();
                        cx.emit(DevicesChanged{});
                        cx.notify();
                    });
                    co_return;
                }
                // Serials whose details are already cached are passed along, so fetch_new_details
                // can tell them from new ones. They are copied on this thread because the manager
                // must not be touched from the background job.
                auto known = weak.read_with(app, [](const DeviceManager& m) {
                    std::set<DeviceSerial> serials;
                    for (const auto& [serial, details] : m.details_cache) serials.insert(serial);
                    return serials;
                });
                if (!known) co_return;
                auto refresh = app.background().spawn([adb, known = std::move(*known)] {
                    auto listed = list_devices(adb);
                    // A failed listing counts as no devices, so apply_device_list then treats them
                    // all as gone.
                    std::vector<Device> devices = listed ? std::move(*listed) : std::vector<Device>{};
                    auto details = fetch_new_details(adb, devices, known);
                    return std::make_pair(std::move(devices), std::move(details));
                });
                auto [devices, details] = co_await std::move(refresh);
                weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                    m.apply_device_list(std::move(devices), std::move(details), cx);
                });
            }
        });
}

void DeviceManager::stop_tracking() {
    // The tracker's sender goes with it, which ends the tracking task.
    if (inner) inner->tracker.reset();
}

void DeviceManager::reload_avds(runtime::Context<DeviceManager>& cx) {
    // Copies the emulator path and detaches, so the caller does not wait. The result replaces the
    // whole list, including names added or removed by hand in the meantime.
    cx.spawn([emulator = sdk_paths.emulator](runtime::WeakEntity<DeviceManager> weak,
                                             runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([emulator] { return list_avds(emulator); });
          std::vector<std::string> names = co_await std::move(job);
          weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
              m.avds = std::move(names);
              cx.emit(DevicesChanged{});
              cx.notify();
          });
      }).detach();
}

void DeviceManager::apply_device_list(std::vector<Device> fresh,
                                      std::vector<std::pair<DeviceSerial, DeviceDetails>> details,
                                      runtime::Context<DeviceManager>& cx) {
    // Must be gathered before `devices` is replaced below: comparing with the old list is how a
    // fresh connection is told from one that merely continues.
    std::set<DeviceSerial> online_before;
    for (const Device& device : devices)
        if (device.online()) online_before.insert(device.serial);
    for (auto& [serial, found] : details) details_cache[serial] = std::move(found);
    // Details live only as long as the device is online. One that drops off and returns is no
    // longer in the cache, so the tracking task reports it as unknown and its details can be
    // fetched anew.
    std::erase_if(details_cache, [&](const auto& entry) {
        return std::ranges::none_of(fresh, [&](const Device& d) { return d.serial == entry.first && d.online(); });
    });
    devices = std::move(fresh);
    for (Device& device : devices) {
        auto it = details_cache.find(device.serial);
        device.details = it == details_cache.end() ? std::nullopt : std::optional<DeviceDetails>(it->second);
    }

    const auto since_epoch = cx.app().system_now().time_since_epoch();
    // Whole seconds since the epoch; a clock set before it gives 0, since a negative count would
    // turn into a huge unsigned number.
    const std::uint64_t now =
        since_epoch.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    // Changes go to a copy, so the comparison at the end can tell whether anything needs writing.
    std::vector<SavedDevice> working = known;
    for (const Device& device : devices) {
        // Only network devices are remembered, since the address is what connect needs later.
        // Without details the hardware id is unknown, so such a device waits for a later list.
        if (!device.online() || !device.details) continue;
        // A serial with this marker names a wireless debugging service, not a host and port to
        // connect to.
        if (device.serial.find("._adb-tls-connect.") != std::string::npos) continue;
        if (!is_network_address(device.serial) || device.emulator || device.serial.starts_with("emulator-")) continue;
        const bool saved =
            std::ranges::any_of(working, [&](const SavedDevice& s) { return s.address == device.serial; });
        // Both conditions are needed. A saved device that stayed online is skipped, so last_used
        // marks the start of a connection rather than every refresh; one that was online but not
        // yet saved, say because its details came late, is still added.
        if (online_before.contains(device.serial) && saved) continue;
        std::optional<std::string> label;
        const std::string& hardware = device.details->hardware;
        // The same hardware under a new address counts as the same device: its old entry goes and
        // its label moves to the new one. An empty hardware id never matches, or all devices
        // without one would merge.
        auto same = std::ranges::find_if(working, [&](const SavedDevice& s) {
            return (!hardware.empty() && s.hardware == hardware) || s.address == device.serial;
        });
        if (same != working.end()) {
            label = same->label;
            working.erase(same);
        }
        // The match above may have been on hardware alone, leaving another entry with this
        // address; removing it keeps addresses unique.
        std::erase_if(working, [&](const SavedDevice& s) { return s.address == device.serial; });
        working.insert(working.begin(), SavedDevice{.address = device.serial,
                                                    .name = underscores_as_spaces(device.name),
                                                    .label = label,
                                                    .hardware = hardware,
                                                    .last_used = now});
        // New entries go in at the front, so cutting the tail drops those whose connection was
        // recorded longest ago.
        if (working.size() > max_known) working.resize(max_known);
    }
    if (working != known) {
        known = std::move(working);
        save_known_devices(known, cx.app());
    }

    // A selection that is still online is never replaced, even when the wanted device appears.
    auto keeps =
        selected ? std::ranges::find_if(devices, [&](const Device& d) { return d.serial == *selected && d.online(); })
                 : devices.end();
    if (keeps == devices.end()) {
        const Device* chosen = nullptr;
        // First the device whose key equals the wanted one, then simply the first online. The
        // fallback does not touch wanted_key, so the saved choice outlives the absence of its
        // device.
        if (wanted_key)
            for (const Device& device : devices)
                if (device.online() && selection_key(device) == *wanted_key) {
                    chosen = &device;
                    break;
                }
        if (!chosen)
            for (const Device& device : devices)
                if (device.online()) {
                    chosen = &device;
                    break;
                }
        selected = chosen ? std::optional<DeviceSerial>(chosen->serial) : std::nullopt;
    }
    // Runs after details are attached, which may be what a pending choice was waiting for.
    persist_selection(cx);
    cx.emit(DevicesChanged{});
    cx.notify();
}

base::Result<runtime::Task<base::Result<DeviceSerial>>> DeviceManager::start_emulator(
    std::string name, runtime::Context<DeviceManager>& cx) {
    using Reply = runtime::Task<base::Result<DeviceSerial>>;
    // Refusals known at once come back in the outer result; the outcome of the launch comes
    // through the task.
    if (!sdk_paths.emulator || !adb) return base::fail("The Android emulator was not found in your SDK.");
    // The name is checked only against a list that has entries. An empty one may just not be
    // loaded yet, so the launch goes ahead and is told so through avds_were_empty.
    if (!avds.empty() && std::ranges::find(avds, name) == avds.end())
        return base::fail(no_such_avd_message(name, avds));
    // An emulator of this name that is already online answers at once with its serial, and nothing
    // is launched.
    for (const Device& device : devices)
        if (device.emulator && device.name == name && device.online())
            return Reply::ready(base::Result<DeviceSerial>(device.serial));
    start_tracking(cx);
    // The request must be built before the name is added to `starting`, or already_starting would
    // be true for every launch.
    LaunchRequest request{.name = name,
                          .adb = *adb,
                          .emulator = *sdk_paths.emulator,
                          .already_starting = std::ranges::find(starting, name) != starting.end(),
                          .avds_were_empty = avds.empty()};
    starting.push_back(name);
    cx.notify();
    return cx.spawn(
        [request = std::move(request)](runtime::WeakEntity<DeviceManager> weak, runtime::App& app) -> Reply {
            auto job = app.background().spawn([request] { return launch_emulator(request); });
            base::Result<DeviceSerial> result = co_await std::move(job);
            weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                std::erase(m.starting, request.name);
                // Sets the selection directly, without select, so a launch does not queue the
                // emulator to be saved as the chosen device.
                if (result) m.selected = *result;
                cx.emit(DevicesChanged{});
                cx.notify();
            });
            co_return result;
        });
}

void DeviceManager::stop_emulator(const DeviceSerial& serial, runtime::Context<DeviceManager>& cx) {
    if (!adb) return;
    cx.app()
        .background()
        .spawn([adb = *adb, serial] {
            // Only a failure is reported, to the log. The device list is not changed here; it
            // follows from the tracker's next signal.
            if (auto done = adb_output(adb, serial, {"emu", "kill"}); !done)
                QM_LOG_TO("qm_devices::manager", base::log::Level::Warn, "stopping {} failed: {}", serial,
                          done.error().with_causes());
        })
        .detach();
}

base::Result<runtime::Task<base::Result<DeviceSerial>>> DeviceManager::connect(std::string address,
                                                                               runtime::Context<DeviceManager>& cx) {
    using Reply = runtime::Task<base::Result<DeviceSerial>>;
    if (!adb) return std::unexpected(platform_tools_error());
    start_tracking(cx);
    return cx.spawn([adb = *adb, address = std::move(address)](runtime::WeakEntity<DeviceManager> weak,
                                                               runtime::App& app) -> Reply {
        auto job = app.background().spawn([adb, address] { return adb_connect(adb, address); });
        base::Result<std::string> answer = co_await std::move(job);
        if (!answer) co_return std::unexpected(answer.error());
        // The serial adb reports is preferred over the address typed, as the two may differ and
        // the device list goes by adb's. "connected to host:5555" has a 13-character prefix and
        // gives "host:5555"; any other answer that is not an error keeps the address as typed.
        std::string serial = address;
        if (answer->size() >= 21 && answer->starts_with("already connected to "))
            serial = base::trim_unicode_space(std::string_view(*answer).substr(21));
        else if (answer->size() >= 13 && answer->starts_with("connected to "))
            serial = base::trim_unicode_space(std::string_view(*answer).substr(13));
        // The device may not be listed yet; select keeps the choice pending until a list contains
        // it with details.
        weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.select(serial, cx); });
        co_return serial;
    });
}

void DeviceManager::disconnect(const std::string& address, runtime::Context<DeviceManager>& cx) {
    if (!adb) return;
    cx.app()
        .background()
        .spawn([adb = *adb, address] {
            // Disconnecting leaves the saved entry in place; forget_device is what removes that.
            if (auto done = adb_text(adb, std::nullopt, {"disconnect", address}); !done)
                QM_LOG_TO("qm_devices::manager", base::log::Level::Warn, "disconnecting {} failed: {}", address,
                          done.error().with_causes());
        })
        .detach();
}

namespace {

std::optional<base::Error> refuse_running(const DeviceManager& m, const std::string& name, std::string_view verb) {
    // A name counts as running while its launch is under way or while it is listed as an emulator
    // in any state, offline included. The verb is put into the message, as in "Stop Pixel 7 before
    // wiping it."
    const bool running = std::ranges::find(m.starting, name) != m.starting.end() ||
                         std::ranges::any_of(m.devices, [&](const Device& d) { return d.emulator && d.name == name; });
    if (!running) return std::nullopt;
    return base::Error(fmt::format("Stop {} before {} it.", underscores_as_spaces(name), verb));
}

base::Error no_avd_home() { return base::Error("could not find the AVD folder"); }

}  // namespace

base::Result<std::string> DeviceManager::create_avd(std::string_view name, const SystemImage& image, AvdScreen screen,
                                                    runtime::Context<DeviceManager>& cx) {
    auto home = avd_home();
    if (!home) return std::unexpected(no_avd_home());
    // A failure returns here, before the list is touched.
    std::string id = QM_TRY(create_avd_files(*home, name, image, screen));
    // Added right away so that the new name is known before the reload, which runs in the
    // background, replaces the list.
    avds.push_back(id);
    reload_avds(cx);
    return id;
}

base::Result<runtime::Task<base::Result<std::uint64_t>>> DeviceManager::wipe_avd(std::string name,
                                                                                 runtime::Context<DeviceManager>& cx) {
    // Checked on the calling thread, where `starting` and `devices` can be read; the file work
    // then needs only the copied name.
    if (auto refused = refuse_running(*this, name, "wiping")) return std::unexpected(*refused);
    return cx.app().background().spawn([name]() -> base::Result<std::uint64_t> {
        auto home = avd_home();
        if (!home) return std::unexpected(no_avd_home());
        return wipe_avd_files(*home, name);
    });
}

base::Result<runtime::Task<base::Result<void>>> DeviceManager::delete_avd(std::string name,
                                                                          runtime::Context<DeviceManager>& cx) {
    if (auto refused = refuse_running(*this, name, "deleting")) return std::unexpected(*refused);
    return cx.spawn(
        [name](runtime::WeakEntity<DeviceManager> weak, runtime::App& app) -> runtime::Task<base::Result<void>> {
            auto job = app.background().spawn([name]() -> base::Result<void> {
                auto home = avd_home();
                if (!home) return std::unexpected(no_avd_home());
                return delete_avd_files(*home, name);
            });
            base::Result<void> deleted = co_await std::move(job);
            // The name leaves the list only after the files were deleted; after a failure it stays
            // and the caller gets the error. The reload then reads the list afresh.
            if (deleted)
                weak.update_if_live(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                    std::erase(m.avds, name);
                    m.reload_avds(cx);
                });
            co_return deleted;
        });
}

void DeviceManager::forget_device(std::string_view address, runtime::Context<DeviceManager>& cx) {
    // Matches the address exactly. Only the saved entry goes: the connection and the current
    // selection are left as they are.
    std::erase_if(known, [&](const SavedDevice& s) { return s.address == address; });
    save_known_devices(known, cx.app());
    cx.notify();
}

void DeviceManager::rename_device(std::string_view address, std::string_view label,
                                  runtime::Context<DeviceManager>& cx) {
    auto it = std::ranges::find(known, address, &SavedDevice::address);
    if (it == known.end()) return;
    std::string_view trimmed = base::trim_unicode_space(label);
    // A blank label, or one equal to the device's own name, clears the label instead of storing a
    // copy. The label is kept when the device connects again, as apply_device_list carries it
    // over.
    if (!trimmed.empty() && trimmed != it->name)
        it->label = std::string(trimmed);
    else
        it->label.reset();
    save_known_devices(known, cx.app());
    cx.notify();
}

}  // namespace devices
