#pragma once

// The chat entries of one workspace: each stored chat with its live status
// (from the agent program running it in a terminal, its loaded thread, or
// the stored row) and a bucket saying whether it waits for the user, works,
// is ready to look at, or stays only because it is the chat in front. Old
// chats, chats marked done and chats the program started itself drop out.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "store/sessions.h"
#include "workspace/bridge/bridge_items.h"

namespace workspace {

struct ChatEntry {
    enum class Bucket : std::uint8_t { NeedsYou = 0, Working = 1, Ready = 2, InFront = 3 };
    store::Session session;
    bridge::CardStatus status;
    bool marked_done = false;
    Bucket bucket = Bucket::Ready;
};

struct ChatSources {
    // The workspace's loaded chats; none when it has none.
    const bridge::LiveChats* live = nullptr;
    const std::set<std::int64_t>* settled = nullptr;
    // The agent programs of the registry, whichever workspace they run in.
    const std::vector<bridge::TerminalAgentInput>* terminal_agents = nullptr;
    std::int64_t now = 0;
    std::optional<std::int64_t> in_front;
};

// The entries, in the order of `sessions`.
std::vector<ChatEntry> classify_chats(const std::vector<store::Session>& sessions, const ChatSources& sources);

}  // namespace workspace
