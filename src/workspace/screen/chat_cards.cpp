/*
 * Turns a workspace's stored sessions into the cards behind its chat tabs. One pass asks the
 * caller's callbacks about each session and gathers the loaded chats' states and the ids marked
 * done; classify_chats then picks the entries from these, and each entry it returns becomes one
 * card.
 */
#include "workspace/screen/chat_cards.h"

#include <algorithm>
#include <set>

#include "agent/connection/supported_agents.h"
#include "workspace/bridge/chat_entries.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

std::string card_agent_name(std::string_view agent_id) {
    if (const auto* agent = agent::supported_agent(agent_id)) return std::string(agent->name);
    return "Claude Code";
}

std::vector<ChatCard> chat_cards(const CardInputs& in) {
    std::vector<ChatCard> cards;
    if (!in.sessions) return cards;
    bridge::LiveChats live;
    std::set<std::int64_t> settled;
    for (const store::Session& row : *in.sessions) {
        // Both callbacks may be unset: without `loaded` no live state is handed on, and without
        // `done` no chat counts as settled.
        if (in.loaded)
            if (auto status = in.loaded(row.id)) live.statuses.emplace(row.id, std::move(*status));
        if (in.done && in.done(row.id)) settled.insert(row.id);
    }
    for (ChatEntry& entry : classify_chats(*in.sessions, {.live = &live,
                                                         .settled = &settled,
                                                         .terminal_agents = in.terminal_agents,
                                                         .now = in.now_ms,
                                                         .in_front = in.front})) {
        // Title and agent name are taken before entry.session is moved into the card. An empty
        // label falls back to the stored title.
        std::string title = entry.status.label.empty() ? entry.session.title : entry.status.label;
        std::string agent_name = card_agent_name(entry.status.agent_id);
        cards.push_back({.session = std::move(entry.session),
                         .title = std::move(title),
                         .agent_name = std::move(agent_name),
                         .state = entry.status.state,
                         .done = entry.marked_done});
    }
    std::ranges::sort(cards, {}, [](const ChatCard& c) { return c.session.id; });
    return cards;
}

}  // namespace workspace
