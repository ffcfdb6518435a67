#pragma once

// Token usage: per chat the running totals and the last context figures, and
// per chat, local day and model the amounts used that day.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

struct ContextUse {
    std::uint64_t used = 0;
    std::uint64_t size = 0;
    friend bool operator==(const ContextUse&, const ContextUse&) = default;
};

struct SessionUsage {
    std::optional<ContextUse> context = {};
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cached_tokens = 0;
    double cost = 0;
    std::optional<std::string> currency = {};
    std::optional<std::string> base_session = {};
    std::uint64_t base_input = 0;
    std::uint64_t base_output = 0;
    std::uint64_t base_cached = 0;
    double base_cost = 0;
    friend bool operator==(const SessionUsage&, const SessionUsage&) = default;
};

struct UsageCost {
    double amount = 0;
    std::string currency = {};
};

struct UsageReport {
    std::optional<std::uint64_t> input_tokens = {};
    std::optional<std::uint64_t> output_tokens = {};
    std::optional<std::uint64_t> cached_tokens = {};
    std::optional<ContextUse> context = {};
    // The key of the running totals: the agent's own session id, or empty.
    std::string source = {};
    std::optional<std::string> model = {};
    std::optional<UsageCost> cost = {};
    // True: the token figures are amounts to add; false: running totals of the source.
    bool increments = false;
};

struct UsageDay {
    std::int64_t session_id = 0;
    std::string agent_id = {};
    std::string day = {};
    std::string model = {};
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cached_tokens = 0;
    double cost = 0;
    std::optional<std::string> currency = {};
    std::int64_t project_id = 0;
};

[[nodiscard]] base::Result<std::optional<SessionUsage>> session_usage(const StoreHandle& store,
                                                                      std::int64_t session_id);
[[nodiscard]] base::Result<SessionUsage> record_usage(const StoreHandle& store, std::int64_t session_id,
                                                      const UsageReport& report);
// The day rows from the first day on (days as "YYYY-MM-DD"), by day and then chat.
[[nodiscard]] base::Result<std::vector<UsageDay>> usage_since(const StoreHandle& store, const std::string& first_day);

}  // namespace store
