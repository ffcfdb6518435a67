#pragma once

// The request and answer of an artifact's server, the connection's reader
// and the answer builders every route uses. HTTP/1.1 is spoken in a small
// subset: no chunked bodies, no continuation lines, no compression.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace artifacts {

// An owned descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

struct HttpRequest {
    std::string method;
    // Decoded, valid UTF-8, always beginning with "/".
    std::string path;
    // Raw, as sent after the first "?".
    std::string query;
    // Names lower-cased, values trimmed; arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keep_alive = false;
};

struct FileRange {
    Fd file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

using ResponseBody = std::variant<std::monostate, std::string, FileRange>;

struct HttpResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    ResponseBody body;

    HttpResponse&& with_header(std::string name, std::string value) &&;
    HttpResponse&& with_content_range(std::string value) &&;
    HttpResponse&& with_body(ResponseBody body) &&;
    const std::string* header(std::string_view name) const;
};

HttpResponse text_response(std::uint16_t status, std::string text);
HttpResponse json_response(std::uint16_t status, std::string json_text);
HttpResponse json_error(std::uint16_t status, std::string_view message);

// Each "%" and two hex digits become their byte; any other "%" and "+"
// stay. None when the result is not UTF-8.
std::optional<std::string> percent_decode_path(std::string_view text);
const std::string* header_value(const HttpRequest& request, std::string_view name);
std::optional<std::string> query_param(const HttpRequest& request, std::string_view name);

std::string_view reason_phrase(std::uint16_t status);

// How an answer waits for a client that does not take it.
struct WritePace {
    // The longest one wait may last: a client that reads none of the answer
    // for this long loses its connection.
    std::chrono::milliseconds stall{15000};
    // Told true as each wait begins and false as it ends.
    std::function<void(bool waiting)> waiting;
};

// Writes the head in one piece, then the body unless `head_only`.
[[nodiscard]] base::Result<void> write_response(HttpResponse response, int socket, bool head_only, bool keep_alive,
                                                const WritePace& pace = {});
// Loops over short writes; never raises SIGPIPE.
[[nodiscard]] bool send_all(int socket, std::string_view bytes);

struct RequestLimits {
    std::size_t head = 16384;
    std::uint64_t body = 256ull * 1024 * 1024;
    // For the whole head, from the start of the wait for it: a client that
    // sends a byte now and then holds its connection no longer than this.
    std::chrono::milliseconds head_time{5000};
};
inline constexpr std::uint64_t network_body_limit = 5ull * 1024 * 1024;

// A request that cannot be taken: answered when `answer` is set, else the
// connection ends without a word.
struct RequestRefusal {
    std::optional<HttpResponse> answer;
};

// Reads requests off one connection through one 8 KiB buffer, so bytes a
// client sent ahead stay for the next request.
class RequestReader {
public:
    explicit RequestReader(int socket, RequestLimits limits = {}) : m_socket(socket), m_limits(limits) {}
    std::variant<HttpRequest, RequestRefusal> next();

private:
    // Up to and including the next line feed, within the head budget.
    std::variant<std::string, RequestRefusal> read_head_line();
    // More bytes, within the head's time while `m_deadline` is set.
    bool fill();

    int m_socket;
    RequestLimits m_limits;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_late = false;
    std::size_t m_head_used = 0;
    std::string m_buffer;
    std::size_t m_at = 0;
};

}  // namespace artifacts
