#pragma once

// An emulator's files: the installed system images, and the definition and
// content folder of an emulator, made, wiped and deleted.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace devices {

struct SystemImage {
    std::uint32_t api_level = 0;
    std::string tag_id;
    std::string tag_display;
    std::string abi;
    // Relative to the SDK, "/" between parts and at the end.
    std::string sysdir;
    friend bool operator==(const SystemImage&, const SystemImage&) = default;
};

enum class AvdScreen : std::uint8_t { Phone = 0, Tablet = 1 };

// Best first: the highest API level, then by folder.
std::vector<SystemImage> scan_system_images(const std::filesystem::path& sdk);
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);
std::string config_ini(const std::string& id, std::string_view display_name, const SystemImage& image,
                       AvdScreen screen);

// The emulator's id.
base::Result<std::string> create_avd_files(const std::filesystem::path& home, std::string_view name,
                                           const SystemImage& image, AvdScreen screen);
// The bytes freed.
base::Result<std::uint64_t> wipe_avd_files(const std::filesystem::path& home, std::string_view id);
base::Result<void> delete_avd_files(const std::filesystem::path& home, std::string_view id);

}  // namespace devices
