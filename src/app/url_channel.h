#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// An unbounded channel of URL lists from the open-URL callback, which may run
// on any thread, to the loop on the UI thread. Sending never waits; once the
// receiving end is gone, a list sent is dropped.
class UrlChannel {
public:
    using List = std::vector<std::string>;

    class Sender;
    class Receiver;
    static std::pair<Sender, Receiver> make();

    class Sender {
    public:
        // False when the receiving end is gone and the list was dropped.
        bool send(List urls) const;
        // Closes the channel from this side: once drained, the loop ends.
        void close();

    private:
        friend class UrlChannel;
        explicit Sender(std::shared_ptr<UrlChannel> channel) : m_channel(std::move(channel)) {}
        std::shared_ptr<UrlChannel> m_channel;
    };

    // A receiver made without a channel is one whose senders are all gone.
    class Receiver {
    public:
        Receiver() = default;
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver();
        // The next list, or nothing when the channel is empty for now.
        std::optional<List> try_receive();
        // True once every sender has closed and the queue is empty.
        bool finished() const;
        // Called (on the sending thread) whenever something is sent or the
        // channel closes; the loop uses it to wake on the UI thread.
        void on_ready(std::function<void()> wake);

    private:
        friend class UrlChannel;
        explicit Receiver(std::shared_ptr<UrlChannel> channel) : m_channel(std::move(channel)) {}
        std::shared_ptr<UrlChannel> m_channel;
    };

private:
    mutable std::mutex m_mutex;
    std::deque<List> m_queue;
    bool m_sender_closed = false;
    bool m_receiver_gone = false;
    std::function<void()> m_wake;
};

}  // namespace app
