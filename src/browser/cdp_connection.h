#pragma once

// One DevTools command channel: to a built-in browser over its pipe, or to
// the user's Chrome over the extension link. The transport frames and writes
// the messages and hands every object it reads to handle_message; this class
// numbers the commands, matches the replies and queues the events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "runtime/channel.h"
#include "runtime/task.h"

namespace browser {

// One event as the channel delivers it.
struct CdpEvent {
    std::string method;
    std::optional<std::string> session_id;
    // The event's `params`; null when it had none.
    base::Json params;
};

// What one take of the event queue yields: the oldest events first, and how
// many the queue left out since the previous take.
struct CdpEventBatch {
    std::vector<CdpEvent> events;
    std::uint64_t dropped = 0;
};

// Writes one serialised message (without its terminator, which is the
// transport's). Called on the foreground thread; it must not block for long.
using CdpWriter = std::function<base::Result<void>(std::string message)>;

// The outcome that a reply carries to the waiting command.
using CdpReply = base::Result<base::Json>;

// A queue this long makes a new event push out the oldest log-like one, so a
// page that floods the console cannot grow the queue without bound while the
// events that drive the page's state are kept.
inline constexpr std::size_t cdp_event_queue_limit = 4096;
inline constexpr std::size_t cdp_event_batch_limit = 256;

// Copies share everything but the session, which with_session sets. Any
// thread may call handle_message and close; the rest is for the foreground.
class CdpConnection {
public:
    explicit CdpConnection(CdpWriter writer);

    // A copy that addresses every command to `session` (one tab), sharing the
    // writer, the replies, the request counter and the event queue.
    CdpConnection with_session(std::string session) const;
    const std::optional<std::string>& session() const { return m_session; }

    // One object read from the channel: a reply completes the command that
    // waits under its id, an event joins the queue, anything else is dropped.
    void handle_message(const base::Json& message) const;
    // The channel went away: every waiting command fails with "the browser
    // closed" and the event queue ends once emptied. Later commands fail at once.
    void close() const;
    bool is_closed() const;

    // Waits until events are queued, some were left out, or the channel is
    // closed; none once closed and emptied. At most cdp_event_batch_limit
    // events per take.
    runtime::Task<std::optional<CdpEventBatch>> next_events() const;
    // Events left out since the connection was made.
    std::uint64_t dropped_events() const;

    // For cdp_call: parks a reply slot under a fresh id and writes the
    // command. The receiver ends empty when the slot is dropped unanswered.
    struct Sent {
        std::uint64_t id = 0;
        runtime::OneshotReceiver<CdpReply> reply;
    };
    [[nodiscard]] base::Result<Sent> send_command(std::string_view method, base::Json params) const;
    // A command written out ahead, off the foreground, for one whose text is
    // large (a file's bytes): its id is taken and its text made on any
    // thread, and sending it hands the text over as it is.
    struct Prepared {
        std::uint64_t id = 0;
        std::string method;
        std::string text;
    };
    Prepared prepare_command(std::string_view method, base::Json params) const;
    [[nodiscard]] base::Result<Sent> send_prepared(Prepared command) const;
    // Completes a waiting command with `reply` (the timeout's error); false
    // when none waits under `id`.
    bool complete(std::uint64_t id, CdpReply reply) const;
    // Forgets a waiting command whose caller gave up.
    void forget(std::uint64_t id) const;
    // Commands still waiting for a reply.
    std::size_t waiting_commands() const;

    struct State;

private:
    CdpConnection(std::shared_ptr<State> state, std::optional<std::string> session)
        : m_state(std::move(state)), m_session(std::move(session)) {}
    std::shared_ptr<State> m_state;
    std::optional<std::string> m_session;
};

// The outcome that a reply object carries: `result` (null when absent), or
// the text of `error`.`message` ("DevTools error" when there is none).
CdpReply reply_outcome(const base::Json& reply);

// Whether the queue may leave this event out when it is full.
bool is_droppable_event(std::string_view method);

}  // namespace browser
