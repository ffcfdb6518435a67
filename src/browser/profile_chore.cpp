/*
 * Deletes a profile folder in a bounded loop of wait, check and remove; the waiting and the
 * removing are passed in as functions, while the check asks the platform directly.
 */
#include "browser/profile_chore.h"

#include <thread>

#include "base/log.h"
#include "browser/log_targets.h"
#include "platform/path_looks.h"

namespace browser {

ProfileRemoval system_profile_removal() {
    return {.wait = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            .remove =
                [](const std::filesystem::path& folder) {
                    // With an error code, a file system failure comes back as false and costs one
                    // attempt instead of throwing.
                    std::error_code code;
                    std::filesystem::remove_all(folder, code);
                    return !code;
                }};
}

void delete_profile(const std::filesystem::path& folder, const ProfileRemoval& removal) {
    for (int attempt = 0; attempt < profile_removal_attempts; ++attempt) {
        // Ten attempts at 500 ms each: about five seconds of pauses before the warning.
        removal.wait(profile_removal_pause);
        if (platform::path_kind(folder, platform::Links::Followed) == platform::PathKind::Nothing) return;
        if (removal.remove(folder)) return;
    }
    QM_LOG_TO(log_target::browser, base::log::Level::Warn, "could not delete the browser profile {}", folder.string());
}

}  // namespace browser
