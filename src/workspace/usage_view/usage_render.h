#pragma once

// The pieces the usage view is drawn from: figures, chart, limit warning,
// table rows with an open agent's detail, and the footer. Each only builds
// elements from what it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "workspace/usage_view/usage_sums.h"

namespace workspace {

using AgentRateLimits = std::vector<std::pair<std::string, std::vector<agent::RateWindow>>>;

gui::Element muted_text(std::string text, const runtime::App& app);
// The large figure over its caption, aligned to the end with `end`.
gui::Element usage_figure(std::string value, gui::Element caption, bool end);
gui::Element usage_progress_bar(float fraction, QColor colour, const runtime::App& app);
gui::Element usage_row_bar(const UsageRow& row, std::uint64_t scale, const runtime::App& app);
gui::Element usage_bar_segments(const std::array<std::uint64_t, 5>& tokens, std::uint64_t sum);
gui::Element section_caption(std::string_view caption, const runtime::App& app);
// None for a window without a used fraction.
std::optional<gui::Element> limit_chip(const agent::RateWindow& window, const runtime::App& app);
gui::Element limit_line(const agent::RateWindow& window, std::int64_t now_s, const runtime::App& app);
gui::Element model_usage_row(const ModelUsage& model, std::uint64_t agent_total, const runtime::App& app);

// The one window closest to its limit, as "{agent} {phrase} its {window} · {reset}";
// none when no window qualifies.
struct LimitWarning {
    std::string text;
    agent::RateLevel level = agent::RateLevel::Normal;
};
std::optional<LimitWarning> limit_warning(const AgentRateLimits& limits, std::int64_t now_s);

// What the "at API prices" note says.
std::string cost_note(std::int64_t prices_fetched_at, std::uint64_t unpriced_tokens);
// The date of the price list for "as of", when it is one the calendar shows.
std::optional<std::string> prices_date(std::int64_t prices_fetched_at);
// The chart's line for the pointed bar, or its span.
std::string bucket_date_text(UsageDate start, UsageRange range);

}  // namespace workspace
