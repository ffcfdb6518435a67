#pragma once

// The call layer of one agent process: numbered requests, notifications and
// answers to the agent's own requests, each written as one JSON-RPC 2.0 line
// into the writer queue, and the table of calls that wait for their reply.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/connection/queues.h"
#include "agent/connection/reply.h"
#include "base/json.h"
#include "platform/process.h"

namespace agent {

// The calls that wait for a reply, shared with the reader thread. `closed` is
// set once, with the mutex held, when the agent's output has ended; a request
// tests it under the same mutex, so no call can be left waiting for ever.
struct PendingCalls {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, ReplySender> calls;
    bool closed = false;
};

// How a stop waits. Both kill the whole process group with SIGKILL and reap
// the child: the immediate form at once, on the calling thread (at quit);
// the waiting form on the reaper's thread, so the caller never waits.
enum class StopForm { Immediate, Waiting };

// One started agent process: the writer queue's sending end, the pending
// calls, the stderr tail, the id counter and the child. Shared by reference
// count; releasing the last holder stops the process and closes the writer
// queue, so "acp-write" closes the agent's input and ends.
class Rpc {
public:
    struct Parts {
        WriterSender writer;
        std::shared_ptr<PendingCalls> pending = std::make_shared<PendingCalls>();
        std::shared_ptr<StderrTail> stderr_tail = std::make_shared<StderrTail>();
        std::optional<platform::ChildProcess> child;
    };

    explicit Rpc(Parts parts);
    Rpc(const Rpc&) = delete;
    Rpc& operator=(const Rpc&) = delete;
    ~Rpc();

    // Sends one request; the id is taken, the reply slot registered and the
    // line queued before this returns.
    PendingReply request(std::string_view method, base::Json params);
    SendResult send_notification(std::string_view method, base::Json params);
    // Answers a request of the agent; `id` exactly as the agent sent it.
    SendResult respond(const base::Json& id, ReplyOutcome outcome);
    // Serialises the message compactly, appends a line feed and queues it.
    SendResult send_message(const base::Json& message);

    std::vector<std::string> stderr_lines() const;
    // The stderr tail once the stream has ended, or after `limit` at most.
    std::vector<std::string> final_stderr_lines(std::chrono::milliseconds limit) const;
    const std::shared_ptr<PendingCalls>& pending_calls() const { return m_pending; }

    // Takes the child out and ends its whole process group. Errors are
    // ignored; a second stop finds no child and does nothing.
    void stop(StopForm form);
    // The child's process id while it has not been stopped.
    std::optional<int> pid() const;

private:
    WriterSender m_writer;
    std::shared_ptr<PendingCalls> m_pending;
    std::shared_ptr<StderrTail> m_stderr_tail;
    std::atomic<std::uint64_t> m_next_id{1};
    mutable std::mutex m_child_mutex;
    std::optional<platform::ChildProcess> m_child;
};

// The outcome of one reply (a message with an id and no method).
ReplyOutcome reply_outcome(const base::Json& reply);

}  // namespace agent
