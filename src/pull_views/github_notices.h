#pragma once

// The GitHub screens' notices. A failure replaces the failure shown before
// it: each tells of the latest attempt, and a column of them hides the
// screen while saying the same thing again. The rest show as the
// repository views' notices do.

#include <string_view>

#include "gui/window.h"
#include "repo/notice.h"

namespace pull_views {

inline constexpr std::string_view github_failure_notice = "notification-github-failure";

void show_github_notice(gui::Window& window, const repo::Notice& notice);

}  // namespace pull_views
