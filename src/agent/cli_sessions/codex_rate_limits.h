#pragma once

// How much of their usage windows the agents say the user has spent: the
// process's table of them, and Codex's, read from the end of its newest
// session log.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "runtime/app.h"

namespace agent {

enum class RateLevel : std::uint8_t { Normal = 0, Warning = 1, Exhausted = 2 };

struct RateWindow {
    // "5h", "week", "month", or hours or days ("2h", "3d").
    std::string label;
    // 0 to 1; none when the log gives no percentage.
    std::optional<float> used;
    // Whole seconds since 1970; none when not given or already passed.
    std::optional<std::int64_t> resets_at;
    RateLevel level = RateLevel::Normal;
    friend bool operator==(const RateWindow&, const RateWindow&) = default;
};

// Agent name -> label -> window, both in byte order: an application global on
// the UI thread, made empty on first use. The Codex reading below and the
// chat threads (from the limits agents report) fill it.
struct RateLimits {
    std::map<std::string, std::map<std::string, RateWindow>> agents;
};
// Replaces the agent's windows (a later window of a label wins); the table's
// observers are told only when they changed. An empty list changes nothing.
void replace_rate_windows(runtime::App& app, std::string_view agent_name, std::vector<RateWindow> windows);
// Files one window under the agent in place of the one of its label.
void record_rate_window(runtime::App& app, std::string_view agent_name, RateWindow window);
// A copy of the table for the views that draw it: agents in name order, each
// one's windows in label order; empty while the table was never made.
std::vector<std::pair<std::string, std::vector<RateWindow>>> rate_limits_snapshot(const runtime::App& app);

// The windows of the latest "rate_limits" object in the last 512 KiB of the
// newest session file, "primary" first; empty when there is none.
std::vector<RateWindow> read_codex_rate_limits(const std::filesystem::path& sessions, std::int64_t now_s);
// The greatest year, month and day folder that holds a session file, and in
// it the latest-written ".jsonl" file.
std::optional<std::filesystem::path> newest_session_file(const std::filesystem::path& folder, int levels);
// The first object under a member "rate_limits", searched through objects
// in document order (not into arrays).
const base::Json* find_rate_limits(const base::Json& value);
// The usable windows of "primary" and "secondary", in that order.
std::vector<RateWindow> rate_window(const base::Json& rate_limits, std::int64_t now_s);
std::string rate_window_label(std::uint64_t minutes);

// $CODEX_HOME (an empty value counts as unset) or ~/.codex, then "sessions".
std::filesystem::path codex_sessions_folder();

// Reads the limits at once and then every 60 seconds where a look at
// `sessions` belongs (its drive's own thread, or the background pool), and
// hands every non-empty reading to `store` on the UI thread; ends at once
// when `sessions` is no folder.
using RateWindowSink = std::function<void(runtime::App&, std::vector<RateWindow>)>;
runtime::Task<void> codex_rate_limit_task(runtime::App& app, std::filesystem::path sessions, RateWindowSink store);
// The task on the sessions folder of the environment; the caller keeps it.
runtime::Task<void> start_codex_rate_limits(runtime::App& app, RateWindowSink store);
// The program's reading into the table under "Codex", started once; the
// application keeps the task and ends it when it ends.
void start_codex_rate_table(runtime::App& app);
bool codex_rate_table_started(const runtime::App& app);

}  // namespace agent
