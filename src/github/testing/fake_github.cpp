/*
 * Accepts connections on one thread and serves each on a thread of its own, which cuts requests
 * out of the byte stream, records them, asks `answer` for a reply, and then holds, delays, resets
 * or sends it. Routes, records, counters and open descriptors are shared between these threads and
 * the test, all under `m_lock`; handlers run without it. A request is recorded before it is
 * answered, so whoever has a reply also finds its request in `requests`. The static builders only
 * make reply values and touch no server state.
 */
#include "github/testing/fake_github.h"
#include "platform/read_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace github::testing {
namespace {

std::string lower(std::string text) {
    // The parameter is an unsigned char because `std::tolower` is undefined for negative values,
    // which a plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Gives only the phrase after the number on the status line. A status not listed still works: 502
// goes out as "HTTP/1.1 502 Reply".
std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        default:
            return "Reply";
    }
}

// `send` may take only part of the data, so the view is shortened by what went out until nothing
// is left. MSG_NOSIGNAL turns a write to a closed connection into an error return; without it,
// SIGPIPE would by default end the test process.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Lowers only the wanted name, since `serve_connection` stored the keys in lower case already.
// When a header was sent twice, the first one is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(std::string(name));
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return std::nullopt;
}

FakeGitHub::FakeGitHub() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays zero, so the system picks a free one; `getsockname` then reads it back for
    // `m_port`. Several fakes can thus run at once without agreeing on ports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 64);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since `serve` needs the listening socket from its first step.
    m_acceptor = std::thread([this] { serve(); });
}

// The order matters. Under the lock, the flag is set and open connections are shut down, which
// ends a blocked `recv`; the descriptors are not closed here, as each worker closes its own.
// Shutting the listener down makes `accept4` fail, so the acceptor ends. The lock must be free
// again before the joins, because both kinds of thread need it to finish.
FakeGitHub::~FakeGitHub() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_holding_writes = false;
        for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    m_writes_released.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    // Joined before the workers: once the acceptor has ended, nothing adds to `m_workers` while
    // the loop below walks it.
    m_acceptor.join();
    ::close(m_listener);
    for (auto& worker : m_workers) worker.join();
}

std::string FakeGitHub::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", m_port, path); }

void FakeGitHub::on(std::string method, std::string target, FakeReply reply) {
    // The reply is copied into the handler, so the route gives the same answer however often it is
    // asked.
    on(std::move(method), std::move(target), [reply](const RecordedRequest&) { return reply; });
}

void FakeGitHub::on(std::string method, std::string target, Handler handler) {
    std::lock_guard guard(m_lock);
    // A second call for the same method and target replaces the first handler. The lock lets a
    // test change routes while connections are being served.
    m_routes[{std::move(method), std::move(target)}] = std::move(handler);
}

void FakeGitHub::on_graphql(Handler handler) { on("POST", "/api/graphql", std::move(handler)); }

void FakeGitHub::otherwise(std::function<std::optional<FakeReply>(const RecordedRequest&)> handler) {
    std::lock_guard guard(m_lock);
    m_otherwise = std::move(handler);
}

FakeReply FakeGitHub::bad_credentials() { return error(401, "Bad credentials"); }

FakeReply FakeGitHub::rate_limited() {
    FakeReply reply = json(403, R"({"message":"API rate limit exceeded for user ID 1. If you reach out to GitHub )"
                                R"(Support for help, please include the request ID.","documentation_url":)"
                                R"("https://docs.github.com/rest/overview/rate-limits-for-the-rest-api"})");
    // Replaces the whole header list, not just adds to it, because `json` has already put in a
    // remaining count of 4999, which would contradict the zero here.
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"x-ratelimit-limit", "5000"},
                     {"x-ratelimit-remaining", "0"},
                     {"x-ratelimit-reset", "1700000000"},
                     {"x-ratelimit-used", "5000"}};
    return reply;
}

FakeReply FakeGitHub::saml_enforced() {
    return error(403,
                 "Resource protected by organization SAML enforcement. You must grant your Personal Access "
                 "token access to this organization.");
}

FakeReply FakeGitHub::validation_failed(const std::vector<std::string>& messages) {
    // Each message becomes an item with a trailing comma, and the fixed "missing_field" item
    // closes the list without one. The array is therefore valid JSON even when there are no
    // messages. Dumping the message as JSON adds its quotes and escapes.
    std::string errors;
    for (const auto& message : messages)
        errors +=
            fmt::format(R"({{"resource":"Issue","code":"custom","message":{}}},)", nlohmann::json(message).dump());
    errors += R"({"resource":"Issue","field":"title","code":"missing_field"})";
    return json(422, fmt::format(R"({{"message":"Validation Failed","errors":[{}],"documentation_url":)"
                                 R"("https://docs.github.com/rest/issues/issues#create-an-issue","status":"422"}})",
                                 errors));
}

FakeReply FakeGitHub::server_error_html() {
    FakeReply reply;
    reply.status = 500;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "<!DOCTYPE html><html><body><h1>Unicorn!</h1></body></html>";
    return reply;
}

FakeReply FakeGitHub::example(std::string_view method, std::string_view path) {
    // Read and parsed once, on the first call, and kept for the rest of the process. With
    // exceptions turned off, text that is not JSON gives a discarded value instead of a throw;
    // `is_object` rejects it and the call ends in the 500 below.
    static const nlohmann::json operations = [] {
        const std::string text =
            platform::read_named_file(QM_GITHUB_REST_OPERATIONS, 256 * 1024 * 1024).value_or(std::string());
        return nlohmann::json::parse(text, nullptr, false);
    }();
    if (operations.is_object())
        for (const auto& op : operations["operations"])
            if (op["method"] == method && op["path"] == path && !op["examples"].empty())
                return json(200, op["examples"][0].dump());
    return error(500, fmt::format("the REST description has no example for {} {}", method, path));
}

FakeReply FakeGitHub::page(std::string body, const std::optional<std::string>& next,
                           const std::optional<std::string>& last) {
    FakeReply reply = json(200, std::move(body));
    // Holds up to two entries, joined by a comma as in `<A>; rel="next", <B>; rel="last"`. With
    // neither URL there is no Link header at all, as for a list that fits on one page.
    std::vector<std::string> links;
    if (next) links.push_back(fmt::format("<{}>; rel=\"next\"", *next));
    if (last) links.push_back(fmt::format("<{}>; rel=\"last\"", *last));
    if (!links.empty()) reply.headers.emplace_back("Link", fmt::format("{}", fmt::join(links, ", ")));
    return reply;
}

std::vector<RecordedRequest> FakeGitHub::requests() const {
    std::lock_guard guard(m_lock);
    // Returns a copy made under the lock, so the caller can walk it while workers go on recording.
    return m_requests;
}

std::size_t FakeGitHub::request_count() const {
    std::lock_guard guard(m_lock);
    return m_requests.size();
}

std::size_t FakeGitHub::connections() const {
    std::lock_guard guard(m_lock);
    return m_connections;
}

FakeReply FakeGitHub::json(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"x-ratelimit-limit", "5000"},
                     {"x-ratelimit-remaining", "4999"}};
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeGitHub::error(int status, std::string_view message) {
    // The message is put between the quotes as it is, so it must contain nothing that JSON needs
    // escaped.
    return json(status,
                fmt::format(R"({{"message":"{}","documentation_url":"https://docs.github.com/rest"}})", message));
}

FakeReply FakeGitHub::redirect(int status, std::string location) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

void FakeGitHub::hold_writes() {
    std::lock_guard guard(m_lock);
    m_holding_writes = true;
}

void FakeGitHub::release_writes() {
    {
        std::lock_guard guard(m_lock);
        m_holding_writes = false;
    }
    // Wakes the held workers, which see the cleared flag and send their replies.
    m_writes_released.notify_all();
}

std::size_t FakeGitHub::writes_held() const {
    std::lock_guard guard(m_lock);
    return m_writes_held;
}

// Sleeps until enough workers are parked at the same time. A connection handles one request at a
// time, so waiting for 2 needs writes on two connections. A count of zero returns at once.
void FakeGitHub::wait_for_held_writes(std::size_t count) {
    std::unique_lock guard(m_lock);
    m_writes_released.wait(guard, [&] { return m_writes_held >= count; });
}

FakeReply FakeGitHub::answer(const RecordedRequest& request) {
    Handler handler;
    std::function<std::optional<FakeReply>(const RecordedRequest&)> otherwise;
    {
        // The handlers are copied out under the lock and called after it is released. A handler
        // may then call the fake's own methods, which take the same lock, and a slow one does not
        // stop other connections.
        std::lock_guard guard(m_lock);
        auto found = m_routes.find({request.method, request.target});
        if (found == m_routes.end()) {
            // Drops the query for the second try: "/a?page=2" becomes "/a". Without a question
            // mark `find` gives npos and the whole target is kept.
            const std::string path = request.target.substr(0, request.target.find('?'));
            found = m_routes.find({request.method, path});
        }
        if (found != m_routes.end()) handler = found->second;
        otherwise = m_otherwise;
    }
    // The fallback is asked only when no route was found, so a route set with `on` wins over it.
    if (!handler && otherwise)
        if (auto reply = otherwise(request)) return std::move(*reply);
    if (!handler) return error(404, "Not Found");
    return handler(request);
}

void FakeGitHub::serve() {
    while (true) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // The usual way out: the destructor's shutdown of the listener makes the accept fail.
        if (fd < 0) return;
        std::lock_guard guard(m_lock);
        // A connection can be accepted just before the destructor takes the lock. It is then
        // missing from the descriptors that were shut down, so it is closed here and gets no
        // worker that would wait on it.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        ++m_connections;
        m_open.push_back(fd);
        m_workers.emplace_back([this, fd] { serve_connection(fd); });
    }
}

void FakeGitHub::serve_connection(int fd) {
    // Head and body go out in two sends. Without this option the system could keep the second one
    // back until the first is acknowledged.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Lives across requests: a read may bring the start of the next request along, and those bytes
    // must stay for the next round.
    std::string buffer;
    char chunk[65536];
    while (true) {
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const auto got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) goto done;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        {
            RecordedRequest request;
            const std::string head = buffer.substr(0, head_end);
            buffer.erase(0, head_end + 4);
            std::size_t line_end = head.find("\r\n");
            const std::string first = head.substr(0, line_end);
            const auto space1 = first.find(' ');
            // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3
            // characters and the target the 2 from position 4, "/x".
            const auto space2 = first.find(' ', space1 + 1);
            request.method = first.substr(0, space1);
            request.target = first.substr(space1 + 1, space2 - space1 - 1);
            std::size_t length = 0;
            // Each pass takes the line after `line_end`. The head was cut before the blank line,
            // so its last header has no line break after it; `find` then gives npos, which ends
            // the loop after that header.
            while (line_end != std::string::npos) {
                const std::size_t start = line_end + 2;
                line_end = head.find("\r\n", start);
                const std::string line =
                    head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                if (name == "content-length") length = std::stoul(value);
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            while (buffer.size() < length) {
                const auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) goto done;
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            // Takes just the announced length, which stays zero without a Content-Length header;
            // anything beyond it belongs to the next request.
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                std::lock_guard guard(m_lock);
                m_requests.push_back(request);
            }
            // Comes before the hold, so a write's handler has already taken effect while its
            // answer is held.
            const FakeReply reply = answer(request);
            if (request.method != "GET") {
                std::unique_lock held(m_lock);
                // Counted even when nothing is held, but then the wait below returns without
                // giving up the lock, so no other thread ever sees the raised count.
                ++m_writes_held;
                // The one signal for both ends: a held write's waiters and those
                // who wait for writes to be held look again at their own.
                m_writes_released.notify_all();
                m_writes_released.wait(held, [&] { return !m_holding_writes; });
                --m_writes_held;
            }
            if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
            if (reply.reset) {
                // A zero linger makes the close a reset, as a proxy's that dropped the exchange.
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                goto done;
            }
            std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
            for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
            // Taken from the body, so handlers need not set it. The connection stays open after a
            // reply, and the client needs the length to know where it ends.
            out += fmt::format("Content-Length: {}\r\n\r\n", reply.body.size());
            if (!send_all(fd, out) || !send_all(fd, reply.body)) goto done;
        }
    }
done:
    // Removing and closing happen under one lock. Otherwise the system could give the number to a
    // new descriptor while it is still listed, and the destructor would shut down the wrong one.
    std::lock_guard guard(m_lock);
    std::erase(m_open, fd);
    ::close(fd);
}

}  // namespace github::testing
