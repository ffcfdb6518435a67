#pragma once

// A running agent connection as its chats see it: the connection's own
// start, calls and stop, with the table of the chats whose sessions it
// routes and the routing of the agent's messages to them installed as the
// connection's message handler. The connection itself stays behind this
// header, so that the chat side and the connection's reader never meet in
// one source file.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // Starts a workspace's connection with the chats' routing installed.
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
    runtime::Task<std::expected<void, std::string>> authenticate(std::string method_id) override;

private:
    friend struct LiveRouting;
    std::shared_ptr<AgentConnection> m_connection;
};

// The connections of one workspace's chats, by agent and account.
class ChatConnections {
public:
    // The usable connection for the agent and account, or a new one started
    // from `plan()`.
    std::shared_ptr<LiveConnection> connection_for(runtime::App& app, const SupportedAgent& agent,
                                                   std::string_view account,
                                                   const std::function<WorkspaceStart()>& plan);
    std::shared_ptr<LiveConnection> find(std::string_view key) const;
    // Every connection held, in no order.
    std::vector<std::shared_ptr<LiveConnection>> all() const;
    void clear() { m_connections.clear(); }

private:
    std::unordered_map<std::string, std::shared_ptr<LiveConnection>> m_connections;
};

}  // namespace agent
