#pragma once

// Channels carry values from any thread to one receiver.
//
//   auto [tx, rx] = runtime::unbounded_channel<Line>();
//   reader_thread: tx.send(line);                    // any thread
//   foreground:    while (auto line = co_await rx.recv()) handle(*line);
//   own thread:    while (auto line = rx.recv_blocking()) write(*line);
//
// - unbounded_channel: send never fails while the receiver exists.
// - bounded_channel(n), usually n = 1: try_send never waits; it reports Full
//   when n values wait already (the value is then dropped).
// - oneshot_channel: one value at most; the sender is used up by send.
// Senders can be copied (except the one-shot sender). The receiver learns that
// every sender is gone: recv yields an empty optional once the queued values
// are taken. A send after the receiver is gone reports Closed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/queue.h"
#include "runtime/task.h"

namespace runtime {

enum class SendStatus { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;
    // The task suspended in recv, if any.
    std::shared_ptr<ForegroundQueue> waiter_queue;
    std::weak_ptr<TaskCoreBase> waiter;
    const void* waiter_id = nullptr;

    // Under the lock: takes the waiter to wake once the lock is released.
    std::pair<std::shared_ptr<ForegroundQueue>, std::weak_ptr<TaskCoreBase>> take_waiter() {
        waiter_id = nullptr;
        return {std::move(waiter_queue), std::move(waiter)};
    }
    static void wake(std::pair<std::shared_ptr<ForegroundQueue>, std::weak_ptr<TaskCoreBase>> w) {
        if (!w.first) return;
        w.first->post([task = std::move(w.second)] {
            if (auto core = task.lock()) core->resume();
        });
    }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : m_state(other.m_state) {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Any thread. Sent, or Full for a bounded channel that is full, or Closed
    // when the receiver is gone; the value is dropped unless it was sent.
    SendStatus try_send(T value) {
        if (!m_state) return SendStatus::Closed;
        decltype(m_state->take_waiter()) waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive) return SendStatus::Closed;
            if (m_state->capacity && m_state->items.size() >= m_state->capacity) return SendStatus::Full;
            m_state->items.push_back(std::move(value));
            waiter = m_state->take_waiter();
        }
        m_state->changed.notify_one();
        detail::ChannelState<T>::wake(std::move(waiter));
        return SendStatus::Sent;
    }
    // Any thread: whether the value was sent (see try_send).
    bool send(T value) { return try_send(std::move(value)) == SendStatus::Sent; }

    // Whether the receiver is gone.
    bool is_closed() const {
        if (!m_state) return true;
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }
    void reset() { release(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

    void release() {
        auto state = std::move(m_state);
        if (!state) return;
        decltype(state->take_waiter()) waiter;
        {
            std::lock_guard lock(state->mutex);
            if (--state->senders != 0) return;
            waiter = state->take_waiter();
        }
        state->changed.notify_all();
        detail::ChannelState<T>::wake(std::move(waiter));
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    class RecvAwaiter {
    public:
        explicit RecvAwaiter(detail::ChannelState<T>* state) : m_state(state) {}
        RecvAwaiter(const RecvAwaiter&) = delete;
        RecvAwaiter& operator=(const RecvAwaiter&) = delete;
        ~RecvAwaiter() {
            if (!m_state) return;
            std::lock_guard lock(m_state->mutex);
            if (m_state->waiter_id == this) m_state->take_waiter();
        }
        bool await_ready() const noexcept { return false; }
        template <class P>
        requires std::derived_from<P, detail::PromiseBase>
        bool await_suspend(std::coroutine_handle<P> handle) {
            const auto& self = handle.promise().core_base();
            if (self->status != detail::TaskStatus::Pending) return true;
            if (!m_state) return false;
            std::lock_guard lock(m_state->mutex);
            if (!m_state->items.empty() || m_state->senders == 0) return false;
            m_state->waiter_queue = self->executor;
            m_state->waiter = self;
            m_state->waiter_id = this;
            return true;
        }
        std::optional<T> await_resume() {
            if (!m_state) return std::nullopt;
            std::lock_guard lock(m_state->mutex);
            if (m_state->waiter_id == this) m_state->take_waiter();
            if (m_state->items.empty()) return std::nullopt;
            std::optional<T> value(std::move(m_state->items.front()));
            m_state->items.pop_front();
            return value;
        }

    private:
        detail::ChannelState<T>* m_state;
    };

    // Foreground, inside a task: the next value, or an empty optional once
    // every sender is gone and nothing is left.
    RecvAwaiter recv() { return RecvAwaiter(m_state.get()); }

    // Any thread: the next value if one waits.
    std::optional<T> try_recv() {
        if (!m_state) return std::nullopt;
        std::lock_guard lock(m_state->mutex);
        if (m_state->items.empty()) return std::nullopt;
        std::optional<T> value(std::move(m_state->items.front()));
        m_state->items.pop_front();
        return value;
    }

    // A thread of its own (never the foreground): waits for the next value,
    // or an empty optional once every sender is gone and nothing is left.
    std::optional<T> recv_blocking() {
        if (!m_state) return std::nullopt;
        QM_ASSERT(!detail::on_foreground_thread());
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return !m_state->items.empty() || m_state->senders == 0; });
        if (m_state->items.empty()) return std::nullopt;
        std::optional<T> value(std::move(m_state->items.front()));
        m_state->items.pop_front();
        return value;
    }

    // Whether every sender is gone (values may still be queued).
    bool is_closed() const {
        if (!m_state) return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

    void release() {
        auto state = std::move(m_state);
        if (!state) return;
        std::deque<T> dropped;
        std::lock_guard lock(state->mutex);
        state->receiver_alive = false;
        dropped.swap(state->items);
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// A channel that holds at most `capacity` waiting values (0: no limit).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return bounded_channel<T>(0);
}

template <class T>
using OneshotReceiver = Receiver<T>;

// The sending side of a one-shot channel: move-only, used up by send.
template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(Sender<T> sender) : m_sender(std::move(sender)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&&) noexcept = default;
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;

    // Any thread: whether the value reached a living receiver. The sender is
    // used up either way.
    bool send(T value) {
        Sender<T> sender = std::move(m_sender);
        return sender.send(std::move(value));
    }
    // Whether the receiver is gone or the value was sent.
    bool is_closed() const { return m_sender.is_closed(); }

private:
    Sender<T> m_sender;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot_channel() {
    auto [sender, receiver] = bounded_channel<T>(1);
    return {OneshotSender<T>(std::move(sender)), std::move(receiver)};
}

}  // namespace runtime
