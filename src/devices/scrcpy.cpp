/*
 * Sends the screen server to a device, starts it through an adb shell and connects to it over a
 * forwarded local port, first for video and then for control. A successful launch yields the video
 * socket, a sender for control messages and threads that file the server's log, write control
 * messages and read clipboard texts. The log also supplies the reason when a launch fails. Ending
 * goes through ScreenServer::stop, which must come before the threads are joined. The message
 * builders at the end only produce bytes; write_control puts them on the socket.
 */
#include "devices/scrcpy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "devices/socket_io.h"
#include "devices/video_socket.h"
#include "platform/environment.h"
#include "platform/fd_io.h"

namespace devices::scrcpy {

namespace {

constexpr std::string_view log_target = "qm_devices::scrcpy";
// 262144 bytes; a longer text from the device is read off the socket and dropped.
constexpr std::size_t clipboard_text_limit = 0x40000;
// Counted in characters, not bytes.
constexpr std::size_t reason_limit = 240;

void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// The wider writers call the narrower ones with the high half first, so numbers leave big-endian
// whatever the host's byte order: 0x0102 becomes the bytes 01 02.
void put_u16(std::string& out, std::uint16_t v) {
    put_u8(out, static_cast<std::uint8_t>(v >> 8));
    put_u8(out, static_cast<std::uint8_t>(v));
}
void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
    put_u16(out, static_cast<std::uint16_t>(v));
}
void put_u64(std::string& out, std::uint64_t v) {
    put_u32(out, static_cast<std::uint32_t>(v >> 32));
    put_u32(out, static_cast<std::uint32_t>(v));
}
// Always twelve bytes: the point in 32-bit coordinates, then the 16-bit size of the picture it
// refers to.
void put_position(std::string& out, Position p) {
    put_u32(out, static_cast<std::uint32_t>(p.x));
    put_u32(out, static_cast<std::uint32_t>(p.y));
    put_u16(out, static_cast<std::uint16_t>(p.width));
    put_u16(out, static_cast<std::uint16_t>(p.height));
}

// The server's 16-bit fixed point for a value in -1..1 of 16 steps.
std::int16_t fixed_scroll(float steps) {
    const float clamped = std::clamp(steps, -16.0f, 16.0f);
    const float scaled = std::trunc(clamped / 16.0f * 32768.0f);
    // 8 steps give 16384 and -16 give -32768, but +16 would give 32768, one more than an int16
    // holds, so it is brought down to 32767.
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// The largest cut at or below the limit that splits no character. It steps back while the byte at
// the cut is a continuation byte, so a three-byte character starting at limit - 1 is left out
// whole.
std::size_t utf8_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t at = limit;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

base::Error launch_error(std::string message) { return base::Error(std::move(message)); }

// Cleans up what a launch set up when it fails on the way.
struct LaunchGuard {
    // Both are references, so the guard may live no longer than the launch arguments it was given.
    const std::filesystem::path& adb;
    const DeviceSerial& serial;
    std::optional<std::uint16_t> port;
    std::shared_ptr<platform::ChildProcess> shell;
    // Cleared once a ScreenServer is about to take over the same cleanup.
    bool armed = true;
    ~LaunchGuard() {
        if (!armed) return;
        if (shell) (void)shell->kill_group();
        if (port) (void)adb_output(adb, serial, {"forward", "--remove", "tcp:" + std::to_string(*port)});
    }
};

platform::UniqueFd connect_local(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
    return fd;
}

std::optional<std::uint16_t> parse_port(std::string_view reply) {
    reply = base::trim_unicode_space(reply);
    // from_chars accepts no plus sign, so one is removed by hand.
    if (reply.starts_with('+')) reply.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
    // The whole reply must be the number: "40000x", "-1", 65536 and an empty reply all give
    // nothing.
    if (reply.empty() || ec != std::errc() || end != reply.data() + reply.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Streams the archive into a cat on the device. While adb runs, the child sits in the slot, where
// another thread can reach it to end the transfer.
base::Result<void> push_archive(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view archive,
                                LaunchSlot* slot) {
    platform::ProcessSpec spec;
    spec.program = adb;
    spec.arguments = {"-s", serial, "exec-in", "cat > " + std::string(device_jar_path)};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Piped;
    auto spawned = platform::ChildProcess::spawn(spec);
    if (!spawned) return base::fail(launch_error("sending the screen server").with_cause(spawned.error()));
    auto child = std::make_shared<platform::ChildProcess>(std::move(*spawned));
    if (slot) {
        std::lock_guard lock(slot->mutex);
        slot->process = child;
    }
    base::Result<void> written = base::fail("no pipe to adb");
    if (auto in = child->take_stdin()) {
        written = in->write_all(archive);
        // The cat ends only at the end of its input; with the pipe left open, the stderr read and
        // the wait below would hang.
        in->close();
    }
    std::string err;
    // Drained before waiting, because a child blocked on a full pipe would never exit.
    if (auto pipe = child->take_stderr()) err = pipe->read_to_end().value_or(std::string());
    auto status = child->wait();
    if (slot) {
        std::lock_guard lock(slot->mutex);
        // Emptied only while it still holds this child, so a process put there by someone else
        // stays reachable.
        if (slot->process == child) slot->process.reset();
    }
    if (!status) return std::unexpected(status.error());
    // A failed write is reported only here, after the wait, so that no early return leaves the
    // child unreaped.
    if (!written) return base::fail(launch_error("sending the screen server").with_cause(written.error()));
    if (!status->success())
        return base::fail("sending the screen server: " + std::string(base::trim_unicode_space(base::lossy_utf8(err))));
    return {};
}

}  // namespace

// ---- options and script

std::string debug_text(const VideoOptions& o) {
    return fmt::format("VideoOptions {{ max_size: {}, bit_rate: {}, max_fps: {}, alignment: {}, encoder: {} }}",
                       o.max_size, o.bit_rate, o.max_fps, o.alignment,
                       o.encoder ? fmt::format("Some(\"{}\")", *o.encoder) : std::string("None"));
}

// Builds one shell line that waits until the file has its full size, then replaces the shell with
// the server. The wait is at most 100 rounds of 0.1 s, about 10 s; after that an ERROR line is
// printed for ServerLog and the start goes ahead. Adding 0 to the count turns the empty result for
// an absent file into 0.
std::string start_script(const VideoOptions& o, std::uint32_t connection_id, std::size_t archive_size) {
    constexpr int tries = 100;
    std::string script = fmt::format(
        "f={}; n=0; while [ \"$(($(wc -c 2>/dev/null <$f)+0))\" != {} ] && [ $n -lt {} ]; do sleep 0.1; "
        "n=$((n+1)); done; [ $n -lt {} ] || echo \"ERROR: the screen server's file did not arrive whole\"; "
        "export CLASSPATH=$f; exec app_process / com.genymobile.scrcpy.Server {} scid={:08x} log_level=debug "
        "audio=false",
        device_jar_path, archive_size, tries, tries, server_version, connection_id);
    // With tunnel_forward the server listens and this side connects, which is what the adb forward
    // made by launch needs.
    script += " tunnel_forward=true cleanup=false send_device_meta=false clipboard_autosync=false";
    script += fmt::format(" max_size={} video_bit_rate={} max_fps={}", o.max_size, o.bit_rate, o.max_fps);
    // An alignment of 0 or 1 restricts nothing, so the option is left out.
    if (o.alignment >= 2) script += fmt::format(" min_size_alignment={}", o.alignment);
    if (o.encoder) script += " video_encoder=" + *o.encoder;
    // Launch pipes only the shell's stdout, so the server's errors reach the log by being joined
    // to it.
    script += " 2>&1";
    return script;
}

// ---- the server's output

void ServerLog::file_line(std::string_view raw) {
    // The log thread files lines while other threads ask for the reason or the encoder.
    std::lock_guard lock(m_mutex);
    std::string_view line = base::trim_unicode_space(raw);
    if (line.empty()) return;
    if (line.starts_with("[server] ")) {
        line.remove_prefix(9);
        line = base::trim_unicode_space(line);
        if (line.empty()) return;
    }
    for (std::string_view mark :
         {std::string_view("Using video encoder: '"), std::string_view("Creating encoder by name: '")}) {
        const auto at = line.find(mark);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + mark.size());
        // The name runs up to the closing quote: "Using video encoder: 'abc'" stores abc. A later
        // line of this kind replaces it.
        m_encoder = std::string(rest.substr(0, rest.find('\'')));
        break;
    }
    // The first error stays, and reason_text prefers it to whatever was printed last.
    if (line.size() > 5 && line.starts_with("ERROR:") && !m_first_error) m_first_error = std::string(line);
    // Stack frames are passed over, so the last line remains the message above them.
    if (line.size() >= 3 && line.starts_with("at ")) return;
    m_last_line = std::string(line);
}

std::string ServerLog::reason_text() const {
    std::lock_guard lock(m_mutex);
    const std::string& text = m_first_error ? *m_first_error : m_last_line;
    // Cut by characters, never inside one.
    std::size_t characters = 0, at = 0;
    while (at < text.size() && characters < reason_limit) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++characters;
    }
    // Exactly 240 characters are returned unchanged; 241 become 240 and an ellipsis.
    if (at >= text.size()) return text;
    return text.substr(0, at) + "\u2026";
}

std::string ServerLog::reason() const {
    // Gives the log thread time to file the server's final lines. The sleep comes before the lock
    // is taken, since file_line needs that lock; the caller is blocked meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return reason_text();
}

std::optional<std::string> ServerLog::encoder() const {
    std::lock_guard lock(m_mutex);
    return m_encoder;
}

// Hands out buffered lines first and reads only when no newline is left. A last line without a
// newline is still returned once, and after it nothing.
std::optional<std::string> LineReader::next() {
    while (true) {
        const auto end = m_buffer.find('\n', m_start);
        if (end != std::string::npos) {
            std::string_view line(m_buffer.data() + m_start, end - m_start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            std::string out = base::lossy_utf8(line);
            m_start = end + 1;
            return out;
        }
        if (m_ended) {
            if (m_start >= m_buffer.size()) return std::nullopt;
            std::string out = base::lossy_utf8(std::string_view(m_buffer).substr(m_start));
            m_start = m_buffer.size();
            return out;
        }
        // Lines already handed out are dropped before each read, so only the unfinished tail stays
        // in the buffer.
        m_buffer.erase(0, m_start);
        m_start = 0;
        char chunk[8192];
        const ssize_t n = platform::retry_on_eintr([&] { return ::read(m_fd, chunk, sizeof chunk); });
        // A read error is treated like the end of the output, and the next round hands out the
        // tail.
        if (n <= 0) {
            m_ended = true;
            continue;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void read_server_log(std::string serial, std::shared_ptr<ServerLog> log, platform::UniqueFd output) {
    base::set_current_thread_name("scrcpy-log");
    // The reader works on a borrowed descriptor; the parameter owns it and outlives the reader.
    LineReader lines(output.get());
    while (auto line = lines.next()) {
        QM_LOG_TO(log_target, base::log::Level::Info, "{}: screen server: {}", serial, *line);
        log->file_line(*line);
    }
}

// Messages carry no common length field, so each known type must be read to its exact end to stay
// in step. An unknown type therefore ends the thread, as does a failed read. Only type 0, a
// clipboard text, is passed on.
void read_device_messages(platform::UniqueFd connection, runtime::Sender<std::string> clipboard) {
    base::set_current_thread_name("scrcpy-clipboard");
    const int fd = connection.get();
    // Joins up to four big-endian bytes: 01 02 gives 258.
    const auto be = [](const char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(p[i]);
        return v;
    };
    std::string skip;
    while (true) {
        char type = 0;
        if (!read_exact(fd, &type, 1)) return;
        if (type == 1) {
            char rest[8];
            // These eight bytes are read only to reach the next message.
            if (!read_exact(fd, rest, 8)) return;
        } else if (type == 2) {
            char head[4];
            if (!read_exact(fd, head, 4)) return;
            // The last two of the four header bytes hold the length of what follows, at most
            // 65535.
            skip.resize(be(head + 2, 2));
            if (!skip.empty() && !read_exact(fd, skip.data(), skip.size())) return;
        } else if (type == 0) {
            char head[4];
            if (!read_exact(fd, head, 4)) return;
            const std::uint32_t length = be(head, 4);
            std::string text(length, '\0');
            if (length > clipboard_text_limit) {
                // Its length is known, so the text can be passed over and
                // later clipboard changes still arrive.
                std::size_t left = length;
                char sink[65536];
                while (left > 0) {
                    // The final piece is cut to what is left, since one byte too many would eat
                    // into the next message.
                    const std::size_t take = std::min(left, sizeof sink);
                    if (!read_exact(fd, sink, take)) return;
                    left -= take;
                }
                continue;
            }
            if (length > 0 && !read_exact(fd, text.data(), length)) return;
            (void)clipboard.try_send(base::lossy_utf8(text));
        } else {
            return;
        }
    }
}

// Writes queued messages in order until the queue ends or a write fails. The shutdown afterwards
// acts on the socket and not just on this descriptor, so read_device_messages, blocked on the
// other descriptor, wakes up as well.
void write_control(runtime::Receiver<std::string> messages, platform::UniqueFd connection) {
    base::set_current_thread_name("scrcpy-control");
    while (auto message = messages.recv_blocking()) {
        if (!write_all(connection.get(), *message)) break;
        // Type 9 is what set_clipboard_message builds; whatever is queued behind it waits 150 ms,
        // giving the device time to take the text.
        if (!message->empty() && (*message)[0] == 9) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ::shutdown(connection.get(), SHUT_RDWR);
}

// ---- the running server

ScreenServer::ScreenServer(std::filesystem::path adb, DeviceSerial serial, platform::UniqueFd video_duplicate,
                           std::shared_ptr<ServerLog> log, std::shared_ptr<platform::ChildProcess> process,
                           std::uint16_t port)
    : m_adb(std::move(adb)),
      m_serial(std::move(serial)),
      m_video_duplicate(std::move(video_duplicate)),
      m_log(std::move(log)),
      m_process(std::move(process)),
      m_port(port) {}

ScreenServer::~ScreenServer() { stop(); }

void ScreenServer::stop() {
    // Only the first caller gets past this, so an explicit stop, the ServerThreads destructor and
    // this class's own destructor can all call it.
    if (m_stopped.exchange(true)) return;
    // A shutdown reaches the connection behind every duplicate, so a reader blocked on the
    // original video descriptor wakes; closing this copy would not do that.
    if (m_video_duplicate.valid()) ::shutdown(m_video_duplicate.get(), SHUT_RDWR);
    {
        std::lock_guard lock(m_process_mutex);
        if (m_process) (void)m_process->kill_group();
    }
    (void)adb_output(m_adb, m_serial, {"forward", "--remove", "tcp:" + std::to_string(m_port)});
}

// ---- the launch

ServerThreads::~ServerThreads() {
    // Runs before the members are destroyed and their threads joined; joining first could wait
    // forever on a server that is still running. The pointer is null when a launch failed before
    // creating the server.
    if (server) server->stop();
}

// Without an archive a Launcher is still made, and each launch then fails with a message instead.
Launcher Launcher::embedded() {
    auto archive = embedded_archive();
    return Launcher(archive ? std::optional<std::string>(std::string(*archive)) : std::nullopt);
}

base::Result<ScreenConnection> Launcher::launch(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                const VideoOptions& options, runtime::Sender<std::string> clipboard,
                                                LaunchSlot* slot) const {
    if (!m_archive) return base::fail(std::string(no_archive_message));
    QM_TRY(push_archive(adb, serial, *m_archive, slot));

    std::random_device random;
    // The same number goes into the socket name and the server's scid, which must agree for the
    // two to meet. Being random, it keeps simultaneous runs apart; the top bit stays clear, as the
    // server reads a signed number.
    const std::uint32_t id = std::uniform_int_distribution<std::uint32_t>(0, 0x7FFFFFFF)(random);
    const std::string socket_name = fmt::format("localabstract:scrcpy_{:08x}", id);
    // Port 0 lets adb pick a free port, which it prints as its reply.
    const std::string reply = QM_TRY(adb_text(adb, serial, {"forward", "tcp:0", socket_name}));
    const auto port = parse_port(reply);
    if (!port)
        return base::fail(
            launch_error("adb did not say which port it forwards")
                .with_cause(base::Error(fmt::format("\"{}\" is no port number", base::trim_unicode_space(reply)))));
    // Before the guard, so that a launch that fails kills the shell first
    // and its log thread, at the end of the shell's output, is then joined.
    ServerThreads threads;
    // From here on, each early return removes the forward and, once it is set, kills the shell.
    LaunchGuard guard{adb, serial, port, nullptr};

    platform::ProcessSpec spec;
    spec.program = adb;
    spec.arguments = {"-s", serial, "shell", start_script(options, id, m_archive->size())};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;
    auto spawned = platform::ChildProcess::spawn(spec);
    if (!spawned) return base::fail(launch_error("starting the screen server").with_cause(spawned.error()));
    auto shell = std::make_shared<platform::ChildProcess>(std::move(*spawned));
    guard.shell = shell;
    // Takes the place of the finished transfer, so that a launch can also be ended while it waits
    // for the server.
    if (slot) {
        std::lock_guard lock(slot->mutex);
        slot->process = shell;
    }

    auto log = std::make_shared<ServerLog>();
    if (auto out = shell->take_stdout()) {
        // The log thread gets a descriptor of its own, so the pipe object can be closed here while
        // reading goes on.
        platform::UniqueFd fd(::dup(out->native_handle()));
        out->close();
        if (fd.valid()) {
            try {
                threads.log = std::jthread(read_server_log, serial, log, std::move(fd));
            } catch (const std::system_error&) {
                // The launch goes on; its reasons are then empty.
            }
        }
    }

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(20);
    platform::UniqueFd video;
    while (true) {
        // Checked on each round, so a server that died is reported at once with its reason and not
        // after the full 20 s.
        auto ended = shell->try_wait();
        if (ended && *ended) return base::fail("the screen server stopped: " + log->reason());
        video = connect_local(*port);
        if (video.valid()) {
            // adb accepts the local connection even when nothing listens on the device yet, so
            // connecting proves little. Only the greeting shows that the server is at the other
            // end; otherwise the socket is dropped and a new one tried.
            if (screen::read_greeting(video.get(), std::chrono::seconds(2))) break;
            video.reset();
        }
        if (clock::now() >= deadline) return base::fail("the screen server did not answer: " + log->reason());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The server tells its connections apart by their order, so control must come second. It sends
    // the codec only after both are there, which is why that is read afterwards.
    platform::UniqueFd control = connect_local(*port);
    if (!control.valid())
        return base::fail(launch_error("the control connection").with_cause(base::Error(base::errno_text(errno))));
    // Without this, small messages such as touch moves could be held back to be sent together.
    int on = 1;
    (void)::setsockopt(control.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    auto codec = screen::read_codec(video.get(), std::chrono::seconds(20));
    if (!codec) return base::fail("the screen server sent no video (" + codec.error().message + "): " + log->reason());
    // These two values stand in place of a codec, so they are caught before the comparison below
    // and reported with the server's own reason.
    if (*codec == 0 || *codec == 1) return base::fail("the screen server gave up: " + log->reason());
    if (*codec != screen::codec_h264) return base::fail("the screen server sent no H.264 video");

    (void)adb_text(adb, serial, {"shell", "rm -f " + std::string(device_jar_path)});

    // The original goes to the caller for reading; this copy lets stop interrupt that reading from
    // another thread.
    platform::UniqueFd video_duplicate(::dup(video.get()));
    if (!video_duplicate.valid())
        return base::fail(launch_error("the video connection").with_cause(base::Error(base::errno_text(errno))));
    // Left armed, the guard would kill the shell of a launch that succeeded.
    guard.armed = false;
    auto server = std::make_shared<ScreenServer>(adb, serial, std::move(video_duplicate), log, shell, *port);
    // Stored before any further step can fail, so the returns below stop the server before joining
    // the threads already started.
    threads.server = server;

    auto [control_tx, control_rx] = runtime::unbounded_channel<std::string>();
    // Writer and reader each own a descriptor of the one control socket, so neither can close it
    // under the other.
    platform::UniqueFd control_duplicate(::dup(control.get()));
    if (!control_duplicate.valid())
        return base::fail(launch_error("the control connection").with_cause(base::Error(base::errno_text(errno))));
    try {
        threads.control = std::jthread(write_control, std::move(control_rx), std::move(control_duplicate));
    } catch (const std::system_error& e) {
        return base::fail(
            launch_error("the control thread").with_cause(base::Error(base::errno_text(e.code().value()))));
    }
    try {
        threads.clipboard = std::jthread(read_device_messages, std::move(control), std::move(clipboard));
    } catch (const std::system_error& e) {
        return base::fail(
            launch_error("the clipboard thread").with_cause(base::Error(base::errno_text(e.code().value()))));
    }
    return ScreenConnection{std::move(threads), std::move(control_tx), std::move(video), std::move(server)};
}

// ---- control messages

std::string keycode_message(KeyAction action, std::uint32_t code) {
    // Fourteen bytes; the two zeros at the end are the repeat count and the modifier state.
    std::string out;
    put_u8(out, 0);
    put_u8(out, static_cast<std::uint8_t>(action));
    put_u32(out, code);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

std::string text_message(std::string_view text) {
    text = text.substr(0, std::min(text.size(), text_limit));
    std::string out;
    put_u8(out, 1);
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    return out;
}

std::string touch_message(TouchAction action, Position position) {
    std::string out;
    put_u8(out, 2);
    put_u8(out, static_cast<std::uint8_t>(action));
    // Every touch carries the same pointer id, so press, move and lift belong to one finger.
    put_u64(out, 0xFFFFFFFFFFFFFFFEull);
    put_position(out, position);
    // The pressure: none on lifting, full otherwise.
    put_u16(out, action == TouchAction::Up ? 0 : 0xFFFF);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

std::string scroll_message(Position position, float dx, float dy) {
    std::string out;
    put_u8(out, 3);
    put_position(out, position);
    // Forty units make one step, so dx = 80 is 2 steps and is sent as 4096. The vertical divisor
    // is negative, so dy = 80 is sent as -4096.
    put_u16(out, static_cast<std::uint16_t>(fixed_scroll(dx / 40.0f)));
    put_u16(out, static_cast<std::uint16_t>(fixed_scroll(dy / -40.0f)));
    put_u32(out, 0);
    return out;
}

std::string back_message(KeyAction action) {
    std::string out;
    put_u8(out, 4);
    put_u8(out, static_cast<std::uint8_t>(action));
    return out;
}

std::string get_clipboard_message(bool cut) {
    std::string out;
    put_u8(out, 8);
    // The device copies or cuts its selection first; the text then arrives in read_device_messages
    // as type 0.
    put_u8(out, cut ? 2 : 1);
    return out;
}

std::string set_clipboard_message(std::string_view text) {
    // Cut before the length is written, so the length matches the bytes that follow.
    text = text.substr(0, utf8_boundary(text, clipboard_limit));
    std::string out;
    put_u8(out, 9);
    // A sequence of zero asks for no acknowledgement.
    put_u64(out, 0);
    // One tells the device to paste the text as well as store it.
    put_u8(out, 1);
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    return out;
}

}  // namespace devices::scrcpy
