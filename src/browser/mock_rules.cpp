/*
 * Answers a page's requests with prepared responses or failures, chosen from a list of rules.
 * read_mock_rule checks one rule given as JSON, add_mock_rule puts it in the list, and
 * mock_patterns gives the patterns by which requests are paused. on_request_paused then takes a
 * paused request, finds the first rule that fits and starts a coroutine to answer it, or lets the
 * request go on. The list belongs to the caller: a coroutine works on its own copy of a rule and
 * reports a refused answer through a callback, while note_refused_answer writes such an error into
 * the list.
 */
#include "browser/mock_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "browser/cdp_call.h"

namespace browser::devtools {

namespace {

using base::Json;

// Null both for a missing member and for params that are not an object, so callers need no check
// of their own.
const Json* member(const Json& params, std::string_view name) {
    return params.is_object() ? base::json_member(params, name) : nullptr;
}

// None for a fraction, a text or a negative number, and the rule then keeps its default: 200 is
// taken, 200.5 and "200" are not.
std::optional<std::uint64_t> whole(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    auto signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signed_value);
}

bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Address and method together identify a rule. One without a method is not the same as one for GET
// on that address, so both can stand in the list.
bool same_rule(const MockRule& rule, std::string_view url, const std::optional<std::string>& method) {
    return rule.url == url && rule.method == method;
}

// Both a missing word and `failed` end in the general reason.
std::string_view error_reason(const std::optional<std::string>& fail) {
    if (fail == "timed_out") return "TimedOut";
    if (fail == "offline") return "InternetDisconnected";
    if (fail == "aborted") return "Aborted";
    return "Failed";
}

// A failure here is ignored, since there is no further step to fall back on.
runtime::Task<void> continue_request(runtime::App& app, CdpConnection session, std::string request_id) {
    Json params = Json::object();
    params["requestId"] = std::move(request_id);
    std::string method = "Fetch.continueRequest";
    (void)co_await cdp_call(app, std::move(session), std::move(method), std::move(params));
}

// The rule is a copy, because the list may change during the delay. The session is copied into the
// first call as it may be needed again to let the request go on.
runtime::Task<void> answer_request(runtime::App& app, CdpConnection session, MockRule rule, std::string request_id,
                                   RefusedAnswer refused) {
    if (rule.delay_ms > 0) co_await app.timer(std::chrono::milliseconds(rule.delay_ms));
    // `fail` wins where a rule also has a status or a body.
    std::string method = rule.fail ? "Fetch.failRequest" : "Fetch.fulfillRequest";
    Json params = rule.fail ? fail_params(rule, request_id) : fulfil_params(rule, request_id);
    base::Result<Json> answered = co_await cdp_call(app, session, std::move(method), std::move(params));
    if (answered) co_return;
    // A refused answer must not leave the page's request hanging.
    co_await continue_request(app, session, request_id);
    // Told by address and method, since the rule may have moved in the list or left it by now.
    if (refused) refused(rule.url, rule.method, answered.error().with_causes());
}

}  // namespace

base::Result<void> check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), token_char))
        return base::fail(fmt::format("`{}` is not a header name (letters, digits and !#$%&'*+-.^_`|~ only)", name));
    // The length of 3 is given because the NUL would otherwise end the set of characters, and a
    // NUL in a value would pass.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return base::fail(fmt::format("the `{}` header's value has a line break in it", name));
    return {};
}

base::Result<MockRule> read_mock_rule(const Json& params) {
    const Json* url = member(params, "url");
    // Trimmed only for this test: the rule keeps the address as it was written.
    if (!url || !url->is_string() || base::trim_unicode_space(url->get_ref<const std::string&>()).empty())
        return base::fail("`url`: the addresses to answer, with * for any part (`*/api/orders*`)");
    MockRule rule;
    rule.url = url->get<std::string>();
    if (rule.url.size() > mock_url_limit)
        return base::fail(fmt::format("`url` is too long ({} characters at most)", mock_url_limit));
    if (const Json* fail = member(params, "fail"); fail && fail->is_string()) {
        const auto& word = fail->get_ref<const std::string&>();
        if (word != "failed" && word != "timed_out" && word != "offline" && word != "aborted")
            return base::fail("`fail`: failed, timed_out, offline or aborted");
        rule.fail = word;
    }
    // A string body is sent as it is and other JSON is written out as text, while null leaves the
    // rule's default.
    const Json* body = member(params, "body");
    if (body && body->is_string())
        rule.body = body->get<std::string>();
    else if (body && !body->is_null())
        rule.body = body->dump();
    // Without a content type the form of the body decides. An object or array is application/json,
    // but the same JSON handed over as a string is text/plain.
    if (const Json* type = member(params, "content_type"); type && type->is_string())
        rule.content_type = type->get<std::string>();
    else
        rule.content_type =
            body && (body->is_object() || body->is_array()) ? "application/json" : "text/plain; charset=utf-8";
    if (const Json* headers = member(params, "headers"); headers && headers->is_object())
        for (const auto& [name, value] : headers->items())
            rule.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    // Checked while the rule is read, so that a bad header is an error now and not a refused
    // answer once a request is waiting.
    QM_TRY(check_header("Content-Type", rule.content_type));
    for (const auto& [name, value] : rule.headers) QM_TRY(check_header(name, value));
    if (const Json* method = member(params, "method"); method && method->is_string()) {
        std::string upper = method->get<std::string>();
        // The request's method is compared exactly later on, so `post` has to become POST to fit.
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        rule.method = std::move(upper);
    }
    // Numbers out of range are pulled in and not refused: a status of 42 becomes 100 and 700
    // becomes 599, and a delay of 90000 below becomes 60000.
    if (auto status = whole(params, "status"))
        rule.status = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(*status, 100, 599));
    if (auto delay = whole(params, "delay_ms")) rule.delay_ms = std::min<std::uint64_t>(*delay, 60000);
    return rule;
}

// A replaced rule also moves to the end, behind others that may fit the same request.
void add_mock_rule(std::vector<MockRule>& rules, MockRule rule) {
    std::erase_if(rules, [&](const MockRule& r) { return same_rule(r, rule.url, rule.method); });
    rules.push_back(std::move(rule));
}

// The patterns carry no method, so a rule for POST also pauses a GET to the same address, which
// on_request_paused must then let go on.
Json mock_patterns(const std::vector<MockRule>& rules) {
    Json patterns = Json::array();
    for (const MockRule& rule : rules) {
        Json pattern = Json::object();
        pattern["urlPattern"] = rule.url;
        pattern["requestStage"] = "Request";
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

std::string mock_list_text(const std::vector<MockRule>& rules) {
    if (rules.empty()) return "No request is mocked.";
    std::vector<std::string> lines;
    for (const MockRule& rule : rules) {
        std::string outcome = rule.fail
                                  ? fmt::format("fails ({})", *rule.fail)
                                  : fmt::format("{} {} ({} bytes)", rule.status, rule.content_type, rule.body.size());
        std::string delay = rule.delay_ms ? fmt::format(" after {} ms", rule.delay_ms) : std::string();
        std::string refused =
            rule.refused ? fmt::format("; Chrome refused the last answer, so that request went to the network: {}",
                                       *rule.refused)
                         : std::string();
        lines.push_back(fmt::format("- {} {} \u2192 {}{}; answered {} time(s){}", rule.method.value_or("any"), rule.url,
                                    outcome, delay, rule.hits, refused));
    }
    return fmt::format("Mocked requests:\n{}", fmt::join(lines, "\n"));
}

// A `*` stands for any run of characters, even none, and a `?` for exactly one. For `*ab` and aab,
// the star first takes nothing and a fits, but b meets the second a; the star then takes one
// character, and ab fits to the end.
bool url_glob_match(std::string_view pattern, std::string_view url) {
    std::size_t p = 0;
    std::size_t u = 0;
    std::optional<std::pair<std::size_t, std::size_t>> star;
    while (u < url.size()) {
        // Tested before the plain comparison, so that a * in the address does not use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = {p, u};
            ++p;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == url[u])) {
            ++p;
            ++u;
        } else if (star) {
            // Lets the star take one character more and tries again from there. Only the latest
            // star is kept, since letting an earlier one take more could not fit anything this one
            // cannot.
            ++star->second;
            u = star->second;
            p = star->first + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Json fulfil_params(const MockRule& rule, const std::string& request_id) {
    Json headers = Json::array();
    headers.push_back(Json{{"name", "Content-Type"}, {"value", rule.content_type}});
    for (const auto& [name, value] : rule.headers) headers.push_back(Json{{"name", name}, {"value", value}});
    Json params = Json::object();
    params["requestId"] = request_id;
    params["responseCode"] = rule.status;
    params["responseHeaders"] = std::move(headers);
    // The Fetch command takes the body as base64, which also carries bytes that are not text.
    params["body"] = base::base64_encode(std::string_view(rule.body));
    return params;
}

Json fail_params(const MockRule& rule, const std::string& request_id) {
    Json params = Json::object();
    params["requestId"] = request_id;
    params["errorReason"] = error_reason(rule.fail);
    return params;
}

// Must be given each paused request, fitting or not, as the page waits until a command for it is
// sent.
void on_request_paused(runtime::App& app, std::vector<MockRule>& rules, const Json& params, CdpConnection session,
                       RefusedAnswer refused) {
    auto request_id = params.is_object() ? base::json_string(params, "requestId") : std::nullopt;
    if (!request_id) return;
    const Json* request = member(params, "request");
    std::string url = request ? base::json_string(*request, "url").value_or("") : std::string();
    std::string method = request ? base::json_string(*request, "method").value_or("GET") : std::string("GET");
    // The first fit in list order wins, so of two rules that both fit, the one added earlier
    // answers. A request without an address is compared as an empty text, which a pattern of stars
    // alone fits.
    auto fits = std::find_if(rules.begin(), rules.end(), [&](const MockRule& rule) {
        return url_glob_match(rule.url, url) && (!rule.method || *rule.method == method);
    });
    if (fits == rules.end()) {
        app.spawn(continue_request(app, std::move(session), *request_id)).detach();
        return;
    }
    // Counted before the answer is sent, so the number includes answers that are refused later.
    ++fits->hits;
    app.spawn(answer_request(app, std::move(session), *fits, *request_id, std::move(refused))).detach();
}

// If the rule has left the list meanwhile, nothing is noted. One put in its place with the same
// address and method takes the note.
void note_refused_answer(std::vector<MockRule>& rules, const std::string& url, const std::optional<std::string>& method,
                         const std::string& error) {
    auto found = std::find_if(rules.begin(), rules.end(), [&](const MockRule& r) { return same_rule(r, url, method); });
    if (found != rules.end()) found->refused = error;
}

}  // namespace browser::devtools
