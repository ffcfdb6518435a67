/*
 * Passes values between two threads through a queue under a mutex, with one flag for each side
 * that says whether it is still there. make builds one shared State and gives out a Sender and a
 * Receiver that can be moved but not copied. Closing or destroying a side clears its flag and lets
 * go of the state, which lives until both have done so. A default-made, moved-from or closed side
 * has no state and acts as though the other were gone.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace agy {

// An unbounded first-in first-out channel between one sending and one
// receiving thread. Either side learns when the other is gone: the receiver
// sees the end after the last queued value, the sender's send fails.
template <typename T>
class Channel {
public:
    class Sender;
    class Receiver;
    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> queue;
        bool sender_open = true;
        bool receiver_open = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                // The old channel is closed first. Merely replacing the pointer would leave its
                // sender_open set, and its receiver could wait for ever.
                close();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Sender() { close(); }

        // False when the receiver is gone; the value is dropped then.
        bool send(T value) {
            if (!m_state) return false;
            {
                std::lock_guard lock(m_state->mutex);
                // Tested under the same lock as the push, so no value can be queued after
                // Receiver::close has emptied the queue.
                if (!m_state->receiver_open) return false;
                m_state->queue.push_back(std::move(value));
            }
            // One receiver at most is waiting, so waking one thread is enough.
            m_state->changed.notify_one();
            return true;
        }
        void close() {
            if (!m_state) return;
            {
                std::lock_guard lock(m_state->mutex);
                // Values already queued stay for the receiver; only the waiting for more ends.
                m_state->sender_open = false;
            }
            m_state->changed.notify_all();
            m_state.reset();
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        enum class Wait { Value, Ended, TimedOut };

        Receiver() = default;
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                close();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Receiver() { close(); }

        // The next value, waiting as long as it takes; nothing once the
        // sender is gone and every queued value was taken.
        std::optional<T> receive() {
            std::optional<T> out;
            (void)receive_until(std::chrono::steady_clock::time_point::max(), out);
            return out;
        }
        // A queued value wins over a closed sender and over a deadline already past. `out` is set
        // only for Value, and after TimedOut the channel can be used again.
        Wait receive_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
            if (!m_state) return Wait::Ended;
            std::unique_lock lock(m_state->mutex);
            auto ready = [&] { return !m_state->queue.empty() || !m_state->sender_open; };
            // The largest time point means no limit. It takes the plain wait because converting
            // such a time for a timed wait may overflow.
            if (deadline == std::chrono::steady_clock::time_point::max())
                m_state->changed.wait(lock, ready);
            else if (!m_state->changed.wait_until(lock, deadline, ready))
                return Wait::TimedOut;
            // The wait ended with an empty queue, so the sender must be closed.
            if (m_state->queue.empty()) return Wait::Ended;
            out.emplace(std::move(m_state->queue.front()));
            m_state->queue.pop_front();
            return Wait::Value;
        }
        void close() {
            if (!m_state) return;
            {
                std::lock_guard lock(m_state->mutex);
                // Nobody is notified, because send does not wait. Clearing the queue frees unread
                // values now, even if the sender lives on.
                m_state->receiver_open = false;
                m_state->queue.clear();
            }
            m_state.reset();
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };
};

}  // namespace agy
