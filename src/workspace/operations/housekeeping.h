#pragma once

// The rules of the workspace window's once-a-second housekeeping that need
// no window: which screens are idle long enough to close, whether the
// folders changed since the last git check, the check itself, the queue of
// workspaces whose chats changed outside their screens, and the fingerprint
// that tells when the agents running in terminals changed.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/clock.h"
#include "store/projects.h"
#include "workspace/root/workspace.h"

namespace workspace {

inline constexpr runtime::Duration idle_screen_limit = std::chrono::seconds(1800);

// The workspaces to close the screens of, in the order of `left_at`: left at
// least `limit` ago (a moment in the future counts as now), nothing running
// or waiting, and a screen that `screen_is_idle` says holds nothing to lose.
std::vector<std::int64_t> idle_workspaces(const std::map<std::int64_t, runtime::Instant>& left_at,
                                          const std::map<std::int64_t, ActivitySummary>& activity,
                                          const std::function<std::optional<bool>(std::int64_t)>& screen_is_idle,
                                          runtime::Instant now, runtime::Duration limit = idle_screen_limit);

// For each listed workspace in list order, its id and its folders.
using GitCheckInput = std::vector<WatchedFolders>;
GitCheckInput git_check_input(const std::vector<store::Project>& projects);
// Same ids in the same places with the same folders, paths compared component by component.
bool same_git_check_input(const GitCheckInput& a, const GitCheckInput& b);
// Runs on the background executor: the ids with a folder inside a git repository.
std::set<std::int64_t> find_git_workspaces(const GitCheckInput& input);

// The application-wide queue of workspaces whose chats changed in the store
// outside their screens: numbered from 0, the last 256 kept.
struct AgentNotices {
    static constexpr std::size_t capacity = 256;
    std::deque<std::pair<std::uint64_t, std::int64_t>> notices;
    std::uint64_t next = 0;
};
void post_agent_notice(runtime::App& app, std::int64_t workspace);

// What one reading of the queue asks for.
struct NoticeReading {
    // Notices this reader never saw were dropped: every screen reloads.
    bool reload_every_screen = false;
    // The workspaces named since the last reading, ascending, once each.
    std::vector<std::int64_t> workspaces;
    // Whether anything was read at all.
    bool any = false;
};
// Reads the notices numbered `seen` or later and moves `seen` past them.
NoticeReading read_agent_notices(const AgentNotices& queue, std::uint64_t& seen);

// One agent running in a terminal, as the fingerprint sees it.
struct TerminalAgentFacts {
    std::string key;
    std::uint8_t state = 0;
    std::optional<std::string> first;
    std::optional<std::string> second;
};
std::uint64_t terminal_agents_fingerprint(const std::vector<TerminalAgentFacts>& agents);

}  // namespace workspace
