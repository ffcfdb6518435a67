#pragma once

// The fixed forms in which the usage view writes counts, dollars, limit
// windows and paths. The reset time is `reset_text` of the agent limits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace workspace {

// 1234567 gives "1,234,567".
std::string group_thousands(std::uint64_t count);
// "$7.50" below 100, "$1,235" from 100 on.
std::string format_dollars(double amount);
// "5h" gives "5-hour window", "7d opus" "7-day window opus", "week" "Weekly".
std::string limit_window_label(std::string_view name);
// "~/" and the rest for a path in the home folder, else the whole path.
std::string home_relative_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
std::string home_relative_path(const std::filesystem::path& path);
// "$3.40" for dollars (no currency or "USD"), else "3.40 EUR".
std::string reported_cost_text(double cost, const std::optional<std::string>& currency);
// The agent's name without a trailing " Code" or " CLI".
std::string_view short_agent_name(std::string_view name);
// The used fraction as a whole percentage: "83%".
std::string percent_text(float fraction);

}  // namespace workspace
