#pragma once

// The connection's side toward its chats: every message the agent sends of
// its own accord goes to the chat whose session it names, or is answered at
// once; and the operations by which one chat stops or restarts the agent
// program for the others.

#include <memory>
#include <optional>
#include <string>

#include "agent/protocol/session_update.h"
#include "agent/thread/chat_connection.h"
#include "base/json.h"
#include "runtime/app.h"

namespace agent {

// The connection hands each message of the agent to one of these, in arrival
// order, on the UI thread. Every request gets exactly one answer while the
// program runs: at once, or later through the chat's answer handle.

// A "session/update": its rate-limit figures are recorded first, then the
// chat of the session (if any) applies it.
void route_session_update(ChatConnection& connection, std::string_view session_id, const acp::SessionUpdate& update,
                          const std::optional<std::string>& parent_tool_use_id,
                          const std::optional<base::Json>& rate_limit, runtime::App& app);
// A request of the agent, its id exactly as received.
void route_agent_request(const std::shared_ptr<ChatConnection>& connection, std::string_view method,
                         const base::Json& id, const base::Json& params, runtime::App& app);
// The agent's output ended: every chat of it is told that the agent stopped, those
// opening a session or signing in as well.
void route_agent_exit(ChatConnection& connection, runtime::App& app);

// Whether a chat of the connection other than `leave_out` has a turn going or signs in.
bool other_chat_working(const ChatConnection& connection, std::optional<runtime::EntityId> leave_out,
                        const runtime::App& app);

// Stops the program for the other chats, telling each the message; the
// sessions table is emptied.
void stop_agent(ChatConnection& connection, std::optional<runtime::EntityId> leave_out, const std::string& message,
                runtime::App& app);

// Restarts the program unless another chat works; whether it was stopped.
bool restart_unless_busy(ChatConnection& connection, runtime::EntityId chat, runtime::App& app);

}  // namespace agent
