#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

struct HandOffTiming {
    std::chrono::milliseconds give_up_after{30'000};
    std::chrono::milliseconds retry_every{100};
};
int hand_off_when_locked(const std::vector<std::string>& paths, bool quick_chat, HandOffTiming timing = {});

// The single-instance lock, or the exit code when another instance holds it
// and the request was handed to it.
struct LockOutcome {
    // Empty when the lock could not be taken for a reason other than another
    // instance; the start goes on without it.
    std::optional<platform::FileLock> lock;
    std::optional<int> exit_code;
};
LockOutcome take_instance_lock(const std::vector<std::string>& paths, bool quick_chat);

}  // namespace app
