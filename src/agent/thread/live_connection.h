#pragma once

// A running agent connection as its chats see it: the connection's own
// start, calls and stop, with the table of the chats whose sessions it
// routes and the routing of the agent's messages to them installed as the
// connection's message handler. The connection itself stays behind this
// header: the chats only ever see their side of it.

#include <memory>
#include <string>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/thread/chat_connection.h"

namespace agent {

class AgentConnection;
struct WorkspaceStart;

class LiveConnection final : public ChatConnection, public std::enable_shared_from_this<LiveConnection> {
public:
    struct Private {};
    explicit LiveConnection(Private) {}
    ~LiveConnection() override;

    // Starts a workspace's connection with the chats' routing installed. The
    // workspace's chats keep it in their table of connections by agent and
    // account (agent/hub/chats.h).
    static std::shared_ptr<LiveConnection> start_for_workspace(runtime::App& app, const SupportedAgent& agent,
                                                               const WorkspaceStart& plan);

    const std::shared_ptr<AgentConnection>& connection() const { return m_connection; }
    // Whether the program can still be used (it has not stopped).
    bool is_usable() const;

    std::string agent_name() const override;
    runtime::SharedTask<ReadyValue> ready() const override;
    runtime::Task<CallResult> request(std::string method, base::Json params) override;
    SendResult notify(std::string method, base::Json params) override;
    SendResult respond(const base::Json& id, ReplyOutcome outcome) override;
    bool has_writer() const override;
    std::vector<std::string> error_tail() const override;
    const std::optional<std::string>& exit_message() const override;
    void set_exit_message(std::string message) override;
    void shut_down(std::string message) override;
    runtime::Task<base::Result<void>> authenticate(std::string method_id) override;

private:
    friend struct LiveRouting;
    std::shared_ptr<AgentConnection> m_connection;
};

}  // namespace agent
