#pragma once

// The client of one GitHub account: its API base, its token and the shared
// HTTP agent. The token goes only into the Authorization header of requests
// to URLs under the base, never into a message or a log line. Immutable; one
// client may serve several threads at once. Every call blocks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "github/http.h"
#include "github/reading.h"
#include "github/urls.h"

namespace github {

struct Account;

enum class GitHubErrorKind {
    // Refused before anything was sent, or a redirect that was not followed.
    Refused = 1,
    // The exchange ended without a reply.
    Unreachable,
    // GitHub answered with a status outside 200-299.
    Status,
    // A success reply that does not read as what was asked for.
    Unexpected,
    // GitHub answered that its rate limit holds: nothing more should be
    // asked of it until the wait it named is over.
    Limited,
    // GitHub answered with a status of 500 or above: a write may have been
    // stored all the same.
    ServerFault,
    // The same write is being sent already and its answer is not in:
    // nothing was sent.
    StillSending,
};
constexpr std::string_view error_domain(GitHubErrorKind) { return "github"; }

// What a write to GitHub carries: only the door (`github::Door`, writes.h)
// makes one, so that no request that changes GitHub is sent around it. It
// is neither copied nor moved, so no caller keeps one.
class WritePass {
public:
    WritePass(const WritePass&) = delete;
    WritePass& operator=(const WritePass&) = delete;

private:
    WritePass() = default;
    friend class Door;
};

// A GraphQL document that only reads: checked as the program is compiled,
// so a mutation handed to `GitHubClient::graphql` does not build; a
// mutation goes through `GitHubClient::mutate`, which takes the door's pass.
class GraphQuery {
public:
    template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    consteval GraphQuery(const Text& document) : m_document(document) {  // NOLINT(google-explicit-constructor)
        if (!reads_only(m_document)) throw "a GraphQL mutation goes through the write door";
    }
    std::string_view document() const { return m_document; }

    // No operation of the document, outside strings and comments, is a
    // mutation or a subscription.
    static constexpr bool reads_only(std::string_view document) {
        int depth = 0;
        std::size_t i = 0;
        while (i < document.size()) {
            const char c = document[i];
            if (c == '#') {
                while (i < document.size() && document[i] != '\n') ++i;
            } else if (c == '"') {
                ++i;
                while (i < document.size() && document[i] != '"') i += document[i] == '\\' ? 2 : 1;
                ++i;
            } else if (c == '{' || c == '(' || c == '[') {
                ++depth;
                ++i;
            } else if (c == '}' || c == ')' || c == ']') {
                --depth;
                ++i;
            } else if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                const std::size_t start = i;
                while (i < document.size() &&
                       (document[i] == '_' || (document[i] >= 'a' && document[i] <= 'z') ||
                        (document[i] >= 'A' && document[i] <= 'Z') || (document[i] >= '0' && document[i] <= '9')))
                    ++i;
                const std::string_view word = document.substr(start, i - start);
                if (depth == 0 && (word == "mutation" || word == "subscription")) return false;
            } else {
                ++i;
            }
        }
        return true;
    }

private:
    std::string_view m_document;
};

inline constexpr std::string_view accept_github = "application/vnd.github+json";
inline constexpr std::string_view api_version = "2022-11-28";
inline constexpr std::string_view unexpected_reply = "unexpected reply from GitHub";
// Lists stop here, ten pages of 100.
inline constexpr std::size_t list_limit = 1000;

class GitHubClient {
public:
    // Every trailing '/' of the base is dropped; the token is kept as given.
    GitHubClient(std::string_view api_base, std::string token, std::shared_ptr<HttpAgent> agent = shared_agent());
    // The client of a saved account, with its token from the keyring
    // (accounts.cpp).
    [[nodiscard]] static base::Result<GitHubClient> for_account(const Account& account,
                                                                std::shared_ptr<HttpAgent> agent = shared_agent());

    const std::string& api_base() const { return m_api_base; }
    const HttpAgent& agent() const { return *m_agent; }

    std::string url_for(std::string_view path) const;
    bool owns_url(std::string_view url) const;

    // One GET with at most three redirects that stay under the base.
    [[nodiscard]] base::Result<HttpReply> get(std::string_view path, std::string_view accept) const;
    [[nodiscard]] base::Result<base::Json> get_json(std::string_view path) const;

    // A request that changes GitHub (POST, PUT, PATCH, DELETE), the same
    // way; refused without a word sent while GitHub's rate limit holds.
    [[nodiscard]] base::Result<HttpReply> send(const WritePass& pass, std::string_view method, std::string_view path,
                                               std::string_view accept,
                                               const std::optional<base::Json>& body = std::nullopt) const;
    template <class R>
    [[nodiscard]] base::Result<R> send_json(const WritePass& pass, std::string_view method, std::string_view path,
                                            const base::Json& body) const;
    [[nodiscard]] base::Result<void> send_empty(const WritePass& pass, std::string_view method,
                                                std::string_view path) const;
    // A GET whose one redirect may leave the base for an https address
    // (fetched there without the token), read as UTF-8 of at most `limit`.
    [[nodiscard]] base::Result<std::string> download_text(std::string_view path, std::uint64_t limit) const;

    // Every page of a list, 100 a page, at most 1000 records.
    template <class R>
    [[nodiscard]] base::Result<std::vector<R>> get_pages(std::string_view path) const;

    // The GraphQL endpoint on the base's host, and one document sent there:
    // the reply's `data`, or null.
    std::string graphql_url() const;
    [[nodiscard]] base::Result<base::Json> graphql(GraphQuery query, const base::Json& variables) const;
    // A mutation, the same way, held like every write while the limit holds.
    [[nodiscard]] base::Result<base::Json> mutate(const WritePass& pass, std::string_view mutation,
                                                  const base::Json& variables) const;

private:
    // One exchange with the fixed headers, redirects not handled.
    [[nodiscard]] base::Result<HttpReply> build_request(std::string_view method, const std::string& url,
                                                        std::string_view accept, const std::optional<base::Json>& body,
                                                        std::size_t body_limit = json_body_limit) const;
    // One request with at most three redirects that stay under the base.
    [[nodiscard]] base::Result<HttpReply> follow(std::string_view method, std::string_view path,
                                                 std::string_view accept, const std::optional<base::Json>& body) const;
    [[nodiscard]] base::Result<base::Json> graphql_document(std::string_view document,
                                                            const base::Json& variables) const;
    // One page: its records and the next URL under the base, if any.
    template <class R>
    base::Result<std::optional<std::string>> read_page(const std::string& url, std::vector<R>& into) const;

    std::string m_api_base;
    std::string m_token;
    std::shared_ptr<HttpAgent> m_agent;
};

// A failure as a screen shows it: the whole chain, except that a host that
// could not be reached keeps its sentence whole ("GitHub could not be
// reached at HOST."), the transfer library's words following as its cause,
// the same form the accounts page gives it.
std::string error_text(const base::Error& error);

// Whether a failed write may have been taken all the same: no reply came
// (a timeout, a lost or reset connection) or GitHub answered 5xx.
bool outcome_not_known(const base::Error& error);

// Until when GitHub's rate limit holds for the API base, as its last
// limited reply named (Retry-After, or the reset of a used-up limit); none
// once that time has passed.
std::optional<std::chrono::system_clock::time_point> limited_until(std::string_view api_base);
// Forgets every limit noted: for tests, whose fake hosts' ports come again.
void forget_limits();

// "GitHub limits how often it may be asked: nothing is sent to it before
// HH:MM:SS." in local time.
std::string held_sentence(std::chrono::system_clock::time_point until);

// The reply itself for a 2xx status, otherwise the user's sentence for it.
[[nodiscard]] base::Result<HttpReply> reply_error(HttpReply reply);
// The same with the time a rate limit's reset is counted from.
[[nodiscard]] base::Result<HttpReply> reply_error(HttpReply reply, std::chrono::system_clock::time_point now);

// A success reply's body read as R: "unexpected reply from GitHub" over the
// reading failure.
template <class R>
[[nodiscard]] base::Result<R> read_reply(const HttpReply& reply) {
    if (reply.too_large)
        return base::fail(base::Error(GitHubErrorKind::Unexpected, std::string(unexpected_reply))
                              .with_cause(base::Error("the reply is larger than 10 MiB")));
    auto record = read_record<R>(reply.body);
    if (!record)
        return base::fail(
            base::Error(GitHubErrorKind::Unexpected, std::string(unexpected_reply)).with_cause(record.error()));
    return std::move(*record);
}
// The body as one free JSON value, the same way.
[[nodiscard]] base::Result<base::Json> read_reply_json(const HttpReply& reply);

// The URL of the first page: the path with "per_page=100" joined.
std::string first_page(std::string_view path);

template <class R>
base::Result<R> GitHubClient::send_json(const WritePass& pass, std::string_view method, std::string_view path,
                                        const base::Json& body) const {
    HttpReply reply = QM_TRY(send(pass, method, path, accept_github, body));
    reply = QM_TRY(reply_error(std::move(reply)));
    if constexpr (std::is_same_v<R, base::Json>) {
        return read_reply_json(reply);
    } else {
        return read_reply<R>(reply);
    }
}

template <class R>
base::Result<std::optional<std::string>> GitHubClient::read_page(const std::string& url, std::vector<R>& into) const {
    HttpReply reply = QM_TRY(get(url, accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    std::optional<std::string> next;
    if (auto link = reply.header("link")) {
        next = next_page_url(*link);
        if (next && !owns_url(*next)) next.reset();
    }
    std::vector<R> page = QM_TRY(read_reply<std::vector<R>>(reply));
    into.insert(into.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    return next;
}

template <class R>
base::Result<std::vector<R>> GitHubClient::get_pages(std::string_view path) const {
    std::vector<R> items;
    std::optional<std::string> url = first_page(path);
    while (url) {
        url = QM_TRY(read_page<R>(*url, items));
        if (items.size() >= list_limit) {
            items.resize(list_limit);
            break;
        }
    }
    return items;
}

}  // namespace github
