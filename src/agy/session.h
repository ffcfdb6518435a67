#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agy/agy_process.h"
#include "agy/options.h"
#include "agy/state.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

// One protocol session: one agy conversation, whose id it carries.
//
// Lock order: a turn holds `process_mutex` throughout and takes the
// activity and turn locks briefly inside it; `stop` and the watchdog only
// try `process_mutex`, so neither ever waits for a turn.
struct AgySession {
    AgySession(std::string session_id, std::filesystem::path folder, std::filesystem::path agy,
               std::shared_ptr<ModelList> model_list, std::unique_ptr<AgyProcess> started)
        : id(std::move(session_id)),
          cwd(std::move(folder)),
          agy_path(std::move(agy)),
          models(std::move(model_list)),
          process(std::move(started)),
          last_activity(std::chrono::steady_clock::now()) {}

    // Ends the running turn, if any, by killing its agy.
    void cancel();
    // Cancels, then releases agy unless a turn holds it (that turn releases
    // it itself once it sees agy gone).
    void stop();
    // The option list in the protocol's form; never waits for the model list.
    base::Json config_options();

    const std::string id;
    const std::filesystem::path cwd;
    const std::filesystem::path agy_path;
    const std::shared_ptr<ModelList> models;

    std::mutex options_mutex;
    SessionOptions options;

    std::mutex process_mutex;
    std::unique_ptr<AgyProcess> process;

    std::mutex turn_mutex;
    AgyChild turn;

    std::mutex activity_mutex;
    std::chrono::steady_clock::time_point last_activity;

    std::atomic<bool> cancelled{false};
};

// Starts agy for "session/new" (no conversation) or "session/load" (the
// conversation to resume), waits for it to name its conversation, and
// registers the session under that id.
[[nodiscard]] base::Result<std::shared_ptr<AgySession>> start_session(AdapterState& state, const base::Json& params,
                                                                      const std::optional<std::string>& resume);

// The session named by the params' "sessionId".
[[nodiscard]] base::Result<std::shared_ptr<AgySession>> find_session(AdapterState& state, const base::Json& params);

// A string member of params, or the empty text.
std::string string_param(const base::Json& params, std::string_view key);

}  // namespace agy
