#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/prompt_block.h"
#include "agent/records/thread_entry.h"

// The notes the program puts in front of a user's prompt: the recap of an
// earlier conversation, the note of a chat that takes over from another one,
// and the workspace note of a chat's first prompt. Notes are only sent; the
// stored user entry never holds them.
namespace agent {

inline constexpr std::string_view restore_note =
    "(Note from Quillmarch: the user restored the project's files to an earlier checkpoint. Files may differ from "
    "what you read or wrote since; read them again before relying on them.)";
inline constexpr std::string_view handover_prefill = "Continue where the previous agent left off.";

// One line per user message, agent message, tool call and permission
// question, at most the last 8000 bytes of them; none when nothing is left.
std::optional<std::string> recent_history(const std::vector<ThreadEntry>& entries);

// The recap note that continues an earlier conversation.
std::string recap_note(std::string_view history);

std::optional<std::string> workspace_note(const WorkspaceContext& workspace);

// For a new chat that continues this one with another agent (or in its
// command line): the chat's agent's display name, its title and entries.
std::optional<std::string> takeover_note(const std::vector<ThreadEntry>& entries, std::string_view agent_name,
                                         std::string_view chat_title);
// For the new chat of a side question about this one.
std::optional<std::string> aside_note(const std::vector<ThreadEntry>& entries, std::string_view chat_title);

// The takeover note reworded for a chat that continues a compacted one.
std::optional<std::string> compaction_note(const std::vector<ThreadEntry>& entries, std::string_view agent_name,
                                           std::string_view chat_title);

// The prompt for an agent that reads text only: links become a line naming
// the file, anything else that is not text a line saying it was left out.
std::vector<ContentBlock> plain_prompt(const std::vector<ContentBlock>& blocks);

}  // namespace agent
