#pragma once

// What the program keeps on disk, as the storage page lists it: five groups
// of items with their sizes, measured on the background executor, and the
// removal of one item by what its row offers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace workspace::storage {

struct Remove {
    friend bool operator==(const Remove&, const Remove&) = default;
};
// A task's worktree, whose workspace leaves the program with it.
struct RemoveTask {
    std::int64_t workspace = 0;
    friend bool operator==(const RemoveTask&, const RemoveTask&) = default;
};
// Everything inside the folder goes; the folder stays.
struct Clear {
    friend bool operator==(const Clear&, const Clear&) = default;
};
// Shown only: the program needs it.
struct Keep {
    friend bool operator==(const Keep&, const Keep&) = default;
};
using ItemAction = std::variant<Remove, RemoveTask, Clear, Keep>;

struct StorageItem {
    ItemAction action = Remove{};
    std::string label;
    std::string detail;
    std::filesystem::path path;
    std::uint64_t size = 0;
    friend bool operator==(const StorageItem&, const StorageItem&) = default;
};

struct StorageGroup {
    std::vector<StorageItem> items;
    std::string title;
    std::string description;
};

// The five groups in their fixed order, the first four largest first.
// Blocking; run where a look at the data folder belongs. A folder on any
// other network drive is never looked at: it stands as a row of no size
// whose detail says which drive it lies on (a task's row keeps its action).
std::vector<StorageGroup> measure(const store::StoreHandle& store);

// The blocks the files below `path` take, in bytes: links counted as
// themselves, a file with several hard links once, a hard link to the
// program itself not at all.
std::uint64_t folder_size(const std::filesystem::path& path);

// The entries of `folder` that are folders and not links, in listing order.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);

// The data folder's entry `name` as a row, when it exists.
std::optional<StorageItem> data_part(const std::filesystem::path& data, const std::string& name,
                                     const std::string& label, ItemAction action);

// Removes or clears the item's path as its action says.
[[nodiscard]] base::Result<void> removal_job(const store::StoreHandle& store, const ItemAction& action,
                                             const std::filesystem::path& path);

}  // namespace workspace::storage
