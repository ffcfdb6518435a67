/*
 * Carries what an agent sends to the chat concerned, and carries the end of the agent program to
 * its chats. Updates and requests look the chat up by session id in the connection's sessions
 * table. A request that finds its chat hands over a responder with the request's id, through which
 * the chat answers later; the others are answered here at once. The exit and stop paths gather
 * strong chat handles first, change the connection, and then tell the chats, so a chat that reacts
 * already sees the connection's new state.
 */
#include "agent/thread/routing.h"

#include "agent/connection/agent_session.h"
#include "agent/connection/connection.h"
#include "agent/protocol/permission.h"
#include "agent/records/agent_form.h"
#include "agent/thread/chat_thread.h"
#include "agent/thread/rate_limits.h"
#include "agent/thread/thread_tasks.h"
#include "base/text.h"

namespace agent {

namespace {

// A member of the wrong type reads like an absent one, so a malformed id makes the caller try its
// next way of finding the chat and is no error.
std::optional<std::string> string_member(const base::Json& params, const char* key) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Looks at the top-level tool calls and their direct children, one level deep.
bool holds_tool_call(const std::vector<ThreadEntry>& entries, std::string_view id) {
    for (const ThreadEntry& entry : entries) {
        const auto* call = std::get_if<ToolCallEntry>(&entry);
        if (!call) continue;
        if (call->tool.id == id) return true;
        for (const ToolEntry& child : call->tool.children)
            if (child.id == id) return true;
    }
    return false;
}

// The agent gets its answer only while its program runs; a write that fails
// then has nobody left to tell.
PermissionResponder::Write answer_writer(const std::shared_ptr<ChatConnection>& connection) {
    // Held weakly because the responder lives in the chat until the question is answered; a shared
    // pointer would keep the connection alive that long. The writer is checked again at answer
    // time, since the program may have ended in between.
    return [weak = std::weak_ptr<ChatConnection>(connection)](const base::Json& id, base::Json result) {
        std::shared_ptr<ChatConnection> link = weak.lock();
        if (!link || !link->has_writer()) return;
        (void)link->respond(id, ReplyOutcome(std::move(result)));
    };
}

void answer_error(ChatConnection& connection, const base::Json& id, std::int64_t code, std::string message) {
    (void)connection.respond(id, ReplyOutcome(std::unexpected(RpcError{code, std::move(message)})));
}

void handle_elicitation(const std::shared_ptr<ChatConnection>& connection, const base::Json& id,
                        const base::Json& params, runtime::App& app) {
    if (!connection->has_writer()) return;
    std::optional<AgentForm> form = AgentForm::from_request(params);
    // An unreadable form is declined, while a readable one without a chat to show it is cancelled
    // further down.
    if (!form) {
        (void)connection->respond(id, ReplyOutcome(form_result(FormAction::Decline)));
        return;
    }
    const std::optional<std::string> session_id = string_member(params, "sessionId");
    const std::optional<std::string> tool_call_id = string_member(params, "toolCallId");
    runtime::Entity<ChatThread> chat;
    if (session_id) chat = connection->sessions().chat_for_session(*session_id);
    // Also reached when a session was named but has no live chat. The first live chat whose
    // entries hold the tool call takes the form.
    if (!chat && tool_call_id) {
        for (auto& candidate : connection->sessions().live_chats()) {
            if (holds_tool_call(candidate.read(app).entries(), *tool_call_id)) {
                chat = std::move(candidate);
                break;
            }
        }
    }
    if (!chat) {
        (void)connection->respond(id, ReplyOutcome(form_result(FormAction::Cancel)));
        return;
    }
    PermissionResponder responder(PermissionResponder::Asked::Form, id, answer_writer(connection));
    chat.update(app, [&](ChatThread& thread, ChatThread::Cx& cx) {
        thread.take_input_request(std::move(*form), std::move(responder), cx);
    });
}

void handle_permission(const std::shared_ptr<ChatConnection>& connection, const base::Json& id,
                       const base::Json& params, runtime::App& app) {
    if (!connection->has_writer()) return;
    auto read = acp::RequestPermissionRequest::from_json(params);
    // Unreadable parameters get a JSON-RPC error. A readable request without a live chat gets the
    // regular "cancelled" outcome below, through the same responder a chat would use.
    if (!read) {
        answer_error(*connection, id, rpc_invalid_params, read.error().message());
        return;
    }
    runtime::Entity<ChatThread> chat = connection->sessions().chat_for_session(read->session_id.view());
    PermissionResponder responder(PermissionResponder::Asked::Permission, id, answer_writer(connection));
    if (!chat) {
        responder.send_outcome(std::nullopt);
        return;
    }
    chat.update(app, [&](ChatThread& thread, ChatThread::Cx& cx) {
        thread.take_permission_request(*read, std::move(responder), cx);
    });
}

}  // namespace

void route_session_update(ChatConnection& connection, std::string_view session_id, const acp::SessionUpdate& update,
                          const std::optional<std::string>& parent_tool_use_id,
                          const std::optional<base::Json>& rate_limit, runtime::App& app) {
    // Comes before the chat lookup, so that the figures count even when the session's chat is
    // closed.
    if (rate_limit) record_rate_limit(connection.agent_name(), *rate_limit, app);
    runtime::Entity<ChatThread> chat = connection.sessions().chat_for_session(session_id);
    if (!chat) return;
    chat.update(app, [&](ChatThread& thread, ChatThread::Cx& cx) {
        thread.apply_session_update(update, session_id, parent_tool_use_id, cx);
    });
}

void route_agent_request(const std::shared_ptr<ChatConnection>& connection, std::string_view method,
                         const base::Json& id, const base::Json& params, runtime::App& app) {
    if (method == "elicitation/create") {
        handle_elicitation(connection, id, params, app);
    } else if (method == "session/request_permission") {
        handle_permission(connection, id, params, app);
    } else if (connection->has_writer()) {
        // Answered with an error so that the agent does not wait for a reply. The two handlers
        // above check for a writer themselves.
        answer_error(*connection, id, rpc_method_not_found, not_supported_message(method));
    }
}

void route_agent_exit(ChatConnection& connection, runtime::App& app) {
    std::string tail;
    // Without a writer the message is just the name and "stopped.". With one, the error lines "a"
    // and "b" give "stopped:" followed by both on lines of their own; a tail of nothing but white
    // space is left out.
    if (connection.has_writer()) {
        const std::vector<std::string> lines = connection.error_tail();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) tail += '\n';
            tail += lines[i];
        }
    }
    const std::string name = connection.agent_name();
    const std::string text = base::trim_unicode_space(tail).empty() ? fmt::format("{} stopped.", name)
                                                                    : fmt::format("{} stopped:\n{}", name, tail);
    connection.set_exit_message(text);
    // Those opening a session on it or signing in hear of its end too, as
    // they do of a stop from another chat.
    std::vector<runtime::Entity<ChatThread>> chats = connection.sessions().live_chats();
    // opening_chats() omits chats that live_chats() returns, so no chat is told twice.
    for (auto& waiting : connection.sessions().opening_chats()) chats.push_back(std::move(waiting));
    for (auto& chat : chats)
        chat.update(app, [&](ChatThread& thread, ChatThread::Cx& cx) {
            thread.connection_lost(text, ChatThread::Loss::Failed, cx);
        });
}

bool other_chat_working(const ChatConnection& connection, std::optional<runtime::EntityId> leave_out,
                        const runtime::App& app) {
    for (const auto& chat : connection.sessions().live_chats(leave_out))
        if (chat.read(app).busy()) return true;
    return false;
}

void stop_agent(ChatConnection& connection, std::optional<runtime::EntityId> leave_out, const std::string& message,
                runtime::App& app) {
    // Collected before clear() empties both tables, as the chats could not be found afterwards.
    // The chat left out is not told, yet its entry goes from the table too.
    std::vector<runtime::Entity<ChatThread>> chats = connection.sessions().live_chats(leave_out);
    // Those waiting on a start of the program hear why it ended, rather than
    // that their start failed.
    for (auto& waiting : connection.sessions().opening_chats(leave_out)) chats.push_back(std::move(waiting));
    connection.shut_down(message);
    connection.sessions().clear();
    for (auto& chat : chats)
        chat.update(app, [&](ChatThread& thread, ChatThread::Cx& cx) {
            thread.connection_lost(message, ChatThread::Loss::StoppedElsewhere, cx);
        });
}

bool restart_unless_busy(ChatConnection& connection, runtime::EntityId chat, runtime::App& app) {
    // The asking chat is left out here and in the stop below: its own work does not prevent the
    // restart, and it gets no connection_lost() from this call. On false nothing has been changed.
    if (other_chat_working(connection, chat, app)) return false;
    stop_agent(connection, chat, restarted_reason(connection.agent_name()), app);
    return true;
}

}  // namespace agent
