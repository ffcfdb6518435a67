#include "workspace/screen/chat_cards.h"

#include <algorithm>

#include "agent/connection/supported_agents.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

bool own_job_title(std::string_view title) {
    return title.starts_with("Explain: ") || title.ends_with("(scheduled)") || title.starts_with("Record test:") ||
           title.starts_with("Repair test:");
}

}  // namespace

std::string card_agent_name(std::string_view agent_id) {
    if (const auto* agent = agent::supported_agent(agent_id)) return std::string(agent->name);
    return "Claude Code";
}

std::vector<ChatCard> chat_cards(const CardInputs& in) {
    std::vector<ChatCard> cards;
    if (!in.sessions) return cards;
    for (const store::Session& row : *in.sessions) {
        ChatCard card{.session = row, .title = row.title, .agent_name = card_agent_name(row.agent_id)};
        if (auto status = in.loaded ? in.loaded(row.id) : std::nullopt) {
            card.state = status->state;
            if (!status->title.empty()) card.title = status->title;
        }
        card.done = in.done && in.done(row.id);
        const bool old = row.updated_at < in.now_ms - card_age_limit_ms;
        if (in.front != row.id) {
            using agent::ChatState;
            if (card.state == ChatState::Failed && (card.done || old)) continue;
            if (card.state == ChatState::Idle &&
                (row.kind == "review" || own_job_title(card.title) || card.done || old))
                continue;
        }
        cards.push_back(std::move(card));
    }
    std::ranges::sort(cards, {}, [](const ChatCard& c) { return c.session.id; });
    return cards;
}

}  // namespace workspace
