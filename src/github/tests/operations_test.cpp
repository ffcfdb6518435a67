/*
 * Runs the GitHub operations against a fake server and checks their results, their error sentences
 * and the requests they send. A test registers replies by method and path, calls an operation
 * through a client pointed at the fake, then looks at the recorded requests. Registering the same
 * path again replaces its reply, which lets one test step through several answers. Requests pile
 * up during a test, so those that count them in the middle note the count first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "github/checks.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "github/repository.h"
#include "github/search.h"
#include "github/testing/fake_github.h"
#include "github/testing/review_board.h"
#include "github/tests/writing_operations.h"

namespace github {
namespace {

using testing::FakeGitHub;
using testing::FakeReply;

// GoogleTest builds a new fixture for each test, so replies and recorded requests do not carry
// over from one to the next.
class Operations : public ::testing::Test {
protected:
    // Must stay declared before the client, whose initializer asks it for the address; members are
    // built in order of declaration.
    FakeGitHub gh;
    GitHubClient client{gh.api_base(), "t"};
    RepoRef repo{"o", "r"};
};

// Uses the same list of operations as the contract dump, so the bodies fixed here are the ones
// checked there against GitHub's schemas.
TEST_F(Operations, writing_operations_send_exactly_these_bodies) {
    const std::vector<testing::Write> writes = testing::writing_operations();
    for (const testing::Write& write : writes) {
        gh.on(write.method, write.target, FakeGitHub::json(201, "{}"));
        const std::size_t before = gh.request_count();
        EXPECT_TRUE(write.run(client, repo)) << write.name;
        // One operation must send exactly one request. This is an ASSERT because the lines below
        // read the last request, which would otherwise be an earlier operation's.
        ASSERT_EQ(gh.request_count(), before + 1) << write.name;
        const auto sent = gh.requests().back();
        EXPECT_EQ(sent.method, write.method) << write.name;
        EXPECT_EQ(sent.target, write.target) << write.name;
        EXPECT_EQ(sent.body, write.body) << write.name;
    }
}

// A 409 on a merge becomes a sentence of our own that names the pull request, while a 405 passes
// on GitHub's message with its status.
TEST_F(Operations, a_merge_refused_for_a_moved_head_says_so) {
    gh.on("PUT", "/api/v3/repos/o/r/pulls/42/merge", FakeGitHub::error(409, "Head branch was modified."));
    EXPECT_EQ(Door::merge_pull(client, repo, 42, "abc", MergeMethod::Merge).error().message(),
              "Not merged: commits were pushed to #42 since this page was loaded. Look at them, then merge again.");
    gh.on("PUT", "/api/v3/repos/o/r/pulls/42/merge", FakeGitHub::error(405, "Not allowed"));
    EXPECT_EQ(Door::merge_pull(client, repo, 42, "abc", MergeMethod::Merge).error().message(),
              "GitHub returned 405: Not allowed");
    // Status 202 is a success, but the empty body cannot be read as a reply, so the operation
    // still fails.
    gh.on("PUT", "/api/v3/repos/o/r/pulls/42/update-branch", FakeReply{202, {}, "", {}});
    EXPECT_EQ(Door::update_branch(client, repo, 42, "abc").error().message(), "unexpected reply from GitHub");
}

// When GitHub refuses an issue, create_issue gives up the labels first and then the assignees,
// sending again after each step. A step with nothing to give up is skipped, and once both are gone
// the refusal stands.
TEST_F(Operations, a_refused_issue_is_sent_again_without_labels_then_without_assignees) {
    struct Row {
        const char* name;
        IssueExtras extras;
        // How many requests the fake answers with 422 before it accepts one.
        int refusals;
        // What each request sent: "l" for labels, "a" for assignees.
        std::vector<std::string> sent;
        bool opened;
    };
    // With labels, an assignee and two refusals the requests go "la", "a", "" and the third opens
    // the issue. With one assignee and five refusals they go "a", "" and stop there, so the
    // remaining refusals are never used.
    const Row rows[] = {
        {"taken at once", {{"quillmarch"}, {"me"}}, 0, {"la"}, true},
        {"the labels refused", {{"quillmarch"}, {"me"}}, 1, {"la", "a"}, true},
        {"the assignees refused too", {{"quillmarch"}, {"me"}}, 2, {"la", "a", ""}, true},
        {"assignees alone refused", {{}, {"amy", "bob"}}, 1, {"a", ""}, true},
        {"nothing to give up", {}, 1, {""}, false},
        {"refused every time", {{}, {"amy"}}, 5, {"a", ""}, false},
    };
    for (const Row& row : rows) {
        // The fake is shared by all rows, so this marks where the row's own requests begin.
        const std::size_t before = gh.request_count();
        int calls = 0;
        // The handler holds references to this row and its counter, so it is registered anew in
        // each round. With one refusal, the first call gets 422 and the second 201.
        gh.on("POST", "/api/v3/repos/o/r/issues", [&](const auto&) {
            return ++calls <= row.refusals ? FakeGitHub::error(422, "Validation Failed")
                                           : FakeGitHub::json(201, R"({"number":12})");
        });
        auto issue = Door::create_issue(client, repo, "T", "", row.extras, "");
        EXPECT_EQ(issue.has_value(), row.opened) << row.name;
        std::vector<std::string> sent;
        const auto requests = gh.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            const auto& request = requests[i];
            std::string what;
            // Looks for the quoted key, not its values, so an empty list sent along would show up
            // as well. The rows without labels therefore also check that the key is left out
            // altogether.
            if (request.body.find("\"labels\"") != std::string::npos) what += "l";
            if (request.body.find("\"assignees\"") != std::string::npos) what += "a";
            sent.push_back(what);
        }
        EXPECT_EQ(sent, row.sent) << row.name;
    }
}

// A pull_request object marks an entry as a pull request even when it is empty, while null or a
// missing key leaves it an issue: of the three entries, 2 and 3 remain.
TEST_F(Operations, the_issue_list_leaves_out_pull_requests) {
    gh.on("GET", "/api/v3/repos/o/r/issues",
          FakeGitHub::json(200, R"([{"number":1,"pull_request":{}},{"number":2,"pull_request":null},{"number":3}])"));
    auto issues = list_issues(client, repo, IssueFilter::Open, "me");
    ASSERT_TRUE(issues);
    ASSERT_EQ(issues->size(), 2u);
    EXPECT_EQ((*issues)[0].number, 2u);
    // The reply was registered without a query and still answers a request that has one. The login
    // "me" does not appear in the target for the Open filter.
    EXPECT_EQ(gh.requests().back().target,
              "/api/v3/repos/o/r/issues?state=open&sort=updated&direction=desc&per_page=100");
}

// Reading a file has three outcomes: a file, success holding no file for a 404, and an error for
// other refusals or for text that does not decode. Callers have to test the result first and the
// optional inside it second.
TEST_F(Operations, contents_decode_strictly_and_a_404_is_no_file) {
    gh.on("GET", "/api/v3/repos/o/r/contents/a/b.md",
          FakeGitHub::json(200, R"({"sha":"s1","encoding":"base64","content":"//5B\nQUFB\n"})"));
    auto file = get_contents(client, repo, "a/b.md", "feature/x");
    ASSERT_TRUE(file && *file) << (file ? "" : file.error().message());
    // Line breaks within the Base64 are passed over, and bytes that are not UTF-8 become
    // replacement characters rather than an error. The escape takes exactly four hex digits, so
    // the AAAA after it is plain text.
    EXPECT_EQ((*file)->text, "\uFFFD\uFFFDAAAA");
    EXPECT_EQ((*file)->sha, "s1");
    // The slash in the branch name is sent as it is, not escaped.
    EXPECT_EQ(gh.requests().back().target, "/api/v3/repos/o/r/contents/a/b.md?ref=feature/x");
    gh.on("GET", "/api/v3/repos/o/r/contents/missing", FakeGitHub::error(404, "Not Found"));
    auto missing = get_contents(client, repo, "missing", "main");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // Padding in the middle of the text is refused rather than skipped.
    gh.on("GET", "/api/v3/repos/o/r/contents/bad", FakeGitHub::json(200, R"({"content":"YW=j"})"));
    EXPECT_FALSE(get_contents(client, repo, "bad", "main"));
    // A list where an object is expected does not fail; it reads as a file with empty text.
    gh.on("GET", "/api/v3/repos/o/r/contents/list", FakeGitHub::json(200, "[]"));
    EXPECT_EQ(get_contents(client, repo, "list", "main").value()->text, "");
    gh.on("GET", "/api/v3/repos/o/r/contents/denied", FakeGitHub::error(403, "no"));
    EXPECT_FALSE(get_contents(client, repo, "denied", "main"));

    gh.on("GET", "/api/v3/repos/o/r/git/ref/heads/rules/x", FakeGitHub::json(200, R"({"object":{"sha":"c0ffee"}})"));
    EXPECT_EQ(branch_head(client, repo, "rules/x").value(), "c0ffee");
    // A successful reply without a sha is reported as a missing branch, not returned as an empty
    // id.
    gh.on("GET", "/api/v3/repos/o/r/git/ref/heads/gone", FakeGitHub::json(200, R"({"object":{}})"));
    EXPECT_EQ(branch_head(client, repo, "gone").error().message(), "branch gone not found");
    gh.on("GET", "/api/v3/repos/o/r", FakeGitHub::json(200, R"({"full_name":"o/r","private":true})"));
    EXPECT_TRUE(get_repository(client, repo).value().is_private);
}

// Annotations and the log are fetched separately, and losing either leaves its part empty without
// failing the whole.
TEST_F(Operations, check_details_drop_notices_and_survive_failed_parts) {
    gh.on("GET", "/api/v3/repos/o/r/check-runs/9/annotations?per_page=50",
          FakeGitHub::json(200, R"([{"annotation_level":"notice"},{"annotation_level":"warning","path":"a"},
                                    {"annotation_level":"Notice"},{"annotation_level":"failure","start_line":3}])"));
    gh.on("GET", "/api/v3/repos/o/r/actions/jobs/9/logs",
          FakeReply{200, {}, "2024-01-02T03:04:05.1234567Z ##[error]broke\n", {}});
    Check check;
    check.id = 9;
    check.from_actions = true;
    auto details = check_details(client, repo, check);
    ASSERT_TRUE(details);
    // The level is compared exactly: "notice" is dropped but "Notice" stays, which leaves three of
    // the four.
    ASSERT_EQ(details->annotations.size(), 3u);
    EXPECT_EQ(details->annotations[0].path, "a");
    // The excerpt loses the timestamp at the start of the line, and the ##[error] marker becomes
    // "error: ".
    EXPECT_EQ(details->log_excerpt, "error: broke");

    gh.on("GET", "/api/v3/repos/o/r/check-runs/9/annotations?per_page=50", FakeGitHub::error(403, "no"));
    // This log arrives with status 200 but is not valid UTF-8, so the excerpt stays empty.
    gh.on("GET", "/api/v3/repos/o/r/actions/jobs/9/logs", FakeReply{200, {}, "\xff", {}});
    details = check_details(client, repo, check);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->annotations.empty());
    EXPECT_EQ(details->log_excerpt, "");

    // A check with neither an id nor from_actions set has no details to fetch and no run to
    // repeat, so both calls must refuse it before sending anything.
    Check status;
    status.name = "ci/build";
    const std::size_t before = gh.request_count();
    EXPECT_EQ(check_details(client, repo, status).error().message(), "ci/build reports only a link");
    EXPECT_EQ(Door::rerun_check(client, repo, status).error().message(), "ci/build cannot be run again from here");
    EXPECT_EQ(gh.request_count(), before);
}

// A thread needs a text id and a first comment with a databaseId; others are dropped quietly. T1
// and T2 remain, T3 lacks the comment's id and the last has a number for its own. T2 has no
// isResolved and counts as unresolved.
TEST_F(Operations, review_threads_read_what_the_reply_holds) {
    gh.on_graphql([](const auto&) {
        return FakeGitHub::json(200, R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[
            {"id":"T1","isResolved":true,"comments":{"nodes":[{"databaseId":11}]}},
            {"id":"T2","comments":{"nodes":[{"databaseId":12}]}},
            {"id":"T3","isResolved":false,"comments":{"nodes":[{}]}},
            {"id":4,"comments":{"nodes":[{"databaseId":14}]}}]}}}}})");
    });
    auto threads = pull_review_threads(client, repo, 5);
    ASSERT_TRUE(threads) << threads.error().message();
    ASSERT_EQ(threads->size(), 2u);
    EXPECT_TRUE((*threads)[0].resolved);
    EXPECT_EQ((*threads)[1].comment_id, 12u);
    EXPECT_FALSE((*threads)[1].resolved);
    const auto sent = base::parse_json(gh.requests().back().body).value();
    EXPECT_EQ(sent["query"], std::string(review_threads_query));
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(base::to_json_text(sent["variables"]), R"({"owner":"o","name":"r","number":5})");

    // A null repository gives an empty list, not an error. The same reply serves the resolve call
    // below, which succeeds because the reply carries no errors.
    gh.on_graphql([](const auto&) { return FakeGitHub::json(200, R"({"data":{"repository":null}})"); });
    EXPECT_TRUE(pull_review_threads(client, repo, 5).value().empty());
    EXPECT_TRUE(Door::resolve_review_thread(client, "T1"));
    EXPECT_EQ(base::to_json_text(base::parse_json(gh.requests().back().body).value()["variables"]), R"({"id":"T1"})");
}

// The GraphQL search is tried first, and its results carry details. Errors in its reply lead to
// the plain REST search, whose results carry none; an answer that merely lacks nodes counts as no
// results.
TEST_F(Operations, the_search_falls_back_to_the_plain_one) {
    gh.on_graphql([](const auto&) {
        return FakeGitHub::json(200, R"({"data":{"search":{"nodes":[
            {"number":1,"repository":{"nameWithOwner":"a/b"}},{},
            {"number":2,"repository":{"nameWithOwner":"c/d"}}]}}})");
    });
    auto detailed = search_pulls(client, PullSearch::ReviewRequested, "me");
    ASSERT_TRUE(detailed);
    // The empty node between the two pull requests is skipped.
    ASSERT_EQ(detailed->size(), 2u);
    EXPECT_TRUE((*detailed)[0].details);
    const auto sent = base::parse_json(gh.requests().back().body).value();
    EXPECT_EQ(base::to_json_text(sent["variables"]),
              R"({"q":"is:pr is:open archived:false review-requested:@me sort:updated-desc","n":50})");

    gh.on_graphql([](const auto&) { return FakeGitHub::json(200, R"({"data":{}})"); });
    const std::size_t before = gh.request_count();
    EXPECT_TRUE(search_pulls(client, PullSearch::Authored, "me").value().empty());
    EXPECT_EQ(gh.request_count(), before + 1) << "no plain search after an answer without nodes";

    gh.on_graphql([](const auto&) { return FakeGitHub::json(200, R"({"errors":[{"message":"boom"}]})"); });
    // The plain search gives no owner field, so the owner is taken from repository_url: an address
    // ending in /repos/o/r gives "o".
    gh.on("GET", "/api/v3/search/issues",
          FakeGitHub::json(200, R"({"total_count":1,"items":[{"number":3,"repository_url":")" + gh.api_base() +
                                    R"(/repos/o/r","labels":[]}]})"));
    auto plain = search_pulls(client, PullSearch::Authored, "me");
    ASSERT_TRUE(plain) << plain.error().message();
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_FALSE((*plain)[0].details);
    EXPECT_EQ((*plain)[0].owner, "o");
    EXPECT_EQ(gh.requests().back().target, "/api/v3/" + plain_search_path(PullSearch::Authored));

    // GraphQL still answers with its error here, so both searches fail and the caller sees the
    // message of the plain one.
    gh.on("GET", "/api/v3/search/issues", FakeGitHub::error(401, "Bad credentials"));
    EXPECT_EQ(search_pulls(client, PullSearch::Authored, "me").error().message(),
              "GitHub rejected the token (401). Check it in Settings → GitHub.");
}

// Both ids must be non-empty hex digits in either case, so names such as HEAD are refused. The
// message shows both ids even when one of them is good.
TEST_F(Operations, compare_checks_its_ids_before_sending) {
    EXPECT_EQ(compare(client, repo, "abc123", "HEAD").error().message(), "not commit ids: abc123, HEAD");
    EXPECT_EQ(compare(client, repo, "", "abc").error().message(), "not commit ids: , abc");
    EXPECT_EQ(gh.request_count(), 0u);
    // The commits entry is a bare number, which must not keep the files from being read.
    gh.on("GET", "/api/v3/repos/o/r/compare/ABC...d3f",
          FakeGitHub::json(200, R"({"commits":[1],"files":[{"filename":"x"}]})"));
    EXPECT_EQ(compare(client, repo, "ABC", "d3f").value().at(0).filename, "x");
}

}  // namespace
}  // namespace github

namespace github {
namespace {

// Nothing is registered on the fake by hand: the board answers here and remembers what was posted,
// so later reads depend on the earlier writes and the steps cannot be reordered.
TEST(ReviewRoad, a_posted_review_is_read_back_and_its_threads_resolved) {
    testing::FakeGitHub gh;
    testing::ReviewBoard board(gh, "o", "r");
    const GitHubClient client(gh.api_base(), "t");
    const RepoRef repo{"o", "r"};
    auto review = Door::post_review(client, repo, 5, "abc", ReviewEvent::Comment, "summary",
                                    {{"a.cc", 3, "RIGHT", "first <!-- f1 -->", std::nullopt, std::nullopt},
                                     {"b.cc", 9, "RIGHT", "second <!-- f2 -->", 7, "RIGHT"}},
                                    "");
    ASSERT_TRUE(review) << review.error().with_causes();
    EXPECT_EQ(review->state, "COMMENTED");
    auto comments = comments_of_review(client, repo, 5, review->id);
    ASSERT_TRUE(comments);
    ASSERT_EQ(comments->size(), 2u);
    // The second comment also fills the two optional fields; its line must read back as 9, not the
    // 7 given there.
    EXPECT_EQ((*comments)[1].line, 9u);

    auto answer = Door::reply_to_review_comment(client, repo, 5, (*comments)[0].id, "thanks", "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->in_reply_to_id, (*comments)[0].id);
    // The reply makes three comments, yet there are still two threads below, because it joins the
    // thread of the comment it answers. A thread is known by its first comment's id.
    EXPECT_EQ(review_comments(client, repo, 5).value().size(), 3u);

    auto threads = pull_review_threads(client, repo, 5);
    ASSERT_TRUE(threads);
    ASSERT_EQ(threads->size(), 2u);
    EXPECT_EQ((*threads)[0].comment_id, (*comments)[0].id);
    ASSERT_TRUE(Door::resolve_review_thread(client, (*threads)[0].id));
    EXPECT_TRUE(pull_review_threads(client, repo, 5).value()[0].resolved);
    // An unknown thread comes back as a GraphQL error, whose text is passed on after "GitHub: ".
    EXPECT_EQ(Door::resolve_review_thread(client, "PRRT_none").error().message(),
              "GitHub: Could not resolve to a node with the global id of 'PRRT_none'");

    // Comments on the conversation are kept apart from review comments, and an edit changes the
    // body in place, so the count stays at one.
    auto summary = Door::add_issue_comment(client, repo, 5, "v1", "");
    ASSERT_TRUE(summary);
    ASSERT_TRUE(Door::edit_issue_comment(client, repo, summary->id, "v2"));
    EXPECT_EQ(get_issue_comment(client, repo, summary->id).value().body, "v2");
    EXPECT_EQ(issue_comments(client, repo, 5).value().size(), 1u);
}

// Shows how the client picks its sentence from the status, headers and body of a failed reply.
// Replies it has no special sentence for keep the status and a short message.
TEST(GitHubErrors, the_fake_s_error_replies_read_as_the_user_s_sentences) {
    testing::FakeGitHub gh;
    const GitHubClient client(gh.api_base(), "t");
    gh.on("GET", "/api/v3/a", testing::FakeGitHub::rate_limited());
    gh.on("GET", "/api/v3/b", testing::FakeGitHub::saml_enforced());
    gh.on("GET", "/api/v3/c", testing::FakeGitHub::validation_failed({}));
    gh.on("GET", "/api/v3/d", testing::FakeGitHub::validation_failed({"Label does not exist"}));
    gh.on("GET", "/api/v3/e", testing::FakeGitHub::server_error_html());
    testing::FakeReply busy = testing::FakeGitHub::json(429, "");
    // The number of seconds in this header goes straight into the sentence shown to the user.
    busy.headers.emplace_back("Retry-After", "42");
    gh.on("GET", "/api/v3/f", busy);
    EXPECT_EQ(client.get_json("a").error().message(), "GitHub's rate limit is used up. Try again later.");
    EXPECT_TRUE(client.get_json("b").error().message().starts_with("This organization needs single sign-on"));
    EXPECT_EQ(client.get_json("c").error().message(), "GitHub could not do that (422): Validation Failed");
    EXPECT_EQ(client.get_json("d").error().message(),
              "GitHub could not do that (422): Validation Failed: Label does not exist");
    // The body is HTML, so the message falls back to the name of the status instead of showing
    // markup.
    EXPECT_EQ(client.get_json("e").error().message(), "GitHub returned 500: Internal Server Error");
    EXPECT_EQ(client.get_json("f").error().message(),
              "GitHub limits how often it may be asked: try again in 42 seconds.");
}

}  // namespace
}  // namespace github

namespace github {
namespace {

// Examples are looked up by the path template of GitHub's description but registered under the
// concrete path that the operation will ask for.
TEST(GitHubExamples, the_example_replies_of_github_s_description_read_through_the_operations) {
    testing::FakeGitHub gh;
    const GitHubClient client(gh.api_base(), "t");
    const RepoRef repo{"octocat", "Hello-World"};
    const std::string at = "/api/v3/repos/octocat/Hello-World/";
    gh.on("GET", at + "pulls/1347", testing::FakeGitHub::example("GET", "/repos/{owner}/{repo}/pulls/{pull_number}"));
    gh.on("GET", at + "pulls", testing::FakeGitHub::example("GET", "/repos/{owner}/{repo}/pulls"));
    gh.on("GET", at + "commits/6dcb09b/check-runs",
          testing::FakeGitHub::example("GET", "/repos/{owner}/{repo}/commits/{ref}/check-runs"));
    gh.on("GET", at + "commits/6dcb09b/status",
          testing::FakeGitHub::example("GET", "/repos/{owner}/{repo}/commits/{ref}/status"));
    gh.on("GET", at + "contents/README.md",
          testing::FakeGitHub::example("GET", "/repos/{owner}/{repo}/contents/{path}"));
    gh.on("GET", "/api/v3/search/issues", testing::FakeGitHub::example("GET", "/search/issues"));
    // Refusing GraphQL pushes search_pulls on to the plain search, the one that has an example
    // reply here.
    gh.on_graphql([](const auto&) { return testing::FakeGitHub::bad_credentials(); });

    auto pull = get_pull(client, repo, 1347);
    ASSERT_TRUE(pull) << pull.error().with_causes();
    EXPECT_EQ(pull->number, 1347u);
    EXPECT_EQ(pull->head.ref, "new-topic");
    EXPECT_EQ(list_pulls(client, repo).value().at(0).user.login, "octocat");
    auto checks = commit_checks(client, repo, "6dcb09b");
    ASSERT_TRUE(checks) << checks.error().with_causes();
    EXPECT_FALSE(checks->empty());
    // The description's example writes its line breaks as the two
    // characters \ and n inside the Base64 text: no Base64 that GitHub sends.
    auto file = get_contents(client, repo, "README.md", "main");
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message().find("Base64"), std::string::npos);
    auto found = search_pulls(client, PullSearch::Authored, "me");
    ASSERT_TRUE(found) << found.error().with_causes();
    ASSERT_FALSE(found->empty());
    EXPECT_FALSE(found->front().owner.empty());
}

}  // namespace
}  // namespace github
