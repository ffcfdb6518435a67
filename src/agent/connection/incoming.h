#pragma once

// What the message reader hands to the connection: one AgentMessage per reply,
// notification, request of the agent and the end of its output, through a
// bounded queue whose consumer runs on the UI thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/connection/reply.h"
#include "agent/connection/session_update_reading.h"
#include "base/json.h"

namespace agent {

struct AgentMessage {
    // A reply for a waiting call. Never leaves the queue's consumer: it
    // completes the slot and hands nothing on.
    struct Response {
        ReplySender slot;
        ReplyOutcome outcome;
    };
    struct SessionUpdate {
        std::string session_id;
        SessionUpdateRecord update;
        std::optional<std::string> parent_tool_use_id;
        std::optional<base::Json> rate_limit;
    };
    struct Notification {
        std::string method;
        base::Json params;  // null when absent
    };
    struct Request {
        std::string method;
        base::Json id;      // exactly as the agent sent it
        base::Json params;  // null when absent
    };
    struct Closed {};

    std::variant<Response, SessionUpdate, Notification, Request, Closed> value;

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    T& as() {
        return std::get<T>(value);
    }
    template <typename T>
    const T& as() const {
        return std::get<T>(value);
    }
};

inline constexpr std::size_t incoming_queue_capacity = 1024;
// A text piece still queued takes the next piece of the same message up to
// this size, so the reader keeps the agent's pace however slowly the consumer
// takes them, and the consumer handles one piece per run, not one per line.
inline constexpr std::size_t merged_chunk_limit = std::size_t{1} << 20;

// Appends `next` to `queued` when both are plain text pieces of one message
// (same session, kind, message id and parent call, no annotations, "_meta" or
// rate limit) and the sum stays within `limit`; false, with both untouched,
// otherwise. Only neighbours merge, so the order of what the agent sent holds.
bool merge_text_chunk(AgentMessage& queued, AgentMessage& next, std::size_t limit = merged_chunk_limit);

namespace detail {
struct IncomingState;
}

// The reader's end. Sending waits while the queue is full; a text piece that
// merges with the last queued entry never waits.
class IncomingSender {
public:
    IncomingSender() = default;
    explicit IncomingSender(std::shared_ptr<detail::IncomingState> state) : m_state(std::move(state)) {}
    IncomingSender(IncomingSender&&) noexcept = default;
    IncomingSender& operator=(IncomingSender&& other) noexcept;
    IncomingSender(const IncomingSender&) = delete;
    IncomingSender& operator=(const IncomingSender&) = delete;
    ~IncomingSender();

    // False when the receiver is gone; the entry is then dropped (a dropped
    // Response closes its slot, so its caller sees the agent as exited).
    bool send(AgentMessage message) const;

private:
    std::shared_ptr<detail::IncomingState> m_state;
};

// The consumer's end. Dropping it closes the queue and still delivers every
// queued Response to its slot; other entries are dropped.
class IncomingReceiver {
public:
    IncomingReceiver() = default;
    explicit IncomingReceiver(std::shared_ptr<detail::IncomingState> state) : m_state(std::move(state)) {}
    IncomingReceiver(IncomingReceiver&&) noexcept = default;
    IncomingReceiver& operator=(IncomingReceiver&& other) noexcept;
    IncomingReceiver(const IncomingReceiver&) = delete;
    IncomingReceiver& operator=(const IncomingReceiver&) = delete;
    ~IncomingReceiver();

    // The next entry without waiting.
    std::optional<AgentMessage> try_pop();
    // True once the sender is gone and nothing is queued.
    bool ended() const;
    // Blocks until an entry is queued or the queue ended.
    void wait() const;
    // `wake` runs once, on the sending thread (or here, at once, when an entry
    // is queued or the queue ended already), when there is something to take.
    void set_waker(std::function<void()> wake);
    std::size_t size() const;

private:
    std::shared_ptr<detail::IncomingState> m_state;
};

std::pair<IncomingSender, IncomingReceiver> make_incoming_queue(std::size_t capacity = incoming_queue_capacity);

// One step of taking the next message that is not a reply: replies met on the
// way are delivered to their slots, and after one the step yields, so that the
// resumed caller runs before later entries are handled.
struct NextMessage {
    enum class State { Message, Pending, Yield, End };
    State state = State::Pending;
    std::optional<AgentMessage> message;
};
NextMessage poll_next_message(IncomingReceiver& receiver);

// Delivers a Response entry to its slot; false for any other entry.
bool deliver_response(AgentMessage& message);

// Blocks for the next message that is not a reply, delivering replies on the
// way; none once the queue ended. For consumers on a thread of their own.
std::optional<AgentMessage> next_message_blocking(IncomingReceiver& receiver);

}  // namespace agent
