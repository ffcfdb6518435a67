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
using NotificationReceiver = runtime::Receiver<Notification>;

// Announced bodies longer than this end the reading.
inline constexpr std::uint64_t max_message_bytes = 256ull * 1024 * 1024;
inline constexpr std::size_t read_buffer_bytes = 8192;
inline constexpr std::size_t stderr_line_chars = 300;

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
    std::optional<int> pid() const;

private:
    Transport() = default;

    std::shared_ptr<TransportShared> m_shared = std::make_shared<TransportShared>();
    NotificationReceiver m_notifications;
    std::atomic<std::int64_t> m_next_id{1};
    mutable std::mutex m_child_mutex;
    std::optional<platform::ChildProcess> m_child;
    std::thread m_reader;
    std::thread m_stderr_reader;
};

// Waits for a reply ("the language server stopped" when none comes).
runtime::Task<Reply> await_reply(ReplyReceiver receiver);

namespace transport {
// The bodies of the two pipe threads.
void read_loop(platform::PipeReader output, std::shared_ptr<TransportShared> shared,
               runtime::Sender<Notification> notifications);
void read_stderr(platform::PipeReader errors, std::shared_ptr<TransportShared> shared);
}  // namespace transport

}  // namespace lsp
