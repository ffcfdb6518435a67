/*
 * Starts a language server as a child process and exchanges JSON-RPC messages with it over its
 * pipes. One thread reads the output: it matches responses to waiting requests by id, answers the
 * server's own requests and puts notifications into a bounded inbox that the foreground empties. A
 * second thread reads the error stream and keeps its last line to explain a stop. Both threads and
 * the Transport share one state, with a mutex each for the input pipe, the waiting requests, the
 * error line and the stop reason. When reading ends, the requests still waiting fail with that
 * reason, and destroying the Transport kills the server before joining the threads.
 */
#include "lsp/transport.h"

#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/rpc_id.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lsp/error.h"

namespace lsp {

namespace {

using base::Json;
using namespace std::chrono_literals;

// How often a blocked pipe thread looks whether its transport is going.
constexpr auto closing_poll = 100ms;

// The server's output or error stream read through one buffer, ending early
// when the transport goes.
class BufferedPipe {
public:
    // The shared state is held by reference, so it must outlive this object. The thread functions
    // ensure that by holding a shared pointer to it for as long as they run.
    BufferedPipe(platform::PipeReader pipe, const TransportShared& shared) : m_pipe(std::move(pipe)), m_shared(shared) {
        m_buffer.resize(read_buffer_bytes);
    }

    // After TooLong the rest of the line is still unread. The caller must skip it or stop, or it
    // would be taken for the next line.
    enum class Line { Read, TooLong, End };

    // Bytes up to and including the next line feed, or up to the end of the
    // stream; End when nothing was left or the read failed. TooLong with the
    // first `limit` bytes once the line runs past them.
    Line read_line(std::string& line, std::size_t limit = max_line_bytes) {
        line.clear();
        for (;;) {
            if (m_at < m_end) {
                std::string_view rest(m_buffer.data() + m_at, m_end - m_at);
                std::size_t feed = rest.find('\n');
                const std::size_t take = feed == std::string_view::npos ? rest.size() : feed + 1;
                // Checked before appending, so the line never grows past the limit. With a limit
                // of 65536, 65000 bytes held and 1000 more at hand, 536 are taken and the rest
                // stays in the buffer.
                if (line.size() + take > limit) {
                    const std::size_t room = limit - line.size();
                    line.append(rest.substr(0, room));
                    m_at += room;
                    return Line::TooLong;
                }
                line.append(rest.substr(0, take));
                m_at += take;
                if (feed != std::string_view::npos) return Line::Read;
            }
            // A last line without a line feed still counts when the stream simply ends. After a
            // failed read the partial line is given up instead.
            if (!fill()) return !line.empty() && !m_failed ? Line::Read : Line::End;
        }
    }

    // Passes over the rest of a line; false at the end of the stream.
    bool skip_line() {
        for (;;) {
            if (m_at < m_end) {
                std::string_view rest(m_buffer.data() + m_at, m_end - m_at);
                std::size_t feed = rest.find('\n');
                if (feed != std::string_view::npos) {
                    m_at += feed + 1;
                    return true;
                }
                // No line feed in what is buffered, so all of it belongs to the line being
                // skipped.
                m_at = m_end;
            }
            if (!fill()) return false;
        }
    }

    // Exactly `count` bytes; false when the stream ended first.
    bool read_exact(std::size_t count, std::string& body) {
        // The full size is allocated before the bytes arrive, so the caller must have limited the
        // count first.
        body.resize(count);
        // What reading the header left in the buffer comes first. The rest goes straight into the
        // body and asks for no more than is missing: for 19 bytes with 12 buffered, at most 7 are
        // read, so nothing of the next message is swallowed.
        std::size_t have = std::min(count, m_end - m_at);
        std::copy_n(m_buffer.data() + m_at, have, body.data());
        m_at += have;
        while (have < count) {
            if (!wait()) return false;
            auto n = m_pipe.read_some(std::span<char>(body.data() + have, count - have));
            if (!n || *n == 0) return false;
            have += *n;
        }
        return true;
    }

    void close() { m_pipe.close(); }

private:
    bool wait() {
        for (;;) {
            // Looked at before each wait, so a thread on a silent pipe notices the closing within
            // about one poll. Without this, joining it could hang when some other process still
            // holds the pipe open.
            if (m_shared.closing.load()) return false;
            auto ready = m_pipe.wait_readable(closing_poll);
            // A failed wait ends the reading, while a wait that merely timed out goes round again.
            if (!ready) return false;
            if (*ready) return true;
        }
    }
    // Overwrites the buffer from its start, so it may be called only when everything in it has
    // been used.
    bool fill() {
        if (!wait()) return false;
        auto n = m_pipe.read_some(std::span<char>(m_buffer.data(), m_buffer.size()));
        if (!n) {
            m_failed = true;
            return false;
        }
        if (*n == 0) return false;
        m_at = 0;
        m_end = *n;
        return true;
    }

    platform::PipeReader m_pipe;
    const TransportShared& m_shared;
    std::string m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    // Set when a read fails, not at an ordinary end, so that read_line can tell a cut-off line
    // from a complete last one.
    bool m_failed = false;
};

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && base::is_unicode_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && base::is_unicode_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

Json request_message(std::int64_t id, std::string_view method, Json params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = std::string(method);
    message["params"] = std::move(params);
    return message;
}

// Runs on the reader thread. Any request gets some answer, because a server may hold back its work
// until it has one.
void answer_server_request(TransportShared& shared, const Json& message, const std::string& method) {
    Json result = nullptr;
    if (method == "workspace/configuration") {
        result = Json::array();
        const Json* params = base::json_member(message, "params");
        const Json* items = params ? base::json_array(*params, "items") : nullptr;
        if (items) {
            // One null for each item asked for, in line with the rule that the result has as many
            // entries as the request. Three items give [null,null,null], and missing or malformed
            // params give [].
            for (std::size_t i = 0; i < items->size(); ++i) result.push_back(nullptr);
        }
    }
    Json answer = Json::object();
    answer["jsonrpc"] = "2.0";
    const Json& id = message["id"];
    answer["id"] = base::answer_id(id);
    // An id that cannot be echoed gets an invalid-request error instead of a result.
    if (base::request_id_echoes(id)) {
        answer["result"] = std::move(result);
    } else {
        answer["error"] = Json{{"code", base::rpc_invalid_request}, {"message", base::unechoed_id_message}};
    }
    (void)shared.write_message(answer);
}

// Finds the waiting request by its id and hands it the reply. Ids are handed out as signed 64-bit
// numbers, so anything else cannot belong to a request of ours and is ignored.
void deliver_response(TransportShared& shared, const Json& message) {
    const Json& id = message["id"];
    std::int64_t key = 0;
    if (id.is_number_unsigned()) {
        auto value = id.get<std::uint64_t>();
        // 9223372036854775808 is one past the largest signed value. Converted without this check
        // it would turn into a negative key.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
        key = static_cast<std::int64_t>(value);
    } else if (id.is_number_integer()) {
        key = id.get<std::int64_t>();
    } else {
        // The string "1" is not the number 1, and a null or fractional id matches nothing either.
        return;
    }
    // Stays null when the message has neither an error nor a result, so the request still
    // completes.
    Reply reply = nullptr;
    // An error wins over a result beside it. The mere presence of the member counts, so even an
    // error of null fails the request, with the general text.
    if (auto error = message.find("error"); error != message.end()) {
        const Json* text = error->is_object() ? base::json_member(*error, "message") : nullptr;
        std::string what = text && text->is_string() ? text->get<std::string>() : "language server error";
        reply = base::fail(LspErrorKind::ServerError, std::move(what));
    } else if (auto result = message.find("result"); result != message.end()) {
        reply = *result;
    }
    // Looking up, removing and sending happen under one lock, so a request is completed once. A
    // second answer with the same id finds no entry and is dropped.
    std::lock_guard lock(shared.pending_mutex);
    auto entry = shared.pending.find(key);
    if (entry == shared.pending.end()) return;
    ReplySender sender = std::move(entry->second);
    shared.pending.erase(entry);
    (void)sender.send(std::move(reply));
}

// False when the notification found no room: the reader stops.
bool dispatch(TransportShared& shared, const Json& message, NotificationSender& notifications) {
    // A batch array, a number or a string is passed over. True keeps the reader going, as the
    // framing is still intact.
    if (!message.is_object()) return true;
    auto method_at = message.find("method");
    bool has_method = method_at != message.end() && method_at->is_string();
    bool has_id = message.contains("id");
    // Method and id together make a request from the server, a method alone a notification, an id
    // alone a response. A message with neither is ignored.
    if (has_method && has_id) {
        answer_server_request(shared, message, method_at->get<std::string>());
    } else if (has_method) {
        auto params = message.find("params");
        return notifications.send(
            Notification{method_at->get<std::string>(), params == message.end() ? Json(nullptr) : *params});
    } else if (has_id) {
        deliver_response(shared, message);
    }
    return true;
}

constexpr std::string_view diagnostics_method = "textDocument/publishDiagnostics";

}  // namespace

// Accepts blanks around the number and one plus sign, so " +19 " gives 19. Empty text, another
// character or a number past 64 bits gives nullopt, which the reader treats as no length at all.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    text = trim_ascii(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it can happen. The largest value is 18446744073709551615: with
        // 1844674407370955161 so far, a digit 5 still fits, while a 6 lowers the allowed value to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

base::Result<void> TransportShared::write_message(const Json& message) {
    std::string body;
    body.reserve(128);
    body = base::to_json_text(message);
    // The length counts the bytes of the finished text, not its characters, so the body has to be
    // built first.
    std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // Held over both writes, since the reader thread answers the server while others send
    // requests. Otherwise another message could land between a header and its body. The text is
    // built before, to keep the lock short.
    std::lock_guard lock(stdin_mutex);
    QM_TRY(stdin_pipe.write_all(header));
    return stdin_pipe.write_all(body);
}

// Adds a notification, or replaces the waiting diagnostics of the same file. False means the inbox
// is full, and the notification is then lost.
bool NotificationInbox::push(Notification notification) {
    std::string uri;
    if (notification.method == diagnostics_method)
        if (const Json* at = base::json_member(notification.params, "uri"); at && at->is_string())
            uri = at->get<std::string>();
    std::lock_guard lock(m_mutex);
    // Comes before the check for room, because a replacement takes no new place and must work in a
    // full inbox. It also keeps the old position in the order.
    if (!uri.empty()) {
        if (auto found = m_diagnostics_at.find(uri); found != m_diagnostics_at.end()) {
            m_waiting[found->second] = std::move(notification);
            return true;
        }
    }
    if (m_waiting.size() >= max_waiting_notifications) return false;
    // The size before the append is the index the new entry is about to get, so this line must
    // stay ahead of the push_back.
    if (!uri.empty()) m_diagnostics_at.emplace(std::move(uri), m_waiting.size());
    m_waiting.push_back(std::move(notification));
    return true;
}

std::vector<Notification> NotificationInbox::take() {
    std::lock_guard lock(m_mutex);
    // The positions refer to the list handed out below. Kept any longer, they would send the next
    // diagnostics into a place that no longer exists.
    m_diagnostics_at.clear();
    return std::exchange(m_waiting, {});
}

bool NotificationSender::send(Notification notification) {
    // The notification is stored before the wake is sent, so a receiver that wakes finds it.
    if (!inbox->push(std::move(notification))) return false;
    // One wake waiting is enough: the foreground takes everything at once.
    (void)wake.try_send(true);
    return true;
}

// Waits until something is there and returns all of it in order. An empty list means that the
// sending side is gone and nothing is left.
runtime::Task<std::vector<Notification>> NotificationReceiver::recv_all() {
    if (!m_inbox) co_return std::vector<Notification>{};
    for (;;) {
        // Looked at before waiting, as a notification may have come in while nobody was listening.
        // A leftover wake may also find the inbox empty, and then the loop waits again.
        std::vector<Notification> taken = m_inbox->take();
        if (!taken.empty()) co_return taken;
        // The wake channel has closed. One last look picks up what was stored between the take
        // above and the closing.
        if (!co_await m_wake.recv()) co_return m_inbox->take();
    }
}

runtime::Task<std::optional<Notification>> NotificationReceiver::recv() {
    // Single notifications are served from the last batch, and a new one is fetched only when that
    // is used up.
    if (m_next >= m_taken.size()) {
        m_taken = co_await recv_all();
        m_next = 0;
        if (m_taken.empty()) co_return std::nullopt;
    }
    co_return std::move(m_taken[m_next++]);
}

namespace transport {

// Body of the reader thread: reads header lines, then the body, then dispatches it, until the
// stream ends or the server breaks a limit. Whatever ends the reading, control reaches the part
// after the loop, which fails the waiting requests and records the reason.
void read_loop(platform::PipeReader output, std::shared_ptr<TransportShared> shared, NotificationSender notifications) {
    BufferedPipe pipe(std::move(output), *shared);
    std::string line;
    std::string body;
    // Why the reading ended, when the server itself gave the cause.
    std::optional<std::string> dropped;
    for (bool reading = true; reading;) {
        // Starts unset for each message, so a length cannot carry over from the one before.
        std::optional<std::uint64_t> length;
        for (;;) {
            const BufferedPipe::Line read = pipe.read_line(line);
            // No skipping here, unlike on the error stream: a header line without an end leaves no
            // way to find the next message.
            if (read == BufferedPipe::Line::TooLong) {
                dropped = fmt::format("the language server sent a header line longer than {} KiB; it was stopped",
                                      max_line_bytes / 1024);
                reading = false;
                break;
            }
            if (read == BufferedPipe::Line::End || !base::is_valid_utf8(line)) {
                reading = false;
                break;
            }
            std::string_view trimmed = trim_ascii(line);
            if (trimmed.empty()) {
                // A blank line ends the header only once a length is known. Before that it is a
                // stray line and is skipped, as are lines of other text.
                if (length) break;
                continue;
            }
            // The name is matched with its exact case and is 15 characters long with the colon. A
            // later line replaces an earlier length, and an unreadable number unsets it.
            if (trimmed.starts_with("Content-Length:")) length = parse_content_length(trimmed.substr(15));
        }
        if (!reading) break;
        // Checked before the body is read, because reading allocates the announced size at once.
        if (*length > max_message_bytes) {
            dropped = fmt::format(
                "the language server sent a message of {} bytes, more than the {} MiB one may hold; it was stopped",
                *length, max_message_bytes / (1024 * 1024));
            break;
        }
        if (!pipe.read_exact(static_cast<std::size_t>(*length), body)) break;
        // The count is taken from the raw text, before parsing makes a value of each part. The
        // body has been read in full by now, so dropping it leaves the stream at the start of the
        // next message.
        if (const std::size_t values = json_part_count(body); values > max_message_parts) {
            QM_LOG_TO(log_target::transport, base::log::Level::Warn,
                      "a message from a language server of {} parts, more than the {} one may cost, was dropped",
                      values, max_message_parts);
            continue;
        }
        auto message = base::parse_json(body);
        // A body that does not parse costs only itself, since its length was still right.
        if (!message) {
            QM_LOG_TO(log_target::transport, base::log::Level::Warn, "bad message from a language server: {}",
                      message.error().message());
            continue;
        }
        // Stopping on a full inbox keeps memory bounded when the foreground falls behind.
        if (!dispatch(*shared, *message, notifications)) {
            dropped = fmt::format(
                "the language server sent messages faster than they could be taken ({} waiting); it was stopped",
                max_waiting_notifications);
            break;
        }
    }
    if (dropped) QM_LOG_TO(log_target::transport, base::log::Level::Warn, "{}", *dropped);
    // The error stream's last lines usually say why the server ended.
    if (!shared->closing.load()) std::this_thread::sleep_for(100ms);
    std::optional<std::string> last;
    {
        std::lock_guard lock(shared->stderr_mutex);
        last = shared->last_stderr_line;
    }
    // A cause found by this loop comes first, then the server's last error line, then the general
    // text alone. With a last line of "last words" the reason ends in ": last words".
    std::string reason = dropped ? std::move(*dropped)
                         : last  ? fmt::format("{}: {}", stopped_text, *last)
                                 : std::string(stopped_text);
    std::unordered_map<std::int64_t, ReplySender> waiting;
    {
        std::lock_guard lock(shared->pending_mutex);
        // All waiting requests are moved out in one step, so none of them is left in the table to
        // be answered again.
        waiting.swap(shared->pending);
        for (auto& [id, sender] : waiting) (void)sender.send(base::fail(LspErrorKind::Stopped, reason));
    }
    {
        std::lock_guard lock(shared->reason_mutex);
        // Set after the waiting requests have failed. Until then stopped_reason gives nullopt.
        shared->stopped_reason = reason;
    }
    pipe.close();
}

// Body of the error stream's thread. Reading goes on to the end even though one line is kept, as a
// server could block once the pipe was full.
void read_stderr(platform::PipeReader errors, std::shared_ptr<TransportShared> shared) {
    BufferedPipe pipe(std::move(errors), *shared);
    std::string line;
    for (;;) {
        const BufferedPipe::Line read = pipe.read_line(line);
        if (read == BufferedPipe::Line::End) break;
        // Only a line's start is kept; a line without end costs no more.
        if (read == BufferedPipe::Line::TooLong) {
            if (!pipe.skip_line()) break;
            // A character takes at most four bytes in UTF-8, so this many bytes hold a full count
            // of characters. The cut may split the last one, which the lossy decoding below
            // accepts.
            line.resize(stderr_line_chars * 4);
        }
        std::string_view bytes = line;
        // The line feed goes first, since a carriage return can be seen at the end only after it
        // is gone.
        if (bytes.ends_with('\n')) bytes.remove_suffix(1);
        if (bytes.ends_with('\r')) bytes.remove_suffix(1);
        std::string text = base::lossy_utf8(bytes);
        QM_LOG_TO(log_target::transport, base::log::Level::Debug, "language server: {}", text);
        std::string_view trimmed = base::trim_unicode_space(text);
        // A blank line does not replace the last one that said something.
        if (trimmed.empty()) continue;
        std::string kept(base::first_chars(trimmed, stderr_line_chars));
        std::lock_guard lock(shared->stderr_mutex);
        shared->last_stderr_line = std::move(kept);
    }
    pipe.close();
}

}  // namespace transport

// Estimates how many values parsing would create, without building any. An opening mark or a comma
// outside a string adds one to the first: [1,2] gives 3, the array and its two numbers. Empty
// containers are counted too high, [] as 2, so the estimate leans to the high side.
std::size_t json_part_count(std::string_view body) {
    std::size_t count = 1;
    bool in_string = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and an escaped backslash does not hide the quote after it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{' || c == ',') {
            ++count;
        }
    }
    return count;
}

// Starts the program with all three streams piped, then sets up the shared state before the
// threads that use it. A failure comes back as StartFailed, with the system's error as its cause
// when the process itself could not be started.
base::Result<std::shared_ptr<Transport>> Transport::spawn(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          const std::filesystem::path& root,
                                                          const platform::EnvironmentMap& environment) {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.arguments = args;
    spec.working_dir = root;
    spec.environment = environment;
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        return base::fail(
            base::Error(LspErrorKind::StartFailed, "could not start " + program.string()).with_cause(child.error()));
    }
    auto input = child->take_stdin();
    if (!input) return base::fail(LspErrorKind::StartFailed, "no stdin");
    auto output = child->take_stdout();
    if (!output) return base::fail(LspErrorKind::StartFailed, "no stdout");
    auto errors = child->take_stderr();
    if (!errors) return base::fail(LspErrorKind::StartFailed, "no stderr");

    std::shared_ptr<Transport> transport(new Transport());
    // In place before the reader starts, because the server may send a request at once and the
    // reader answers it through this pipe.
    transport->m_shared->stdin_pipe = std::move(*input);
    auto inbox = std::make_shared<NotificationInbox>();
    // Room for a single wake: it says only that something is waiting, not how much.
    auto [wake, woken] = runtime::bounded_channel<bool>(1);
    transport->m_notifications = NotificationReceiver(inbox, std::move(woken));
    NotificationSender sender{std::move(inbox), std::move(wake)};
    transport->m_child.emplace(std::move(*child));
    // Each thread gets its own shared pointer to the state. The pipes are moved in, so only the
    // thread reads from and closes its pipe.
    transport->m_reader =
        std::jthread(transport::read_loop, std::move(*output), transport->m_shared, std::move(sender));
    transport->m_stderr_reader = std::jthread(transport::read_stderr, std::move(*errors), transport->m_shared);
    return transport;
}

Transport::~Transport() {
    // The order matters. Killing the server breaks its pipes and frees a thread stuck in a write,
    // the closing flag then ends any wait for input, and only after that can the joins finish. The
    // input pipe is closed last, when the reader can no longer be writing an answer.
    kill();
    m_shared->closing.store(true);
    if (m_reader.joinable()) m_reader.join();
    if (m_stderr_reader.joinable()) m_stderr_reader.join();
    std::lock_guard lock(m_shared->stdin_mutex);
    m_shared->stdin_pipe.close();
}

base::Result<void> Transport::write_message(const Json& message) { return m_shared->write_message(message); }

base::Result<ReplyReceiver> Transport::send_request(std::string_view method, Json params) {
    std::int64_t id = m_next_id.fetch_add(1);
    auto [sender, receiver] = runtime::oneshot_channel<Reply>();
    {
        std::lock_guard lock(m_shared->pending_mutex);
        // Registered before the message is written, since the answer could otherwise arrive first
        // and be dropped as unknown.
        m_shared->pending.insert_or_assign(id, std::move(sender));
    }
    auto written = write_message(request_message(id, method, std::move(params)));
    if (!written) {
        std::lock_guard lock(m_shared->pending_mutex);
        // Nothing was sent in full, so no answer will come. The error goes to the caller directly
        // and the entry is removed.
        m_shared->pending.erase(id);
        return base::fail(std::move(written).error());
    }
    return std::move(receiver);
}

// Like send_request, but the caller brings its own sender, and a failed write is reported through
// it instead of being returned.
void Transport::send_request_to(std::string_view method, Json params, ReplySender reply) {
    std::int64_t id = m_next_id.fetch_add(1);
    {
        std::lock_guard lock(m_shared->pending_mutex);
        m_shared->pending.insert_or_assign(id, std::move(reply));
    }
    auto written = write_message(request_message(id, method, std::move(params)));
    if (written) return;
    std::lock_guard lock(m_shared->pending_mutex);
    auto entry = m_shared->pending.find(id);
    // The reader may have ended in the meantime and already failed this request with the stop
    // reason. The sender is then gone, and the write error is not reported a second time.
    if (entry == m_shared->pending.end()) return;
    ReplySender sender = std::move(entry->second);
    m_shared->pending.erase(entry);
    (void)sender.send(base::fail(std::move(written).error()));
}

// Without an id there is no entry to register and no answer to wait for. Success means only that
// the message was written.
base::Result<void> Transport::send_notification(std::string_view method, Json params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = std::string(method);
    message["params"] = std::move(params);
    return write_message(message);
}

runtime::Task<Reply> await_reply(ReplyReceiver receiver) {
    auto reply = co_await receiver.recv();
    // The sender went away without sending anything, which is reported as a stop so that the
    // caller gets a reply in any case.
    if (!reply) co_return base::fail(LspErrorKind::Stopped, std::string(stopped_text));
    co_return std::move(*reply);
}

runtime::Task<Reply> Transport::request(std::string_view method, Json params) {
    // The request goes out here, not when the task is first awaited. This is a plain function and
    // not a coroutine, so the method's text is used before the call returns and need not outlive
    // it.
    auto receiver = send_request(method, std::move(params));
    if (!receiver) return runtime::Task<Reply>::ready(Reply(base::fail(std::move(receiver).error())));
    return await_reply(std::move(*receiver));
}

std::optional<std::string> Transport::stopped_reason() const {
    // The reader thread sets the reason, so it is copied out under the lock. It is nullopt for as
    // long as that thread has not finished.
    std::lock_guard lock(m_shared->reason_mutex);
    return m_shared->stopped_reason;
}

// Moves the receiver out, so the notifications have one taker and this is to be called once.
NotificationReceiver Transport::take_notifications() { return std::move(m_notifications); }

void Transport::kill() {
    std::lock_guard lock(m_child_mutex);
    // Ends the whole process group, so helpers that the server started in it go too. The child
    // object is kept, so pid still answers afterwards.
    if (m_child) (void)m_child->kill_group();
}

void Transport::end() {
    // Comes before the lock: a writer blocked on a full pipe holds that mutex, and the kill is
    // what makes its write fail and let go.
    kill();
    std::lock_guard lock(m_shared->stdin_mutex);
    m_shared->stdin_pipe.close();
}

std::optional<int> Transport::pid() const {
    std::lock_guard lock(m_child_mutex);
    if (!m_child) return std::nullopt;
    return m_child->pid();
}

}  // namespace lsp
