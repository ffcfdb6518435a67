#pragma once

// Schedules: what runs (`Job`) and when (`When`), kept as compact JSON in the
// `job` and `timing` columns, their checks, and the `schedules` table.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

struct AgentJob {
    std::string prompt = {};
    friend bool operator==(const AgentJob&, const AgentJob&) = default;
};
struct TestsJob {
    friend bool operator==(const TestsJob&, const TestsJob&) = default;
};
using Job = std::variant<AgentJob, TestsJob>;

struct EveryMinutes {
    std::uint32_t minutes = 0;
    friend bool operator==(const EveryMinutes&, const EveryMinutes&) = default;
};
struct Daily {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const Daily&, const Daily&) = default;
};
struct Weekdays {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const Weekdays&, const Weekdays&) = default;
};
struct Weekly {
    // 1 = Monday to 7 = Sunday.
    std::uint8_t weekday = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const Weekly&, const Weekly&) = default;
};
struct FilesChange {
    std::optional<std::string> pattern = {};
    friend bool operator==(const FilesChange&, const FilesChange&) = default;
};
struct OnCommit {
    friend bool operator==(const OnCommit&, const OnCommit&) = default;
};
struct OnPullRequest {
    friend bool operator==(const OnPullRequest&, const OnPullRequest&) = default;
};
struct OnChecksFail {
    friend bool operator==(const OnChecksFail&, const OnChecksFail&) = default;
};
struct AfterSchedule {
    std::int64_t schedule = 0;
    bool on_failure = false;
    friend bool operator==(const AfterSchedule&, const AfterSchedule&) = default;
};
using When = std::variant<EveryMinutes, Daily, Weekdays, Weekly, FilesChange, OnCommit, OnPullRequest, OnChecksFail,
                          AfterSchedule>;

// The next run of a timing that waits for an event rather than a clock.
inline constexpr std::int64_t waits_for_event = std::numeric_limits<std::int64_t>::max();
bool is_event_timing(const When& when);

std::string job_to_json(const Job& job);
std::string when_to_json(const When& when);
[[nodiscard]] base::Result<Job> job_from_json(std::string_view text);
[[nodiscard]] base::Result<When> when_from_json(std::string_view text);

// The name without surrounding white space, or the message the editor shows.
[[nodiscard]] base::Result<std::string> validate_schedule(std::string_view name, const Job& job, const When& when);

// The next run after a moment (ms): an exact span of minutes, or the first
// matching clock time of the local time zone within a week; an event timing
// waits for its event.
[[nodiscard]] base::Result<std::int64_t> next_schedule_run(const When& when, std::int64_t after_ms);

struct Schedule {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string name = {};
    Job job = {};
    When timing = {};
    bool enabled = true;
    std::int64_t next_run = 0;
    std::optional<std::int64_t> last_run = {};
    std::optional<std::string> last_result = {};
    std::optional<std::int64_t> last_session = {};

    [[nodiscard]] static base::Result<Schedule> from_row(const Row& row);
    friend bool operator==(const Schedule&, const Schedule&) = default;
};

inline constexpr std::string_view schedule_running = "Running\u2026";

[[nodiscard]] base::Result<Schedule> add_schedule(const StoreHandle& store, std::int64_t project_id,
                                                  std::string_view name, const Job& job, const When& when);
[[nodiscard]] base::Result<Schedule> update_schedule(const StoreHandle& store, std::int64_t id, std::string_view name,
                                                     const Job& job, const When& when, bool enabled);
[[nodiscard]] base::Result<void> delete_schedule(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::optional<Schedule>> get_schedule(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::vector<Schedule>> schedules_of_project(const StoreHandle& store,
                                                                       std::int64_t project_id);
// Unreadable rows are left out with a warning.
[[nodiscard]] base::Result<std::vector<Schedule>> due_schedules(const StoreHandle& store, std::int64_t now_ms);
[[nodiscard]] base::Result<std::vector<Schedule>> waiting_schedules(const StoreHandle& store);
[[nodiscard]] base::Result<std::vector<Schedule>> finished_schedules_since(const StoreHandle& store, std::int64_t time);
[[nodiscard]] base::Result<std::optional<Schedule>> schedule_of_session(const StoreHandle& store,
                                                                        std::int64_t session_id);
[[nodiscard]] base::Result<void> start_schedule_run(const StoreHandle& store, std::int64_t id, std::int64_t start_ms);
[[nodiscard]] base::Result<void> set_schedule_result(const StoreHandle& store, std::int64_t id,
                                                     const std::string& result, std::optional<std::int64_t> session_id);
[[nodiscard]] base::Result<void> stop_interrupted_runs(const StoreHandle& store);

}  // namespace store
