/*
 * Follows the adb server's device reports on a thread of its own and calls the options' signal
 * when following starts and after each report. run() makes sure the server is up, connects over
 * loopback, sends the request and then reads reports until something breaks, after which it pauses
 * and begins again. The mutex guards the stop flag and the socket number, through which stop() can
 * end a blocked read or a pause from another thread. A signal that returns false ends the thread
 * for good.
 */
#include "devices/tracking.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/log.h"
#include "base/thread_name.h"
#include "devices/socket_io.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace devices {

namespace {

// Waits for adb to exit, so the connection attempt that follows does not race with the server's
// start. A failed spawn is ignored here, since the failed connection is then logged.
void start_server(const std::filesystem::path& adb) {
    platform::ProcessSpec spec;
    spec.program = adb;
    spec.arguments = {"start-server"};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    if (auto child = platform::ChildProcess::spawn(spec)) (void)child->wait();
}

}  // namespace

// Limits before doubling, so the result cannot pass 300 seconds: 5 gives 10, 80 gives 160, and 160
// gives 2 * 150 = 300.
std::chrono::seconds next_pause(std::chrono::seconds last) { return 2 * std::min(last, std::chrono::seconds(150)); }

// Reads hexadecimal in either case after an optional plus sign; "001f" gives 1 * 16 + 15 = 31. An
// empty field, a lone "+" or a foreign character gives nullopt. run() passes four characters, so
// its lengths stay at or below 65535.
std::optional<std::size_t> read_hex_length(std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : field) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return value;
}

DeviceTracker::DeviceTracker(TrackerOptions options) : m_options(std::move(options)) {
    // Started in the body, once m_options is in place, because run() reads it straight away.
    m_thread = std::jthread([this] { run(); });
}

DeviceTracker::~DeviceTracker() { stop(); }

void DeviceTracker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Shuts the socket down instead of closing it: that wakes a blocked read, while the
        // descriptor stays open for run() to close.
        if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
    }
    m_wake.notify_all();
    // A callback running on the tracking thread may call stop(), and a thread cannot join itself.
    // A second call finds nothing joinable.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool DeviceTracker::pause(std::chrono::seconds duration) {
    // Called before the lock is taken, so the hook may call stop() without a deadlock.
    if (m_options.on_pause) m_options.on_pause(duration);
    std::unique_lock lock(m_mutex);
    // With a hook set there is no real waiting; the hook takes the place of the sleep.
    if (m_options.on_pause) return !m_stopped;
    // The condition also covers a stop that came before the wait began, which would otherwise be
    // slept through.
    m_wake.wait_for(lock, duration, [this] { return m_stopped; });
    return !m_stopped;
}

void DeviceTracker::run() {
    base::set_current_thread_name("adb-track-devices");
    // Doubled before its first use, so the first pause lasts 10 seconds and not 5.
    std::chrono::seconds delay(5);
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) return;
        }
        // Repeated in each round, so a server that has gone away is started again before the next
        // connection.
        start_server(m_options.adb);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_options.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        bool listening = true;
        if (!connected) {
            QM_LOG_TO("qm_devices::tracking", base::log::Level::Warn, "cannot reach the adb server on port {}",
                      m_options.port);
        } else {
            {
                std::lock_guard lock(m_mutex);
                // Checked under the same lock that stores the socket. A stop() that came earlier
                // found no socket to shut down, so without this check the read below could block
                // with nobody left to wake it.
                if (m_stopped) {
                    ::close(fd);
                    return;
                }
                m_socket = fd;
            }
            char status[4];
            // The request carries its own length in hexadecimal: "host:track-devices" has 18
            // characters, which is 0012.
            if (!write_all(fd, "0012host:track-devices") || !read_exact(fd, status, 4) ||
                std::string_view(status, 4) != "OKAY") {
                QM_LOG_TO("qm_devices::tracking", base::log::Level::Warn, "the adb server refused to report devices");
            } else {
                listening = m_options.signal();
                std::string payload;
                while (listening) {
                    char field[4];
                    // Fails when the server goes away and also when stop() shuts the socket down;
                    // the checks further on tell the two apart.
                    if (!read_exact(fd, field, 4)) break;
                    auto length = read_hex_length(std::string_view(field, 4));
                    if (!length) {
                        // Reading on would take report bytes for lengths.
                        QM_LOG_TO("qm_devices::tracking", base::log::Level::Warn,
                                  "the adb server sent a report without a length; following it again");
                        break;
                    }
                    // The content is not looked at, but it must be read in full so that the next
                    // four bytes are a length again. A length of zero has nothing to read.
                    payload.resize(*length);
                    if (*length && !read_exact(fd, payload.data(), *length)) break;
                    listening = m_options.signal();
                }
                // Reset after an accepted request, so a connection that worked is retried after 10
                // seconds, while failures to connect or refusals keep lengthening the pause.
                delay = std::chrono::seconds(5);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Cleared under the lock before the close, so stop() cannot shut down a number the
            // system has already given to another file.
            m_socket = -1;
        }
        if (fd >= 0) ::close(fd);
        if (!listening) return;
        delay = next_pause(delay);
        if (!pause(delay)) return;
    }
}

}  // namespace devices
