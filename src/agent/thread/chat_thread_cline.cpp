/*
 * Restarts an agent's connections so that a newly chosen provider takes effect, but only when this
 * chat is between turns and no other chat is working on any of them. Otherwise the running
 * connections stay and the chat gets a notice instead.
 */
#include <algorithm>

#include "agent/thread/chat_thread.h"
#include "agent/thread/routing.h"

namespace agent {

void ChatThread::restart_for_cline_provider(const std::string& option_id, const std::string& value, Cx& cx) {
    runtime::App& app = cx.app();
    const runtime::EntityId self = cx.entity_id();
    bool restart = !m_turn.state.in_turn();
    if (restart) {
        std::vector<std::shared_ptr<ChatConnection>> links;
        if (m_services.agent_connections) links = m_services.agent_connections(m_agent.info.id, app);
        links.push_back(m_connection);
        // Null and exited links go first, since the loops below dereference each one. Sorting then
        // lets unique drop repeats: this chat's own link may also be in the service's list.
        std::erase_if(links, [](const std::shared_ptr<ChatConnection>& link) { return !link || link->exit_message(); });
        std::sort(links.begin(), links.end());
        links.erase(std::unique(links.begin(), links.end()), links.end());
        // Every link is checked before the first is restarted, so one busy chat keeps them all
        // running.
        for (const auto& link : links)
            if (other_chat_working(*link, self, app)) restart = false;
        if (restart)
            for (const auto& link : links) (void)restart_unless_busy(*link, self, app);
    }

    AgentOption* option = nullptr;
    for (AgentOption& candidate : m_options)
        if (candidate.id == option_id) option = &candidate;
    if (option && restart) {
        option->current = value;
        // The next prompt starts Cline again, with the new provider.
        m_turn.agent_session_id.reset();
        ++m_session_generation;
        m_session_task = {};
        m_connection.reset();
    } else if (option) {
        // The caller has already saved the new value as the agent's default; writing
        // option->current puts the earlier one back.
        set_agent_preference_later(cx.app(), m_services.store, m_agent.info.id, option_id, option->current);
        push_entry(notice(fmt::format("{} is at work in a chat: choose its {} again when it is done.",
                                      m_agent.info.display_name, option->name),
                          false),
                   cx);
    }
    changed(cx);
}

}  // namespace agent
