/*
 * Sends requests to one GitHub API base with an account's token and turns the replies into data or
 * into sentences for the user. Ordinary reads and writes pass through one loop that follows
 * redirects itself, so that the token stays on the base; downloads and GraphQL have paths of their
 * own. That loop notes rate limits in a table shared across the program, and writes look there
 * before they are sent. An HTTP error status still counts as a reply at that level: callers hand
 * it to reply_error before they read the body.
 */
#include "github/client.h"

#include <charconv>
#include <ctime>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace github {
namespace {

// Of the 3xx codes only these send the client to another address; 304, for one, is left to the
// caller as it is.
bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

base::Error refused(std::string message) { return base::Error(GitHubErrorKind::Refused, std::move(message)); }

// The sentence names who could not be reached; the transfer library's own
// words follow as the detail.
base::Error unreachable(std::string sentence, const base::Error& why) {
    return base::Error(GitHubErrorKind::Unreachable, std::move(sentence)).with_cause(why);
}

}  // namespace

// For an unreachable host the last cause becomes a sentence of its own after the first. Other
// errors, and those without a cause, keep the usual joined form.
std::string error_text(const base::Error& error) {
    std::vector<std::string> causes = error.causes();
    if (!error.is(GitHubErrorKind::Unreachable) || causes.empty()) return error.with_causes();
    // The transfer library's words are the last of the chain.
    std::string words = std::move(causes.back());
    causes.pop_back();
    // The head is built anew because the last cause must not appear in it as well; the remaining
    // causes keep their order.
    base::Error head(error.message());
    for (std::string& cause : causes) head = std::move(head).with_cause(base::Error(std::move(cause)));
    return base::error_sentence(head) + ' ' + base::as_sentence(words);
}

namespace {

// GitHub's sentence and its details from an error body.
struct ErrorBody {
    // Kept apart from the detail because the tests for single sign-on and for the secondary limit
    // look at this sentence alone.
    std::string message;
    std::string detail;
};

// Does not fail: an oversized body, or one that is not a JSON object, leaves both fields empty,
// and detail_or_reason falls back on the status line.
ErrorBody read_error_body(const HttpReply& reply) {
    ErrorBody out;
    if (reply.too_large) return out;
    auto parsed = base::parse_json(reply.body);
    if (!parsed || !parsed->is_object()) return out;
    if (auto found = parsed->find("message"); found != parsed->end() && found->is_string())
        out.message = found->get<std::string>();
    std::vector<std::string> details;
    if (auto errors = parsed->find("errors"); errors != parsed->end() && errors->is_array()) {
        for (const auto& item : *errors) {
            // Entries come as plain strings or as objects with a "message"; those with neither are
            // left out.
            if (item.is_string()) {
                details.push_back(item.get<std::string>());
            } else if (item.is_object()) {
                if (auto m = item.find("message"); m != item.end() && m->is_string())
                    details.push_back(m->get<std::string>());
            }
        }
    }
    // "Validation Failed" with the entries "a" and "b" becomes "Validation Failed: a; b".
    out.detail = out.message;
    if (!details.empty()) out.detail += ": " + fmt::format("{}", fmt::join(details, "; "));
    return out;
}

// HTTP/2 replies carry no reason phrase, so the usual one stands in.
std::string_view usual_reason(std::uint16_t status) {
    static constexpr std::pair<std::uint16_t, std::string_view> reasons[] = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, words] : reasons)
        if (code == status) return words;
    // An unlisted code gives an empty text, and reply_error then shows the number alone.
    return {};
}

// GitHub's own words, else what the status line says.
std::string detail_or_reason(const ErrorBody& body, const HttpReply& reply) {
    if (!body.detail.empty()) return body.detail;
    if (!reply.reason.empty()) return reply.reason;
    return std::string(usual_reason(reply.status));
}

std::optional<std::int64_t> whole_seconds(std::optional<std::string_view> text) {
    // Twelve digits fit easily into 64 bits, so a longer text is turned away before it is parsed.
    if (!text || text->empty() || text->size() > 12) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, fault] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be digits: "10s" or a date stops early and counts as no value, as does a
    // negative number.
    if (fault != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
    return value;
}

// How long GitHub asks to wait: its Retry-After (seconds; a date is not
// read), else the time to the limit's reset when the limit is used up.
std::optional<std::int64_t> wait_seconds(const HttpReply& reply, bool used_up,
                                         std::chrono::system_clock::time_point now) {
    // A wait of 0 is raised to 1, so that the user is not told to try again in 0 seconds. This
    // header wins over the reset time.
    if (auto after = whole_seconds(reply.header("retry-after"))) return std::max<std::int64_t>(*after, 1);
    if (!used_up) return std::nullopt;
    auto reset = whole_seconds(reply.header("x-ratelimit-reset"));
    if (!reset) return std::nullopt;
    // The reset header is a point in time in seconds since 1970, not a duration, so the current
    // time is taken off.
    const auto left = *reset - std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (left <= 0) return std::nullopt;
    return left;
}

bool is_limited(const HttpReply& reply, bool used_up, std::string_view message) {
    // GitHub answers a used-up limit with 403 or 429, and its secondary
    // limit (too many requests at once) with either and a Retry-After.
    return reply.status == 429 ||
           (reply.status == 403 && (used_up || reply.header("retry-after") ||
                                    base::ascii_lower(message).find("secondary rate limit") != std::string::npos));
}

bool used_up_limit(const HttpReply& reply) {
    // The comparison is between optionals: a missing header differs from "0" and does not count as
    // used up.
    return reply.header("x-ratelimit-remaining") == std::optional<std::string_view>("0");
}

// The API bases GitHub's rate limit holds for, to when; shared by every
// client of the program, so that no door asks into a limit another met.
std::mutex& limits_lock() {
    static std::mutex lock;
    return lock;
}
// The caller must hold limits_lock while it uses the returned map.
std::map<std::string, std::chrono::system_clock::time_point>& limits() {
    static std::map<std::string, std::chrono::system_clock::time_point> held;
    return held;
}

void note_limit(const std::string& api_base, const HttpReply& reply) {
    // is_limited can hold only for these two codes, so other replies are spared the parsing of
    // their body.
    if (reply.status != 429 && reply.status != 403) return;
    const bool used_up = used_up_limit(reply);
    if (!is_limited(reply, used_up, read_error_body(reply).message)) return;
    const auto now = std::chrono::system_clock::now();
    const auto wait = wait_seconds(reply, used_up, now);
    // A limit without a known end is not recorded, because there would be no moment at which to
    // let requests through again.
    if (!wait) return;
    std::lock_guard guard(limits_lock());
    // A later reply replaces the earlier time, even with a nearer one.
    limits()[api_base] = now + std::chrono::seconds(*wait);
}

// Minutes are rounded up so that the user does not come back too early: 90 stays "90 seconds", and
// 91 gives (91 + 59) / 60 = "2 minutes". The minutes are thus at least 2 and need no singular.
std::string wait_text(std::int64_t seconds) {
    if (seconds <= 90) return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
    const std::int64_t minutes = (seconds + 59) / 60;
    return fmt::format("{} minutes", minutes);
}

}  // namespace

GitHubClient::GitHubClient(std::string_view api_base, std::string token, std::shared_ptr<HttpAgent> agent)
    : m_token(std::move(token)), m_agent(std::move(agent)) {
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    // The base is kept without a trailing slash; url_for, owns_url and the table of limits all
    // count on that form.
    m_api_base = std::string(api_base);
}

std::string GitHubClient::url_for(std::string_view path) const {
    // A full address is returned unchanged, whatever its host, so callers test the result with
    // owns_url before they send the token.
    if (path.starts_with("https://") || path.starts_with("http://")) return std::string(path);
    while (path.starts_with('/')) path.remove_prefix(1);
    return m_api_base + "/" + std::string(path);
}

bool GitHubClient::owns_url(std::string_view url) const {
    if (url == m_api_base) return true;
    // The prefix alone is not enough: a base ending in "/api/v3" must not own "/api/v30", nor a
    // host name that merely goes on after the base's. The next character therefore has to be a
    // slash.
    return url.size() > m_api_base.size() && url.starts_with(m_api_base) && url[m_api_base.size()] == '/';
}

// Despite its name this also sends the request, once and without following redirects. Any HTTP
// status comes back as a reply; an error means that the request was refused here or that the
// exchange failed.
base::Result<HttpReply> GitHubClient::build_request(std::string_view method, const std::string& url,
                                                    std::string_view accept, const std::optional<base::Json>& body,
                                                    std::size_t body_limit) const {
    const bool bodiless = method == "GET" || method == "DELETE";
    const bool with_body = method == "POST" || method == "PUT" || method == "PATCH";
    // POST, PUT and PATCH must come with a body, while GET and DELETE go without one even if the
    // caller passed it.
    if (!bodiless && !(with_body && body)) return base::fail(refused(fmt::format("unsupported request {}", method)));
    HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.body_limit = body_limit;
    request.headers = {{"Authorization", "Bearer " + m_token},
                       {"Accept", std::string(accept)},
                       {"X-GitHub-Api-Version", std::string(api_version)}};
    if (with_body) {
        request.body = base::to_json_text_pretty(*body);
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    }
    auto reply = m_agent->exchange(request);
    if (!reply)
        return base::fail(
            unreachable(fmt::format("GitHub could not be reached at {}.", url_host(m_api_base)), reply.error()));
    return std::move(*reply);
}

// Reads are not held back by a noted limit; only send and mutate look it up.
base::Result<HttpReply> GitHubClient::get(std::string_view path, std::string_view accept) const {
    return follow("GET", path, accept, std::nullopt);
}

// The pass is not read: having to present one is what keeps code without it from writing.
base::Result<HttpReply> GitHubClient::send(const WritePass&, std::string_view method, std::string_view path,
                                           std::string_view accept, const std::optional<base::Json>& body) const {
    if (method == "GET") return base::fail(refused("a write is sent with POST, PUT, PATCH or DELETE"));
    // Checked before anything is sent, so a write stopped here has certainly not taken effect.
    if (auto until = limited_until(m_api_base))
        return base::fail(base::Error(GitHubErrorKind::Limited, held_sentence(*until)));
    return follow(method, path, accept, body);
}

base::Result<HttpReply> GitHubClient::follow(std::string_view method_in, std::string_view path, std::string_view accept,
                                             const std::optional<base::Json>& body_in) const {
    std::string url = url_for(path);
    // Tested before the first request, as the path may be a full address.
    if (!owns_url(url)) return base::fail(refused("refusing to send the token to another host: " + url));
    std::string method(method_in);
    std::optional<base::Json> body = body_in;
    for (int redirects = 0;;) {
        HttpReply reply = QM_TRY(build_request(method, url, accept, body));
        // Each reply is looked at, also one in the middle of a chain of redirects.
        note_limit(m_api_base, reply);
        if (!is_redirect(reply.status)) return reply;
        auto location = reply.header("location");
        // A redirect without a usable target is returned as it is, and reply_error later reports
        // its status.
        if (!location) return reply;
        // The location may be relative, so it is resolved against the address just asked and not
        // against the base.
        auto target = resolve_location(url, *location);
        if (!target) return reply;
        // Tested at each hop, because build_request puts the token into every request it makes.
        if (!owns_url(*target))
            return base::fail(refused(fmt::format("GitHub sent the request on to {}; the token is sent only to {}",
                                                  url_host(*target), url_host(m_api_base))));
        // A 303 says that the result is to be fetched elsewhere, so the next request is a GET
        // without a body. The other redirects repeat the method and the body.
        if (reply.status == 303) {
            method = "GET";
            body.reset();
        }
        // Three redirects are followed and the fourth fails, which also ends a loop between two
        // addresses.
        if (++redirects > 3) return base::fail(refused("too many redirects from " + url_host(m_api_base)));
        url = std::move(*target);
    }
}

base::Result<base::Json> read_reply_json(const HttpReply& reply) {
    // Tested before parsing, so that the error names the size and not a JSON fault in a body that
    // may be cut short.
    if (reply.too_large)
        return base::fail(base::Error(GitHubErrorKind::Unexpected, std::string(unexpected_reply))
                              .with_cause(base::Error("the reply is larger than 10 MiB")));
    auto value = base::parse_json(reply.body);
    if (!value)
        return base::fail(
            base::Error(GitHubErrorKind::Unexpected, std::string(unexpected_reply)).with_cause(value.error()));
    return std::move(*value);
}

base::Result<base::Json> GitHubClient::get_json(std::string_view path) const {
    HttpReply reply = QM_TRY(get(path, accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply_json(reply);
}

base::Result<void> GitHubClient::send_empty(const WritePass& pass, std::string_view method,
                                            std::string_view path) const {
    // The empty object is there because build_request refuses a POST without a body; for a DELETE
    // it is dropped.
    HttpReply reply = QM_TRY(send(pass, method, path, accept_github, base::Json::object()));
    QM_TRY(reply_error(std::move(reply)));
    return {};
}

base::Result<std::string> GitHubClient::download_text(std::string_view path, std::uint64_t limit) const {
    const std::string url = url_for(path);
    if (!owns_url(url)) return base::fail(refused("refusing to send the token to another host: " + url));
    const auto bytes = static_cast<std::size_t>(limit);
    // Calls build_request directly, since follow would refuse the redirect to another host that
    // downloads commonly use.
    HttpReply reply = QM_TRY(build_request("GET", url, accept_github, std::nullopt, bytes));
    // One redirect is followed at most. A second one stays in `reply` and becomes an error in
    // reply_error.
    if (is_redirect(reply.status)) {
        auto location = reply.header("location");
        auto target = location ? resolve_location(url, *location) : std::nullopt;
        if (target) {
            // A target still under the base needs the token as before.
            if (owns_url(*target)) {
                reply = QM_TRY(build_request("GET", *target, accept_github, std::nullopt, bytes));
            } else if (target->starts_with("https://") || m_api_base.starts_with("http://")) {
                // Off the base the address is a signed one of its own: no
                // token, no GitHub headers.
                HttpRequest bare;
                bare.url = *target;
                bare.body_limit = bytes;
                auto fetched = m_agent->exchange(bare);
                if (!fetched)
                    return base::fail(unreachable(
                        fmt::format("The download could not be fetched from {}.", url_host(*target)), fetched.error()));
                reply = std::move(*fetched);
            } else {
                return base::fail(refused("GitHub sent the download to an address that is not https"));
            }
        }
    }
    reply = QM_TRY(reply_error(std::move(reply)));
    const auto too_large_or_not_text = [](std::string cause) {
        return base::fail(base::Error(GitHubErrorKind::Unexpected, "the download is too large or not text")
                              .with_cause(base::Error(std::move(cause))));
    };
    // Both tests are needed: the flag marks a body that went over the limit on the way, the size
    // one that arrived whole but too long.
    if (reply.too_large || reply.body.size() > limit)
        return too_large_or_not_text(fmt::format("the download is larger than {} bytes", limit));
    // Callers treat the result as text, so a binary file is refused with the position of its first
    // bad byte.
    if (auto bad = base::invalid_utf8_at(reply.body))
        return too_large_or_not_text(fmt::format("the download is not UTF-8 at byte {}", *bad));
    return std::move(reply.body);
}

// Appends with '&' when the path already has a query: "issues?state=open" becomes
// "issues?state=open&per_page=100".
std::string first_page(std::string_view path) {
    return fmt::format("{}{}per_page=100", path, path.find('?') == std::string_view::npos ? '?' : '&');
}

std::string GitHubClient::graphql_url() const {
    // Only "/v3" is cut off, so a base ending in "/api/v3" leads to "/api/graphql", while the
    // public base just gets "/graphql" added.
    if (m_api_base.ends_with("/v3")) return m_api_base.substr(0, m_api_base.size() - 3) + "/graphql";
    return m_api_base + "/graphql";
}

base::Result<base::Json> GitHubClient::graphql(GraphQuery query, const base::Json& variables) const {
    return graphql_document(query.document(), variables);
}

base::Result<base::Json> GitHubClient::mutate(const WritePass&, std::string_view mutation,
                                              const base::Json& variables) const {
    // The reverse of the rule for graphql: a document that only reads is turned away here, so that
    // this door is used for writes alone.
    if (GraphQuery::reads_only(mutation)) return base::fail(refused("a GraphQL write is a mutation"));
    if (auto until = limited_until(m_api_base))
        return base::fail(base::Error(GitHubErrorKind::Limited, held_sentence(*until)));
    return graphql_document(mutation, variables);
}

// Shared by graphql and mutate, which do their checks first. It follows no redirect: such a reply
// ends as an error in reply_error.
base::Result<base::Json> GitHubClient::graphql_document(std::string_view query, const base::Json& variables) const {
    const std::string endpoint = graphql_url();
    // Compares hosts instead of calling owns_url, because the endpoint may lie beside the base:
    // "/api/graphql" is not under "/api/v3".
    if (url_host(endpoint) != url_host(m_api_base))
        return base::fail(refused("refusing to send the token to another host: " + endpoint));
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Authorization", "Bearer " + m_token},
                       {"Accept", std::string(accept_github)},
                       {"Content-Type", "application/json; charset=utf-8"}};
    base::Json body = base::Json::object();
    body["query"] = std::string(query);
    body["variables"] = variables;
    request.body = base::to_json_text_pretty(body);
    auto exchanged = m_agent->exchange(request);
    if (!exchanged)
        return base::fail(
            unreachable(fmt::format("GitHub could not be reached at {}.", url_host(m_api_base)), exchanged.error()));
    HttpReply reply = QM_TRY(reply_error(std::move(*exchanged)));
    base::Json value = QM_TRY(read_reply_json(reply));
    if (!value.is_object()) return base::Json(nullptr);
    // GraphQL can report a failure with status 200, so the list is tested before the data is used.
    // Data that comes along with errors is dropped, while an empty list is no failure.
    if (auto errors = value.find("errors"); errors != value.end() && errors->is_array() && !errors->empty()) {
        std::vector<std::string> messages;
        for (const auto& item : *errors)
            if (item.is_object())
                if (auto m = item.find("message"); m != item.end() && m->is_string())
                    messages.push_back(m->get<std::string>());
        return base::fail(base::Error(GitHubErrorKind::Status, fmt::format("GitHub: {}", fmt::join(messages, "; "))));
    }
    if (auto data = value.find("data"); data != value.end()) return *data;
    // A reply without "data" gives null and not an error, as does one that is not an object.
    return base::Json(nullptr);
}

base::Result<HttpReply> reply_error(HttpReply reply) {
    return reply_error(std::move(reply), std::chrono::system_clock::now());
}

// A reply from 200 to 299 comes back unchanged, so callers can put the result in place of their
// own reply. The time is a parameter so that the wait can be worked out for a given moment.
base::Result<HttpReply> reply_error(HttpReply reply, std::chrono::system_clock::time_point now) {
    if (reply.status >= 200 && reply.status <= 299) return reply;
    const bool used_up = used_up_limit(reply);
    const ErrorBody body = read_error_body(reply);
    const std::string detail = detail_or_reason(body, reply);
    // Must come before the switch: a used-up limit may arrive as a 403, which would otherwise read
    // as a lack of rights.
    if (is_limited(reply, used_up, body.message)) {
        const auto wait = wait_seconds(reply, used_up, now);
        std::string message;
        if (used_up)
            message = wait ? fmt::format("GitHub's rate limit is used up. Try again in {}.", wait_text(*wait))
                           : std::string("GitHub's rate limit is used up. Try again later.");
        else
            message = fmt::format("GitHub limits how often it may be asked: try again {}.",
                                  wait ? "in " + wait_text(*wait) : std::string("later"));
        return base::fail(base::Error(GitHubErrorKind::Limited, std::move(message)));
    }
    std::string message;
    switch (reply.status) {
        case 401:
            message = "GitHub rejected the token (401). Check it in Settings \u2192 GitHub.";
            break;
        case 403:
            // Organizations with single sign-on also answer 403, and only the message tells them
            // apart; the user can mend this on GitHub without a new token.
            if (body.message.find("SAML") != std::string::npos) {
                message = fmt::format(
                    "This organization needs single sign-on: authorize the token for it on GitHub. ({})", body.message);
            } else {
                message = "GitHub refused (403): " + detail;
            }
            break;
        case 404:
            message = "Not found on GitHub (404), or the token cannot see it.";
            break;
        case 422:
            message = "GitHub could not do that (422): " + detail;
            break;
        default:
            message = detail.empty() ? fmt::format("GitHub returned {}.", reply.status)
                                     : fmt::format("GitHub returned {}: {}", reply.status, detail);
    }
    // Server faults get a kind of their own because outcome_not_known relies on it.
    return base::fail(
        base::Error(reply.status >= 500 ? GitHubErrorKind::ServerFault : GitHubErrorKind::Status, std::move(message)));
}

// After a write, these two kinds leave open whether GitHub carried it out, so repeating it could
// do it twice. The other kinds do not count as open.
bool outcome_not_known(const base::Error& error) {
    return error.is(GitHubErrorKind::Unreachable) || error.is(GitHubErrorKind::ServerFault);
}

std::optional<std::chrono::system_clock::time_point> limited_until(std::string_view api_base) {
    std::lock_guard guard(limits_lock());
    auto& held = limits();
    // The lookup is by exact text, so the base must be given in the form the client keeps, without
    // a trailing slash.
    auto found = held.find(std::string(api_base));
    if (found == held.end()) return std::nullopt;
    // An expired entry is removed by the lookup that meets it; no timer clears the table.
    if (found->second <= std::chrono::system_clock::now()) {
        held.erase(found);
        return std::nullopt;
    }
    return found->second;
}

void forget_limits() {
    std::lock_guard guard(limits_lock());
    limits().clear();
}

std::string held_sentence(std::chrono::system_clock::time_point until) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(until);
    std::tm parts{};
    // localtime_r fills the local struct, where localtime would use storage shared between
    // threads.
    localtime_r(&seconds, &parts);
    return fmt::format("GitHub limits how often it may be asked: nothing is sent to it before {:02}:{:02}:{:02}.",
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace github
