/*
 * Plays one repository whose reviews, review comments, threads, issue comments and issues live in
 * memory, so that what a client posts can be read back. The board plugs itself into a
 * `FakeGitHub`: REST requests come through `answer`, which lets `store` do the work and may then
 * spoil the reply, while GraphQL posts go to `graphql`. Requests arrive on the server's threads
 * and tests call in from their own, so all lists, counters and switches are guarded by `m_lock`.
 * `m_changed` signals both the end of a hold and progress with reviews.
 */
#include "github/testing/review_board.h"

#include <ctime>
#include <regex>
#include <utility>

#include <fmt/format.h>

namespace github::testing {
namespace {

// Turns the verb a client sends into the state that is read back later. Whatever is not one of the
// two named verbs, a missing event included, becomes a plain comment.
std::string_view state_of_event(std::string_view event) {
    if (event == "APPROVE") return "APPROVED";
    if (event == "REQUEST_CHANGES") return "CHANGES_REQUESTED";
    return "COMMENTED";
}

FakeReply reply_json(int status, const nlohmann::json& value) { return FakeGitHub::json(status, value.dump()); }

// What is posted is stamped with the time it was taken, as GitHub does.
std::string now_stamp() {
    const std::time_t seconds = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // `tm` counts years from 1900 and months from zero, so 124, 0 and 2 print as 2024-01-02. The
    // time is UTC, which the closing Z states, and is no finer than a second.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace

ReviewBoard::ReviewBoard(FakeGitHub& server, std::string owner, std::string name, std::string login)
    : m_prefix(fmt::format("/api/v3/repos/{}/{}/", owner, name)), m_login(std::move(login)) {
    // Takes the server's fallback and its GraphQL route, replacing what was set there. Routes a
    // test adds with `on` still come first, since the fallback is asked only when none matches.
    // Both handlers keep `this`, so the server must not call them once the board is gone.
    server.otherwise([this](const RecordedRequest& request) { return answer(request); });
    server.on_graphql([this](const RecordedRequest& request) { return graphql(request); });
}

ReviewBoard::~ReviewBoard() {
    std::unique_lock guard(m_lock);
    // Without this, a server thread parked in `store` would still be waiting on `m_changed` when
    // it is destroyed.
    m_holding = false;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_held == 0; });
}

void ReviewBoard::hold_reviews() {
    std::lock_guard guard(m_lock);
    m_holding = true;
}

// Ends the hold, then returns once the board has that many reviews in total, not that many
// released ones: with one stored earlier and two held, pass 3. A review that is refused is never
// stored, so counting on it would wait forever.
void ReviewBoard::release_reviews(std::size_t reviews) {
    std::unique_lock guard(m_lock);
    m_holding = false;
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return m_reviews.size() >= reviews; });
}

std::vector<ReviewBoard::Thread> ReviewBoard::threads() const {
    std::lock_guard guard(m_lock);
    return m_threads;
}

std::size_t ReviewBoard::review_count() const {
    std::lock_guard guard(m_lock);
    return m_reviews.size();
}

std::size_t ReviewBoard::comment_count() const {
    std::lock_guard guard(m_lock);
    return m_comments.size();
}

std::size_t ReviewBoard::issue_comment_count() const {
    std::lock_guard guard(m_lock);
    return m_issue_comments.size();
}

std::size_t ReviewBoard::issue_count() const {
    std::lock_guard guard(m_lock);
    return m_issues.size();
}

// Arms one fault for the next POST that is stored successfully; `answer` uses it up. The duration
// matters only for `Fault::Held`.
void ReviewBoard::after_storing(Fault fault, std::chrono::milliseconds held) {
    std::lock_guard guard(m_lock);
    m_fault = fault;
    m_held_for = held;
}

// From now on a new comment on exactly this path and line gets a 422, whether it comes alone or
// within a review.
void ReviewBoard::refuse_line(std::string path, std::uint64_t line) {
    std::lock_guard guard(m_lock);
    m_refused.emplace_back(std::move(path), line);
}

std::uint64_t ReviewBoard::reply_as(std::uint64_t pull, std::uint64_t to, std::string login, std::string body,
                                    std::string association) {
    std::lock_guard guard(m_lock);
    // `comment` signs everything with the board's own login, so the entry it just appended is
    // changed afterwards. That entry is still the last one because the lock is held throughout.
    // `made` is a copy with the old login and serves only for its id.
    nlohmann::json made = comment(pull, {{"body", std::move(body)}}, to, std::nullopt);
    m_comments.back()["user"]["login"] = login;
    m_comments.back()["author_association"] = association;
    return made["id"].get<std::uint64_t>();
}

std::uint64_t ReviewBoard::comment_as(std::uint64_t pull, std::string login, std::string body,
                                      std::string association) {
    std::lock_guard guard(m_lock);
    // Draws from the same counter as reviews and review comments, so an id is never shared between
    // these kinds.
    const std::uint64_t id = m_next_id++;
    // Carries a fixed time, the same on every run, whereas comments posted through the API get the
    // current one.
    m_issue_comments.push_back({{"id", id},
                                {"user", {{"login", std::move(login)}}},
                                {"body", std::move(body)},
                                {"created_at", "2024-01-02T03:04:05Z"},
                                {"author_association", std::move(association)},
                                {"issue", pull}});
    return id;
}

// Changes the text only and leaves the creation time as it was. It looks among issue comments, not
// review comments, and an unknown id changes nothing.
void ReviewBoard::edit_comment(std::uint64_t id, std::string body) {
    std::lock_guard guard(m_lock);
    for (auto& c : m_issue_comments)
        if (c["id"] == id) c["body"] = body;
}

// Builds and stores a review comment for `reply_as` and for the POST branches of `store`. It takes
// no lock itself, so the caller must hold `m_lock`. Fields missing from `sent` get defaults; a
// reply that brings only a body thus has an empty path and a null line.
nlohmann::json ReviewBoard::comment(std::uint64_t pull, const nlohmann::json& sent,
                                    std::optional<std::uint64_t> reply_to, std::optional<std::uint64_t> review) {
    const std::uint64_t id = m_next_id++;
    // The "pull" entry is what later lookups go by: `of_pull` and `graphql` use it to tell which
    // pull request a comment belongs to. A null review id marks a comment made outside any review,
    // which a search by review then passes over.
    nlohmann::json made = {{"id", id},
                           {"node_id", fmt::format("PRRC_{}", id)},
                           {"pull_request_review_id", review ? nlohmann::json(*review) : nlohmann::json(nullptr)},
                           {"user", {{"login", m_login}, {"type", "User"}}},
                           {"author_association", "OWNER"},
                           {"body", sent.value("body", "")},
                           {"path", sent.value("path", "")},
                           {"line", sent.contains("line") ? sent["line"] : nlohmann::json(nullptr)},
                           {"original_line", sent.contains("line") ? sent["line"] : nlohmann::json(nullptr)},
                           {"side", sent.value("side", "RIGHT")},
                           {"in_reply_to_id", reply_to ? nlohmann::json(*reply_to) : nlohmann::json(nullptr)},
                           {"diff_hunk", "@@ -1 +1 @@"},
                           {"created_at", now_stamp()},
                           {"html_url", fmt::format("https://github.com/pull/{}#discussion_r{}", pull, id)},
                           {"pull", pull}};
    m_comments.push_back(made);
    // Only a comment that starts a conversation opens a thread; a reply joins one. The thread's
    // name comes from its first comment: comment 7 gets thread PRRT_7, unresolved.
    if (!reply_to) m_threads.push_back({fmt::format("PRRT_{}", id), id, false});
    return made;
}

// Faults are applied after `store` has done its work, so the client sees a late, failed or broken
// answer to something that was in fact saved. That lets a test check what a client does before it
// sends again. GraphQL posts do not pass through here and leave the fault armed.
std::optional<FakeReply> ReviewBoard::answer(const RecordedRequest& request) {
    std::optional<FakeReply> reply = store(request);
    // Reads and refused posts return early, so a 422 does not use up the fault.
    if (!reply || request.method != "POST" || reply->status >= 300) return reply;
    std::lock_guard guard(m_lock);
    // The exchange disarms the fault as it reads it, so only one post is hit and a retry gets a
    // normal answer.
    switch (std::exchange(m_fault, Fault::None)) {
        case Fault::None:
            break;
        case Fault::Held:
            reply->delay = m_held_for;
            break;
        case Fault::BadGateway:
            reply = FakeGitHub::error(502, "Bad Gateway");
            break;
        case Fault::Reset:
            reply->reset = true;
            break;
    }
    return reply;
}

std::optional<FakeReply> ReviewBoard::store(const RecordedRequest& request) {
    if (!request.target.starts_with(m_prefix)) return std::nullopt;
    // Cuts off prefix and query. With the prefix "/api/v3/repos/o/r/" of 18 characters and the
    // question mark at 34, 16 characters remain: "pulls/5/comments". Without a query the count is
    // huge and `substr` stops at the end of the target.
    const std::string path = request.target.substr(m_prefix.size(), request.target.find('?') - m_prefix.size());
    // A request without a body counts as an empty object, so the `value` calls below can fall back
    // to their defaults.
    const auto sent = nlohmann::json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    std::smatch m;
    // Kept until the function returns, so checking and storing are one step for other requests. A
    // unique lock is needed because the wait below gives it up for a while.
    std::unique_lock guard(m_lock);
    // A held review waits before it is stored, so `review_count` does not include it yet. This
    // differs from the server's own `hold_writes`, which holds the answer after the handler has
    // run.
    if (request.method == "POST" && m_holding && std::regex_match(path, std::regex(R"(pulls/\d+/reviews)"))) {
        ++m_held;
        m_changed.wait(guard, [this] { return !m_holding; });
        --m_held;
        // Tells the destructor, which waits for the number of held reviews to reach zero.
        m_changed.notify_all();
    }
    const auto refused = [&](const nlohmann::json& c) {
        for (const auto& [file, line] : m_refused)
            if (c.value("path", "") == file && c.value("line", std::uint64_t{0}) == line) return true;
        return false;
    };
    // Lists a pull request's review comments in the order they were stored. With a review id, only
    // those made in that review are kept.
    const auto of_pull = [&](std::uint64_t pull, std::optional<std::uint64_t> review) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& c : m_comments)
            if (c["pull"] == pull && (!review || c["pull_request_review_id"] == *review)) list.push_back(c);
        return list;
    };
    // Each pattern must match the whole path, so "pulls/5/reviews" does not catch
    // "pulls/5/reviews/9/comments". The matches in `m` point into `path`, which therefore has to
    // stay a named string.
    if (request.method == "POST" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/reviews)"))) {
        const std::uint64_t pull = std::stoull(m[1]);
        // All comments are checked before the first is stored, so one refused line rejects the
        // whole review and leaves nothing behind.
        for (const auto& c : sent.value("comments", nlohmann::json::array()))
            if (refused(c)) return FakeGitHub::validation_failed({"Line could not be resolved"});
        // The review takes its id first so that its comments can refer to it. With the counter at
        // 5, a review with two comments gets 5 and the comments 6 and 7, each opening its own
        // thread.
        const std::uint64_t id = m_next_id++;
        for (const auto& c : sent.value("comments", nlohmann::json::array())) comment(pull, c, std::nullopt, id);
        nlohmann::json review = {{"id", id},
                                 {"user", {{"login", m_login}}},
                                 {"state", state_of_event(sent.value("event", ""))},
                                 {"body", sent.value("body", "")},
                                 {"commit_id", sent.value("commit_id", "")},
                                 {"submitted_at", now_stamp()},
                                 {"pull", pull}};
        m_reviews.push_back(review);
        // Wakes `release_reviews`, which looks at the number of stored reviews again.
        m_changed.notify_all();
        return reply_json(200, review);
    }
    if (request.method == "GET" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/reviews)"))) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : m_reviews)
            if (r["pull"] == std::stoull(m[1])) list.push_back(r);
        return reply_json(200, list);
    }
    if (request.method == "GET" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/reviews/(\d+)/comments)")))
        return reply_json(200, of_pull(std::stoull(m[1]), std::stoull(m[2])));
    if (request.method == "GET" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/comments)")))
        return reply_json(200, of_pull(std::stoull(m[1]), std::nullopt));
    if (request.method == "POST" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/comments)"))) {
        if (refused(sent)) return FakeGitHub::validation_failed({"Line could not be resolved"});
        return reply_json(201, comment(std::stoull(m[1]), sent, std::nullopt, std::nullopt));
    }
    // The id being answered is stored as given, without checking that such a comment exists, and
    // the reply opens no new thread.
    if (request.method == "POST" && std::regex_match(path, m, std::regex(R"(pulls/(\d+)/comments/(\d+)/replies)")))
        return reply_json(201, comment(std::stoull(m[1]), sent, std::stoull(m[2]), std::nullopt));
    // The number may be that of an issue or a pull request; it is not checked, only stored, so
    // that the listing below can find the comment again.
    if (request.method == "POST" && std::regex_match(path, m, std::regex(R"(issues/(\d+)/comments)"))) {
        const std::uint64_t id = m_next_id++;
        nlohmann::json made = {
            {"id", id},
            {"user", {{"login", m_login}}},
            {"body", sent.value("body", "")},
            {"created_at", now_stamp()},
            {"html_url", fmt::format("https://github.com/issues/{}#issuecomment-{}", m[1].str(), id)},
            {"author_association", "OWNER"},
            {"issue", std::stoull(m[1])}};
        m_issue_comments.push_back(made);
        return reply_json(201, made);
    }
    if (request.method == "GET" && std::regex_match(path, m, std::regex(R"(issues/(\d+)/comments)"))) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& c : m_issue_comments)
            if (c["issue"] == std::stoull(m[1])) list.push_back(c);
        return reply_json(200, list);
    }
    if (request.method == "POST" && path == "issues") {
        // Issues are numbered by a counter of their own, apart from the ids of comments and
        // reviews.
        const std::uint64_t number = m_next_issue++;
        // Taken once, so that both times are equal even if the clock moves on to the next second
        // in between.
        const std::string stamp = now_stamp();
        nlohmann::json made = {{"number", number},
                               {"title", sent.value("title", "")},
                               {"state", "open"},
                               {"html_url", fmt::format("https://github.com/issues/{}", number)},
                               {"body", sent.value("body", "")},
                               {"user", {{"login", m_login}}},
                               {"labels", nlohmann::json::array()},
                               {"assignees", nlohmann::json::array()},
                               {"comments", 0},
                               {"created_at", stamp},
                               {"updated_at", stamp}};
        m_issues.push_back(made);
        return reply_json(201, made);
    }
    if (request.method == "GET" && path == "issues") {
        // Keeps the question mark, because the pattern below expects a ? or & before the name. In
        // "?state=open&creator=ann" the capture is "ann". The value is compared as sent, without
        // percent-decoding, and other parameters do not narrow the list.
        const std::string query =
            request.target.find('?') == std::string::npos ? "" : request.target.substr(request.target.find('?'));
        std::smatch creator;
        const bool by_creator = std::regex_search(query, creator, std::regex(R"([?&]creator=([^&]*))"));
        nlohmann::json list = nlohmann::json::array();
        for (const auto& issue : m_issues)
            if (!by_creator || issue["user"]["login"] == creator[1].str()) list.push_back(issue);
        return reply_json(200, list);
    }
    if (std::regex_match(path, m, std::regex(R"(issues/comments/(\d+))"))) {
        for (auto& c : m_issue_comments) {
            if (c["id"] != std::stoull(m[1])) continue;
            // PATCH replaces the text, and the changed comment is the reply; a GET falls through
            // to the same reply with nothing changed.
            if (request.method == "PATCH") c["body"] = sent.value("body", "");
            return reply_json(200, c);
        }
        return FakeGitHub::error(404, "Not Found");
    }
    // Leaves the request to the server, which answers it with its 404.
    return std::nullopt;
}

// Tells the two supported documents apart by a name that occurs in the query text; the query
// itself is not parsed, so the reply has a fixed shape whatever fields were asked for.
FakeReply ReviewBoard::graphql(const RecordedRequest& request) {
    const auto sent = nlohmann::json::parse(request.body, nullptr, false);
    const std::string query = sent.is_object() ? sent.value("query", "") : "";
    std::lock_guard guard(m_lock);
    if (query.find("resolveReviewThread") != std::string::npos) {
        const std::string id = sent["variables"].value("id", "");
        for (auto& thread : m_threads) {
            if (thread.node_id != id) continue;
            thread.resolved = true;
            return reply_json(200, {{"data", {{"resolveReviewThread", {{"thread", {{"id", id}}}}}}}});
        }
        // An unknown thread still gets status 200, with null data and an `errors` list, as GraphQL
        // reports failures. A client has to look into the body to notice it.
        return reply_json(
            200, {{"data", {{"resolveReviewThread", nullptr}}},
                  {"errors", {{{"message", "Could not resolve to a node with the global id of '" + id + "'"}}}}});
    }
    if (query.find("reviewThreads") != std::string::npos) {
        const std::uint64_t pull = sent["variables"].value("number", std::uint64_t{0});
        nlohmann::json nodes = nlohmann::json::array();
        // A thread knows only its first comment, so its pull request is found through that
        // comment's "pull" entry. Replies do not appear in the result.
        for (const auto& thread : m_threads) {
            bool of_pull = false;
            for (const auto& c : m_comments)
                if (c["id"] == thread.first_comment) of_pull = c["pull"] == pull;
            if (!of_pull) continue;
            // The extra level of braces around "databaseId" makes `nodes` an array with one object
            // in it, not an object.
            nodes.push_back({{"id", thread.node_id},
                             {"isResolved", thread.resolved},
                             {"comments", {{"nodes", {{{"databaseId", thread.first_comment}}}}}}});
        }
        return reply_json(200,
                          {{"data", {{"repository", {{"pullRequest", {{"reviewThreads", {{"nodes", nodes}}}}}}}}}});
    }
    return reply_json(200, {{"errors", {{{"message", "This fake answers only the review-thread documents"}}}}});
}

}  // namespace github::testing
