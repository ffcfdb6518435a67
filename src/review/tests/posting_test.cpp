/*
 * Sends reviews to a fake GitHub over HTTP and checks both what went up and what the store keeps
 * about it. A send tries the review with its line comments in one request, falls back to single
 * comments when that is refused, and records for each finding where it was said, so that sending
 * again posts only the rest. The later tests read answers back from the conversation, then cover
 * judgements, learned rules and watched pull requests. The fixture's review, account and routes
 * are shared, and the order of requests is often part of the expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "github/testing/fake_github.h"
#include "github/testing/review_board.h"
#include "review/conversation.h"
#include "review/judgements.h"
#include "review/posting.h"
#include "store/credentials.h"
#include "store/projects.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace review {
namespace {

using github::testing::FakeGitHub;
using github::testing::FakeReply;

store::PrFinding finding(std::string label, std::string path, std::int64_t line, std::optional<std::int64_t> end) {
    store::PrFinding f;
    f.label = label;
    f.key = label;
    f.severity = "major";
    f.path = std::move(path);
    f.line = line;
    f.end_line = end;
    f.title = "Finding " + label;
    f.body = "What goes wrong.";
    f.suggestion = "Do it right.";
    f.suggested_code = "right();";
    f.status = "open";
    // F1 names two agents, and the order differs from the sorted one the summary comment prints
    // later.
    f.agents = label == "F1" ? "Codex, Claude" : "Claude";
    return f;
}

// A pull request #5 of o/r on the fake GitHub, an account "me" for its host
// and a finished review of three findings: F1 on shown lines, F2 on a line
// GitHub refuses, F3 on a file the pull request does not change.
class Posting : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory backend has to be in place before the account is added, or its token would go
        // to whatever credential storage was set before.
        store::set_credential_backend(credentials);
        // The host is known only once the fake server exists. It must be set before the review is
        // inserted, because the store key is made from this reference.
        pull.host = gh.host();
        gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"me","id":1})"));
        gh.on(
            "GET", "/api/v3/repos/o/r/pulls/5",
            FakeGitHub::json(200, R"({"number":5,"state":"open","user":{"login":"author"},"head":{"sha":"abc1234"}})"));
        gh.on(
            "GET", "/api/v3/repos/o/r/pulls/5/files",
            FakeGitHub::json(
                200,
                R"([{"filename":"src/a.cpp","patch":"@@ -8,2 +10,4 @@\n ctx\n+one\n+two\n ctx\n@@ -30 +20,1 @@\n+x"}])"));
        // Adding an account asks the host who the token belongs to, so the route for the user must
        // already answer.
        ASSERT_TRUE(github::add_account(db, gh.host(), "token", gh.api_base()));
        auto project = store::open_project(db, dir.path());
        ASSERT_TRUE(project);
        auto made = store::insert_review(db, project->id, store_key(pull), "t", "abc1234", "full", "Claude");
        ASSERT_TRUE(made);
        review = *made;
        ASSERT_TRUE(
            store::finish_review(db, review.id, "It caches.", "request_changes",
                                 {finding("F1", "src/a.cpp", 10, 13), finding("F2", "src/a.cpp", 20, std::nullopt),
                                  finding("F3", "docs/b.md", 3, std::nullopt)}));
        // No comment has this number. A test that stores it as the summary comment gets a failing
        // edit and so reaches the path that adds a new comment.
        gh.on("PATCH", "/api/v3/repos/o/r/issues/comments/999", FakeGitHub::error(404, "Not Found"));
    }
    // The backend is global to the process, so it is taken away again before another test can meet
    // it.
    void TearDown() override { store::set_credential_backend(nullptr); }

    // Reads the rows afresh on each call and keys them by label. A map taken earlier is a copy and
    // does not follow later changes in the store.
    std::map<std::string, store::PrFinding> findings() {
        std::map<std::string, store::PrFinding> out;
        auto rows = store::findings_of_review(db, review.id);
        for (auto& f : rows.value()) out[f.label] = f;
        return out;
    }

    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    qm_test::TempDir dir;
    // The order of these members matters: the database lives in the temporary folder, and the
    // board below works on the fake server. Each is built after what it uses and destroyed before
    // it.
    store::StoreHandle db = store::StoreHandle::open(dir.path() / "q.db").value();
    FakeGitHub gh;
    github::testing::ReviewBoard board{gh, "o", "r", "me"};
    PullRef pull{"", "o", "r", 5};
    store::PrReview review;
};

TEST_F(Posting, a_refused_line_comment_takes_the_whole_road) {
    board.refuse_line("src/a.cpp", 20);
    auto sent = send_review(db, pull,
                            {.text = "Thanks.",
                             .labels = {"F1", "F2", "F3"},
                             .drafts = {},
                             .event = github::ReviewEvent::RequestChanges,
                             .summary_comment = true});
    ASSERT_TRUE(sent) << sent.error().with_causes();
    EXPECT_EQ(*sent,
              "Changes requested. Posted the review of #5, 1 on the code (2 not on changed lines: said in the text)");

    // The batch was refused, the single comments went one by one (F2
    // refused), and the review went again with its text alone.
    std::vector<std::string> posts;
    for (const auto& r : gh.requests())
        if (r.method == "POST") posts.push_back(r.target);
    // One refused line makes GitHub reject the review with all its comments, hence the single
    // posts. F3 is not among them, as its file is not in the pull request. The summary comment
    // goes last, when it is known which findings got a comment to link to.
    EXPECT_EQ(posts,
              (std::vector<std::string>{"/api/v3/repos/o/r/pulls/5/reviews", "/api/v3/repos/o/r/pulls/5/comments",
                                        "/api/v3/repos/o/r/pulls/5/comments", "/api/v3/repos/o/r/pulls/5/reviews",
                                        "/api/v3/repos/o/r/issues/5/comments"}));
    EXPECT_EQ(board.review_count(), 1u);
    auto stored = findings();
    ASSERT_TRUE(stored["F1"].comment_id);
    EXPECT_EQ(stored["F1"].comment_kind, "line");
    EXPECT_EQ(stored["F2"].comment_kind, "summary");
    EXPECT_EQ(stored["F3"].comment_kind, "summary");
    auto row = store::get_review(db, review.id).value();
    ASSERT_TRUE(row->summary_comment_id);
    const auto summary = github::get_issue_comment(github::GitHubClient(gh.api_base(), "token"), {"o", "r"},
                                                   static_cast<std::uint64_t>(*row->summary_comment_id));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->body.starts_with("<!-- quillmarch-review v1 sha=abc1234 round=1 -->\n"));
    EXPECT_NE(summary->body.find("with Claude, Codex."), std::string::npos);
    EXPECT_NE(summary->body.find("](http://" + gh.host() + "/o/r/pull/5#discussion_r" +
                                 std::to_string(*stored["F1"].comment_id)),
              std::string::npos)
        << "the host's web pages are on plain http, as its API is";
    EXPECT_EQ(finished_pulls(db), (std::set<std::string>{pull_key(pull)}));
    // Sending a review is enough to have the pull request watched; nothing else in this test asks
    // for it.
    EXPECT_TRUE(is_watched(db, pull));

    // F1 was fixed in the program: an update edits the summary (the edit of
    // an earlier one that is gone fails, so a new one is added) and resolves
    // F1's thread over GraphQL.
    auto fixed = stored["F1"];
    // Only the store changes here. GitHub learns of the fix through the update below.
    fixed.status = "fixed";
    fixed.status_source = "me";
    ASSERT_TRUE(store::update_finding(db, fixed));
    ASSERT_TRUE(store::set_summary_comment_id(db, review.id, 999));
    auto updated = post_review_round(db, pull, {});
    ASSERT_TRUE(updated) << updated.error().with_causes();
    EXPECT_EQ(*updated, "Posted the review of #5, 1 threads resolved");
    ASSERT_EQ(board.threads().size(), 1u);
    EXPECT_TRUE(board.threads()[0].resolved);
    EXPECT_TRUE(findings()["F1"].fixed_notified);
    auto moved = store::get_review(db, review.id).value()->summary_comment_id;
    ASSERT_TRUE(moved);
    // The edit of 999 failed, so the store must now hold the id of the comment that took its
    // place. Keeping the old id would add another comment at each update.
    EXPECT_NE(*moved, 999);
    EXPECT_EQ(board.review_count(), 1u) << "an update posts no review";

    // F1's lines all show in the patch, so its fix was offered as a suggestion.
    const github::GitHubClient client(gh.api_base(), "token");
    const auto lines = github::review_comments(client, {"o", "r"}, 5).value();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].body.find("```suggestion\nright();\n```"), std::string::npos);

    // The next update edits the summary comment it now has.
    const auto comments_before = github::issue_comments(client, {"o", "r"}, 5).value().size();
    ASSERT_TRUE(post_review_round(db, pull, {}));
    // The same number of comments before and after shows that the summary was edited in place and
    // not added a second time.
    EXPECT_EQ(github::issue_comments(client, {"o", "r"}, 5).value().size(), comments_before);
    EXPECT_EQ(store::get_review(db, review.id).value()->summary_comment_id, moved);
}

TEST_F(Posting, comments_that_went_up_before_the_review_failed_are_kept_and_not_posted_again) {
    // GitHub takes line comments alone but refuses the review for a while.
    auto down = std::make_shared<std::atomic<bool>>(true);
    // The handler looks at the flag for each request, so the same route can refuse now and accept
    // later. It holds its own share of the flag, which is atomic because the test changes it while
    // the server may be running.
    gh.on("POST", "/api/v3/repos/o/r/pulls/5/reviews", [down](const github::testing::RecordedRequest&) {
        return *down ? FakeGitHub::error(422, "Reviews are paused")
                     : FakeGitHub::json(200, R"({"id":77,"state":"COMMENTED","user":{"login":"me"}})");
    });
    SendOptions options{.text = "Thanks.",
                        .labels = {"F1", "F2", "F3"},
                        .drafts = {NewLineComment{.path = "src/a.cpp",
                                                  .line = 11,
                                                  .side = "RIGHT",
                                                  .body = "Mine.",
                                                  .start_line = std::nullopt,
                                                  .start_side = std::nullopt}},
                        .event = github::ReviewEvent::Comment,
                        .summary_comment = false};
    std::vector<std::size_t> drafts_posted;
    auto failed = send_review(db, pull, options, &drafts_posted);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().with_causes(),
              "The review of #5 was not posted (GitHub could not do that (422): Reviews are paused). 3 comments on the "
              "code were posted one by one and are kept, so sending it again posts only the rest.");
    // The numbers are positions in the drafts that were passed in. They are filled in although the
    // call failed, so that a caller can drop those that are up.
    EXPECT_EQ(drafts_posted, std::vector<std::size_t>{0});
    auto stored = findings();
    EXPECT_EQ(stored["F1"].comment_kind, "line");
    EXPECT_TRUE(stored["F1"].comment_id);
    EXPECT_EQ(stored["F2"].comment_kind, "line");
    EXPECT_EQ(stored["F3"].comment_kind, std::nullopt) << "the review's text, where it was to be said, never went up";

    const auto line_posts = [&] {
        return std::ranges::count_if(gh.requests(), [](const auto& r) {
            return r.method == "POST" && r.target == "/api/v3/repos/o/r/pulls/5/comments";
        });
    };
    EXPECT_EQ(line_posts(), 3);
    // The screens drop the drafts that went up.
    options.drafts.clear();
    *down = false;
    // F1 and F2 are passed again by label and are skipped because the store says they are on the
    // code. The drafts have no such record, so the caller has to leave out the posted ones itself.
    auto sent = send_review(db, pull, options);
    ASSERT_TRUE(sent) << sent.error().with_causes();
    EXPECT_EQ(*sent, "Posted the review of #5 (1 not on changed lines: said in the text)");
    EXPECT_EQ(line_posts(), 3) << "nothing posted twice";
    const auto last = gh.requests().back();
    EXPECT_EQ(last.target, "/api/v3/repos/o/r/pulls/5/reviews");
    // Neither F1, F2 nor the draft is sent again, neither as a line comment nor in the text: all
    // three sit in this file, and its path is missing from the request.
    EXPECT_EQ(last.body.find("src/a.cpp"), std::string::npos) << last.body;
    EXPECT_NE(last.body.find("Finding F3"), std::string::npos) << last.body;
    EXPECT_EQ(findings()["F3"].comment_kind, "summary");
}

TEST_F(Posting, a_failure_after_the_review_went_up_is_told_and_nothing_goes_up_twice) {
    // The review is taken with its comments, which cannot be read back.
    gh.on("POST", "/api/v3/repos/o/r/pulls/5/reviews",
          FakeGitHub::json(200, R"({"id":77,"state":"COMMENTED","user":{"login":"me"}})"));
    // The ids of comments sent within a review are learned by reading them back. When this fails,
    // the review is up but nothing tells which comment belongs to which finding.
    gh.on("GET", "/api/v3/repos/o/r/pulls/5/reviews/77/comments", FakeGitHub::error(502, "Server Error"));
    const NewLineComment mine{.path = "src/a.cpp",
                              .line = 11,
                              .side = "RIGHT",
                              .body = "Mine.",
                              .start_line = std::nullopt,
                              .start_side = std::nullopt};
    std::vector<std::size_t> drafts_posted;
    auto sent = send_review(db, pull, {.text = "Thanks.", .labels = {"F1", "F2"}, .drafts = {mine}}, &drafts_posted);
    // The send counts as a success, since the review is there. Treating it as a failure would
    // invite a second one.
    ASSERT_TRUE(sent) << sent.error().with_causes();
    EXPECT_EQ(*sent,
              "Posted the review of #5, 3 on the code. Its comments could not be read back (GitHub returned 502: "
              "Server Error), so its findings on the code are not linked to them");
    auto stored = findings();
    // The kind is stored even without an id, and it is the kind that keeps the finding from being
    // placed again.
    EXPECT_EQ(stored["F1"].comment_kind, "line");
    EXPECT_EQ(stored["F2"].comment_kind, "line");
    EXPECT_FALSE(stored["F1"].comment_id);
    const auto review_posts = [&] {
        return std::ranges::count_if(gh.requests(), [](const auto& r) {
            return r.method == "POST" && r.target == "/api/v3/repos/o/r/pulls/5/reviews";
        });
    };
    ASSERT_EQ(review_posts(), 1);
    // Sending the same findings again finds them on the code already.
    ASSERT_TRUE(send_review(db, pull, {.labels = {"F1", "F2"}}));
    EXPECT_EQ(review_posts(), 1) << "nothing left to post";

    // F3 goes only in a summary comment, which GitHub refuses after the review.
    gh.on("POST", "/api/v3/repos/o/r/issues/5/comments", FakeGitHub::error(502, "Server Error"));
    auto summed = send_review(db, pull, {.labels = {"F3"}, .summary_comment = true});
    ASSERT_TRUE(summed) << summed.error().with_causes();
    // F3 lies on no changed line and was meant for the summary comment alone. With that refused it
    // stays unplaced, and the message tells both halves of the outcome.
    EXPECT_EQ(*summed,
              "Posted the review of #5. Its summary comment was not posted (GitHub returned 502: Server Error)");
    EXPECT_EQ(findings()["F3"].comment_kind, std::nullopt) << "said nowhere, so placed again next time";
    EXPECT_FALSE(store::get_review(db, review.id).value()->summary_comment_id);
}

// A draft on a single line of the new version, which GitHub calls the RIGHT side. A start line
// would turn it into a range.
NewLineComment draft_on(std::uint64_t line, std::string body) {
    return NewLineComment{.path = "src/a.cpp",
                          .line = line,
                          .side = "RIGHT",
                          .body = std::move(body),
                          .start_line = std::nullopt,
                          .start_side = std::nullopt};
}

TEST_F(Posting, line_comments_github_refuses_are_named_and_kept_and_only_those_it_took_are_dropped) {
    struct Case {
        std::string name;
        std::function<void()> refuse;
        std::string message;
        std::vector<std::size_t> posted;
    };
    // In this order: the second's refusals stand in front of the board.
    const std::vector<Case> cases{
        {"one line refused",
         [&] { board.refuse_line("src/a.cpp", 12); },
         "Posted the review of #5, 1 on the code. The comment on src/a.cpp:12 was not posted (GitHub could not do "
         "that (422): Validation Failed: Line could not be resolved) and is kept.",
         {0}},
        {"reviews and comments refused",
         [&] {
             gh.on("POST", "/api/v3/repos/o/r/pulls/5/reviews", FakeGitHub::error(403, "Forbidden"));
             gh.on("POST", "/api/v3/repos/o/r/pulls/5/comments", FakeGitHub::error(403, "Forbidden"));
         },
         "The review of #5 was not posted (GitHub refused (403): Forbidden). The comments on src/a.cpp:11 and "
         "src/a.cpp:12 were not posted (GitHub refused (403): Forbidden) and are kept.",
         {}},
    };
    for (const Case& c : cases) {
        c.refuse();
        std::vector<std::size_t> drafts_posted;
        // The case's name goes into the bodies, so the drafts of the second case differ from the
        // comment that the first one left on the board.
        auto sent = send_review(db, pull, {.drafts = {draft_on(11, c.name + " 1"), draft_on(12, c.name + " 2")}},
                                &drafts_posted);
        // One comment that is not posted makes the whole send an error, even when others went up.
        // The message says which is which.
        ASSERT_FALSE(sent) << c.name;
        EXPECT_EQ(sent.error().with_causes(), c.message) << c.name;
        EXPECT_EQ(drafts_posted, c.posted) << c.name;
    }
}

TEST_F(Posting, a_rate_limited_review_sends_nothing_more_until_the_wait_is_over) {
    // GitHub's limit answers the review; one of its comments alone would be
    // taken, and one refused on its line, as before a limit.
    FakeReply limited = FakeGitHub::error(429, "slow down");
    // The 120 seconds of this header are what the message turns into 2 minutes.
    limited.headers.emplace_back("retry-after", "120");
    gh.on("POST", "/api/v3/repos/o/r/pulls/5/reviews", limited);
    std::vector<std::size_t> drafts_posted;
    auto sent = send_review(db, pull, {.drafts = {draft_on(11, "Mine."), draft_on(12, "Also mine.")}}, &drafts_posted);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().with_causes(),
              "The review of #5 was not posted (GitHub limits how often it may be asked: try again in 2 minutes.).");
    EXPECT_TRUE(drafts_posted.empty());
    // After a refusal such as 422 or a plain 403 the comments are tried one by one. A rate limit
    // must not lead there, since each further request would run into it again.
    EXPECT_EQ(std::ranges::count_if(
                  gh.requests(),
                  [](const auto& r) { return r.method == "POST" && r.target == "/api/v3/repos/o/r/pulls/5/comments"; }),
              0)
        << "no comment goes alone into the same limit";
}

TEST_F(Posting, a_review_whose_answer_never_came_is_looked_for_and_never_posted_twice) {
    // A client that gives up on a review GitHub holds: it waits long enough
    // for its other requests on a busy machine, and ends the held one.
    github::HttpAgentOptions impatient;
    // The limit covers a whole exchange with the server, so the review that is held back ends
    // after two seconds without an answer.
    impatient.exchange_limit = std::chrono::seconds(2);
    const github::GitHubClient client(gh.api_base(), "token", std::make_shared<github::HttpAgent>(impatient));
    const PostOptions options{.text = {},
                              .labels = {},
                              .drafts = {draft_on(11, "Mine."), draft_on(12, "Also mine.")},
                              .event = github::ReviewEvent::Comment,
                              .summary_comment = false,
                              .finished_or_no_own_summary = false,
                              .login = "me"};
    const auto post = [&] {
        // Calls the step below send_review directly, because only there can the impatient client
        // be passed in. No findings are given, and the text function returns nothing, so the
        // review consists of its two drafts.
        return post_review_with_comments(
            client, {"o", "r"}, 5, "abc1234", {}, {}, options,
            [](const std::vector<store::PrFinding>&) { return std::string(); }, std::nullopt);
    };
    const auto posts = [&](std::string_view what) {
        return std::ranges::count_if(gh.requests(), [&](const auto& r) {
            return r.method == "POST" && r.target == "/api/v3/repos/o/r/pulls/5/" + std::string(what);
        });
    };

    board.hold_reviews();
    auto waited = post();
    ASSERT_TRUE(waited) << waited.error().with_causes();
    // No answer is a result of its own and not an error: the review may or may not be on GitHub.
    // Falling back to single comments now could put each one up twice.
    ASSERT_TRUE(waited->uncertain);
    EXPECT_FALSE(waited->complete());
    EXPECT_TRUE(waited->drafts_posted.empty()) << "the drafts stay until GitHub is seen to have them";
    EXPECT_EQ(posts("comments"), 0) << "no comment went alone beside the review that may still arrive";
    const std::string told = unfinished_error(pull, *waited).with_causes();
    EXPECT_TRUE(
        told.starts_with("No answer came from GitHub to the review of #5, so whether it went up is not known "
                         "(GitHub could not be reached at " +
                         gh.host() + ". "))
        << told;
    EXPECT_TRUE(
        told.ends_with("Its comments are kept, and sending it again first looks on GitHub for those that "
                       "arrived."))
        << told;

    // The slow review lands after all; sending again finds its comments there.
    board.release_reviews(1);
    auto again = post();
    ASSERT_TRUE(again) << again.error().with_causes();
    EXPECT_TRUE(again->complete());
    // Both drafts are reported as posted although this call sent no review. They were recognised
    // among the comments already on the pull request.
    EXPECT_EQ(again->drafts_posted, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(posts("reviews"), 1) << "nothing posted twice";
    EXPECT_EQ(posts("comments"), 0);
    EXPECT_EQ(board.review_count(), 1u);
    EXPECT_EQ(github::review_comments(client, {"o", "r"}, 5).value().size(), 2u);
}

TEST_F(Posting, the_conversation_is_read_back_once_per_answer) {
    // Nothing is refused here, so F1 and F2 get line comments, and F3 is found only in the summary
    // comment, with its tick boxes.
    ASSERT_TRUE(send_review(db, pull,
                            {.text = "",
                             .labels = {"F1", "F2", "F3"},
                             .drafts = {},
                             .event = github::ReviewEvent::Comment,
                             .summary_comment = true}));
    const auto summary_id = static_cast<std::uint64_t>(*store::get_review(db, review.id).value()->summary_comment_id);
    const auto f1_comment = static_cast<std::uint64_t>(*findings()["F1"].comment_id);
    const github::GitHubClient client(gh.api_base(), "token");
    std::string body = github::get_issue_comment(client, {"o", "r"}, summary_id).value().body;
    const std::string box = "- [ ] Not a problem <!-- qm:F3:not_problem -->";
    ASSERT_NE(body.find(box), std::string::npos);
    // The box begins with the five characters of an empty tick box. Replacing just these leaves
    // the hidden marker behind it, which tells the finding and the status.
    body.replace(body.find(box), 5, "- [x]");

    struct Row {
        std::string what;
        std::function<void()> script;
    };
    const std::vector<Row> rows{
        {"a ticked box in the edited summary", [&] { board.edit_comment(summary_id, body); }},
        {"Fixed because... in a line thread",
         [&] { board.reply_as(5, f1_comment, "author", "Fixed because the cache is cleared now."); }},
        {"an answer by the account itself", [&] { board.reply_as(5, f1_comment, "me", "Won't fix"); }},
        {"a plain thanks in the thread", [&] { board.reply_as(5, f1_comment, "maria", "Thanks!", "MEMBER"); }},
        {"F2 won't fix in the conversation",
         [&] { board.comment_as(5, "maria", "**F2**: Won't fix - out of scope", "MEMBER"); }},
        {"an outsider's answer", [&] { board.comment_as(5, "passer", "F3 fixed"); }},
    };
    // All answers are in place before the one call below, so it has to sort out several voices
    // about the same finding.
    for (const Row& row : rows) row.script();

    auto synced = sync_conversation(db, pull);
    ASSERT_TRUE(synced) << synced.error().with_causes();
    // The ticked box comes first and carries no name or reason. The account's own answer does not
    // change F1, and the outsider's does not change F3. The author needs no membership to be
    // heard, while maria counts as a member.
    EXPECT_EQ(synced->changes,
              (std::vector<StatusChange>{{"F3", "not_problem", "", ""},
                                         {"F1", "fixed", "author", "because the cache is cleared now."},
                                         {"F2", "wont_fix", "maria", "out of scope"}}));
    // Thanks in a thread says nothing about the status, so it is handed on as unclear instead of
    // being guessed at.
    EXPECT_EQ(synced->unclear, (std::vector<UnclearReply>{{"F1", "maria"}}));
    auto stored = findings();
    EXPECT_EQ(stored["F1"].status_source, "author");
    EXPECT_EQ(stored["F2"].status_by, "maria");
    // All three findings are closed by now, and the verdict stored with the review has followed.
    EXPECT_EQ(store::get_review(db, review.id).value()->verdict, "approve");

    // Nothing is taken twice: the conversation is read past its newest comment.
    EXPECT_NE(store::get_setting(db, conversation_seen_key).value_or("").find(pull_key(pull)), std::string::npos);
    // The second call sees the same box and the same answers and must report none of them, or each
    // check would repeat old news.
    synced = sync_conversation(db, pull);
    ASSERT_TRUE(synced);
    EXPECT_TRUE(synced->changes.empty());
    EXPECT_TRUE(synced->unclear.empty());

    auto shared = latest_shared_data(db, pull);
    ASSERT_TRUE(shared && *shared);
    // The pair holds the comment's id and the findings read from its data block. The edit that
    // ticked the box did not damage the block.
    EXPECT_EQ((*shared)->first, static_cast<std::int64_t>(summary_id));
    EXPECT_EQ((*shared)->second.findings.size(), 3u);
}

TEST_F(Posting, a_host_without_an_account_is_named_before_any_request) {
    // The account belongs to the fake server's host, so changing the name here leaves the pull
    // request without one.
    pull.host = "ghe.example";
    EXPECT_EQ(send_review(db, pull, {}).error().message(),
              "No GitHub account for ghe.example (Settings \u2192 GitHub).");
    EXPECT_EQ(gh.request_count(), 1u) << "only the account's check when it was added";
}

}  // namespace
}  // namespace review

namespace review {
namespace {

// Covers what a user does with findings after the review: judging them, answering, turning remarks
// into rules and watching for pushes. The steps build on each other, since each verdict depends on
// the judgements before it.
TEST_F(Posting, judgements_replies_rules_and_the_watch) {
    auto stored = findings();
    // An author's answer with an agent's check of it, which a judgement replaces.
    stored["F3"].severity = "minor";
    stored["F3"].status_source = "author";
    stored["F3"].status_by = "ann";
    stored["F3"].claim = "agrees";
    stored["F3"].draft_reply = "You are right.";
    ASSERT_TRUE(store::update_finding(db, stored["F3"]));
    // The verdict follows the findings still open after each judgement.
    const std::pair<const char*, const char*> verdicts[] = {{"F1", "request_changes"}, {"F2", "comment"}};
    for (const auto& [label, verdict] : verdicts) {
        ASSERT_TRUE(set_finding_status(db, stored[label].id, "fixed", ""));
        EXPECT_EQ(store::get_review(db, review.id).value()->verdict, verdict) << label;
    }
    ASSERT_TRUE(set_finding_status(db, stored["F3"].id, "not_problem", "  generated  "));
    const store::PrFinding judged = findings()["F3"];
    EXPECT_EQ(judged.reason, "generated");
    EXPECT_EQ(judged.status_source, "me");
    // The three texts are joined, so one comparison shows that each of them is empty. What the
    // author and the agent had said no longer applies after the user's own judgement.
    EXPECT_EQ(judged.status_by + judged.claim + judged.draft_reply, "");
    EXPECT_EQ(store::get_review(db, review.id).value()->verdict, "approve");
    EXPECT_EQ(set_finding_status(db, 12345, "fixed", "").error().message(), "finding not found");

    // A reply goes to the conversation with the label in front, and clears the draft.
    auto with_draft = findings()["F2"];
    with_draft.draft_reply = "draft";
    ASSERT_TRUE(store::update_finding(db, with_draft));
    // F2 was never posted here and has no thread to answer in. The reply therefore goes to the
    // general conversation, trimmed, where the label tells which finding is meant.
    ASSERT_TRUE(reply_to_finding(db, pull, with_draft, "  It is handled.\n"));
    EXPECT_EQ(findings()["F2"].draft_reply, "");
    const github::GitHubClient client(gh.api_base(), "token");
    EXPECT_EQ(github::issue_comments(client, {"o", "r"}, 5).value().back().body, "**F2**: It is handled.");

    const Repository repository{pull.host, "o", "r"};
    ASSERT_TRUE(learn_rule(db, repository, "  Tabs are \"fine\"\n"));
    // After trimming this is the rule just learned, so it is not stored again. The blank one below
    // is skipped too, and both calls succeed.
    ASSERT_TRUE(learn_rule(db, repository, "Tabs are \"fine\""));
    ASSERT_TRUE(learn_rule(db, repository, "  "));
    EXPECT_EQ(learned_rules(db, repository), (std::vector<std::string>{"Tabs are \"fine\""}));
    // There is no rule at position 5. That is not an error and leaves the list alone, as a list on
    // screen may be out of date.
    ASSERT_TRUE(forget_rule(db, repository, 5));
    ASSERT_TRUE(forget_rule(db, repository, 0));
    EXPECT_EQ(store::get_setting(db, learned_rules_key(repository)), "[]");

    // The first check records the head; a later one with a new head reports the push.
    ASSERT_TRUE(set_watched(db, pull, true));
    // Watching twice must leave one entry, or the same pull request would be checked twice each
    // round.
    ASSERT_TRUE(set_watched(db, pull, true));
    EXPECT_EQ(watched_pulls(db), (std::vector<PullRef>{pull}));
    auto news = check_watched(db, pull);
    ASSERT_TRUE(news) << news.error().with_causes();
    // Nothing was known about the head before, so the first check has nothing to compare with and
    // reports no push.
    EXPECT_FALSE(news->pushed);
    EXPECT_FALSE(news->closed);
    // A later script for the same route replaces the one from the set-up. The new head and the
    // closed state arrive in a single answer, and both are reported.
    gh.on("GET", "/api/v3/repos/o/r/pulls/5",
          FakeGitHub::json(200, R"({"number":5,"state":"closed","merged":true,"head":{"sha":"new5ha"}})"));
    news = check_watched(db, pull);
    ASSERT_TRUE(news);
    EXPECT_EQ(news->pushed, "new5ha");
    EXPECT_TRUE(news->closed);
    // The host and the owner end at the first two slashes and the rest up to the # is the
    // repository, so it may hold a slash itself. A plus before the number is accepted.
    EXPECT_EQ(parse_watched_entry("h/o/a/b#+7"), (PullRef{"h", "o", "a/b", 7}));
    // These lack a repository, lack a number, have a letter after the number, or have a negative
    // number.
    for (const char* bad : {"h/o#7", "h/o/r#", "h/o/r#7a", "h/o/r#-7"}) EXPECT_FALSE(parse_watched_entry(bad)) << bad;
}

}  // namespace
}  // namespace review
