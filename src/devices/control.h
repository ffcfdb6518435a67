#pragma once

// The `device.*` control methods through which agents drive a device.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "devices/adb.h"
#include "devices/ui_tree.h"
#include "runtime/app.h"
#include "store/call_folders.h"
#include "store/handle.h"

namespace devices {

// One per-device method: the adb program, the chosen device, the params.
using DeviceMethod =
    std::function<base::Result<base::Json>(const std::filesystem::path& adb, const DeviceSerial&, const base::Json&)>;

// The folders a call reaches in the workspace it names: for an agent of a
// parallel run's lane, its copy alone.
using ProjectFolderLookup = store::CallFolderLookup;

// Keeps the store for the device settings and registers the methods; the
// program calls it once at start. `folders` is where `device.install` finds
// an APK named relative to the caller's workspace.
void register_device_methods(runtime::App& app, store::StoreHandle store, ProjectFolderLookup folders = {});
// The APK of `device.install` as a full path: a relative one inside the
// workspace's folder. Refused when it is relative and there is no folder.
[[nodiscard]] base::Result<std::filesystem::path> install_path(std::string_view apk,
                                                               const std::optional<std::filesystem::path>& folder);
// Registers one per-device method behind the shared runner.
void register_device_method(runtime::App& app, std::string name, DeviceMethod method);

// The recording switch that tap, swipe and type read.
void set_recording(bool on);
bool recording();

// The last layout tree that `device.ui` read for a device, while fresh.
std::optional<std::vector<UiNode>> cached_ui_tree(const DeviceSerial& serial);
void forget_ui_tree(const DeviceSerial& serial);

// The per-device methods, callable without the registry.
base::Result<base::Json> device_screenshot(const std::filesystem::path& adb, const DeviceSerial& serial,
                                           const base::Json& params);
base::Result<base::Json> device_ui(const std::filesystem::path& adb, const DeviceSerial& serial,
                                   const base::Json& params);
base::Result<base::Json> device_tap(const std::filesystem::path& adb, const DeviceSerial& serial,
                                    const base::Json& params);
base::Result<base::Json> device_swipe(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      const base::Json& params);
base::Result<base::Json> device_type(const std::filesystem::path& adb, const DeviceSerial& serial,
                                     const base::Json& params);
base::Result<base::Json> device_key(const std::filesystem::path& adb, const DeviceSerial& serial,
                                    const base::Json& params);
base::Result<base::Json> device_install(const std::filesystem::path& adb, const DeviceSerial& serial,
                                        const base::Json& params);
base::Result<base::Json> device_launch(const std::filesystem::path& adb, const DeviceSerial& serial,
                                       const base::Json& params);
base::Result<base::Json> device_front(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      const base::Json& params);

// Parameter readers shared by the methods.
std::optional<std::int32_t> coordinate(const base::Json& params, std::string_view name);
std::optional<std::uint32_t> key_code(std::string_view name);
bool is_apk_path(const std::filesystem::path& path);

}  // namespace devices
