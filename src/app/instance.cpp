/*
 * Makes sure one data folder is used by one running program. A start that gets the file lock keeps
 * it in its LockOutcome; one that finds it busy becomes a client of the holder, sends its paths or
 * the quick chat request over the control pipe, and comes away with an exit code. Both the lock
 * and the pipe's name come from the store's paths, so starts with different data folders do not
 * meet.
 */
#include "app/instance.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/cli.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "store/paths.h"

namespace app {

namespace fs = std::filesystem;

fs::path lock_path() {
    fs::path path = store::database_path();
    path.replace_extension("lock");
    return path;
}

static base::Json open_params(const std::vector<std::string>& paths) {
    base::Json list = base::Json::array();
    for (const auto& path : paths) list.push_back(path);
    return base::Json{{"paths", std::move(list)}};
}

int forward_to_running_app(control::ControlClient& client, const std::vector<std::string>& paths) {
    auto result = control::control_call(client, "app.open", open_params(paths));
    if (!result) {
        write_to(stderr,
                 fmt::format("Quillmarch is running but could not open that: {}\n", result.error().with_causes()));
        return 1;
    }
    return 0;
}

int forward_quick_chat(control::ControlClient& client) {
    auto result = control::control_call(client, "app.quick_chat", base::Json::object());
    if (!result) {
        write_to(stderr, fmt::format("Quillmarch could not show the quick chat: {}\n", result.error().with_causes()));
        return 1;
    }
    return 0;
}

// The paths come back only when no connection could be made. An instance that answers but refuses
// the request gives exit code 1, so the caller does not take that for a free folder.
TryOutcome try_running_app(std::vector<std::string> paths) {
    auto client = control::open_client(store::pipe_name_file("control"));
    if (!client) return paths;
    return forward_to_running_app(*client, paths);
}

HandOff hand_off_when_locked(const std::vector<std::string>& paths, bool quick_chat, HandOffTiming timing) {
    const auto untaken = [](std::string_view why) {
        write_to(stderr, std::string(why) + "\n");
        return HandOff{.code = 1, .untaken = std::string(why)};
    };
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    auto started = std::chrono::steady_clock::now();
    const fs::path name_file = store::pipe_name_file("control");
    for (bool first = true;; first = false) {
        if (auto client = control::open_client(name_file)) {
            // Once connected there is no retry: a refused request gives code 1 with untaken left
            // empty, its error already written by the forwarding function.
            return {.code = quick_chat ? forward_quick_chat(*client) : forward_to_running_app(*client, paths),
                    .untaken = std::nullopt};
        }
        // A program that has ended keeps the lock while a thread of it is
        // inside a call to a drive that stopped answering, for as long as
        // the drive is silent: no answer would come by waiting, and "try
        // again in a moment" would not be true.
        if (first && platform::held_by_an_ended_process(lock_path())) return untaken(ended_holder_message);
        // Checked after an attempt, so even a zero limit tries once. By default this allows
        // roughly 300 tries, 100 ms apart over 30 seconds.
        if (std::chrono::steady_clock::now() - started > timing.give_up_after)
            return untaken(
                "Quillmarch is starting with this data folder but does not answer yet; try again in a moment");
        std::this_thread::sleep_for(timing.retry_every);
    }
}

LockOutcome take_instance_lock(const std::vector<std::string>& paths, bool quick_chat) {
    const fs::path path = lock_path();
    // The lock file lies in this folder, which may not exist on a first start.
    if (auto made = platform::make_folders(path.parent_path()); !made) {
        QM_WARN("no instance lock: {}", made.error().message());
        return {};
    }
    auto lock = platform::FileLock::try_lock(path);
    if (lock) return {.lock = std::move(*lock), .exit_code = std::nullopt, .untaken = std::nullopt};
    // Only Busy means another holder. Any other failure is logged and gives an empty outcome, with
    // neither lock nor exit code.
    if (lock.error().is(platform::PlatformErrorKind::Busy)) {
        HandOff handed = hand_off_when_locked(paths, quick_chat);
        return {.lock = std::nullopt, .exit_code = handed.code, .untaken = std::move(handed.untaken)};
    }
    QM_WARN("no instance lock: {}", lock.error().with_causes());
    return {};
}

}  // namespace app
