#pragma once

// The once-a-second watch over the terminals of every workspace: agents'
// programs that report through the status sequence (or Gemini CLI through
// the glyph before its title) get a registry entry of their own, a hook
// agent's "finished" ends when its terminal's mark does, and entries whose
// terminal is gone are dropped.

#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "agent/terminal_agents/hook_events.h"
#include "runtime/app.h"

namespace agent {

// The agent a program or app name means ("claude", "codex", "gemini",
// "antigravity", "cline"), by the first of its words it contains.
std::optional<std::string> agent_for_program(std::string_view text);

// One tick; the attention loop calls it before it looks at the entries.
// The entries it dropped, for their chats' last word.
std::vector<TerminalAgent> watch_terminal_agents(runtime::App& app);

}  // namespace agent
