#pragma once

// The application-wide table of how close each agent's account is to its
// usage limits, as the agents report it along with their session updates.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "runtime/app.h"

namespace agent {

enum class RateLimitStatus : std::uint8_t { Allowed, Warning, Rejected };

struct RateLimit {
    std::string label;
    RateLimitStatus status = RateLimitStatus::Allowed;
    // 0 to 1.
    std::optional<float> utilization;
    std::optional<std::int64_t> resets_at;
    friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

// The short name shown for a limit type ("five_hour" is "5h").
std::string rate_limit_label(std::string_view type);
// The record of one reported object; none without a string "rateLimitType".
std::optional<RateLimit> read_rate_limit(const base::Json& object);

// Agent display name -> label -> record, both in text order.
struct RateLimits {
    std::map<std::string, std::map<std::string, RateLimit>> agents;

    // Files the reported object under the agent, replacing the record of the
    // same label; the table's observers are told.
    static void record(std::string_view agent_name, const base::Json& object, runtime::App& app);
};

}  // namespace agent
