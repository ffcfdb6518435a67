#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/thread_entry.h"

// Shortening a long chat so that its agent works on from a small context:
// with the agent's own compact command, or in a new chat that gets a recap of
// the old one with its first message.
namespace agent {

inline constexpr std::string_view compaction_prefill = "Continue where we left off.";

struct CompactionInput {
    bool has_agent_session = false;
    bool session_started = false;
    const std::vector<ThreadEntry>* entries = nullptr;
    // The agent offers a command named "compact".
    bool agent_offers_compact = false;
    // The composer's unsent text.
    std::string draft;
    std::string chat_title;
    std::string agent_name;
};

struct NoCompaction {};
// Send "/compact" in the chat, then put the draft back when there was one.
struct CompactWithCommand {
    std::optional<std::string> restore_draft;
};
// Open a new chat with the same agent.
struct CompactIntoNewChat {
    std::string pending_note;
    std::string notice;
    // The title under which the new chat is stored with its first prompt.
    std::string title;
};
using CompactionPlan = std::variant<NoCompaction, CompactWithCommand, CompactIntoNewChat>;

CompactionPlan plan_compaction(const CompactionInput& input);

}  // namespace agent
