#pragma once

// The "initialize" handshake with a freshly started agent: what the program
// says about itself, what it keeps of the answer, and the one message a
// failed start shows. Also the process-wide list of agents whose installed
// build does not know the argument that puts it into editor mode.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/reply.h"
#include "agent/connection/rpc.h"
#include "agent/connection/sign_in_method.h"
#include "agent/connection/supported_agents.h"
#include "base/json.h"
#include "runtime/executor.h"
#include "runtime/task.h"

namespace agent {

struct AgentHandshake {
    std::vector<SignInMethod> sign_in_methods;
    std::shared_ptr<Rpc> rpc;
    bool embedded_context = false;
    bool image = false;
    bool load_session = false;
    bool session_close = false;
    bool steering = false;
};

// The shared outcome of a connection's start: the handshake, or the text to show.
using StartOutcome = base::Result<std::shared_ptr<const AgentHandshake>>;

inline constexpr std::string_view client_name = "quillmarch";

// The params of "initialize".
base::Json initialize_params();

// The agent-type sign-in methods of an "authMethods" array, in order.
std::vector<SignInMethod> sign_in_methods_of(const base::Json& auth_methods);

// Turns the outcome of "initialize" into the handshake or the failure text;
// `stderr_lines` is the agent's stderr tail when the call failed.
StartOutcome finish_handshake(const SupportedAgent& agent, std::shared_ptr<Rpc> rpc, CallResult outcome,
                              const std::vector<std::string>& stderr_lines);

// Sends "initialize" on the connection and waits for the answer; the wait for
// a failed agent's last stderr lines runs on `background`.
runtime::Task<StartOutcome> initialize_agent(runtime::BackgroundExecutor background, std::shared_ptr<Rpc> rpc,
                                             SupportedAgent agent);

// The agents that cannot run in a chat because their build refused the
// editor-mode argument. Any thread.
void mark_no_editor_mode(const SupportedAgent& agent);
void clear_no_editor_mode(const SupportedAgent& agent);
bool has_no_editor_mode(std::string_view agent_id);
std::vector<std::string> no_editor_mode_agents();

}  // namespace agent
