#pragma once

// The connection: one running agent program shared by the chats of one
// workspace that use the same agent under the same account (the workspace's
// chats keep the table of them, agent/hub/chats.h). It holds the
// shared start (agent launch, then the handshake), the Rpc once the program
// runs, and once it can no longer be used the reason why. A consumer task on
// the UI thread hands every message of the agent to the connection's handler.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/agent_services.h"
#include "agent/connection/handshake.h"
#include "agent/connection/incoming.h"
#include "agent/connection/launch.h"
#include "agent/connection/reply.h"
#include "agent/connection/rpc.h"
#include "agent/connection/supported_agents.h"
#include "agent/protocol/requests.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/handle.h"

namespace agent {

class AgentConnection;

// Handles one message of the agent that is not a reply, on the UI thread, in
// queue order. The chat side installs its routing here.
using MessageHandler = std::function<void(const std::shared_ptr<AgentConnection>&, AgentMessage, runtime::App&)>;

// What the start of a workspace's connection is given.
struct WorkspaceStart {
    std::filesystem::path folder;
    // The workspace keeps agents out of its folder.
    bool keep_agents_out = false;
    // The workspace's folder lies inside a place of task or review copies.
    bool folder_is_copy = false;
    std::int64_t number = 0;
    std::string account;
    std::filesystem::path data_dir;
    // The profile's pairs for the account, ordered by name.
    EnvPairs profile_pairs;
    // For an agent that takes its MCP servers from a settings file: the
    // program's own server first, then the user's enabled ones.
    std::vector<acp::McpServerStdio> mcp_servers;
    // Cline's chosen provider, when one is recorded.
    std::optional<std::string> cline_provider;
    LaunchEnvironment surroundings;
};

// The text of an "elicitation/create" answer.
enum class ElicitationAction { Accept, Decline, Cancel };
struct ElicitationAnswer {
    ElicitationAction action = ElicitationAction::Cancel;
    base::Json content;  // the form's fields, for Accept
};
struct ElicitationReply {
    base::Json id;
    std::shared_ptr<Rpc> rpc;
};

class AgentConnection : public std::enable_shared_from_this<AgentConnection> {
public:
    struct Private {};

    // A connection of a workspace: starts its start task and its consumer.
    static std::shared_ptr<AgentConnection> start_for_workspace(runtime::App& app, const SupportedAgent& agent,
                                                                WorkspaceStart plan, MessageHandler handler = {});
    // A connection of its own, in the given folder of the program's own
    // (made for this user alone when missing) with the given pairs (the
    // model preload).
    static std::shared_ptr<AgentConnection> new_standalone(runtime::App& app, const SupportedAgent& agent,
                                                           std::filesystem::path folder, EnvPairs pairs,
                                                           LaunchEnvironment surroundings, MessageHandler handler = {});

    AgentConnection(Private, const SupportedAgent& agent, MessageHandler handler);
    AgentConnection(const AgentConnection&) = delete;
    AgentConnection& operator=(const AgentConnection&) = delete;
    ~AgentConnection();

    const SupportedAgent& agent() const { return m_agent; }
    std::string agent_name() const { return std::string(m_agent.name); }
    // The shared start: any number of parties await it and get the same outcome.
    const runtime::SharedTask<StartOutcome>& start() const { return m_start; }
    const std::shared_ptr<Rpc>& rpc() const { return m_rpc; }
    // Set once, to the reason the connection can no longer be used.
    const std::optional<std::string>& stopped() const { return m_stopped; }
    bool is_usable() const { return !m_stopped.has_value(); }

    // One call on the running program; "the agent process exited" when it
    // has none. No time limit.
    runtime::Task<CallResult> request(std::string method, base::Json params);
    SendResult notify(std::string_view method, base::Json params);
    SendResult respond(const base::Json& id, ReplyOutcome outcome);
    bool has_writer() const { return m_rpc != nullptr; }
    std::vector<std::string> error_tail() const;
    void set_stopped(std::string reason);

    // Takes the Rpc out and stops its process; `stopped` becomes the reason.
    void shut_down(std::string reason);
    // Signs in with the method: waits for the start, then "authenticate".
    runtime::Task<base::Result<void>> authenticate(std::string method_id);

    // Answers one "elicitation/create" request; a failure to send is dropped.
    static void answer_elicitation(const ElicitationReply& reply, const ElicitationAnswer& answer);

    // The consumer task's step of taking the Rpc over (exposed for tests):
    // a stopped connection stops the new process instead.
    void adopt_rpc(std::shared_ptr<Rpc> rpc);
    // The connection's handling of one message (the installed handler, or
    // the refusals and the stop text the connection gives on its own).
    void handle_message(AgentMessage message, runtime::App& app);

private:
    void begin(runtime::App& app, runtime::Task<StartOutcome> start_task, std::shared_ptr<void> handover_end);
    static runtime::Task<void> pump(runtime::App& app, std::shared_ptr<void> handover_end,
                                    std::weak_ptr<AgentConnection> weak);

    SupportedAgent m_agent;
    MessageHandler m_handler;
    runtime::SharedTask<StartOutcome> m_start;
    std::shared_ptr<Rpc> m_rpc;
    std::optional<std::string> m_stopped;
    runtime::Task<void> m_task;
};

// What the connection does on its own with a message nobody else handles:
// a request is refused with -32601, a notification dropped, the end of the
// output stops the connection with "{name} stopped." and the last stderr lines.
void default_handle_message(AgentConnection& connection, AgentMessage message);

// The -32601 message for a method the program does not serve.
std::string not_supported_message(std::string_view method);
// "{name} stopped." or "{name} stopped:\n" and the trimmed stderr lines.
std::string stopped_message(std::string_view agent_name, const std::vector<std::string>& stderr_lines);

// What the workspace's chats hub keeps about a workspace, for its connections.
struct WorkspaceFacts {
    std::filesystem::path folder;
    bool keep_agents_out = false;
    std::int64_t number = 0;
    std::string account;
};
// The start of a workspace's connection from the store: the data folder, the
// copy-place test, the agent's profile pairs for the account, the program's
// own tool server for an agent that reads its servers from a settings file,
// and Cline's chosen provider.
WorkspaceStart plan_workspace_start(const store::StoreHandle& store, const SupportedAgent& agent,
                                    const WorkspaceFacts& facts, const HelperProgramLookup& helper_program);

// The working folder of a workspace's agent: the data folder's "agents"
// folder, the program's own (created when missing), when the workspace keeps
// agents out or lies in a place of copies, else the workspace's folder as the
// workspace holds it. Blocks (on a worker).
[[nodiscard]] base::Result<platform::Root> agent_working_folder(const WorkspaceStart& plan);
// The extra pairs of a workspace's agent in their order: the MCP-settings
// pair, Cline's pairs, the profile's pairs.
EnvPairs agent_extra_pairs(const SupportedAgent& agent, const WorkspaceStart& plan);

}  // namespace agent
