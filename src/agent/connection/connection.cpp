/*
 * Runs an agent's process for a chat or on its own, from start to shutdown, and carries messages
 * both ways. Two tasks do the work: one starts the process on a background worker and runs the
 * handshake, the other consumes the incoming queue, and a one-shot handover passes the process
 * from the first to the second. Until the consumer adopts the process, and again after a shutdown,
 * m_rpc is empty and outgoing calls fail as exited. Workspace starts go through a plan that is
 * filled from the store beforehand, so the background job needs no store access.
 */
#include "agent/connection/connection.h"

#include <chrono>

#include "agent/connection/await.h"
#include "agent/connection/log_targets.h"
#include "agent/connection/profiles.h"
#include "base/rpc_id.h"
#include "base/text.h"
#include "env/login_env.h"
#include "platform/root.h"
#include "runtime/channel.h"
#include "store/paths.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// The one-shot slot from the start task to the consumer task; it carries a
// HandoverValue.
using HandoverSender = runtime::OneshotSender<std::shared_ptr<void>>;
using HandoverReceiver = runtime::OneshotReceiver<std::shared_ptr<void>>;
using HandoverValue = std::pair<std::shared_ptr<Rpc>, std::shared_ptr<IncomingReceiver>>;

// What the blocking part of a start gives back to the foreground: the agent's
// process and queue, or the text to show.
using Started = base::Result<std::shared_ptr<SpawnedAgent>>;

// Runs on a background worker. A folder failure gets the agent's name in front here, while an
// error from start_agent is passed on unchanged.
Started start_blocking(const SupportedAgent& agent, const base::Result<platform::Root>& folder, const EnvPairs& pairs,
                       const LaunchEnvironment& surroundings) {
    if (!folder) return base::fail(fmt::format("Could not start {}: {}", agent.name, folder.error()));
    base::Result<SpawnedAgent> spawned = start_agent(agent, *folder, pairs, surroundings);
    if (!spawned) return std::unexpected(spawned.error());
    return std::make_shared<SpawnedAgent>(std::move(*spawned));
}

// Hands the process over to the consumer and runs the handshake on it.
runtime::Task<StartOutcome> finish_start(runtime::BackgroundExecutor background, Started started,
                                         std::shared_ptr<HandoverSender> handover, SupportedAgent agent) {
    // Leaving without a send lets the sender go, and pump treats an empty receive as a start that
    // brought no process.
    if (!started) co_return std::unexpected(started.error());
    std::shared_ptr<Rpc> rpc = (*started)->rpc;
    auto incoming = std::make_shared<IncomingReceiver>(std::move((*started)->incoming));
    // Drops this task's hold on the spawned agent once its queue has been moved out. A handle kept
    // here would keep the Rpc alive after the connection had released its own.
    started->reset();
    // When the consumer is gone the send fails and both are dropped here;
    // the handshake then fails on the closed queue.
    (void)handover->send(std::make_shared<HandoverValue>(rpc, std::move(incoming)));
    handover.reset();
    runtime::Task<StartOutcome> handshake = initialize_agent(std::move(background), std::move(rpc), std::move(agent));
    StartOutcome outcome = co_await handshake;
    co_return outcome;
}

// An agent is found and run by the login shell's PATH, so its start waits
// for the login environment: queued here, holding neither the window nor a
// shared worker. The capture answers in time or is cut off at its own time
// limit and then answers with the program's environment, so the wait ends
// by that deadline.
runtime::Task<void> login_env_taken(const SupportedAgent& agent) {
    if (!env::login_env_pending()) co_return;
    QM_LOG_TO(log_target::connection, base::log::Level::Info,
              "{} starts once the login shell has given its environment", agent.name);
    auto [sender, receiver] = runtime::oneshot_channel<bool>();
    // The callback shares the sender, so copies of the callback all finish this same wait.
    auto shared = std::make_shared<runtime::OneshotSender<bool>>(std::move(sender));
    env::when_login_env_taken([shared] { (void)shared->send(true); });
    (void)co_await receiver.recv();
}

runtime::Task<StartOutcome> connection_start_task(runtime::App& app, SupportedAgent agent, WorkspaceStart plan,
                                                  std::shared_ptr<HandoverSender> handover) {
    // The login wait refers to this frame's agent instead of copying it, so agent must not be
    // moved away before that wait is over.
    runtime::Task<void> login = login_env_taken(agent);
    co_await login;
    // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
    runtime::Task<Started> job = app.background().spawn([agent, plan]() -> Started {
        base::Result<platform::Root> folder = agent_working_folder(plan);
        EnvPairs pairs = agent_extra_pairs(agent, plan);
        return start_blocking(agent, folder, pairs, plan.surroundings);
    });
    Started started = co_await job;
    runtime::Task<StartOutcome> finish =
        finish_start(app.background(), std::move(started), std::move(handover), std::move(agent));
    StartOutcome outcome = co_await finish;
    co_return outcome;
}

// The counterpart for a start without a workspace: folder and variables come from the caller, so
// no plan is consulted and no MCP settings are written here. The steps after the spawn are the
// same.
runtime::Task<StartOutcome> standalone_start_task(runtime::App& app, SupportedAgent agent, fs::path folder,
                                                  EnvPairs pairs, LaunchEnvironment surroundings,
                                                  std::shared_ptr<HandoverSender> handover) {
    runtime::Task<void> login = login_env_taken(agent);
    co_await login;
    runtime::Task<Started> job = app.background().spawn([agent, folder, pairs, surroundings]() -> Started {
        return start_blocking(agent, platform::open_own_folder(folder), pairs, surroundings);
    });
    Started started = co_await job;
    runtime::Task<StartOutcome> finish =
        finish_start(app.background(), std::move(started), std::move(handover), std::move(agent));
    StartOutcome outcome = co_await finish;
    co_return outcome;
}

// How long one run of the consumer may go on before it yields to the loop.
constexpr auto consumer_run = std::chrono::milliseconds(4);

}  // namespace

AgentConnection::AgentConnection(Private, const SupportedAgent& agent, MessageHandler handler)
    : m_agent(agent), m_handler(std::move(handler)) {}

AgentConnection::~AgentConnection() {
    // The consumer goes first, then the Rpc, which stops the process.
    m_task.reset();
    m_rpc.reset();
}

// Returns before the process exists. The sending end of the handover goes to the start task and
// the receiving end to the consumer, so either may get there first. A request made in the meantime
// fails as exited; a caller that needs the process has to wait for the start outcome.
std::shared_ptr<AgentConnection> AgentConnection::start_for_workspace(runtime::App& app, const SupportedAgent& agent,
                                                                      WorkspaceStart plan, MessageHandler handler) {
    auto connection = std::make_shared<AgentConnection>(Private{}, agent, std::move(handler));
    auto [sender, receiver] = runtime::oneshot_channel<std::shared_ptr<void>>();
    auto handover = std::make_shared<HandoverSender>(std::move(sender));
    runtime::Task<StartOutcome> start = connection_start_task(app, agent, std::move(plan), std::move(handover));
    connection->begin(app, std::move(start), std::make_shared<HandoverReceiver>(std::move(receiver)));
    return connection;
}

std::shared_ptr<AgentConnection> AgentConnection::new_standalone(runtime::App& app, const SupportedAgent& agent,
                                                                 fs::path folder, EnvPairs pairs,
                                                                 LaunchEnvironment surroundings,
                                                                 MessageHandler handler) {
    auto connection = std::make_shared<AgentConnection>(Private{}, agent, std::move(handler));
    auto [sender, receiver] = runtime::oneshot_channel<std::shared_ptr<void>>();
    auto handover = std::make_shared<HandoverSender>(std::move(sender));
    runtime::Task<StartOutcome> start = standalone_start_task(app, agent, std::move(folder), std::move(pairs),
                                                              std::move(surroundings), std::move(handover));
    connection->begin(app, std::move(start), std::make_shared<HandoverReceiver>(std::move(receiver)));
    return connection;
}

// Kept apart from the constructor because weak_from_this yields nothing until a shared_ptr owns
// the object. The start is shared so that authenticate can await the same outcome as others. The
// consumer gets a weak handle: the connection owns m_task, and a strong one would form a cycle
// that never frees either.
void AgentConnection::begin(runtime::App& app, runtime::Task<StartOutcome> start_task,
                            std::shared_ptr<void> handover_end) {
    m_start = app.spawn(std::move(start_task)).share();
    m_task = app.spawn(pump(app, std::move(handover_end), weak_from_this()));
}

runtime::Task<void> AgentConnection::pump(runtime::App& app, std::shared_ptr<void> handover_end,
                                          std::weak_ptr<AgentConnection> weak) {
    // The reference stays valid across the wait because handover_end, a parameter kept in this
    // coroutine's frame, owns the receiver.
    auto& receiver = *std::static_pointer_cast<HandoverReceiver>(handover_end);
    std::optional<std::shared_ptr<void>> received = co_await receiver.recv();
    if (!received || !*received) co_return;
    auto value = std::static_pointer_cast<HandoverValue>(*received);
    // The queue belongs to this task and not to the connection, so reading it needs no strong
    // handle on the connection.
    std::shared_ptr<IncomingReceiver> incoming = std::move(value->second);
    {
        // This block bounds the strong handle. Were it still held while the loop below waits for
        // messages, the task would keep its own owner alive.
        std::shared_ptr<Rpc> rpc = std::move(value->first);
        // Both names lead to the same handover value, so both are cleared; after that the local
        // rpc is this task's one remaining handle on the process.
        value.reset();
        received.reset();
        std::shared_ptr<AgentConnection> connection = weak.lock();
        // Every handle was released while the agent was starting: what was
        // received is released here, which stops the process.
        if (!connection) co_return;
        connection->adopt_rpc(std::move(rpc));
        if (!connection->is_usable()) co_return;
    }
    for (;;) {
        NextMessage next = poll_next_message(*incoming);
        if (next.state == NextMessage::State::End) co_return;
        if (next.state == NextMessage::State::Pending) {
            // Nothing but the queue is held during this wait, so the connection can be destroyed
            // while its agent is silent.
            runtime::Task<void> arrival = await_incoming(*incoming);
            co_await arrival;
            continue;
        }
        if (next.state == NextMessage::State::Yield) {
            runtime::Task<void> turn = yield_once(app.foreground());
            co_await turn;
            continue;
        }
        // A run: messages back to back for at most 4 ms; a delivered reply
        // also ends it, so that its caller runs before later messages.
        const auto began = std::chrono::steady_clock::now();
        std::optional<AgentMessage> message = std::move(next.message);
        for (;;) {
            // Read before the message is moved into the handler, after which its kind can no
            // longer be relied on.
            const bool closed = message->is<AgentMessage::Closed>();
            {
                // Locked anew for each message, since the last outside handle may have gone during
                // a yield; the task then ends without delivering the rest.
                std::shared_ptr<AgentConnection> connection = weak.lock();
                if (!connection) co_return;
                connection->handle_message(std::move(*message), app);
            }
            if (closed) {
                // The calls that still waited are failed right after the
                // end; their replies follow and are delivered before the
                // queue goes.
                for (;;) {
                    // Polling is what gets the late replies to their callers. A Yield goes
                    // straight to the next poll, and any further message found here is not passed
                    // to the handler.
                    NextMessage rest = poll_next_message(*incoming);
                    if (rest.state == NextMessage::State::End) co_return;
                    if (rest.state == NextMessage::State::Pending) {
                        runtime::Task<void> arrival = await_incoming(*incoming);
                        co_await arrival;
                    }
                }
            }
            // Checked after the handler, so a run handles at least one message. With handlers of
            // 1.5 ms the elapsed times are 1.5, 3.0 and 4.5 ms, and the run stops after the third;
            // a single slow handler can overrun the limit.
            if (std::chrono::steady_clock::now() - began >= consumer_run) break;
            message = incoming->try_pop();
            if (!message) break;
            // False means the entry is not a reply, and it goes round to the handler as the next
            // message of this run.
            if (deliver_response(*message)) break;
        }
        // Taken after a full run, an emptied queue or a delivered reply alike, so other foreground
        // work gets a turn before the next poll.
        runtime::Task<void> turn = yield_once(app.foreground());
        co_await turn;
    }
}

// Settles the race between a shutdown and a start still under way. When the shutdown came first,
// m_rpc stays empty, so later calls fail as exited instead of reaching a process that is being
// stopped.
void AgentConnection::adopt_rpc(std::shared_ptr<Rpc> rpc) {
    if (m_stopped) {
        // Shut down while the agent was starting.
        if (rpc) rpc->stop(StopForm::Waiting);
        return;
    }
    m_rpc = std::move(rpc);
}

void AgentConnection::handle_message(AgentMessage message, runtime::App& app) {
    // A request whose id could not go back as sent is refused before anyone
    // acts on it (a question shown, a file written) and cannot be answered.
    if (const auto* request = std::get_if<AgentMessage::Request>(&message.value);
        request && !base::request_id_echoes(request->id)) {
        QM_LOG_TO(log_target::rpc, base::log::Level::Warn, "refused the agent's {} request: its id {} cannot be echoed",
                  request->method, base::to_json_text(request->id));
        (void)respond(request->id,
                      std::unexpected(RpcError{base::rpc_invalid_request, std::string(base::unechoed_id_message)}));
        return;
    }
    // A handler takes over completely: the default is not run after it. It must therefore answer
    // requests and record the stop on Closed itself, or pass such messages to
    // default_handle_message.
    if (m_handler) {
        m_handler(shared_from_this(), std::move(message), app);
        return;
    }
    default_handle_message(*this, std::move(message));
}

// The call goes out here, before the returned task is awaited; the task itself waits for the reply
// alone. Without a process the result is an already finished task holding the error, so callers
// handle both cases the same way.
runtime::Task<CallResult> AgentConnection::request(std::string method, base::Json params) {
    if (!m_rpc) return runtime::Task<CallResult>::ready(std::unexpected(CallError::exited()));
    return await_reply(m_rpc->request(method, std::move(params)));
}

SendResult AgentConnection::notify(std::string_view method, base::Json params) {
    if (!m_rpc) return std::unexpected(CallError::exited());
    return m_rpc->send_notification(method, std::move(params));
}

SendResult AgentConnection::respond(const base::Json& id, ReplyOutcome outcome) {
    if (!m_rpc) return std::unexpected(CallError::exited());
    return m_rpc->respond(id, std::move(outcome));
}

// The lines live in the Rpc, so after shut_down the list is empty. Read them first if they are to
// appear in a stop text.
std::vector<std::string> AgentConnection::error_tail() const {
    if (!m_rpc) return {};
    return m_rpc->stderr_lines();
}

void AgentConnection::set_stopped(std::string reason) {
    // The first reason stays. If shut_down recorded one and a Closed message follows, the text
    // built from the error output does not replace it.
    if (!m_stopped) m_stopped = std::move(reason);
}

void AgentConnection::shut_down(std::string reason) {
    // Taken out of the member before stopping, so that anything asking this connection for its
    // process during the stop finds none.
    std::shared_ptr<Rpc> rpc = std::move(m_rpc);
    m_rpc.reset();
    if (rpc) rpc->stop(StopForm::Waiting);
    set_stopped(std::move(reason));
}

runtime::Task<base::Result<void>> AgentConnection::authenticate(std::string method_id) {
    // A local copy keeps the shared start alive while this waits. No member is used from here on,
    // so the rest does not depend on the connection still existing.
    runtime::SharedTask<StartOutcome> start = m_start;
    StartOutcome outcome = co_await start;
    if (!outcome) co_return std::unexpected(outcome.error());
    // Comes from the start outcome and not from m_rpc, which the consumer may not have set yet.
    // Holding it keeps the Rpc object alive until the sign-in is answered, even if the connection
    // lets go of its own.
    std::shared_ptr<Rpc> rpc = (*outcome)->rpc;
    base::Json params = base::Json::object();
    params["methodId"] = std::move(method_id);
    runtime::Task<CallResult> call = await_reply(rpc->request("authenticate", std::move(params)));
    CallResult result = co_await call;
    if (!result) co_return base::fail(fmt::format("Sign-in failed: {}", result.error().text()));
    co_return base::Result<void>();
}

// Answers through the Rpc stored with the question, so the reply goes to the process that asked.
// Content is sent with an acceptance only; declining and cancelling send the bare action.
void AgentConnection::answer_elicitation(const ElicitationReply& reply, const ElicitationAnswer& answer) {
    if (!reply.rpc) return;
    base::Json result = base::Json::object();
    switch (answer.action) {
        case ElicitationAction::Accept:
            result["action"] = "accept";
            result["content"] = answer.content;
            break;
        case ElicitationAction::Decline:
            result["action"] = "decline";
            break;
        case ElicitationAction::Cancel:
            result["action"] = "cancel";
            break;
    }
    // The agent's input may be closed; such an answer is dropped.
    (void)reply.rpc->respond(reply.id, std::move(result));
}

std::string not_supported_message(std::string_view method) {
    return fmt::format("Quillmarch does not support `{}`", method);
}

// Lines " " and "" join to a space and a newline, which trim to nothing and give the short form.
// Lines "" and "  at f" give the long form, with the blank line and both leading spaces kept.
std::string stopped_message(std::string_view agent_name, const std::vector<std::string>& stderr_lines) {
    std::string joined;
    for (std::size_t i = 0; i < stderr_lines.size(); ++i) {
        if (i) joined.push_back('\n');
        joined += stderr_lines[i];
    }
    // Trimming only decides whether there is anything to show; the lines go
    // out as the agent wrote them, indentation of a stack trace included.
    if (base::trim_unicode_space(joined).empty()) return fmt::format("{} stopped.", agent_name);
    return fmt::format("{} stopped:\n{}", agent_name, joined);
}

// Used when a connection has no handler. Requests are refused so that the agent is not left
// waiting, Closed records the reason with the error output, and other messages are dropped.
void default_handle_message(AgentConnection& connection, AgentMessage message) {
    if (auto* request = std::get_if<AgentMessage::Request>(&message.value)) {
        if (connection.rpc())
            (void)connection.respond(
                request->id, std::unexpected(RpcError{rpc_method_not_found, not_supported_message(request->method)}));
        return;
    }
    if (message.is<AgentMessage::Closed>())
        connection.set_stopped(stopped_message(connection.agent().name, connection.error_tail()));
}

// Gathers everything a workspace start takes from the store into plain values. Later changes to
// preferences or servers do not reach a start already planned; they count from the next plan.
WorkspaceStart plan_workspace_start(const store::StoreHandle& store, const SupportedAgent& agent,
                                    const WorkspaceFacts& facts, const HelperProgramLookup& helper_program) {
    WorkspaceStart plan;
    plan.folder = facts.folder;
    plan.keep_agents_out = facts.keep_agents_out;
    plan.folder_is_copy = store::is_copy_path(facts.folder);
    plan.number = facts.number;
    plan.account = facts.account;
    plan.data_dir = store::data_dir();
    plan.profile_pairs = launch_environment(profile_of(agent_profiles(store), agent.id), facts.account);
    // Servers are collected just for agents that take a settings path by variable, as
    // agent_extra_pairs writes them out under the same condition.
    if (agent.mcp_settings_env) {
        // The program's own server first, then the user's own, in their order.
        if (helper_program)
            if (auto own = own_mcp_server(facts.folder, agent.id, facts.number, helper_program))
                plan.mcp_servers.push_back(std::move(*own));
        for (acp::McpServer& server : enabled_mcp_servers(store))
            if (auto* stdio = std::get_if<acp::McpServerStdio>(&server.server))
                plan.mcp_servers.push_back(std::move(*stdio));
    }
    if (agent.id == "cline") {
        std::map<std::string, std::string> prefs = agent_preferences(store, "cline");
        if (auto it = prefs.find("provider"); it != prefs.end()) plan.cline_provider = it->second;
    }
    plan.surroundings = default_launch_environment();
    return plan;
}

base::Result<platform::Root> agent_working_folder(const WorkspaceStart& plan) {
    // Both flags must be off for the agent to run in the workspace folder. With keep_agents_out
    // off but folder_is_copy on, it still starts in the agents folder under the data directory.
    if (!plan.keep_agents_out && !plan.folder_is_copy) return workspace_folder_for_agent(plan.folder);
    return platform::open_own_folder(plan.data_dir / "agents");
}

// Builds the list in a fixed order: MCP settings path, Cline's variables, then the profile's.
// Names are not merged, so a name set twice appears twice with the profile's pair last; keep that
// order when adding sources.
EnvPairs agent_extra_pairs(const SupportedAgent& agent, const WorkspaceStart& plan) {
    EnvPairs pairs;
    if (agent.mcp_settings_env) {
        // Joins number and folder, so number 7 in /work/a gives "7:/work/a" and two workspaces get
        // different tags even when they share a folder.
        const std::string tag = fmt::format("{}:{}", plan.number, plan.folder.string());
        const platform::EnvironmentMap map = plan.surroundings.current_env();
        VarLookup lookup = [&map](std::string_view name) -> std::optional<std::string> {
            auto it = map.find(std::string(name));
            if (it == map.end()) return std::nullopt;
            return it->second;
        };
        ClinePaths paths = cline_paths(plan.surroundings.home_folder(), lookup);
        base::Result<fs::path> written = write_cline_mcp_settings(paths, plan.mcp_servers, tag, plan.data_dir);
        // A failed write does not stop the start: the variable is left out, a warning is logged
        // and the agent runs without these servers.
        if (written)
            pairs.emplace_back(std::string(*agent.mcp_settings_env), written->string());
        else
            QM_LOG_TO(log_target::chats, base::log::Level::Warn, "{} gets no MCP servers: {}", agent.name,
                      written.error());
    }
    if (agent.id == "cline") {
        for (auto& pair : cline_launch_env(plan.cline_provider, plan.surroundings)) pairs.push_back(std::move(pair));
    }
    for (const auto& pair : plan.profile_pairs) pairs.push_back(pair);
    return pairs;
}

}  // namespace agent
