#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "agy/state.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

// `quillmarch agy-acp`: finds `agy` on the PATH and answers the agent
// protocol on standard input and output until the input ends.
[[nodiscard]] base::Result<void> run_agy_adapter(const AdapterTimings& timings = {});

// The adapter loop over the given descriptors, which stay the caller's.
[[nodiscard]] base::Result<void> run_adapter(const std::filesystem::path& agy_path, int input_fd, int output_fd,
                                             const AdapterTimings& timings = {});

// Acts on one line of the client's input.
void handle_line(const std::shared_ptr<AdapterState>& state, std::string_view line);

// One look of the idle watchdog: stops the agy of every session without a
// turn for the idle limit, unless a turn holds it.
void check_idle_sessions(AdapterState& state, std::chrono::steady_clock::time_point now);

// Ends the adapter's process with `code` once its output is flushed, without
// running static destructors under threads that may still be running.
[[noreturn]] void leave_adapter_process(int code);

}  // namespace agy
