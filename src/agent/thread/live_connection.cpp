/*
 * Joins one agent connection to the chats that use it. Incoming messages pass through the handler
 * that LiveRouting makes, which sorts them by kind and hands them to the routing functions.
 * Outgoing calls are forwarded to the AgentConnection held in m_connection. The handler refers
 * back to the LiveConnection only weakly, so the two do not keep each other alive.
 */
#include "agent/thread/live_connection.h"

#include "agent/connection/connection.h"
#include "agent/thread/routing.h"

namespace agent {

// The connection's message handler for its chats; once the chats' side is
// gone the connection's own handling takes over.
struct LiveRouting {
    // The LiveConnection owns the connection, and the connection is given this handler. A shared
    // pointer captured here would close that circle and neither would be freed.
    static MessageHandler make(std::weak_ptr<LiveConnection> live) {
        return [live = std::move(live)](const std::shared_ptr<AgentConnection>& connection, AgentMessage message,
                                        runtime::App& app) {
            // The locked pointer lives until handle returns, so the object cannot be destroyed
            // halfway through a message, even if routing drops the last other reference.
            if (auto self = live.lock()) {
                handle(self, std::move(message), app);
                return;
            }
            default_handle_message(*connection, std::move(message));
        };
    }

    static void handle(const std::shared_ptr<LiveConnection>& self, AgentMessage message, runtime::App& app) {
        if (auto* update = std::get_if<AgentMessage::SessionUpdate>(&message.value)) {
            route_session_update(*self, update->session_id, update->update, update->parent_tool_use_id,
                                 update->rate_limit, app);
        } else if (auto* request = std::get_if<AgentMessage::Request>(&message.value)) {
            // A request is handed the shared pointer and not a plain reference, because its answer
            // may be due long after this call and a weak pointer can be taken from it.
            route_agent_request(self, request->method, request->id, request->params, app);
        } else if (message.is<AgentMessage::Closed>()) {
            route_agent_exit(*self, app);
        } else if (message.is<AgentMessage::Response>()) {
            (void)deliver_response(message);
        }
        // The agent's other notifications are dropped.
    }
};

LiveConnection::~LiveConnection() = default;

std::shared_ptr<LiveConnection> LiveConnection::start_for_workspace(runtime::App& app, const SupportedAgent& agent,
                                                                    const WorkspaceStart& plan) {
    // The object has to exist before the connection is started, since the handler given to the
    // start already carries a pointer to it.
    auto live = std::make_shared<LiveConnection>(Private{});
    live->m_connection = AgentConnection::start_for_workspace(app, agent, plan, LiveRouting::make(live));
    return live;
}

// Tests for a connection first. The forwarding calls below take one as given, so they are for an
// object that start_for_workspace has returned.
bool LiveConnection::is_usable() const { return m_connection && m_connection->is_usable(); }
std::string LiveConnection::agent_name() const { return m_connection->agent_name(); }
runtime::SharedTask<ReadyValue> LiveConnection::ready() const { return m_connection->start(); }
runtime::Task<CallResult> LiveConnection::request(std::string method, base::Json params) {
    return m_connection->request(std::move(method), std::move(params));
}
SendResult LiveConnection::notify(std::string method, base::Json params) {
    return m_connection->notify(method, std::move(params));
}
SendResult LiveConnection::respond(const base::Json& id, ReplyOutcome outcome) {
    return m_connection->respond(id, std::move(outcome));
}
bool LiveConnection::has_writer() const { return m_connection->has_writer(); }
std::vector<std::string> LiveConnection::error_tail() const { return m_connection->error_tail(); }
// The exit message is the connection's own stopped text, with no second copy here that could drift
// from it.
const std::optional<std::string>& LiveConnection::exit_message() const { return m_connection->stopped(); }
void LiveConnection::set_exit_message(std::string message) { m_connection->set_stopped(std::move(message)); }
void LiveConnection::shut_down(std::string message) { m_connection->shut_down(std::move(message)); }
runtime::Task<base::Result<void>> LiveConnection::authenticate(std::string method_id) {
    return m_connection->authenticate(std::move(method_id));
}

}  // namespace agent
