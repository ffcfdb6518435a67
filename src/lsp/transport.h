#pragma once

// One JSON-RPC 2.0 connection to one language-server process: messages
// framed by a "Content-Length: " header on the server's standard input, a
// reader thread on its standard output that matches responses to the
// requests that wait for them, answers the server's own requests and passes
// its notifications on, and a thread that keeps the server's last words on
// its standard error for the message that says why it stopped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/environment.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "runtime/channel.h"
#include "runtime/task.h"

namespace lsp {

// A response's result, or the server's error or the stop message.
using Reply = base::Result<base::Json>;
using ReplySender = runtime::OneshotSender<Reply>;
using ReplyReceiver = runtime::OneshotReceiver<Reply>;

struct Notification {
    std::string method;
    base::Json params;
};

// Announced bodies longer than this stop the server. A message is read whole
// and parsed into values costing many times its size, so the bound follows
// what a parse may cost, well above the largest answers real servers give.
inline constexpr std::uint64_t max_message_bytes = 16ull * 1024 * 1024;
inline constexpr std::size_t read_buffer_bytes = 8192;
// What parsing one message may cost, counted in its parts (each bracket and
// comma outside its strings, about a node each): a few megabytes of
// "[[],[],…]" parse into millions of nodes, many times the bytes they came
// in. More is dropped unparsed.
inline constexpr std::size_t max_message_parts = 1'000'000;
// The values a JSON text holds at least, as `max_message_parts` counts
// them: the brackets and commas outside its strings, and one.
std::size_t json_part_count(std::string_view body);
inline constexpr std::size_t stderr_line_chars = 300;
// A header line longer than this ends the reading; a longer error-stream
// line is kept only this far.
inline constexpr std::size_t max_line_bytes = 64 * 1024;
// Notifications read but not yet taken; a server that gets further ahead
// than this is dropped.
inline constexpr std::size_t max_waiting_notifications = 10'000;

// The notifications read and not yet taken, between the reader thread and
// the foreground. Diagnostics published again for a file while the older
// ones wait replace them in their place: only the newest count.
class NotificationInbox {
public:
    // Reader thread: false, and nothing kept, once too many wait.
    bool push(Notification notification);
    // Everything waiting, in order.
    std::vector<Notification> take();

private:
    std::mutex m_mutex;
    std::vector<Notification> m_waiting;
    std::unordered_map<std::string, std::size_t> m_diagnostics_at;
};

// The foreground's end of a transport's notifications.
class NotificationReceiver {
public:
    NotificationReceiver() = default;
    NotificationReceiver(std::shared_ptr<NotificationInbox> inbox, runtime::Receiver<bool> wake)
        : m_inbox(std::move(inbox)), m_wake(std::move(wake)) {}
    // Every notification waiting, at least one; empty once the reader has
    // stopped and all were taken.
    runtime::Task<std::vector<Notification>> recv_all();
    // The next one; none at the end.
    runtime::Task<std::optional<Notification>> recv();

private:
    std::shared_ptr<NotificationInbox> m_inbox;
    runtime::Receiver<bool> m_wake;
    std::vector<Notification> m_taken;
    std::size_t m_next = 0;
};

// The reader thread's end: a push and a wake of the foreground.
struct NotificationSender {
    std::shared_ptr<NotificationInbox> inbox;
    runtime::Sender<bool> wake;
    bool send(Notification notification);
};

// What the reader thread shares with the transport.
struct TransportShared {
    std::mutex stdin_mutex;
    platform::PipeWriter stdin_pipe;
    std::mutex pending_mutex;
    std::unordered_map<std::int64_t, ReplySender> pending;
    std::mutex reason_mutex;
    std::optional<std::string> stopped_reason;
    std::mutex stderr_mutex;
    std::optional<std::string> last_stderr_line;
    // Set when the transport goes: the pipe threads end without waiting for
    // the server's last words.
    std::atomic<bool> closing{false};

    [[nodiscard]] base::Result<void> write_message(const base::Json& message);
};

// The value of a "Content-Length:" header's rest: digits with an optional
// leading "+", trimmed; none for anything else or a value past 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

class Transport {
public:
    // Starts the program in `root` with its three standard streams piped and
    // the environment given, and the two pipe threads.
    [[nodiscard]] static base::Result<std::shared_ptr<Transport>> spawn(const std::filesystem::path& program,
                                                                        const std::vector<std::string>& args,
                                                                        const std::filesystem::path& root,
                                                                        const platform::EnvironmentMap& environment);
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    // Kills the server's process group, then ends and joins both threads.
    ~Transport();

    [[nodiscard]] base::Result<void> write_message(const base::Json& message);
    // Registers and writes a request; the caller awaits the receiver.
    [[nodiscard]] base::Result<ReplyReceiver> send_request(std::string_view method, base::Json params);
    // Registers and writes a request whose reply goes to `reply`; a write
    // error goes there too.
    void send_request_to(std::string_view method, base::Json params, ReplySender reply);
    [[nodiscard]] base::Result<void> send_notification(std::string_view method, base::Json params);
    // A request and the wait for its reply ("the language server stopped"
    // when the reply channel closes empty).
    runtime::Task<Reply> request(std::string_view method, base::Json params);

    // Empty while the server is readable; then the stop message, for good.
    std::optional<std::string> stopped_reason() const;
    // The server's notifications; ends once the reader has stopped. Taken once.
    NotificationReceiver take_notifications();
    // Ends the server's whole process group and reaps it; failures ignored.
    void kill();
    // Kills it and closes its input: for a server whose reading stopped
    // (it sent what no reader takes), which would otherwise run on with its
    // pipes open until the quit. Blocking: for a background thread.
    void end();
    std::optional<int> pid() const;

private:
    Transport() = default;

    std::shared_ptr<TransportShared> m_shared = std::make_shared<TransportShared>();
    NotificationReceiver m_notifications;
    std::atomic<std::int64_t> m_next_id{1};
    mutable std::mutex m_child_mutex;
    std::optional<platform::ChildProcess> m_child;
    std::jthread m_reader;
    std::jthread m_stderr_reader;
};

// Waits for a reply ("the language server stopped" when none comes).
runtime::Task<Reply> await_reply(ReplyReceiver receiver);

namespace transport {
// The bodies of the two pipe threads.
void read_loop(platform::PipeReader output, std::shared_ptr<TransportShared> shared, NotificationSender notifications);
void read_stderr(platform::PipeReader errors, std::shared_ptr<TransportShared> shared);
}  // namespace transport

}  // namespace lsp
