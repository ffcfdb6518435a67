#pragma once

// What one read of the agents' usage yields, and the periods and groupings
// the usage view sums it over. Dates are local calendar dates; the data is
// made once by the loader and shared read-only afterwards.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace agent {
struct SupportedAgent;
}

namespace workspace {

using UsageDate = std::chrono::year_month_day;

enum class UsageRange : std::uint8_t { Last7Days = 0, Last30Days = 1, Last90Days = 2, Last12Months = 3 };
enum class UsageGrouping : std::uint8_t { ByAgent = 0, ByWorkspace = 1, ByModel = 2 };

// The latest instant the calendar shows, in milliseconds.
inline constexpr std::int64_t latest_usage_ms = 253402207200000;

inline constexpr std::array<UsageRange, 4> usage_ranges = {UsageRange::Last7Days, UsageRange::Last30Days,
                                                           UsageRange::Last90Days, UsageRange::Last12Months};

// "Last 7 days" ...
std::string_view range_label(UsageRange range);
// "in the last 7 days" ...
std::string range_sentence(UsageRange range);
// "day", "week", "month": what one bar of the chart covers.
std::string_view range_unit(UsageRange range);

// The first day the range counts; `today` itself when the calendar cannot
// go that far back.
UsageDate usage_range_start(UsageRange range, UsageDate today);
// The Sunday that begins the date's week.
UsageDate week_start(UsageDate date);

// Where the work ran, in this order.
struct UsageInWorkspace {
    std::int64_t id = 0;
    friend auto operator<=>(const UsageInWorkspace&, const UsageInWorkspace&) = default;
};
struct UsageFolder {
    std::string path;
    friend auto operator<=>(const UsageFolder&, const UsageFolder&) = default;
};
struct UsageTemporary {
    friend auto operator<=>(const UsageTemporary&, const UsageTemporary&) = default;
};
struct UsageNotRecorded {
    friend auto operator<=>(const UsageNotRecorded&, const UsageNotRecorded&) = default;
};
using UsageWorkspace = std::variant<UsageInWorkspace, UsageFolder, UsageTemporary, UsageNotRecorded>;

// a + b, held at the largest count rather than wrapping: a session file can
// claim any count, and every sum that includes it must still agree.
constexpr std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The figures that records, rows, models and totals all carry.
struct UsageAmounts {
    // The currency of `cost`; none for the agents' own files, and the first
    // one met for a sum.
    std::optional<std::string> currency;
    // Input not read from a cache (tokens written to one included).
    std::uint64_t input_tokens = 0;
    std::uint64_t cached_tokens = 0;
    std::uint64_t output_tokens = 0;
    // What the agent reported.
    double cost = 0;
    // The tokens at the model's list price, in US dollars.
    double estimate = 0;
    // The tokens of a model without a listed price.
    std::uint64_t unpriced_tokens = 0;

    std::uint64_t tokens() const { return add_counts(add_counts(input_tokens, cached_tokens), output_tokens); }
    // Adds the other's figures; takes its currency while this has none.
    void add(const UsageAmounts& other);
};

// One session's usage of one model on one local day.
struct UsageRecord : UsageAmounts {
    UsageWorkspace workspace = UsageNotRecorded{};
    std::string agent_id;
    std::string model;
    // Shared by the records of one session.
    std::shared_ptr<const std::string> session;
    UsageDate day{};
};

struct UsageAgent {
    const agent::SupportedAgent* agent = nullptr;
    // The folder of the agent's own session files, when it has one here.
    std::optional<std::filesystem::path> folder;
    bool installed = false;
};

struct UsageWorkspaceInfo {
    std::string name;
    // 0 to 9.
    std::uint8_t colour = 0;
};

struct UsageData {
    // The five supported agents, in the table's order.
    std::vector<UsageAgent> agents;
    std::vector<UsageRecord> records;
    std::map<std::int64_t, UsageWorkspaceInfo> workspaces;
    // Milliseconds since 1970 of the price list used; below 1 when none was read.
    std::int64_t prices_fetched_at = 0;
    UsageDate today{};
};

// A finished read: the data and when it was taken (milliseconds since 1970).
struct LoadedUsage {
    std::shared_ptr<const UsageData> data;
    std::int64_t read_at_ms = 0;
};

// The local date of an instant (UTC when the zone cannot be read).
std::optional<UsageDate> local_date(std::int64_t ms);
// Milliseconds since 1970 at which the local day begins; none when it cannot be worked out.
std::optional<std::int64_t> local_day_start_ms(UsageDate day);
// "2025-03-15".
std::string date_text(UsageDate day);
std::optional<UsageDate> parse_date_text(std::string_view text);

// strftime in the C locale for a local date (noon of that day) or an instant.
std::string format_date(UsageDate day, const char* pattern);
std::string format_local_time(std::int64_t ms, const char* pattern);

}  // namespace workspace
