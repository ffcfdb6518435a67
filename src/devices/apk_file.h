#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace devices {

// An APK for `device.install`, as what was checked: a copy in a private
// folder of its own of a regular file the caller may reach (beneath the
// workspace, never through a link that leads out of it; elsewhere, never
// through a link at all) whose bytes are an Android package, a zip archive
// with an AndroidManifest.xml. adb installs the copy, so a file swapped after
// the check changes nothing. The copy and its folder go with the object.
class CheckedApk {
public:
    [[nodiscard]] static base::Result<CheckedApk> take(const std::filesystem::path& apk,
                                                       const std::optional<std::filesystem::path>& workspace);
    CheckedApk(CheckedApk&& other) noexcept : m_folder(std::exchange(other.m_folder, {})) {}
    CheckedApk& operator=(CheckedApk&&) = delete;
    CheckedApk(const CheckedApk&) = delete;
    ~CheckedApk();

    std::filesystem::path path() const { return m_folder / "install.apk"; }

private:
    explicit CheckedApk(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};

// Whether the open file `fd` is a zip archive whose central directory names
// AndroidManifest.xml.
bool is_android_package(int fd);

}  // namespace devices
