#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "control/client.h"
#include "platform/file_lock.h"

namespace app {

// quillmarch.lock beside the database.
std::filesystem::path lock_path();

// Either the exit code of a hand-off to the running instance, or the paths
// back when nobody answered.
using TryOutcome = std::variant<int, std::vector<std::string>>;
TryOutcome try_running_app(std::vector<std::string> paths);

int forward_to_running_app(control::ControlClient& client, const std::vector<std::string>& paths);
int forward_quick_chat(control::ControlClient& client);

// Said by a start that finds its data folder held by a program that has
// ended but cannot go yet (platform::held_by_an_ended_process).
inline constexpr std::string_view ended_holder_message =
    "Quillmarch cannot start with this data folder yet: the Quillmarch that used it has ended, but one of its "
    "threads is still inside a call to a drive that does not answer, and the system lets the folder go only once "
    "that call returns. Start Quillmarch again once the drive answers.";

struct HandOffTiming {
    std::chrono::milliseconds give_up_after{30'000};
    std::chrono::milliseconds retry_every{100};
};
// The start's exit code, and when nobody took the request, why, as told on
// standard error (a start from a desktop shows it in a window too).
struct HandOff {
    int code = 0;
    std::optional<std::string> untaken;
};
HandOff hand_off_when_locked(const std::vector<std::string>& paths, bool quick_chat, HandOffTiming timing = {});

// The single-instance lock, or the exit code when another instance holds it
// and the request was handed to it.
struct LockOutcome {
    // Empty when the lock could not be taken for a reason other than another
    // instance; the start goes on without it.
    std::optional<platform::FileLock> lock;
    std::optional<int> exit_code;
    std::optional<std::string> untaken;
};
LockOutcome take_instance_lock(const std::vector<std::string>& paths, bool quick_chat);

}  // namespace app
