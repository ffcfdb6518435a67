#pragma once

// The figures of the usage view: the loaded records summed over a period,
// by agent, workspace or model, with the chart's buckets, and one agent's
// models, busiest day and active days. Pure; the view keeps the last result.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workspace/usage_view/usage_data.h"

namespace workspace {

// The fixed order of every split by agent.
inline constexpr std::array<std::string_view, 5> CHART_AGENTS = {"claude", "codex", "gemini", "antigravity", "cline"};
std::optional<std::size_t> chart_agent_index(std::string_view agent_id);

struct AgentKey {
    std::string id;
    friend auto operator<=>(const AgentKey&, const AgentKey&) = default;
};
struct WorkspaceKey {
    UsageWorkspace place;
    friend auto operator<=>(const WorkspaceKey&, const WorkspaceKey&) = default;
};
struct ModelKey {
    std::string agent;
    std::string model;
    friend auto operator<=>(const ModelKey&, const ModelKey&) = default;
};
using UsageKey = std::variant<AgentKey, WorkspaceKey, ModelKey>;

// The key written as the row's element id takes it: Agent("codex"),
// Place(Workspace(12)), Place(Folder("/w")), Place(Temporary), Place(Unknown),
// Model("claude", "opus").
std::string usage_key_text(const UsageKey& key);

struct UsageRow : UsageAmounts {
    UsageKey key;
    std::array<std::uint64_t, 5> per_agent{};
    std::uint64_t sessions = 0;
};

struct UsageBucket {
    UsageDate start{};
    std::array<std::uint64_t, 5> tokens{};
    std::uint64_t sum() const;
};

struct UsageSums : UsageAmounts {
    std::vector<UsageRow> rows;
    std::vector<UsageBucket> buckets;
    std::uint64_t sessions = 0;
};

// Tokens, larger first; then the reported cost, larger first, in the total
// order of doubles; then the key.
bool row_before(const UsageRow& a, const UsageRow& b);

UsageSums sum_usage(const UsageData& data, UsageRange range, UsageGrouping grouping);

struct ModelUsage : UsageAmounts {
    std::string model;
};

struct BusiestDay {
    UsageDate day{};
    std::uint64_t tokens = 0;
};

struct AgentUsageSummary {
    std::optional<BusiestDay> busiest;
    std::vector<ModelUsage> models;
    std::uint64_t active_days = 0;
};

AgentUsageSummary agent_usage_summary(const UsageData& data, std::string_view agent_id, UsageRange range);

// "–" when either is 0, "<1%" below one percent, else the whole percentage.
std::string usage_share_text(std::uint64_t part, std::uint64_t whole);

}  // namespace workspace
