#pragma once

// A scripted GitHub for tests: an HTTP/1.1 server on 127.0.0.1 (a port of
// its own) that answers each request from the routes the test set, after
// the route's delay, keeps connections alive, and records every request it
// read. A second instance stands for another host. It stops and joins its
// threads when dropped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace github::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line: path and query
    // Names in lower case, in the order sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
};

struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    // After the delay, the connection is reset instead of answered.
    bool reset = false;
};

class FakeGitHub {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    FakeGitHub();
    ~FakeGitHub();
    FakeGitHub(const FakeGitHub&) = delete;
    FakeGitHub& operator=(const FakeGitHub&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "") const;
    // The API base an account of this host would have.
    std::string api_base() const { return url("/api/v3"); }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Answers a request whose method and target (path with query) match
    // exactly; without a query match, the path alone is tried.
    void on(std::string method, std::string target, FakeReply reply);
    void on(std::string method, std::string target, Handler handler);
    // Answers GraphQL posts (the API base's host at /api/graphql).
    void on_graphql(Handler handler);
    // Asked when no route matches; none leaves the 404.
    void otherwise(std::function<std::optional<FakeReply>(const RecordedRequest&)> handler);

    // Every write (a request that is not a GET) is taken, then its answer
    // held until `release_writes`, as a slow GitHub does; `writes_held`
    // counts those waiting now. The fake's end releases them.
    void hold_writes();
    void release_writes();
    std::size_t writes_held() const;
    // Returns once `count` writes are held (taken and unanswered).
    void wait_for_held_writes(std::size_t count);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Connections accepted so far.
    std::size_t connections() const;

    // Replies the way GitHub words them.
    static FakeReply json(int status, std::string body);
    static FakeReply error(int status, std::string_view message);
    static FakeReply redirect(int status, std::string location);
    // GitHub's own error replies.
    static FakeReply bad_credentials();
    static FakeReply rate_limited();
    static FakeReply saml_enforced();
    // A 422 whose `errors` hold an item with each message and one without.
    static FakeReply validation_failed(const std::vector<std::string>& messages);
    static FakeReply server_error_html();
    // The first example reply of an operation of GitHub's REST description
    // (npm @octokit/openapi@24.0.0), by method and path template such as
    // "/repos/{owner}/{repo}/pulls/{pull_number}"; a 500 for an unknown one.
    static FakeReply example(std::string_view method, std::string_view path);
    // A page of a list with its Link header, the next and last pages' URLs
    // as GitHub writes them (under /repositories/<id>/...).
    static FakeReply page(std::string body, const std::optional<std::string>& next,
                          const std::optional<std::string>& last = std::nullopt);

private:
    void serve();
    void serve_connection(int fd);
    FakeReply answer(const RecordedRequest& request);

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::function<std::optional<FakeReply>(const RecordedRequest&)> m_otherwise;
    std::vector<RecordedRequest> m_requests;
    std::size_t m_connections = 0;
    bool m_holding_writes = false;
    std::size_t m_writes_held = 0;
    std::condition_variable m_writes_released;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
    std::thread m_acceptor;
};

}  // namespace github::testing
