#include "app/session_bus.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <QDBusConnection>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// One address of a bus address list: its transport and its keys, the
// values unescaped.
struct BusAddress {
    std::string transport;
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> key(std::string_view name) const {
        for (const auto& [k, v] : keys)
            if (k == name) return v;
        return std::nullopt;
    }
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The addresses in the order given; one that does not read is left out,
// as the libraries pass over it too.
std::vector<BusAddress> read_addresses(std::string_view text) {
    std::vector<BusAddress> out;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view one = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = one.find(':');
        if (colon == std::string_view::npos) continue;
        BusAddress address{std::string(one.substr(0, colon)), {}};
        std::string_view rest = one.substr(colon + 1);
        bool fine = true;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view pair = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const std::size_t equal = pair.find('=');
            auto value = equal == std::string_view::npos ? std::nullopt : unescaped(pair.substr(equal + 1));
            if (!value) {
                fine = false;
                break;
            }
            address.keys.emplace_back(std::string(pair.substr(0, equal)), std::move(*value));
        }
        if (fine) out.push_back(std::move(address));
    }
    return out;
}

std::chrono::milliseconds left(Clock::time_point until) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                    std::chrono::milliseconds(0));
}

// A socket of its own for the length of one question.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Connected before the deadline, without waiting past it.
bool connect_until(int fd, const sockaddr* to, socklen_t length, Clock::time_point until) {
    if (::connect(fd, to, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    pollfd watched{fd, POLLOUT, 0};
    if (platform::retry_on_eintr([&] { return ::poll(&watched, 1, static_cast<int>(left(until).count())); }) != 1)
        return false;
    int fault = 0;
    socklen_t size = sizeof fault;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &fault, &size) == 0 && fault == 0;
}

std::string authentication_start() {
    std::string hex;
    for (const char c : std::to_string(::getuid())) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return fmt::format("{}AUTH EXTERNAL {}\r\n", '\0', hex);
}

// Taken the connection: whether any byte answers the start of the
// authentication before the deadline.
BusAnswer ask_on(int fd, Clock::time_point until) {
    const std::string hello = authentication_start();
    // The deadline counts on from where it stood when a signal cut a wait short.
    const auto wait_for = [&](short events) {
        pollfd watched{fd, events, 0};
        return platform::retry_on_eintr([&] { return ::poll(&watched, 1, static_cast<int>(left(until).count())); });
    };
    std::size_t sent = 0;
    while (sent < hello.size()) {
        const auto wrote = platform::retry_on_eintr(
            [&] { return ::send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL); });
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EAGAIN) {
            if (wait_for(POLLOUT) == 1) continue;
            return BusAnswer::Silent;
        }
        return BusAnswer::NotAsked;
    }
    // Any answer at all, a refusal or the connection closed, is no wait.
    return wait_for(POLLIN) == 0 ? BusAnswer::Silent : BusAnswer::Answered;
}

// A unix address's socket name, an abstract one with its leading NUL.
std::optional<sockaddr_un> unix_socket_name(const BusAddress& address, socklen_t& length) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::string name;
    if (auto path = address.key("path")) {
        name = *path;
    } else if (auto abstract = address.key("abstract")) {
        name = std::string(1, '\0') + *abstract;
    } else {
        return std::nullopt;
    }
    if (name.empty() || name.size() >= sizeof to.sun_path) return std::nullopt;
    std::memcpy(to.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return to;
}

// A tcp address: its name found (which may wait on a name server), then
// each of its hosts asked in turn.
BusAnswer ask_tcp(const BusAddress& address, Clock::time_point until) {
    const auto host = address.key("host").value_or("localhost");
    const auto port = address.key("port");
    if (!port) return BusAnswer::NotAsked;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port->c_str(), &hints, &found) != 0 || !found) return BusAnswer::NotAsked;
    BusAnswer answer = BusAnswer::NotAsked;
    for (addrinfo* at = found; at && answer == BusAnswer::NotAsked; at = at->ai_next) {
        const Socket socket(::socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.fd() < 0) continue;
        if (connect_until(socket.fd(), at->ai_addr, at->ai_addrlen, until)) answer = ask_on(socket.fd(), until);
    }
    ::freeaddrinfo(found);
    return answer;
}

// The address list a question asks: the given one, else the runtime
// folder's socket when there is one; empty when there is nothing to ask.
std::string address_text(std::optional<std::string_view> address, std::optional<std::string_view> runtime_dir) {
    if (address && !address->empty()) return std::string(*address);
    if (!runtime_dir || runtime_dir->empty()) return {};
    const std::filesystem::path bus = std::filesystem::path(*runtime_dir) / "bus";
    const base::Result<struct stat> facts = platform::path_facts(bus, platform::Links::Followed);
    if (!facts || !S_ISSOCK(facts->st_mode)) return {};
    return "unix:path=" + bus.string();
}

}  // namespace

SessionBusQuestion::SessionBusQuestion(std::optional<std::string_view> address,
                                       std::optional<std::string_view> runtime_dir, std::chrono::milliseconds deadline)
    : m_addresses(address_text(address, runtime_dir)), m_until(Clock::now() + deadline) {
    if (m_addresses.empty()) {
        m_answer = BusAnswer::NotAsked;
        return;
    }
    go_on(false);
    if (m_answer) end_socket();
}

SessionBusQuestion::~SessionBusQuestion() {
    if (m_fd >= 0) ::close(m_fd);
}

BusAnswer SessionBusQuestion::answer() {
    if (!m_answer) go_on(true);
    // Not held open for as long as its owner lives: the start's lives as
    // long as the program.
    end_socket();
    return *m_answer;
}

void SessionBusQuestion::end_socket() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_step = Step::Next;
}

// Each step either ends without a wait or, unless `may_wait`, stops where it
// would wait, to go on from there at the answer. The libraries take the
// first address that connects, so one that does not goes on to the next.
void SessionBusQuestion::go_on(bool may_wait) {
    const std::vector<BusAddress> addresses = read_addresses(m_addresses);
    // Ready within what the deadline leaves, or at once when it may not wait.
    const auto ready = [&](short events) {
        pollfd watched{m_fd, events, 0};
        const int timeout = may_wait ? static_cast<int>(left(m_until).count()) : 0;
        return platform::retry_on_eintr([&] { return ::poll(&watched, 1, timeout); });
    };
    for (;;) {
        switch (m_step) {
            case Step::Next: {
                if (m_next >= addresses.size()) {
                    m_answer = BusAnswer::NotAsked;
                    return;
                }
                const BusAddress& one = addresses[m_next];
                if (one.transport == "tcp") {
                    // Its name may wait on a name server: asked whole at the answer.
                    if (!may_wait) return;
                    ++m_next;
                    if (const BusAnswer answer = ask_tcp(one, m_until); answer != BusAnswer::NotAsked) {
                        m_answer = answer;
                        return;
                    }
                    continue;
                }
                ++m_next;
                // launchd, autolaunch, systemd and the rest are not asked.
                if (one.transport != "unix") continue;
                socklen_t length = 0;
                const auto to = unix_socket_name(one, length);
                if (!to) continue;
                m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (m_fd < 0) continue;
                m_sent = 0;
                if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&*to), length) == 0) {
                    m_step = Step::Sending;
                } else if (errno == EINPROGRESS || errno == EAGAIN) {
                    m_step = Step::Connecting;
                } else {
                    end_socket();
                }
                continue;
            }
            case Step::Connecting: {
                const int polled = ready(POLLOUT);
                if (polled == 0 && !may_wait) return;
                int fault = 0;
                socklen_t size = sizeof fault;
                if (polled == 1 && ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &fault, &size) == 0 && fault == 0)
                    m_step = Step::Sending;
                else
                    end_socket();
                continue;
            }
            case Step::Sending: {
                const std::string hello = authentication_start();
                const auto wrote = platform::retry_on_eintr(
                    [&] { return ::send(m_fd, hello.data() + m_sent, hello.size() - m_sent, MSG_NOSIGNAL); });
                if (wrote > 0) {
                    m_sent += static_cast<std::size_t>(wrote);
                    if (m_sent == hello.size()) m_step = Step::Waiting;
                    continue;
                }
                if (wrote < 0 && errno == EAGAIN) {
                    const int polled = ready(POLLOUT);
                    if (polled == 1) continue;
                    if (!may_wait) return;
                    m_answer = BusAnswer::Silent;
                    return;
                }
                end_socket();
                continue;
            }
            case Step::Waiting: {
                // Any answer at all, a refusal or the connection closed, is no wait.
                const int polled = ready(POLLIN);
                if (polled == 0 && !may_wait) return;
                m_answer = polled == 0 ? BusAnswer::Silent : BusAnswer::Answered;
                return;
            }
        }
    }
}

BusAnswer ask_session_bus(std::optional<std::string_view> address, std::optional<std::string_view> runtime_dir,
                          std::chrono::milliseconds deadline) {
    return SessionBusQuestion(address, runtime_dir, deadline).answer();
}

SessionBusQuestion own_session_bus_question(std::chrono::milliseconds deadline) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    return SessionBusQuestion(address ? std::optional<std::string_view>(address) : std::nullopt,
                              runtime_dir ? std::optional<std::string_view>(runtime_dir) : std::nullopt, deadline);
}

platform::EnvChanges silent_bus_environment() {
    return {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmarch/silent-session-bus"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", std::nullopt},
    };
}

std::jthread connect_session_bus_aside() {
    try {
        return base::spawn_named_thread("bus-connect", [](std::stop_token) { (void)QDBusConnection::sessionBus(); });
    } catch (const std::system_error& error) {
        QM_DEBUG("the bus-connect thread did not start: {}", base::errno_text(error.code().value()));
        return {};
    }
}

}  // namespace app
