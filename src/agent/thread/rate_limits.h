#pragma once

// The usage limits that agents report along with their session updates,
// filed in the application's table of usage windows.

#include <optional>
#include <string>
#include <string_view>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "base/json.h"
#include "runtime/app.h"

namespace agent {

// The short name shown for a limit type ("five_hour" is "5h").
std::string rate_limit_label(std::string_view type);
// The window of one reported object; none without a string "rateLimitType".
std::optional<RateWindow> read_rate_limit(const base::Json& object);

// Files the reported object under the agent, in place of the window of the
// same label; the table's observers are told.
void record_rate_limit(std::string_view agent_name, const base::Json& object, runtime::App& app);

}  // namespace agent
