#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "agy/channel.h"
#include "agy/options.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

struct AgySession;

// The waits of the adapter. The defaults are the adapter's own; tests give
// shorter ones where a test would otherwise wait that long.
struct AdapterTimings {
    // For agy's first event after it was started for a session, from the
    // first sign that it runs (a line on either output, or its end).
    std::chrono::milliseconds start_wait = std::chrono::seconds(60);
    // For that first sign: an agy that says nothing at all for this long
    // is taken to hang.
    std::chrono::milliseconds silent_start_wait = std::chrono::seconds(60);
    // Between two looks of the idle watchdog.
    std::chrono::milliseconds watchdog_period = std::chrono::seconds(30);
    // An agy without a turn for this long is stopped.
    std::chrono::milliseconds idle_limit = std::chrono::seconds(300);
    // For `agy models` to finish.
    std::chrono::milliseconds models_wait = std::chrono::seconds(60);
};

// What every thread of one adapter process shares.
struct AdapterState {
    AdapterState(std::filesystem::path agy, int output, AdapterTimings waits)
        : agy_path(std::move(agy)),
          models(std::make_shared<ModelList>(agy_path, waits.models_wait)),
          output_fd(output),
          timings(waits) {}

    std::filesystem::path agy_path;
    std::shared_ptr<ModelList> models;

    // Held only for one look-up, insertion, removal or snapshot, and while
    // removed sessions are stopped; never while a session's own lock is held.
    std::mutex sessions_mutex;
    std::unordered_map<std::string, std::shared_ptr<AgySession>> sessions;

    // The adapter's own requests to the client that wait for their answers.
    std::mutex pending_mutex;
    std::unordered_map<std::uint64_t, Channel<base::Json>::Sender> pending;
    std::atomic<std::uint64_t> next_request_id{1};

    // Held while one outgoing line is written, so that lines never interleave.
    std::mutex write_lock;
    int output_fd;
    AdapterTimings timings;
};

// Writes one JSON value as one line on the adapter's output and flushes it.
// A failed write is not reported: a client that stopped reading loses lines.
void write_message(AdapterState& state, const base::Json& message);

// Sends the client a request of the adapter's own and waits, without a time
// limit, for its whole answer; fails with "the client closed" when no answer
// can come any more.
[[nodiscard]] base::Result<base::Json> ask_client(AdapterState& state, std::string_view method, base::Json params);

}  // namespace agy
