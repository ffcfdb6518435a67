/*
 * Sorts a workspace's stored chats into buckets in one pass. Each chat takes its status from the
 * first source that has one: its terminal agent, its loaded thread, then its stored row. The
 * status state, with age, done mark and title, then picks the bucket. A chat without a bucket is
 * dropped unless it is the one in front. The entries hold their own copy of the session.
 */
#include "workspace/bridge/chat_entries.h"

#include <algorithm>

#include "agent/connection/supported_agents.h"

namespace workspace {

namespace {

using Bucket = ChatEntry::Bucket;

// The first agent with this chat id wins, and agents without a chat never match. The pointer leads
// into the sources' vector, so it lasts only while that vector is unchanged.
const bridge::TerminalAgentInput* agent_of(const ChatSources& sources, std::int64_t chat) {
    if (!sources.terminal_agents) return nullptr;
    auto found = std::ranges::find(*sources.terminal_agents, std::optional(chat), &bridge::TerminalAgentInput::chat_id);
    return found == sources.terminal_agents->end() ? nullptr : &*found;
}

// The limit itself is not yet old, and an update time ahead of now gives a negative age, which
// counts as new.
bool is_old(std::int64_t updated, std::int64_t now) { return now - updated > bridge::old_after_ms; }

std::optional<Bucket> bucket_of(const store::Session& session, agent::ChatState state, bool done, std::int64_t now) {
    switch (state) {
        case agent::ChatState::Asking:
            return Bucket::NeedsYou;
        case agent::ChatState::Working:
            return Bucket::Working;
        case agent::ChatState::Unseen:
            return Bucket::Ready;
        case agent::ChatState::Failed:
            // A failure needs the user only until it is marked done or grows old; the three states
            // above ignore both.
            if (!done && !is_old(session.updated_at, now)) return Bucket::NeedsYou;
            return std::nullopt;
        case agent::ChatState::Idle:
            break;
    }
    const std::string_view title = session.title;
    if (session.kind == "review" || title.starts_with("Explain: ") || title.ends_with("(scheduled)") ||
        title.starts_with("Record test:"))
        return std::nullopt;
    if (is_old(session.updated_at, now) || done || title.starts_with("Repair test:")) return std::nullopt;
    return Bucket::Ready;
}

}  // namespace

std::vector<ChatEntry> classify_chats(const std::vector<store::Session>& sessions, const ChatSources& sources) {
    std::vector<ChatEntry> out;
    for (const store::Session& session : sessions) {
        const bridge::TerminalAgentInput* agent = agent_of(sources, session.id);
        // An agent outside the workspace's terminals lends no status, so the chat falls back to
        // its loaded thread or stored row.
        const bool in_terminal = agent && agent->in_workspace_terminals;
        // A chat whose agent program left this workspace's terminals is not listed.
        if (session.kind == "terminal" && agent && !in_terminal) continue;
        const agent::ChatStatus* live = nullptr;
        if (sources.live)
            if (auto found = sources.live->statuses.find(session.id); found != sources.live->statuses.end())
                live = &found->second;
        bridge::CardStatus status;
        if (in_terminal) {
            status = {
                .text = agent->message, .label = session.title, .agent_id = agent->agent_id, .state = agent->state};
        } else if (live) {
            status = {.text = live->text, .label = live->title, .agent_id = live->agent_id, .state = live->state};
        } else {
            const bool known = agent::supported_agent(session.agent_id) != nullptr;
            status = {.text = session.last_line,
                      .label = session.title,
                      .agent_id = known ? session.agent_id : std::string("claude"),
                      .state = agent::ChatState::Idle};
        }
        const bool done = sources.settled && sources.settled->contains(session.id);
        std::optional<Bucket> bucket = bucket_of(session, status.state, done, sources.now);
        // Reached only when the rules gave no bucket, so a front chat that is working stays in
        // Working.
        if (!bucket && sources.in_front == session.id) bucket = Bucket::InFront;
        if (!bucket) continue;
        out.push_back({.session = session, .status = std::move(status), .marked_done = done, .bucket = *bucket});
    }
    return out;
}

}  // namespace workspace
