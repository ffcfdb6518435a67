#include "artifact_server/http.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/fd_io.h"

namespace artifacts {

namespace {

constexpr std::size_t buffer_size = 8192;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// HTTP's optional white space: spaces and tabs.
std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A header name: letters, digits and the punctuation HTTP allows in one.
bool is_token(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

// "HTTP/1." and one digit.
bool is_http1_version(std::string_view text) {
    return text.size() == 8 && text.starts_with("HTTP/1.") && text.back() >= '0' && text.back() <= '9';
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

RequestRefusal refuse(std::uint16_t status, std::string message) {
    return RequestRefusal{text_response(status, std::move(message))};
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (m_fd >= 0) ::close(m_fd);
}

HttpResponse&& HttpResponse::with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

HttpResponse&& HttpResponse::with_content_range(std::string value) && {
    return std::move(*this).with_header("Content-Range", std::move(value));
}

HttpResponse&& HttpResponse::with_body(ResponseBody replacement) && {
    body = std::move(replacement);
    return std::move(*this);
}

const std::string* HttpResponse::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return &v;
    return nullptr;
}

HttpResponse text_response(std::uint16_t status, std::string text) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(text);
    return r;
}

HttpResponse json_response(std::uint16_t status, std::string json_text) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = std::move(json_text);
    return r;
}

HttpResponse json_error(std::uint16_t status, std::string_view message) {
    base::Json object = base::Json::object();
    object["error"] = std::string(message);
    return json_response(status, base::to_json_text(object));
}

std::optional<std::string> percent_decode_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    if (!base::is_valid_utf8(out)) return std::nullopt;
    return out;
}

const std::string* header_value(const HttpRequest& request, std::string_view name) {
    for (const auto& [n, v] : request.headers)
        if (n == name) return &v;
    return nullptr;
}

std::optional<std::string> query_param(const HttpRequest& request, std::string_view name) {
    std::string_view rest = request.query;
    while (true) {
        const std::size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        if (key == name)
            if (auto decoded = percent_decode_path(value)) return decoded;
        if (amp == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(amp + 1);
    }
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 408:
            return "Request Timeout";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

namespace {

// Writes one answer through a socket made non-blocking for it, so that each
// wait for the client is a wait of its own, bounded by the pace: a client
// that takes a little now and then keeps its answer coming, one that takes
// nothing loses it.
class PacedWriter {
public:
    PacedWriter(int socket, const WritePace& pace) : m_socket(socket), m_pace(pace) {
        m_flags = ::fcntl(socket, F_GETFL);
        m_ready = m_flags >= 0 && ((m_flags & O_NONBLOCK) || ::fcntl(socket, F_SETFL, m_flags | O_NONBLOCK) == 0);
    }
    ~PacedWriter() {
        // The connection reads its next request with blocking receives.
        if (m_ready && !(m_flags & O_NONBLOCK)) ::fcntl(m_socket, F_SETFL, m_flags);
    }
    PacedWriter(const PacedWriter&) = delete;
    PacedWriter& operator=(const PacedWriter&) = delete;

    bool send(std::string_view bytes, int flags = 0) {
        while (!bytes.empty()) {
            const ssize_t sent = platform::retry_on_eintr(
                [&] { return ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT | flags); });
            if (sent == 0 || !went(sent)) return false;
            if (sent > 0) bytes.remove_prefix(std::size_t(sent));
        }
        return true;
    }

    bool send_both(std::string_view first, std::string_view second) {
        while (!first.empty()) {
            iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                              {const_cast<char*>(second.data()), second.size()}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = second.empty() ? 1 : 2;
            const ssize_t sent =
                platform::retry_on_eintr([&] { return ::sendmsg(m_socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
            if (sent == 0 || !went(sent)) return false;
            if (sent < 0) continue;
            const std::size_t done = std::size_t(sent);
            if (done >= first.size()) {
                second.remove_prefix(done - first.size());
                return send(second);
            }
            first.remove_prefix(done);
        }
        return send(second);
    }

    // The kernel copies the file to the socket; a file that ends early ends
    // the copy there.
    bool send_file(const FileRange& range) {
        off_t at = off_t(range.offset);
        std::uint64_t left = range.length;
        while (left > 0) {
            const ssize_t sent = platform::retry_on_eintr([&] {
                return ::sendfile(m_socket, range.file.get(), &at,
                                  std::size_t(std::min<std::uint64_t>(left, 1u << 30)));
            });
            if (!went(sent)) return false;
            if (sent == 0) break;
            if (sent > 0) left -= std::uint64_t(sent);
        }
        return true;
    }

    bool ready() const { return m_ready; }

private:
    // Whether the write may go on after a call that answered `sent`: a full
    // socket goes on once the client has made room.
    bool went(ssize_t sent) {
        if (sent >= 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        return wait_for_room();
    }

    bool wait_for_room() {
        if (m_pace.waiting) m_pace.waiting(true);
        pollfd wanted{m_socket, POLLOUT, 0};
        // A hung-up socket is writable too: the next write says it failed.
        const bool room = platform::poll_until({&wanted, 1}, std::chrono::steady_clock::now() + m_pace.stall) > 0;
        if (m_pace.waiting) m_pace.waiting(false);
        return room;
    }

    int m_socket;
    const WritePace& m_pace;
    int m_flags = -1;
    bool m_ready = false;
};

}  // namespace

bool send_all(int socket, std::string_view bytes) { return platform::send_all(socket, bytes) == 0; }

base::Result<void> write_response(HttpResponse response, int socket, bool head_only, bool keep_alive,
                                  const WritePace& pace) {
    std::uint64_t length = 0;
    if (const auto* bytes = std::get_if<std::string>(&response.body)) length = bytes->size();
    if (const auto* range = std::get_if<FileRange>(&response.body)) length = range->length;
    std::string head = "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += reason_phrase(response.status);
    head += "\r\nContent-Length: ";
    head += std::to_string(length);
    head += keep_alive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name;
        head += ": ";
        for (char c : value) head.push_back(c == '\r' || c == '\n' ? ' ' : c);
        head += "\r\n";
    }
    head += "\r\n";
    PacedWriter writer(socket, pace);
    if (!writer.ready()) return base::fail("could not write the answer");
    bool written = true;
    if (head_only) {
        written = writer.send(head);
    } else if (const auto* bytes = std::get_if<std::string>(&response.body)) {
        // The head goes out with the first bytes of the body, in one segment
        // where it fits, so the client wakes once per answer.
        written = writer.send_both(head, *bytes);
    } else if (const auto* range = std::get_if<FileRange>(&response.body)) {
        written = writer.send(head, range->length > 0 ? MSG_MORE : 0) && writer.send_file(*range);
    } else {
        written = writer.send(head);
    }
    if (!written) return base::fail("could not write the answer");
    return {};
}

bool RequestReader::fill() {
    if (m_at > 0) {
        m_buffer.erase(0, m_at);
        m_at = 0;
    }
    const std::size_t had = m_buffer.size();
    while (m_deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_late = true;
            return false;
        }
        pollfd ready{m_socket, POLLIN, 0};
        const int polled = platform::poll_until({&ready, 1}, *m_deadline);
        if (polled < 0) return false;
        if (polled > 0) break;
    }
    m_buffer.resize(had + buffer_size);
    for (;;) {
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::recv(m_socket, m_buffer.data() + had, buffer_size, 0); });
        if (got <= 0) {
            m_buffer.resize(had);
            return false;
        }
        m_buffer.resize(had + std::size_t(got));
        return true;
    }
}

std::variant<std::string, RequestRefusal> RequestReader::read_head_line() {
    const std::size_t budget = m_limits.head + 1 - std::min(m_head_used, m_limits.head + 1);
    std::string line;
    for (;;) {
        const std::string_view waiting = std::string_view(m_buffer).substr(m_at);
        const std::size_t room = budget - line.size();
        const std::size_t lf = waiting.substr(0, room).find('\n');
        if (lf != std::string_view::npos) {
            line.append(waiting.substr(0, lf + 1));
            m_at += lf + 1;
            break;
        }
        const std::size_t take = std::min(room, waiting.size());
        line.append(waiting.substr(0, take));
        m_at += take;
        if (line.size() >= budget) break;
        if (!fill()) {
            // A client that began a request and is still sending it hears why
            // it ends; an idle one is let go without a word.
            if (m_late && (!line.empty() || m_head_used > 0)) return refuse(408, "the request took too long to arrive");
            // A line cut off by the end of the connection is never answered.
            return RequestRefusal{};
        }
    }
    m_head_used += line.size();
    if (m_head_used > m_limits.head || line.back() != '\n') return refuse(400, "the request's headers are too long");
    if (!base::is_valid_utf8(line)) return refuse(400, "the request is not text");
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A carriage return or a NUL left inside a line ends the line early for
    // some readers and not for others.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string::npos)
        return refuse(400, "a line of the request holds a carriage return or a NUL");
    return line;
}

std::variant<HttpRequest, RequestRefusal> RequestReader::next() {
    m_head_used = 0;
    m_late = false;
    m_deadline = std::chrono::steady_clock::now() + m_limits.head_time;
    auto first = read_head_line();
    if (auto* refused = std::get_if<RequestRefusal>(&first)) return std::move(*refused);
    const std::string line = std::move(std::get<std::string>(first));
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
    if (s2 == std::string::npos || !is_token(std::string_view(line).substr(0, s1)))
        return refuse(400, "not an HTTP request");
    HttpRequest request;
    request.method = line.substr(0, s1);
    const std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    // Exactly three words: a reader that stops at the version and one that
    // reads on would take different requests from one line.
    const std::string version = line.substr(s2 + 1);
    if (!is_http1_version(version) || target.empty() || target.front() != '/')
        return refuse(400, "not an HTTP/1 request for a path");
    const std::size_t question = target.find('?');
    auto path = percent_decode_path(std::string_view(target).substr(0, question));
    if (!path) return refuse(400, "the path is not UTF-8");
    request.path = std::move(*path);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    for (;;) {
        auto next_line = read_head_line();
        if (auto* refused = std::get_if<RequestRefusal>(&next_line)) return std::move(*refused);
        const std::string& header = std::get<std::string>(next_line);
        if (header.empty()) break;
        // A folded line continues the header above it for some readers and
        // starts a new one for others; what one of them takes for the
        // request must be what the other takes.
        if (header.front() == ' ' || header.front() == '\t')
            return refuse(400, "a header is folded onto a second line");
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos) return refuse(400, "a header line has no colon");
        // "Content-Length : 3" is that header to a reader that trims the
        // name and an unknown one to a reader that does not.
        if (!is_token(std::string_view(header).substr(0, colon)))
            return refuse(400, "a header's name is not one word before its colon");
        request.headers.emplace_back(ascii_lower(std::string_view(header).substr(0, colon)),
                                     std::string(trim_ows(std::string_view(header).substr(colon + 1))));
    }
    m_deadline.reset();
    // Which host a request is for decides whether it is answered: a second
    // Host header could say another one to whatever reads the request next.
    if (std::ranges::count(request.headers, std::string_view("host"),
                           [](const auto& header) { return std::string_view(header.first); }) > 1)
        return refuse(400, "the request names more than one host");
    if (header_value(request, "transfer-encoding")) return refuse(400, "send the body with a Content-Length");
    // Two lengths leave the body's end to whichever one a reader takes.
    const std::string* first_length = header_value(request, "content-length");
    for (const auto& [name, value] : request.headers)
        if (name == "content-length" && value != *first_length)
            return refuse(400, "the request gives more than one Content-Length");
    std::uint64_t length = 0;
    if (const std::string* given = first_length) {
        if (given->empty() || given->find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length is not a number");
        // Digits past the limit's width are over it whatever they say.
        if (given->size() > 19) return RequestRefusal{json_error(413, "that is more than can be taken at once")};
        length = std::stoull(*given);
        if (length > m_limits.body) return RequestRefusal{json_error(413, "that is more than can be taken at once")};
    }
    while (m_buffer.size() - m_at < length)
        if (!fill()) return RequestRefusal{};
    request.body = m_buffer.substr(m_at, std::size_t(length));
    m_at += std::size_t(length);
    const std::string* connection = header_value(request, "connection");
    // A later minor version is answered as 1.1.
    request.keep_alive = version != "HTTP/1.0" && !(connection && ascii_lower(*connection) == "close");
    return request;
}

}  // namespace artifacts
