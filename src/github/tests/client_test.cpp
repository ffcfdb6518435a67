/*
 * Drives the HTTP client and the typed calls built on it against fake GitHub servers on local
 * ports, checking headers, redirects, paging, size limits and connection reuse by what the servers
 * record. The main fixture has two servers: the client is bound to the first, and the second plays
 * a foreign host whose request count shows whether anything was sent there. A test registers
 * routes, makes a call, then reads the recorded requests and the value or error text. Tests
 * outside the fixture cover a server that is gone and the limits of the handle pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/program_version.h"
#include "github/checks.h"
#include "github/client.h"
#include "github/pulls.h"
#include "github/testing/fake_github.h"
#include "github/writes.h"

namespace github {
namespace {

using testing::FakeGitHub;
using testing::FakeReply;

// Builds one page of pulls numbered from `from`: items_json(100, 100) holds 100 to 199, so
// consecutive pages join without gaps or repeats. The comma precedes every item but the first, and
// a count of 0 gives "[]".
std::string items_json(std::size_t from, std::size_t count) {
    std::string body = "[";
    for (std::size_t i = 0; i < count; ++i)
        body += fmt::format("{}{{\"number\":{},\"title\":\"t\",\"user\":{{\"login\":\"u\"}}}}", i ? "," : "", from + i);
    return body + "]";
}

class Wire : public ::testing::Test {
protected:
    FakeGitHub gh;
    FakeGitHub other;
    // Members are built in the order of declaration, and this one reads gh.api_base(), so gh must
    // stay above it.
    GitHubClient client{gh.api_base(), "secret-token"};
    RepoRef repo{"o", "r"};
};

TEST_F(Wire, every_request_carries_the_fixed_headers_and_no_expect) {
    gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"me"})"));
    gh.on("POST", "/api/v3/repos/o/r/issues/1/comments", FakeGitHub::json(201, R"({"id":9,"body":"hi"})"));
    ASSERT_TRUE(client.get_json("/user"));
    ASSERT_TRUE(client.get_json("/user"));
    EXPECT_EQ(gh.connections(), 1u) << "the second request reuses the pooled connection";
    // libcurl may add an Expect: 100-continue header to a longer body by itself; 2000 characters
    // give it the occasion.
    auto comment = Door::add_issue_comment(client, repo, 1, std::string(2000, 'x'), "");
    ASSERT_TRUE(comment) << comment.error().with_causes();
    for (const auto& request : gh.requests()) {
        EXPECT_EQ(request.header("authorization"), "Bearer secret-token");
        EXPECT_EQ(request.header("accept"), "application/vnd.github+json");
        EXPECT_EQ(request.header("x-github-api-version"), "2022-11-28");
        EXPECT_EQ(request.header("user-agent"), fmt::format("Quillmarch/{}", base::program_version()));
        EXPECT_FALSE(request.header("expect"));
    }
    // Requests are recorded in order: 0 and 1 are the two reads, 2 is the comment.
    EXPECT_EQ(gh.requests()[2].header("content-type"), "application/json; charset=utf-8");
    // libcurl would send a write again by itself over a reused connection
    // that dies before the reply: a write opens one of its own.
    EXPECT_EQ(gh.connections(), 2u) << "a write never rides a reused connection";
}

TEST_F(Wire, redirects_under_the_base_are_followed_with_their_method_and_body) {
    // 307 and 308 repeat the method and body, while 303 turns the request into a GET without a
    // body. The chain mixes path-only and absolute locations, and its three hops are the most the
    // client follows.
    gh.on("PATCH", "/api/v3/repos/o/r/issues/3", FakeGitHub::redirect(307, "/api/v3/b"));
    gh.on("PATCH", "/api/v3/b", FakeGitHub::redirect(308, gh.url("/api/v3/c")));
    gh.on("PATCH", "/api/v3/c", FakeGitHub::redirect(303, "/api/v3/d"));
    gh.on("GET", "/api/v3/d", FakeGitHub::json(200, R"({"number":3})"));
    auto reply = Door::update_issue(client, repo, 3, {"k"});
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->number, 3u);
    const auto requests = gh.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].method, "PATCH");
    EXPECT_EQ(requests[1].body, "{\n  \"assignees\": [\n    \"k\"\n  ]\n}");
    EXPECT_EQ(requests[2].body, requests[0].body);
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].body, "");
}

TEST_F(Wire, a_fourth_redirect_and_one_to_another_host_are_refused) {
    // r0 to r3 are asked, which makes four requests and three followed hops. The answer of r3
    // would be the fourth redirect, so r4 is not reached.
    for (int i = 0; i < 5; ++i)
        gh.on("GET", fmt::format("/api/v3/r{}", i), FakeGitHub::redirect(302, fmt::format("/api/v3/r{}", i + 1)));
    auto looped = client.get("r0", accept_github);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error().message(), "too many redirects from " + gh.host());
    EXPECT_EQ(gh.request_count(), 4u);

    gh.on("GET", "/api/v3/away", FakeGitHub::redirect(301, other.url("/api/v3/away")));
    auto away = client.get("away", accept_github);
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().message(),
              fmt::format("GitHub sent the request on to {}; the token is sent only to {}", other.host(), gh.host()));
    // The address is refused before anything is sent, as the other server's count of zero confirms
    // at the end.
    auto absolute = client.get(other.url("/api/v3/user"), accept_github);
    ASSERT_FALSE(absolute);
    EXPECT_EQ(absolute.error().message(), "refusing to send the token to another host: " + other.url("/api/v3/user"));
    // "/api/v3x" begins with the same characters as the base path "/api/v3", so the comparison has
    // to end at a path boundary and not at a mere text prefix.
    EXPECT_FALSE(client.get(gh.url("/api/v3x/user"), accept_github));
    EXPECT_EQ(other.request_count(), 0u);
}

TEST_F(Wire, redirects_that_cannot_be_resolved_come_back_as_replies) {
    gh.on("GET", "/api/v3/rel", FakeGitHub::redirect(307, "relative/path"));
    // A location starting with two slashes names a host. It must not be taken for a path on this
    // server, although it starts with a slash as the accepted "/api/v3/b" does.
    gh.on("GET", "/api/v3/net", FakeGitHub::redirect(307, "//" + other.host() + "/x"));
    for (const char* path : {"rel", "net"}) {
        auto reply = client.get(path, accept_github);
        ASSERT_TRUE(reply);
        // The unfollowed redirect is a successful result carrying its status; it becomes an error
        // only when passed to reply_error.
        EXPECT_EQ(reply->status, 307);
        EXPECT_EQ(reply_error(std::move(*reply)).error().message(), "GitHub returned 307: Temporary Redirect");
    }
    EXPECT_EQ(other.request_count(), 0u);
}

TEST_F(Wire, a_token_with_a_line_break_sends_nothing) {
    // Inside a header value the line break would start a header of its own. The request must fail
    // before a connection is opened, and it reads like an unreachable host.
    const GitHubClient broken(gh.api_base(), "tok\r\nX-Injected: 1");
    auto reply = broken.get_json("user");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "GitHub could not be reached at " + gh.host() + ".");
    EXPECT_EQ(reply.error().with_causes().find("tok"), std::string::npos) << "the token is in no message";
    EXPECT_EQ(gh.request_count(), 0u);
    EXPECT_EQ(gh.connections(), 0u);
}

TEST(Unreachable, a_stopped_server_reads_as_one_sentence_with_the_library_s_words_as_its_detail) {
    // Held by pointer so that the server can be destroyed before the client is used. Its host and
    // API base are read beforehand, while it still exists.
    auto gone = std::make_unique<FakeGitHub>();
    const std::string host = gone->host();
    const GitHubClient client(gone->api_base(), "t");
    gone.reset();
    for (const auto& reply : {client.get_json("user"), client.graphql("query { viewer { login } }", {})}) {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().is(GitHubErrorKind::Unreachable));
        EXPECT_EQ(reply.error().message(), "GitHub could not be reached at " + host + ".");
        ASSERT_EQ(reply.error().causes().size(), 1u);
        EXPECT_FALSE(reply.error().causes()[0].empty());
        // error_text puts the cause right behind the sentence, so a cause that also said "could
        // not" would repeat it.
        EXPECT_EQ(reply.error().causes()[0].find("could not"), std::string::npos) << "said once";
        // Screens with one line for it keep the sentence whole, the words after it.
        const std::string words = reply.error().causes()[0];
        // The closing full stop is added only when the library's words don't end with one already.
        EXPECT_EQ(error_text(reply.error()),
                  "GitHub could not be reached at " + host + ". " + words + (words.ends_with('.') ? "" : "."));
        // Context goes in front with a colon, and the cause still follows the sentence instead of
        // joining a chain of colons.
        EXPECT_EQ(error_text(reply.error().context("Opening #5 failed")),
                  "Opening #5 failed: GitHub could not be reached at " + host + ". " + words +
                      (words.ends_with('.') ? "" : "."));
    }
    const base::Error other = base::Error(GitHubErrorKind::Status, "GitHub returned 502.").with_cause(base::Error("x"));
    EXPECT_EQ(error_text(other), other.with_causes()) << "any other failure reads as its whole chain";
}

TEST_F(Wire, paging_follows_next_links_and_stops_at_a_thousand) {
    const std::string list = "/api/v3/repos/o/r/pulls";
    // Later pages live under a different path than the first, so the list is complete only if the
    // client takes the address from the Link header rather than counting pages up itself.
    const std::string next = gh.url("/api/v3/repositories/77/pulls");
    gh.on("GET", list + "?state=open&sort=updated&direction=desc&per_page=100", [&](const auto&) {
        FakeReply reply = FakeGitHub::json(200, items_json(0, 100));
        reply.headers.emplace_back("Link",
                                   fmt::format("<{}?page=2>; rel=\"next\", <{}?page=3>; rel=\"last\"", next, next));
        return reply;
    });
    gh.on("GET", "/api/v3/repositories/77/pulls?page=2", [&](const auto&) {
        FakeReply reply = FakeGitHub::json(200, items_json(100, 100));
        reply.headers.emplace_back("Link", fmt::format("<{}?page=3>; rel=\"next\"", next));
        return reply;
    });
    // This page has no Link header, which ends the list.
    gh.on("GET", "/api/v3/repositories/77/pulls?page=3", FakeGitHub::json(200, items_json(200, 50)));
    auto pulls = list_pulls(client, repo);
    ASSERT_TRUE(pulls) << pulls.error().with_causes();
    ASSERT_EQ(pulls->size(), 250u);
    // Pages of 100, 100 and 50 items numbered from 0 make 250 items, the last of them 249.
    EXPECT_EQ(pulls->back().number, 249u);
    EXPECT_EQ(gh.request_count(), 3u);

    // Twelve pages on offer: ten are read, none after.
    for (int page = 1; page <= 12; ++page)
        gh.on("GET", fmt::format("/api/v3/repositories/5/files?page={}", page), [&, page](const auto&) {
            FakeReply reply = FakeGitHub::json(200, "[" + std::string(99 * 16, ' ') + "]");
            std::string files = "[";
            for (int i = 0; i < 100; ++i) files += fmt::format("{}{{\"filename\":\"f{}\"}}", i ? "," : "", i);
            reply.body = files + "]";
            // Even the twelfth page offers a next one, so nothing but the client's own limit can
            // end the reading.
            reply.headers.emplace_back(
                "Link", fmt::format("<{}?page={}>; rel=\"next\"", gh.url("/api/v3/repositories/5/files"), page + 1));
            return reply;
        });
    // The first request is redirected to page 1, so paging has to go on from a redirected reply.
    // The redirect doesn't count as one of the ten pages.
    gh.on("GET", "/api/v3/repos/o/r/pulls/1/files?per_page=100", [&](const auto&) {
        return FakeReply{302, {{"Location", gh.url("/api/v3/repositories/5/files?page=1")}}, "", {}};
    });
    // The first half of the test already made three requests, so the second half counts from here.
    const std::size_t before = gh.request_count();
    auto files = pull_files(client, repo, 1);
    ASSERT_TRUE(files) << files.error().with_causes();
    EXPECT_EQ(files->size(), 1000u);
    EXPECT_EQ(gh.request_count() - before, 11u) << "the redirect and ten pages";
}

TEST_F(Wire, a_foreign_next_link_ends_the_list_and_a_failing_page_fails_it) {
    gh.on("GET", "/api/v3/repos/o/r/pulls/2/commits?per_page=100", [&](const auto&) {
        FakeReply reply = FakeGitHub::json(200, R"([{"sha":"a","commit":{"message":"m"}}])");
        // A next link to another host is not followed and is no error either: the list ends with
        // the one commit already read.
        reply.headers.emplace_back(
            "Link", fmt::format("<{}>; rel=\"next\"", other.url("/api/v3/repositories/1/commits?page=2")));
        return reply;
    });
    auto commits = pull_commits(client, repo, 2);
    ASSERT_TRUE(commits);
    EXPECT_EQ(commits->size(), 1u);
    EXPECT_EQ(other.request_count(), 0u);

    gh.on("GET", "/api/v3/repos/o/r/pulls/3/reviews?per_page=100", [&](const auto&) {
        FakeReply reply = FakeGitHub::json(200, R"([{"id":1,"state":"APPROVED"}])");
        // The header name is in lower case here, since HTTP header names are matched without
        // regard to case.
        reply.headers.emplace_back("link",
                                   fmt::format("<{}>; rel=\"next\"", gh.url("/api/v3/repositories/1/reviews?page=2")));
        return reply;
    });
    // The second page fails after the first was read. The call returns the error and not the one
    // review it has, so a caller can't take a partial list for a whole one.
    gh.on("GET", "/api/v3/repositories/1/reviews?page=2", FakeGitHub::json(500, "<html>down</html>"));
    auto reviews = list_reviews(client, repo, 3);
    ASSERT_FALSE(reviews);
    EXPECT_EQ(reviews.error().message(), "GitHub returned 500: Internal Server Error");
}

TEST_F(Wire, json_bodies_are_read_up_to_exactly_ten_mebibytes) {
    // Two quotes around limit - 2 letters make exactly json_body_limit bytes. The "over" reply
    // adds one space, which is still valid JSON, so it can fail only for its size.
    const std::string fits = "\"" + std::string(json_body_limit - 2, 'a') + "\"";
    gh.on("GET", "/api/v3/fits", FakeGitHub::json(200, fits));
    gh.on("GET", "/api/v3/over", FakeGitHub::json(200, fits + " "));
    auto read = client.get_json("fits");
    ASSERT_TRUE(read) << read.error().with_causes();
    EXPECT_EQ(read->get_ref<const std::string&>().size(), json_body_limit - 2);
    auto over = client.get_json("over");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "unexpected reply from GitHub");
    EXPECT_EQ(over.error().causes().at(0), "the reply is larger than 10 MiB");
    // The pooled connection that was cut short is not reused broken.
    EXPECT_TRUE(client.get_json("fits"));
}

TEST_F(Wire, typed_forms_read_their_records) {
    // The same empty 204 is an error where JSON is asked for and a success for the rerun, which
    // needs no record back.
    gh.on("GET", "/api/v3/empty", FakeReply{204, {}, "", {}});
    gh.on("POST", "/api/v3/repos/o/r/actions/jobs/42/rerun", FakeReply{204, {}, "", {}});
    // White space after the value is accepted, while other text after it makes the whole reply
    // unreadable.
    gh.on("GET", "/api/v3/trailing", FakeGitHub::json(200, "[]\n"));
    gh.on("GET", "/api/v3/junk", FakeGitHub::json(200, "[] x"));
    EXPECT_EQ(client.get_json("empty").error().message(), "unexpected reply from GitHub");
    Check job;
    job.id = 42;
    job.from_actions = true;
    EXPECT_TRUE(Door::rerun_check(client, repo, job));
    // A write without fields still sends an empty JSON object.
    EXPECT_EQ(gh.requests().back().body, "{}");
    EXPECT_TRUE(client.get_json("trailing"));
    EXPECT_FALSE(client.get_json("junk"));
}

TEST_F(Wire, downloads_leave_the_base_only_without_the_token) {
    const GitHubClient tls("https://127.0.0.1:1/api/v3", "tok");
    EXPECT_FALSE(tls.download_text("x", 10)) << "nothing listens there";

    // Here a redirect to another host is followed, unlike in client.get, but the request that goes
    // there must carry neither the token nor the API version header.
    gh.on("GET", "/api/v3/repos/o/r/actions/jobs/1/logs", FakeGitHub::redirect(302, other.url("/signed/log?sig=1")));
    other.on("GET", "/signed/log", FakeReply{200, {}, "line one\nline two\n", {}});
    auto log = client.download_text("repos/o/r/actions/jobs/1/logs", 100);
    ASSERT_TRUE(log) << log.error().with_causes();
    EXPECT_EQ(*log, "line one\nline two\n");
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_FALSE(other.requests()[0].header("authorization"));
    EXPECT_FALSE(other.requests()[0].header("x-github-api-version"));
    // A log on the API host itself is read up to the caller's limit, past
    // the limit of JSON replies.
    gh.on("GET", "/api/v3/big/log", FakeReply{200, {}, std::string(json_body_limit + 1, 'x'), {}});
    auto big = client.download_text("big/log", log_body_limit);
    ASSERT_TRUE(big) << big.error().with_causes();
    EXPECT_EQ(big->size(), json_body_limit + 1);
    // The body is one byte longer than this limit, and the same route succeeded above with the
    // larger one.
    EXPECT_EQ(client.download_text("big/log", json_body_limit).error().message(),
              "the download is too large or not text");
    // The log is 18 bytes long, 8 letters and a line break twice, so 17 is one too few. The
    // download then fails as a whole and is not cut short.
    auto small = client.download_text("repos/o/r/actions/jobs/1/logs", 17);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().message(), "the download is too large or not text");
}

TEST_F(Wire, graphql_hands_back_data_or_githubs_messages) {
    std::string answer;
    // The route refers to `answer` itself, so each assignment below sets the next reply.
    gh.on_graphql([&](const auto&) { return FakeGitHub::json(200, answer); });
    const base::Json vars = {{"a", 1}};
    // An empty errors list counts as success.
    answer = R"({"data": {"x": 1}, "errors": []})";
    EXPECT_EQ(client.graphql("q", vars).value(), (base::Json{{"x", 1}}));
    // A single error outweighs the data that came with it. The entry "s" is no object with a
    // message and is skipped, which leaves A and B.
    answer = R"({"errors": [{"message": "A"}, "s", {"message": "B"}], "data": {"x": 1}})";
    EXPECT_EQ(client.graphql("q", vars).error().message(), "GitHub: A; B");
    // Without a usable message the call still fails, and only the prefix is left of the text.
    answer = R"({"errors": ["only strings"]})";
    EXPECT_EQ(client.graphql("q", vars).error().message(), "GitHub: ");
    // Valid JSON without a data member is no error: the caller gets null and has to check for it.
    for (const char* shape : {"null", "[1]", "{\"other\": 1}"}) {
        answer = shape;
        EXPECT_TRUE(client.graphql("q", vars).value().is_null()) << shape;
    }
    const auto request = gh.requests().back();
    // The GraphQL address lies beside the REST base "/api/v3", not below it.
    EXPECT_EQ(request.target, "/api/graphql");
    EXPECT_FALSE(request.header("x-github-api-version"));
    EXPECT_EQ(request.body, "{\n  \"query\": \"q\",\n  \"variables\": {\n    \"a\": 1\n  }\n}");

    FakeGitHub redirecting;
    // A GraphQL request does not follow even a redirect on its own host, where a REST call would;
    // the count of one request shows it.
    redirecting.on_graphql([&](const auto&) { return FakeGitHub::redirect(307, "/api/graphql2"); });
    const GitHubClient moved(redirecting.api_base(), "t");
    EXPECT_EQ(moved.graphql("q", vars).error().message(), "GitHub returned 307: Temporary Redirect");
    EXPECT_EQ(redirecting.request_count(), 1u);
}

TEST_F(Wire, the_checks_of_a_commit_read_both_lists_at_once) {
    // Each reply waits until both requests are in, so reading them one
    // after the other would show as a reply that waited alone.
    std::mutex lock;
    std::condition_variable both;
    int arrived = 0;
    std::atomic<bool> overlapped{true};
    // Makes a route handler that shares the lock, counter and flag by reference. The body is
    // copied, because the parameter is gone by the time a request arrives.
    auto meet = [&](std::string body) {
        return [&, body](const auto&) {
            std::unique_lock guard(lock);
            ++arrived;
            both.notify_all();
            // The first handler sleeps until the second raises the count to 2. If none comes
            // within five seconds it clears the flag and answers anyway, so sequential reading
            // fails the test instead of hanging it.
            if (!both.wait_for(guard, std::chrono::seconds(5), [&] { return arrived >= 2; })) overlapped = false;
            FakeReply reply = FakeGitHub::json(200, body);
            reply.delay = std::chrono::milliseconds(200);
            return reply;
        };
    };
    gh.on("GET", "/api/v3/repos/o/r/commits/abc/check-runs?per_page=100",
          meet(R"({"total_count":2,"check_runs":[{"id":1,"name":"a","status":"completed","conclusion":"failure",
                   "app":{"slug":"github-actions"}},{"id":2,"name":"b","status":"queued"}]})"));
    gh.on("GET", "/api/v3/repos/o/r/commits/abc/status",
          meet(R"({"state":"failure","statuses":[{"context":"ci","state":"error","target_url":"u"}]})"));
    auto checks = commit_checks(client, repo, "abc");
    ASSERT_TRUE(checks) << checks.error().with_causes();
    EXPECT_TRUE(overlapped);
    // Check runs come first, then the statuses. A queued run reads as "pending", and the status
    // "error" becomes "failure".
    ASSERT_EQ(checks->size(), 3u);
    EXPECT_EQ((*checks)[0].state, "failure");
    EXPECT_TRUE((*checks)[0].from_actions);
    EXPECT_EQ((*checks)[1].state, "pending");
    EXPECT_EQ((*checks)[2].name, "ci");
    EXPECT_EQ((*checks)[2].state, "failure");
    // A commit status has no job behind it that could be addressed, so its id stays empty.
    EXPECT_FALSE((*checks)[2].id);

    // "abc" passes as a commit id above, but a branch-like name or a trailing blank is refused.
    EXPECT_EQ(commit_checks(client, repo, "HEAD").error().message(), "not a commit id: HEAD");
    EXPECT_EQ(commit_checks(client, repo, "abc1 ").error().message(), "not a commit id: abc1 ");
}

TEST_F(Wire, the_check_runs_failure_wins_over_the_status_failure) {
    // Both requests fail here, and the 403 of the check runs is the one reported.
    gh.on("GET", "/api/v3/repos/o/r/commits/ab/check-runs", FakeGitHub::error(403, "Forbidden"));
    gh.on("GET", "/api/v3/repos/o/r/commits/ab/status", FakeGitHub::error(404, "Not Found"));
    EXPECT_EQ(commit_checks(client, repo, "ab").error().message(), "GitHub refused (403): Forbidden");
    // Registering the route again replaces its answer. With the check runs now answering 200, the
    // 404 of the status comes through.
    gh.on("GET", "/api/v3/repos/o/r/commits/ab/check-runs", FakeGitHub::json(200, "{}"));
    EXPECT_EQ(commit_checks(client, repo, "ab").error().message(),
              "Not found on GitHub (404), or the token cannot see it.");
    // Both requests succeed now, so the remaining error comes from the shape of a body.
    gh.on("GET", "/api/v3/repos/o/r/commits/ab/status", FakeGitHub::json(200, R"({"statuses":null})"));
    EXPECT_EQ(commit_checks(client, repo, "ab").error().message(), "unexpected reply from GitHub");
}

}  // namespace
}  // namespace github

namespace github {
namespace {

TEST(Agent, the_pool_keeps_at_most_its_idle_handles_and_the_limit_ends_an_exchange) {
    HttpAgentOptions options;
    options.idle_per_host = 2;
    options.idle_in_all = 3;
    // The limit lies between the two routes: "slow" takes 50 ms and passes, "stuck" takes 2000 ms
    // and is cut off.
    options.exchange_limit = std::chrono::milliseconds(300);
    // Every client below is given this one agent, so its limits count across the hosts.
    auto agent = std::make_shared<HttpAgent>(options);
    testing::FakeGitHub hosts[3];
    for (auto& host : hosts) {
        host.on("GET", "/api/v3/slow", [](const auto&) {
            testing::FakeReply reply = testing::FakeGitHub::json(200, "{}");
            reply.delay = std::chrono::milliseconds(50);
            return reply;
        });
        host.on("GET", "/api/v3/stuck", [](const auto&) {
            testing::FakeReply reply = testing::FakeGitHub::json(200, "{}");
            reply.delay = std::chrono::milliseconds(2000);
            return reply;
        });
    }
    {
        const GitHubClient client(hosts[0].api_base(), "t", agent);
        std::vector<std::thread> threads;
        // The 50 ms delay lets the four requests overlap, so that more handles are in use than the
        // two that may stay idle.
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(client.get_json("slow")); });
        // The idle handles are counted only after all threads have finished, when no exchange is
        // running any more.
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(agent->idle_handles(), 2u) << "at most two idle for one host";
    EXPECT_TRUE(GitHubClient(hosts[1].api_base(), "t", agent).get_json("slow"));
    // Two handles for the first host and one for each of the others would make four, but only
    // three may stay.
    EXPECT_TRUE(GitHubClient(hosts[2].api_base(), "t", agent).get_json("slow"));
    EXPECT_EQ(agent->idle_handles(), 3u) << "at most three idle in all";

    // The server is up and merely slow, yet running out of time reads the same as a host that
    // can't be reached.
    auto stuck = GitHubClient(hosts[1].api_base(), "t", agent).get_json("stuck");
    ASSERT_FALSE(stuck);
    EXPECT_TRUE(stuck.error().is(GitHubErrorKind::Unreachable));
    EXPECT_EQ(stuck.error().message(), "GitHub could not be reached at " + hosts[1].host() + ".");
}

}  // namespace
}  // namespace github
