#pragma once

// The popover of the status bar's usage item: every limit window each agent
// reported, with a bar, the share used and when it resets; a note on the
// installed agents that report nothing; and the way to the usage view.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "agent/connection/supported_agents.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace workspace {

using LimitReports = std::vector<std::pair<std::string, std::vector<agent::RateWindow>>>;

// The notes on the installed agents whose name no report carries: the one
// about Claude Code first, then one about all the others.
std::vector<std::string> silent_agent_notes(const LimitReports& reports,
                                            const std::optional<std::vector<const agent::SupportedAgent*>>& installed);
// "90%" from the share, else "Reached", "Close" or "–" by level.
std::string limit_row_value(const agent::RateWindow& window);
// When the window starts again, from `now_s`.
std::string reset_text(std::optional<std::int64_t> resets_at, std::int64_t now_s);

gui::Element limits_agent_block(const std::string& agent_name, const std::vector<agent::RateWindow>& windows,
                                std::int64_t now_s, const runtime::App& app);
gui::Element limit_window_row(const agent::RateWindow& window, std::int64_t now_s, const runtime::App& app);

// The popover's content, from the reports and the installed agents of now.
gui::Element render_agent_limits(gui::Window& window, runtime::App& app);

}  // namespace workspace
