#pragma once

#include <optional>
#include <string_view>

#include "agent/records/tool_kind.h"
#include "base/json.h"

// The program's own tools, which agents reach through its tool server under
// the server name "quillmarch".
namespace agent {

// The own tools a marked chat may use without asking: the browser, device,
// test, run, ports and studio tools and the deck and board tools that only
// look and guide, but none that evaluate scripts, install, start emulators
// or open a device shell.
bool allowed_own_tool(std::string_view name);
bool deck_tool_name(std::string_view name);
bool board_tool_name(std::string_view name);

using OwnToolSet = bool (*)(std::string_view name);

// Whether a tool call calls one of the own tools in `set`, however the agent
// described it: the tool server's name in the title ("mcp__quillmarch__x",
// "quillmarch.x", "quillmarch::x", "x (quillmarch)", "x · quillmarch") or
// server and tool in the raw input. Edits, deletions, moves and commands are
// never own tool calls.
bool is_own_tool_call(ToolKind kind, std::string_view title, const std::optional<base::Json>& raw_input,
                      OwnToolSet set);

}  // namespace agent
