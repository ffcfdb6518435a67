#pragma once

// The one HTTP agent that every GitHub client shares: libcurl with a pool of
// easy handles (each keeps its connection), at most 8 idle a host and 24 in
// all, each dropped after 55 s idle. It follows no redirect itself, sends no
// "Expect: 100-continue", bounds every exchange at 60 s and every body by
// the caller's limit while it arrives, and refuses a header value holding a
// control byte before anything is sent. Certificates are checked against
// Debian's bundle (never a file named by the environment); proxies come from
// the environment as libcurl reads them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace github {

inline constexpr std::size_t json_body_limit = 10 * 1024 * 1024;
inline constexpr std::size_t log_body_limit = 24 * 1024 * 1024;
// "Quillmarch/" and the program's one version.
std::string user_agent();

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent in this order after the agent's own User-Agent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The body is read up to this many bytes; one more marks the reply.
    std::size_t body_limit = json_body_limit;
};

struct HttpReply {
    std::uint16_t status = 0;
    // The status line's reason phrase as sent; HTTP/2 sends none.
    std::string reason;
    // Names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body went past the request's limit and was cut there.
    bool too_large = false;

    // The first value of the header whose every byte is visible ASCII or a
    // tab; a value with any other byte counts as absent.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpAgentOptions {
    // The certificates to trust; Debian's bundle when empty. Only tests give
    // one.
    std::string ca_file;
    std::chrono::milliseconds exchange_limit{60'000};
    std::size_t idle_per_host = 8;
    std::size_t idle_in_all = 24;
    std::chrono::seconds idle_lifetime{55};
};

class HttpAgent {
public:
    explicit HttpAgent(HttpAgentOptions options = {});
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    // One exchange, whatever the reply's status; an error when it ended
    // without a reply (its text is libcurl's description, never a header).
    [[nodiscard]] base::Result<HttpReply> exchange(const HttpRequest& request) const;

    // Idle handles kept now, for tests of the pool.
    std::size_t idle_handles() const;

private:
    struct Pool;
    HttpAgentOptions m_options;
    std::unique_ptr<Pool> m_pool;
};

// The agent every client uses, made on first use and kept until the end.
std::shared_ptr<HttpAgent> shared_agent();

}  // namespace github
