#pragma once

// The two queues of one agent process: the unbounded writer queue of outgoing
// lines (callers -> "acp-write") and the bounded stderr tail kept by
// "acp-stderr".

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace agent {

namespace detail {
struct WriterQueueState;
}

// The sending end of the writer queue. Sending never waits. The queue closes
// for the receiver when this end is dropped, and for this end when the
// receiver is dropped.
class WriterSender {
public:
    WriterSender() = default;
    explicit WriterSender(std::shared_ptr<detail::WriterQueueState> state) : m_state(std::move(state)) {}
    WriterSender(WriterSender&&) noexcept = default;
    WriterSender& operator=(WriterSender&& other) noexcept;
    WriterSender(const WriterSender&) = delete;
    WriterSender& operator=(const WriterSender&) = delete;
    ~WriterSender();

    // False, with the buffer dropped, when the receiver is gone.
    bool send(std::string buffer) const;

private:
    std::shared_ptr<detail::WriterQueueState> m_state;
};

class WriterReceiver {
public:
    WriterReceiver() = default;
    explicit WriterReceiver(std::shared_ptr<detail::WriterQueueState> state) : m_state(std::move(state)) {}
    WriterReceiver(WriterReceiver&&) noexcept = default;
    WriterReceiver& operator=(WriterReceiver&& other) noexcept;
    WriterReceiver(const WriterReceiver&) = delete;
    WriterReceiver& operator=(const WriterReceiver&) = delete;
    ~WriterReceiver();

    // Blocks for the next buffer; none once the sender is gone and the queue is empty.
    std::optional<std::string> pop();
    // The next buffer if one is queued; never blocks.
    std::optional<std::string> try_pop();

private:
    std::shared_ptr<detail::WriterQueueState> m_state;
};

std::pair<WriterSender, WriterReceiver> make_writer_queue();

// The last lines of an agent's standard error, oldest first.
class StderrTail {
public:
    static constexpr std::size_t capacity = 40;

    void push(std::string line);
    std::vector<std::string> lines() const;
    // The stream has ended: every line it will ever give is in.
    void finish();
    // Waits at most `limit` for the stream's end, so that a failure explained
    // from the tail does not race the last lines of a program that just died.
    bool wait_finished(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished_cv;
    bool m_finished = false;
    std::deque<std::string> m_lines;
};

}  // namespace agent
