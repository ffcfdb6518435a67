// The panel's side of its chat's agent: connecting the chat to its agent
// once the agent is known to be installed, and following the detection of
// the installed agents.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent/panel/chat_panel.h"
#include "agent/setup/installed.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"

namespace agent {

namespace {

// The UI thread never looks at a network drive: a folder on one is taken as
// ready, and the agent's start there says so when it is not.
bool is_folder(const std::filesystem::path& folder) {
    if (platform::drive_at(folder)) return true;
    auto facts = platform::path_facts(folder);
    return facts && S_ISDIR(facts->st_mode);
}

bool among(const std::optional<AgentRows>& installed, std::string_view agent_id) {
    return installed && std::ranges::any_of(*installed, [&](const SupportedAgent* row) { return row->id == agent_id; });
}

}  // namespace

bool ChatPanel::wants_connection(const ChatThread& thread) const {
    // A chat that has its agent, or is opening it, keeps what it has: a
    // second opening would start a second session, and asking the
    // workspace's chats for a connection may start a program. A chat that
    // failed to open keeps its connection too, so that a refresh does not
    // fail it again; its next prompt tries once more.
    if (thread.connection() || thread.acp_session_id() || thread.has_session_task()) return false;
    // The chat runs in its agent's own program, which holds the session.
    return !m_cli;
}

void ChatPanel::refresh_agent_state(Cx& cx) {
    runtime::App& app = cx.app();
    // The agent of a chat still to be prepared has no folder to start in yet.
    if (m_pending_start && !is_folder(m_pending_start->folder)) {
        cx.notify();
        return;
    }
    const ChatThread& current = m_thread.read(app);
    const std::optional<AgentRows> installed = installed_agents();
    if (!installed) {
        // Done again when the detection ends (on_installed_changed).
        m_detecting_agents = true;
        cx.notify();
        return;
    }
    if (among(installed, current.agent_id())) {
        if (wants_connection(current)) {
            if (std::shared_ptr<ChatConnection> link = connection_of(current, app))
                m_thread.update(app, [&](ChatThread& t, ChatThread::Cx& tcx) { t.attach_connection(link, tcx); });
        }
        cx.notify();
        return;
    }
    const auto* detection = app.try_global<InstalledDetection>();
    m_detecting_agents = detection && detection->running();
    cx.notify();
}

void ChatPanel::on_installed_changed(Cx& cx) {
    runtime::App& app = cx.app();
    const ChatThread& current = m_thread.read(app);
    const bool fresh = !current.session() && !current.acp_session_id() && current.entries().empty();
    if (fresh) {
        const SupportedAgent& fallback = default_for_new_chat();
        const std::optional<AgentRows> installed = installed_agents();
        // While nobody knows what is installed, not being the default is enough.
        if (current.agent_id() != fallback.id && !among(installed, current.agent_id()))
            m_thread.update(app,
                            [&](ChatThread& t, ChatThread::Cx& tcx) { t.switch_agent(chat_agent_of(fallback), tcx); });
    }
    if (std::exchange(m_detecting_agents, false)) refresh_agent_state(cx);
    cx.notify();
}

void ChatPanel::watch_installed(Cx& cx) {
    m_installed_watch = cx.app().observe_global<InstalledDetection>([weak = cx.weak_entity()](runtime::App& app) {
        (void)weak.update(app, [](ChatPanel& panel, Cx& pcx) { panel.on_installed_changed(pcx); });
    });
}

}  // namespace agent
