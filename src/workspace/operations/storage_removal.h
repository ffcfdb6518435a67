#pragma once

// What the storage page does when removing one of its items has finished,
// and the one rule by which byte counts are written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/overlay.h"

namespace workspace {

struct RemovalResult {
    std::string label = {};
    std::filesystem::path path = {};
    std::uint64_t freed = 0;
    // The workspace the item belonged to.
    std::optional<std::int64_t> workspace = {};
    // None when the removal worked.
    std::optional<base::Error> error = {};
    // What the program ended or let go of first, for the notice ("The
    // browsers were stopped first.").
    std::string note = {};
};

// What the storage page reaches when it applies a result.
struct StorageRemovalHost {
    // A notification in the window that asked.
    std::function<void(gui::Notification)> notify = {};
    // Removes the workspace from the main window; false when none is open.
    std::function<bool(std::int64_t)> remove_workspace_in_main_window = {};
    // Measures every listed item again in the background.
    std::function<void()> rescan = {};
};

// Drops the removed path from `items` (compared component by component),
// tells the user, removes the item's workspace from the main window after a
// success, and always rescans.
void apply_removal(std::vector<std::filesystem::path>& items, const RemovalResult& result,
                   const StorageRemovalHost& host);

}  // namespace workspace
