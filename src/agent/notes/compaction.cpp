/*
 * Picks how a long chat is shortened: not at all when it has not begun, with the agent's own
 * command when there is one, else in a new chat carrying the recap from compaction_note.
 */
#include "agent/notes/compaction.h"

#include <fmt/format.h>

#include "agent/notes/notes.h"

namespace agent {

CompactionPlan plan_compaction(const CompactionInput& input) {
    static const std::vector<ThreadEntry> none;
    const std::vector<ThreadEntry>& entries = input.entries ? *input.entries : none;
    if (!input.has_agent_session && !input.session_started && entries.empty()) return NoCompaction{};
    if (input.agent_offers_compact) {
        CompactWithCommand plan;
        if (!input.draft.empty()) plan.restore_draft = input.draft;
        return plan;
    }
    auto note = compaction_note(entries, input.agent_name, input.chat_title);
    // A session can exist while its entries give no history line; a new chat would then have
    // nothing to recap.
    if (!note) return NoCompaction{};
    return CompactIntoNewChat{
        std::move(*note),
        fmt::format(
            "A compacted continuation of \xE2\x80\x9C{}\xE2\x80\x9D: {} gets a recap of it with your first message.",
            input.chat_title, input.agent_name),
        fmt::format("{} (compacted)", input.chat_title)};
}

}  // namespace agent
