#pragma once

// The files that configure coding agents (hooks, tool-server lists,
// permission and rule files, environment files), taken out of the folders
// made from pull requests before an agent starts there, so that nothing a
// contributor put into a pull request acts on the agent. None of these
// fails: whatever cannot be read or deleted is left out of the result.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace pulls {

inline constexpr std::array<std::string_view, 11> agent_settings_patterns = {".claude/settings.json",
                                                                             ".claude/settings.local.json",
                                                                             ".claude/hooks",
                                                                             ".mcp.json",
                                                                             ".gemini",
                                                                             ".codex",
                                                                             ".cursor",
                                                                             ".agents",
                                                                             ".clinerules",
                                                                             ".cline",
                                                                             ".vscode/mcp.json"};

// The paths present, relative with '/', as written on disk: the patterns
// in their order (ASCII case ignored), then the top-level ".env" files.
std::vector<std::string> find_agent_settings(const std::filesystem::path& folder);
// Deletes the paths beneath the folder as reached from its root, without
// following a link out of it; a link is deleted itself, never its target.
// Answers the paths deleted.
std::vector<std::string> take_out_agent_settings(const platform::Root& folder, const std::vector<std::string>& paths);
// For a task worktree: deletes the agent settings git tracks and marks
// their files skip-worktree, so the deletion shows neither in git's status
// nor in a commit. Untracked ones stay.
std::vector<std::string> hide_agent_settings(const platform::Root& worktree);

}  // namespace pulls
