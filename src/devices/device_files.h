#pragma once

// A device's folders as the devices tool's Files drawer walks them: one
// `ls -la` per listing, and adb's own push and pull for the transfers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"

namespace devices {

struct FileRow {
    std::string name;
    std::uint64_t size = 0;
    // Directories and links: a link is opened as a folder.
    bool is_dir = false;
    friend bool operator==(const FileRow&, const FileRow&) = default;
};

// The folder quoted for the device's shell, with one "/" at its end.
std::string quoted_folder(std::string_view folder);
// One line of `ls -la`; none for the total line, short lines, "." and "..".
std::optional<FileRow> parse_listing_line(std::string_view line);
// Folders first, then by lower-cased name, keeping the listed order of equals.
void sort_rows(std::vector<FileRow>& rows);

// An ls that fails after printing some entries still gives them.
base::Result<std::vector<FileRow>> list_files(const std::filesystem::path& adb, const DeviceSerial& serial,
                                              std::string_view folder);
base::Result<void> push_file(const std::filesystem::path& adb, const DeviceSerial& serial,
                             const std::filesystem::path& local, std::string_view remote);
base::Result<void> pull_file(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view remote,
                             const std::filesystem::path& local);

// `folder` and `name` joined by one "/".
std::string child_path(std::string_view folder, std::string_view name);
// The folder above; none at the root or for a path without "/".
std::optional<std::string> parent_folder(std::string_view folder);
// The first of NAME, NAME (2), NAME (3) ... in `folder` where nothing is.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::function<bool(const std::filesystem::path&)>& taken);
// "512 B", "12 KB", "3.4 MB", "1.2 GB".
std::string format_size(std::uint64_t bytes);

}  // namespace devices
