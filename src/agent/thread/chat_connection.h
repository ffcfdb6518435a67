#pragma once

// What a chat needs of the agent connection its session lives on, and what
// the connection's handling of the agent's own messages needs of it. The
// connection entity implements this; the thread and the message routing
// only ever see this side of it.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/reply.h"
#include "agent/connection/handshake.h"
#include "agent/thread/session_chats.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"

namespace agent {

// The start-up of the agent program: what it announced at initialisation
// (sign-in methods, whether it loads and closes sessions, takes pictures and
// steering), or the text to show.
using ReadyValue = StartOutcome;

class ChatConnection {
public:
    virtual ~ChatConnection() = default;

    // The display name of the agent, at the head of the stop and restart texts.
    virtual std::string agent_name() const = 0;

    // The shared start-up; empty before the program was started.
    virtual runtime::SharedTask<ReadyValue> ready() const = 0;
    // One request on the running program; fails with "the agent process
    // exited" when it is gone or ends before it answers. No time limit.
    virtual runtime::Task<CallResult> request(std::string method, base::Json params) = 0;
    // One notification line; fails only when the line cannot be queued.
    virtual SendResult notify(std::string method, base::Json params) = 0;
    // Answers one request of the agent, its id exactly as received.
    virtual SendResult respond(const base::Json& id, ReplyOutcome outcome) = 0;
    // Whether the program's outgoing side is there (while it runs).
    virtual bool has_writer() const = 0;
    // The agent's last lines on its standard error, oldest first.
    virtual std::vector<std::string> error_tail() const = 0;

    // The last stop or restart text; a connection that has one counts as stopped.
    virtual const std::optional<std::string>& exit_message() const = 0;
    virtual void set_exit_message(std::string message) = 0;
    // Takes the outgoing side away, stops the program without waiting and
    // keeps the message as the exit message.
    virtual void shut_down(std::string message) = 0;

    // Waits for the start, then sends "authenticate" with the method.
    virtual runtime::Task<base::Result<void>> authenticate(std::string method_id) = 0;

    // The chats whose sessions this connection routes.
    SessionChats& sessions() { return m_sessions; }
    const SessionChats& sessions() const { return m_sessions; }

private:
    SessionChats m_sessions;
};

}  // namespace agent
