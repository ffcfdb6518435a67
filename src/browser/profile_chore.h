#pragma once

// Deleting a built-in browser's profile folder once the hub let the browser
// go. The browser's last helpers may still hold files in it for a moment,
// so each attempt waits first.

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

namespace browser {

inline constexpr int profile_removal_attempts = 10;
inline constexpr std::chrono::milliseconds profile_removal_pause{500};

struct ProfileRemoval {
    std::function<void(std::chrono::milliseconds)> wait;
    // Removes the folder with everything in it; false when it could not.
    std::function<bool(const std::filesystem::path&)> remove;
};

// Sleeping and the file system's own removal.
ProfileRemoval system_profile_removal();

// Runs on a background thread. A folder already gone ends it silently; a
// folder that stays through every attempt is logged once.
void delete_profile(const std::filesystem::path& folder, const ProfileRemoval& removal = system_profile_removal());

}  // namespace browser
