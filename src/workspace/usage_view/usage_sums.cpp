/*
 * Turns a flat list of usage records into sorted rows, chart buckets and totals, or into the
 * summary of one agent. Both ways take the days from usage_range_start to data.today and gather
 * them in ordered maps, which fixes the order of ties. sum_usage reads the records once, sorts the
 * rows with row_before, then walks the calendar with next_bucket so that days without usage get a
 * bucket too. The dates given to records and the dates of that walk must agree, or tokens drop out
 * of the chart.
 */
#include "workspace/usage_view/usage_sums.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"

namespace workspace {

namespace {

using namespace std::chrono;

// The IEEE 754 total order of doubles as a signed integer.
std::int64_t total_order(double value) {
    auto bits = std::bit_cast<std::int64_t>(value);
    // Among negative doubles a larger magnitude gives a larger integer, so flipping every bit but
    // the sign reverses that half. -0.0 becomes -1, just below 0.0 at 0, and a NaN gets a fixed
    // place as well.
    if (bits < 0) bits ^= std::numeric_limits<std::int64_t>::max();
    return bits;
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Quotes and backslashes are the only characters escaped; a line break passes through
        // unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string place_text(const UsageWorkspace& place) {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, UsageInWorkspace>)
                return fmt::format("Workspace({})", p.id);
            else if constexpr (std::is_same_v<P, UsageFolder>)
                return fmt::format("Folder({})", debug_quoted(p.path));
            else if constexpr (std::is_same_v<P, UsageTemporary>)
                return "Temporary";
            else
                return "Unknown";
        },
        place);
}

UsageRow new_row(const UsageKey& key) {
    UsageRow row;
    row.key = key;
    return row;
}

ModelUsage model_named(const std::string& name) {
    ModelUsage model;
    model.model = name;
    return model;
}

// A row while it is being summed. The set counts a session once however many records carry it. Its
// views borrow from the records, so it must not outlive them.
struct RowSums {
    UsageRow row;
    std::set<std::string_view> sessions;
};

UsageDate next_bucket(UsageDate start, UsageRange range) {
    switch (range) {
        case UsageRange::Last7Days:
        case UsageRange::Last30Days:
            return UsageDate(sys_days(start) + days(1));
        case UsageRange::Last90Days:
            // Going back to the week's start first realigns a walk that began in the middle of a
            // week. If the period opens three days into a week, its first bucket covers four days
            // and the later ones start on week boundaries.
            return UsageDate(sys_days(week_start(start)) + days(7));
        case UsageRange::Last12Months:
            return start + months(1);
    }
    return UsageDate(sys_days(start) + days(1));
}

}  // namespace

std::optional<std::size_t> chart_agent_index(std::string_view agent_id) {
    for (std::size_t i = 0; i < CHART_AGENTS.size(); ++i)
        if (CHART_AGENTS[i] == agent_id) return i;
    return std::nullopt;
}

std::string usage_key_text(const UsageKey& key) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, AgentKey>)
                return fmt::format("Agent({})", debug_quoted(k.id));
            else if constexpr (std::is_same_v<K, WorkspaceKey>)
                return fmt::format("Place({})", place_text(k.place));
            else
                return fmt::format("Model({}, {})", debug_quoted(k.agent), debug_quoted(k.model));
        },
        key);
}

std::uint64_t UsageBucket::sum() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : tokens) total = add_counts(total, n);
    return total;
}

// Comparing the costs as integers keeps this a valid sort order even when a cost is NaN. Rows of
// one result have distinct keys, so the last comparison leaves no ties.
bool row_before(const UsageRow& a, const UsageRow& b) {
    if (a.tokens() != b.tokens()) return a.tokens() > b.tokens();
    const std::int64_t ca = total_order(a.cost);
    const std::int64_t cb = total_order(b.cost);
    if (ca != cb) return ca > cb;
    return a.key < b.key;
}

UsageSums sum_usage(const UsageData& data, UsageRange range, UsageGrouping grouping) {
    const UsageDate first = usage_range_start(range, data.today);
    UsageSums sums;
    std::map<UsageKey, RowSums> rows;
    std::map<UsageDate, std::array<std::uint64_t, 5>> buckets;
    std::set<std::string_view> all_sessions;
    if (grouping == UsageGrouping::ByAgent)
        for (const UsageAgent& entry : data.agents)
            if (entry.installed && entry.agent) {
                // Installed agents get their row before any record is read, so one without usage
                // still appears with zeros. An agent that is not installed gets a row only if the
                // loop below finds a record of it.
                UsageKey key = AgentKey{std::string(entry.agent->id)};
                rows.try_emplace(key, RowSums{.row = new_row(key), .sessions = {}});
            }
    for (const UsageRecord& record : data.records) {
        if (record.day < first || record.day > data.today) continue;
        const auto index = chart_agent_index(record.agent_id);
        const std::uint64_t tokens = record.tokens();
        // Sessions are gathered for the whole period as well as by row, because one session can
        // use two models and adding up the rows would count it twice.
        if (record.session) all_sessions.insert(*record.session);
        std::optional<UsageKey> key;
        switch (grouping) {
            case UsageGrouping::ByAgent:
                key = AgentKey{record.agent_id};
                break;
            case UsageGrouping::ByWorkspace:
                key = WorkspaceKey{record.workspace};
                break;
            case UsageGrouping::ByModel:
                // A record without tokens makes no model row, but it still counts in the totals
                // and the sessions.
                if (tokens > 0) key = ModelKey{record.agent_id, record.model};
                break;
        }
        if (key) {
            auto [found, made] = rows.try_emplace(*key, RowSums{.row = new_row(*key), .sessions = {}});
            found->second.row.add(record);
            if (record.session) found->second.sessions.insert(*record.session);
            if (index) found->second.row.per_agent[*index] = add_counts(found->second.row.per_agent[*index], tokens);
        }
        UsageDate bucket = record.day;
        // The first week may begin before the period. Without the max its records would be filed
        // under a date the walk below never visits, as that walk starts at first.
        if (range == UsageRange::Last90Days)
            bucket = std::max(week_start(record.day), first);
        else if (range == UsageRange::Last12Months)
            bucket = record.day.year() / record.day.month() / 1;
        auto& counts = buckets[bucket];
        // An agent outside CHART_AGENTS has no slot here, so the buckets can add up to less than
        // the totals.
        if (index) counts[*index] = add_counts(counts[*index], tokens);
        sums.add(record);
    }
    sums.rows.reserve(rows.size());
    for (auto& [key, entry] : rows) {
        entry.row.sessions = entry.sessions.size();
        sums.rows.push_back(std::move(entry.row));
    }
    std::stable_sort(sums.rows.begin(), sums.rows.end(), row_before);
    // Monthly buckets are filed under the first of the month, so the walk starts there even when
    // the period opens mid-month. That bucket still holds only records from first onward.
    UsageDate start = range == UsageRange::Last12Months ? UsageDate(first.year() / first.month() / 1) : first;
    while (start.ok() && start <= data.today) {
        UsageBucket bucket{.start = start, .tokens = {}};
        if (auto found = buckets.find(start); found != buckets.end()) bucket.tokens = found->second;
        sums.buckets.push_back(bucket);
        const UsageDate next = next_bucket(start, range);
        // Stops the walk if the next date is invalid or does not advance, which would otherwise
        // loop forever.
        if (!next.ok() || next <= start) break;
        start = next;
    }
    sums.sessions = all_sessions.size();
    return sums;
}

AgentUsageSummary agent_usage_summary(const UsageData& data, std::string_view agent_id, UsageRange range) {
    const UsageDate first = usage_range_start(range, data.today);
    std::map<std::string, ModelUsage> models;
    std::map<UsageDate, std::uint64_t> days_used;
    for (const UsageRecord& record : data.records) {
        if (record.day < first || record.day > data.today || record.agent_id != agent_id) continue;
        const std::uint64_t tokens = record.tokens();
        // Skipping these keeps active_days to days with tokens and leaves out models that used
        // none.
        if (tokens == 0) continue;
        ModelUsage& model = models.try_emplace(record.model, model_named(record.model)).first->second;
        model.add(record);
        days_used[record.day] = add_counts(days_used[record.day], tokens);
    }
    AgentUsageSummary summary;
    for (auto& [name, model] : models) summary.models.push_back(std::move(model));
    // The map hands the models over by name and the sort is stable, so models with equal tokens
    // stay in name order.
    std::stable_sort(summary.models.begin(), summary.models.end(),
                     [](const ModelUsage& a, const ModelUsage& b) { return a.tokens() > b.tokens(); });
    // Days come in ascending order and only a strictly larger count replaces the held one, so the
    // earliest of equally busy days wins.
    for (const auto& [day, tokens] : days_used)
        if (!summary.busiest || tokens > summary.busiest->tokens) summary.busiest = BusiestDay{day, tokens};
    summary.active_days = days_used.size();
    return summary;
}

std::string usage_share_text(std::uint64_t part, std::uint64_t whole) {
    if (part == 0 || whole == 0) return "\u2013";
    const double share = static_cast<double>(part) * 100.0 / static_cast<double>(whole);
    if (share < 1.0) return "<1%";
    // Halves go to the even number in the default rounding mode: 5 of 200 is 2.5 and gives "2%",
    // while 199 of 200 is 99.5 and gives "100%".
    return fmt::format("{}%", std::nearbyint(share));
}

}  // namespace workspace
