#pragma once

// A tool call as the chat keeps it, made from the agent's announcement and
// changed by its later updates.

#include "agent/protocol/tool_call.h"
#include "agent/records/thread_entry.h"

namespace agent {

ToolEntry tool_entry_from_call(const acp::ToolCall& call);
// Applies what an update says (kind, title, status, content) onto the entry.
void apply_tool_update(ToolEntry& tool, const acp::ToolCallUpdateFields& fields);
// The same, then the terminal output and exit code of the update's metadata.
void apply_tool_update(ToolEntry& tool, const acp::ToolCallUpdate& update);

}  // namespace agent
