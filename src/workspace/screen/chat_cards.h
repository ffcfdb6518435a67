#pragma once

// Which of a workspace's chats are worth a card (and so a chat tab), and the
// state each card shows: a loaded chat's own state, else the stored chat
// resting idle. Chats that work, wait or finished unseen always have one; a
// failed or idle chat goes once it is marked done or a week old, and an idle
// chat of the program's own jobs (reviews, explanations, scheduled runs, UI
// test recordings and repairs) never gets one, unless it is the chat in front.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/hub/chat_status.h"
#include "store/sessions.h"
#include "workspace/bridge/bridge_items.h"

namespace workspace {

struct ChatCard;

// A week in milliseconds: older failed or idle chats get no card.
inline constexpr std::int64_t card_age_limit_ms = 604'800'000;

// The display name of a chat's agent; "Claude Code" for an id the table
// does not know.
std::string card_agent_name(std::string_view agent_id);

struct CardInputs {
    // The workspace's chats, in any order.
    const std::vector<store::Session>* sessions = nullptr;
    // The state of a loaded chat, with its title as the thread shows it;
    // none for a chat that is not loaded.
    std::function<std::optional<agent::ChatStatus>(std::int64_t chat_id)> loaded;
    std::function<bool(std::int64_t chat_id)> done;
    std::optional<std::int64_t> front;
    std::int64_t now_ms = 0;
    // The agent programs running in terminals: a chat one of them runs
    // shows its state, and one whose terminal left the workspace has no card.
    const std::vector<bridge::TerminalAgentInput>* terminal_agents = nullptr;
};

// The workspace's chat entries as cards, sorted by chat id, oldest chat first.
std::vector<ChatCard> chat_cards(const CardInputs& inputs);

}  // namespace workspace
