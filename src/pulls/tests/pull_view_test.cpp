/*
 * Drives the pull request view and its finish dialog through a fake GitHub, a test app and a real
 * settings store, and checks what is shown, stored and sent. A view starts loading when it is
 * created; actions started inside an update send their requests in the background, and their
 * results show up once the app has been run until idle. Unsent words, drafts, read marks and the
 * watch flag live in the store, so tests often open a second view to see them come back. Sends
 * under way, standing verdicts and rate limits also outlast a single view, which the later tests
 * rely on. Routes registered in the fixture can be registered again by a test to change the
 * answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "base/json.h"
#include "github/writes.h"
#include "pulls/pull_view.h"
#include "pulls/text_updates.h"
#include "pulls_fixture.h"
#include "runtime/test_app.h"
#include "store/kept_typing.h"
#include "store/settings.h"
#include "test_support/refused_settings.h"

namespace {

using pulls::PullView;
using pulls_test::FakeGitHub;

// Serves one complete pull request, number 5, and opens views on it. Tests change the outcome
// through the failure flags, which the handlers look at on each request, so a flag flipped between
// two loads affects the second one.
class PullViewTest : public pulls_test::PullsTest {
protected:
    void SetUp() override {
        pulls_test::PullsTest::SetUp();
        const std::string base = "/api/v3/repos/octo/cat/pulls/5";
        gh.on("GET", base, [this](const auto&) {
            if (pull_fails) return FakeGitHub::error(404, "Not Found");
            return FakeGitHub::json(200, pulls_test::pull_json({.number = 5, .title = "Add the cat"}));
        });
        serve(base + "/files",
              FakeGitHub::json(
                  200, R"([{"filename":"new.txt","previous_filename":"old.txt","status":"renamed",)"
                       R"("patch":"@@ -1,2 +1,2 @@\n a\n-b\n+c","sha":"1"},)"
                       R"({"filename":"logo.png","status":"added","sha":"2"},)"
                       R"({"filename":"two.txt","status":"modified","sha":"3","patch":)"
                       R"("@@ -1,1 +1,1 @@\n-x\n+y\n@@ -9,1 +9,1 @@\n-p\n+q\n\\ No newline at end of file"}])"));
        gh.on("GET", base + "/commits", [this](const auto&) {
            if (commits_fail) return FakeGitHub::error(500, "Server Error");
            return FakeGitHub::json(
                200, R"([{"sha":"a1","commit":{"message":"one"}},{"sha":"a2","commit":{"message":"two"}},)"
                     R"({"sha":"a3","commit":{"message":"three"}}])");
        });
        serve("/api/v3/repos/octo/cat/issues/5/comments",
              FakeGitHub::json(200, R"([{"id":11,"user":{"login":"ann"},"body":"Looks **good**"}])"));
        // One comment sits on the old side, the other has lost its current line and keeps only the
        // original one. Both must survive the reading, which the first test checks by their count.
        serve(base + "/comments",
              FakeGitHub::json(200, R"([{"id":21,"user":{"login":"bo"},"body":"left","path":"new.txt",)"
                                    R"("line":1,"side":"LEFT"},{"id":22,"user":{"login":"bo"},"body":"old",)"
                                    R"("path":"new.txt","line":null,"original_line":2}])"));
        serve(base + "/reviews",
              FakeGitHub::json(200, R"([{"id":31,"user":{"login":"cy"},"state":"APPROVED","body":""},)"
                                    R"({"id":32,"user":{"login":"cy"},"state":"DISMISSED"}])"));
        // Counting on the server's side shows how many comments really arrived, which the view's
        // own state cannot prove.
        gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", [this](const auto&) {
            ++posted;
            FakeReply reply = FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"hi"})");
            reply.delay = std::chrono::milliseconds(0);
            return reply;
        });
        gh.on("PUT", base + "/merge", FakeGitHub::json(200, R"({"merged":true})"));
        r = make_repo(repo);
    }

    // A list that fails with a message naming it while `failing_list` names its path.
    void serve(const std::string& path, github::testing::FakeReply reply) {
        // The handler keeps its own copies of path and reply, because it runs long after this call
        // has returned. The failing path is compared at request time, so a test can choose it
        // after the routes are set.
        gh.on("GET", path, [this, path, reply](const auto&) -> github::testing::FakeReply {
            {
                std::lock_guard guard(failing_lock);
                if (failing_list == path) return FakeGitHub::error(500, "failed: " + path);
            }
            return reply;
        });
    }

    // Creates the view, which begins its first load at once, and collects its notices. Nothing has
    // arrived when this returns: run the app until idle before reading the record. Each call
    // overwrites notices_seen, while the notices vector keeps what earlier views reported.
    runtime::Entity<PullView> open() {
        auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
        auto made = PullView::create(app, db, link, 5);
        notices_seen = app.subscribe<repo::Notice>(made, [this](const repo::Notice& n) { notices.push_back(n); });
        return made;
    }
    template <class F>
    void on(const runtime::Entity<PullView>& v, F&& fn) {
        // The whole of fn runs inside one update, before queued work gets its turn. Tests use this
        // to press twice in a row, or to look at the busy label while a request is still pending.
        v.update(app, [&](PullView& view, runtime::Context<PullView>& cx) { fn(view, cx); });
    }
    std::size_t reads_of_pull() const {
        std::size_t n = 0;
        for (const auto& request : gh.requests())
            if (request.method == "GET" && request.target.starts_with("/api/v3/repos/octo/cat/pulls/5?")) ++n;
        for (const auto& request : gh.requests())
            if (request.method == "GET" && request.target == "/api/v3/repos/octo/cat/pulls/5") ++n;
        return n;
    }

    using FakeReply = github::testing::FakeReply;
    runtime::Entity<repo::Repo> r;
    // Atomic, because the server's handlers read these flags while the test body writes them.
    std::atomic<bool> pull_fails = false;
    std::atomic<bool> commits_fail = false;
    std::atomic<int> posted = 0;
    // Guards failing_list, a string that the handlers compare while a test may be changing it.
    std::mutex failing_lock;
    std::string failing_list;
    std::vector<repo::Notice> notices;
    runtime::Subscription notices_seen;
};

TEST_F(PullViewTest, one_load_reads_everything_around_the_pull_request) {
    auto view = open();
    // Creation returns before any answer is in, so the record is still empty here.
    EXPECT_FALSE(view.read(app).pull);
    app.run_until_idle();
    const auto& loaded = view.read(app).pull;
    ASSERT_TRUE(loaded) << view.read(app).load_error.value_or("");
    EXPECT_EQ(loaded->pull.title, "Add the cat");
    ASSERT_EQ(loaded->files.size(), 3u);
    // diffs runs parallel to files: an entry at the same index belongs to the same file, and a
    // file without a patch holds an empty entry. Leaving it out would shift two.txt from index 2
    // to 1.
    ASSERT_EQ(loaded->diffs.size(), 3u);
    ASSERT_TRUE(loaded->diffs[0]);
    EXPECT_EQ(loaded->diffs[0]->path, "new.txt") << "a renamed file's header names the new path";
    EXPECT_FALSE(loaded->diffs[1]) << "a file without a patch keeps its place";
    ASSERT_TRUE(loaded->diffs[2]);
    EXPECT_EQ(loaded->diffs[2]->hunks.size(), 2u);
    EXPECT_EQ(loaded->commits.size(), 3u);
    EXPECT_EQ(loaded->comments.at(0).body, "Looks **good**");
    EXPECT_EQ(loaded->line_comments.size(), 2u);
    EXPECT_EQ(loaded->reviews.size(), 2u);
    EXPECT_EQ(loaded->checks.size(), 1u);
}

// One view goes through four loads. With the pull request and the commits both failing, 404 is
// reported; with the commits alone failing, 500; then a load succeeds and clears the error. A last
// failure sets the error again beside the record already held.
TEST_F(PullViewTest, a_failed_load_reports_the_first_failure_and_keeps_the_earlier_record) {
    pull_fails = true;
    commits_fail = true;
    auto view = open();
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).pull);
    ASSERT_TRUE(view.read(app).load_error);
    EXPECT_NE(view.read(app).load_error->find("404"), std::string::npos)
        << "the pull request's failure decides: " << *view.read(app).load_error;
    pull_fails = false;
    on(view, [](PullView& v, auto& cx) { v.reload(cx); });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).pull);
    EXPECT_NE(view.read(app).load_error->find("500"), std::string::npos) << "then the first failed list";

    commits_fail = false;
    on(view, [](PullView& v, auto& cx) { v.reload(cx); });
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).pull);
    EXPECT_FALSE(view.read(app).load_error);
    // From here the record and the error are both set, a state a reader of the view must expect.
    commits_fail = true;
    on(view, [](PullView& v, auto& cx) { v.reload(cx); });
    app.run_until_idle();
    EXPECT_TRUE(view.read(app).pull) << "a failed reload keeps the record";
    EXPECT_TRUE(view.read(app).load_error);
}

TEST_F(PullViewTest, each_list_failing_in_turn_fails_the_load_with_its_own_error) {
    // A new view for each path starts without a record, so an empty record proves that this one
    // failing list was enough to fail the load.
    for (const std::string path :
         {"/api/v3/repos/octo/cat/pulls/5/files", "/api/v3/repos/octo/cat/issues/5/comments",
          "/api/v3/repos/octo/cat/pulls/5/comments", "/api/v3/repos/octo/cat/pulls/5/reviews"}) {
        {
            std::lock_guard guard(failing_lock);
            failing_list = path;
        }
        auto view = open();
        app.run_until_idle();
        EXPECT_FALSE(view.read(app).pull) << path;
        ASSERT_TRUE(view.read(app).load_error) << path;
        // The message made by serve contains the path, which tells this list's failure from that
        // of another.
        EXPECT_NE(view.read(app).load_error->find("failed: " + path), std::string::npos) << *view.read(app).load_error;
    }
    // Two failing lists: the first in the order files, commits, conversation,
    // line comments, reviews decides.
    {
        std::lock_guard guard(failing_lock);
        failing_list = "/api/v3/repos/octo/cat/pulls/5/reviews";
    }
    commits_fail = true;
    auto view = open();
    app.run_until_idle();
    // The commits route answers "Server Error", without the "failed: " prefix that serve puts on
    // the reviews' error, so a missing prefix means the commits decided.
    EXPECT_EQ(view.read(app).load_error->find("failed: "), std::string::npos) << "the commits' error, not the reviews'";
}

TEST_F(PullViewTest, actions_run_one_at_a_time_and_reload_after_each) {
    auto view = open();
    app.run_until_idle();
    const std::size_t loads = view.read(app).loads;
    // All these presses happen before the first request gets its turn. The first comment makes the
    // view busy, the second is dropped; the first merge press arms the button and the second takes
    // the arming away without starting a merge.
    on(view, [](PullView& v, auto& cx) {
        v.comment_text = "  hello there \n";
        v.send_comment(cx);
        EXPECT_EQ(v.busy, "Commenting");
        v.comment_text = "  hello there \n";
        v.send_comment(cx);
        v.merge(cx);
        EXPECT_TRUE(v.merge_armed);
        v.merge(cx);
        EXPECT_FALSE(v.merge_armed) << "the second click disarms even while busy";
    });
    app.run_until_idle();
    EXPECT_EQ(posted, 1) << "the second comment was dropped";
    EXPECT_FALSE(view.read(app).busy);
    EXPECT_EQ(view.read(app).comment_text, "") << "the box held the posted words";
    // One more load, not two or three: the dropped comment and the dropped merge caused no reload.
    EXPECT_EQ(view.read(app).loads, loads + 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, "Comment posted");
    for (const auto& request : gh.requests()) {
        if (request.method == "POST") {
            // The surrounding spaces and the line feed are trimmed before posting; the words
            // between them stay as typed.
            EXPECT_EQ(base::Json::parse(request.body)["body"], "hello there");
        }
    }

    // Picking another method takes back the arming, so a press meant for the old method cannot
    // merge with the new one. The presses go: arm, disarmed by the pick, arm again, merge.
    on(view, [](PullView& v, auto& cx) {
        v.merge(cx);
        v.pick_merge_method(cx, pulls::MergeMethod::Rebase);
        EXPECT_FALSE(v.merge_armed);
        v.merge(cx);
        v.merge(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].message, "Merged");
    bool merged = false;
    // The chosen method has to reach the request body, not just the view, so the recorded PUT is
    // searched for it.
    for (const auto& request : gh.requests())
        if (request.method == "PUT") {
            merged = true;
            EXPECT_NE(request.body.find("\"rebase\""), std::string::npos) << request.body;
        }
    EXPECT_TRUE(merged);

    // A rerun reports back under the title GitHub and names the check, so that the user can tell
    // which one the message is about.
    on(view, [](PullView& v, auto& cx) { v.rerun_check(cx, pulls_test::check_in("failure", "lint")); });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].title, "GitHub");
    EXPECT_NE(notices[2].message.find("lint"), std::string::npos) << notices[2].message;
}

}  // namespace

namespace {

TEST_F(PullViewTest, a_comment_or_a_thread_reply_github_refuses_stays_in_its_box_until_it_is_taken) {
    auto view = open();
    app.run_until_idle();
    std::atomic<bool> refuse = true;
    // Builds a handler that looks at refuse on each request, so one registration serves both the
    // refused and the accepted round.
    auto answer = [&](const char* body) {
        return [&refuse, body](const github::testing::RecordedRequest&) {
            if (refuse) return FakeGitHub::validation_failed({"body is too long"});
            return FakeGitHub::json(201, body);
        };
    };
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", answer(R"({"id":12,"user":{"login":"Me"},"body":"x"})"));
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments/77/replies",
          answer(R"({"id":78,"user":{"login":"Me"},"body":"x","path":"a.txt","line":1})"));
    for (bool refused : {true, false}) {
        refuse = refused;
        // Emptied for each round, so that index 0 is this round's comment and index 1 its reply.
        notices.clear();
        on(view, [](PullView& v, auto& cx) {
            v.comment_text = "Looks good.";
            v.send_comment(cx);
        });
        app.run_until_idle();
        on(view, [](PullView& v, auto& cx) {
            v.start_reply(cx, 77);
            v.reply_text = "Done.";
            v.send_reply(cx);
            // Closing the box at the press would lose the words if GitHub then refused them; it
            // closes once the reply has been accepted.
            EXPECT_EQ(v.replying_to, 77u) << "the reply box waits for GitHub";
        });
        app.run_until_idle();
        ASSERT_EQ(notices.size(), 2u) << refused;
        // A refusal leaves the comment, the thread number and the reply as they were, so the user
        // can shorten the text and press again. The accepted round empties all three.
        if (refused) {
            for (const auto& notice : notices)
                EXPECT_NE(notice.message.find("body is too long"), std::string::npos) << notice.message;
            EXPECT_EQ(view.read(app).comment_text, "Looks good.");
            EXPECT_EQ(view.read(app).replying_to, 77u);
            EXPECT_EQ(view.read(app).reply_text, "Done.");
        } else {
            EXPECT_EQ(notices[0].message, "Comment posted");
            EXPECT_EQ(notices[1].message, "Reply posted");
            EXPECT_EQ(view.read(app).comment_text, "");
            EXPECT_FALSE(view.read(app).replying_to);
            EXPECT_EQ(view.read(app).reply_text, "");
        }
    }
}

TEST_F(PullViewTest, typed_boxes_are_back_in_the_next_starts_view_until_github_takes_them) {
    using namespace std::chrono_literals;
    // The key carries host, owner, repository and number, so unsent words of one pull request do
    // not turn up in another.
    const std::string key = "pulls.unsent.127.0.0.1/octo/cat#5";
    std::atomic<bool> refuse = true;
    auto answer = [&](const char* body) {
        return [&refuse, body](const github::testing::RecordedRequest&) {
            if (refuse) return FakeGitHub::validation_failed({"body is too long"});
            return FakeGitHub::json(201, body);
        };
    };
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", answer(R"({"id":12,"user":{"login":"Me"},"body":"x"})"));
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments/77/replies",
          answer(R"({"id":78,"user":{"login":"Me"},"body":"x","path":"a.txt","line":1})"));
    {
        // The first view goes out of scope at the end of this block, so what the second one shows
        // can only come from the store.
        auto first = open();
        app.run_until_idle();
        // What the drawing does on each edit.
        on(first, [](PullView& v, auto& cx) {
            v.comment_text = "Looks good.";
            // Assigning a box does not store it; keep_unsent does. It is called after each edit
            // here, with the three boxes filled one after the other, so later calls must keep what
            // earlier ones held.
            v.keep_unsent();
            v.start_reply(cx, 77);
            v.reply_text = "Done.";
            v.keep_unsent();
            // The two lines are given in reverse, 2 then 1, and the range comes back ordered, as
            // start 1 and end 2.
            v.open_composer(cx, "new.txt", 2, 1);
            v.composer_text = "Why c?";
            v.keep_unsent();
        });
    }
    // Typed words are written in the background. Opening the second view before the writing has
    // finished could show it older text.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    auto view = open();
    app.run_until_idle();
    const PullView& back = view.read(app);
    EXPECT_EQ(back.comment_text, "Looks good.");
    EXPECT_EQ(back.replying_to, 77u);
    EXPECT_EQ(back.reply_text, "Done.");
    ASSERT_TRUE(back.composer);
    EXPECT_EQ(*back.composer,
              (pulls::LineComposer{.draft = std::nullopt, .path = "new.txt", .start = 1, .end = 2, .anchor = 1}));
    EXPECT_EQ(back.composer_text, "Why c?");

    // Saved as a draft, the line comment is kept there instead; refused,
    // the comment and the reply stay kept; taken, they go.
    on(view, [](PullView& v, auto& cx) { v.save_composer(cx); });
    for (bool refused : {true, false}) {
        refuse = refused;
        on(view, [](PullView& v, auto& cx) { v.send_comment(cx); });
        // Wait for the comment's answer before sending the reply: a view runs one action at a time
        // and drops a second one that comes while it is busy.
        app.run_until_idle();
        on(view, [](PullView& v, auto& cx) { v.send_reply(cx); });
        app.run_until_idle();
        ASSERT_TRUE(store::finish_keeping_typed(10s));
        const store::TypedFields kept = store::kept_typed(db, key);
        // After the refusal three fields are left: the two texts and the thread the reply belongs
        // to. The thread number is stored as text, "77", because kept fields are strings.
        if (refused)
            EXPECT_EQ(kept, (store::TypedFields{{"comment", "Looks good."}, {"reply", "Done."}, {"reply_to", "77"}}));
        else
            EXPECT_TRUE(kept.empty());
    }
}

TEST_F(PullViewTest, a_comment_or_reply_whose_answer_never_came_is_looked_for_before_it_is_sent_again) {
    // GitHub takes the first post of each kind at once but answers it only
    // long after the client stopped waiting; it lists what it took. The
    // routes outlive the test's body, so what they share is held by them.
    struct Taken {
        // Handlers for posting and for listing share these lists, possibly at the same time, so
        // both take the lock first.
        std::mutex lock;
        std::vector<std::string> issue_comments;
        std::vector<std::string> replies;
    };
    const auto taken = std::make_shared<Taken>();
    // The member pointer selects which list a handler fills, so comments and replies share one
    // piece of code.
    const auto take = [taken](std::vector<std::string> Taken::*into, std::string kept) {
        return [taken, into, kept](const github::testing::RecordedRequest& request) {
            const auto sent = base::parse_json(request.body);
            std::lock_guard guard(taken->lock);
            std::vector<std::string>& list = (*taken).*into;
            // The body is recorded before the answer is delayed, which is the case under test:
            // GitHub has the text while the client knows nothing of it.
            list.push_back(sent.value()["body"].get<std::string>());
            FakeReply reply = FakeGitHub::json(201, kept);
            // The first post of each kind is answered after 8 seconds, past the 2 second limit set
            // on the client below. A second post would be answered at once and would show up as a
            // second entry in the list.
            if (list.size() == 1) reply.delay = std::chrono::seconds(8);
            return reply;
        };
    };
    const auto listed = [taken](std::vector<std::string> Taken::*from, bool reply) {
        return [taken, from, reply](const github::testing::RecordedRequest&) {
            std::lock_guard guard(taken->lock);
            base::Json list = base::Json::array();
            const std::vector<std::string>& bodies = (*taken).*from;
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                // What is listed differs slightly from what was sent: the body ends in a carriage
                // return and line feed, and the login is "me" where the posts answer "Me". The
                // search has to recognise the text in spite of both.
                base::Json item = {{"id", 100 + i}, {"user", {{"login", "me"}}}, {"body", bodies[i] + "\r\n"}};
                if (reply) {
                    // Ties the listed comment to thread 77; a reply is looked for in the thread it
                    // was meant for.
                    item["in_reply_to_id"] = 77;
                    item["path"] = "a.txt";
                    item["line"] = 1;
                }
                list.push_back(std::move(item));
            }
            return FakeGitHub::json(200, list.dump());
        };
    };
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments",
          take(&Taken::issue_comments, R"({"id":12,"user":{"login":"Me"},"body":"x"})"));
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments/77/replies",
          take(&Taken::replies, R"({"id":78,"user":{"login":"Me"},"body":"x","path":"a.txt","line":1})"));
    gh.on("GET", "/api/v3/repos/octo/cat/issues/5/comments", listed(&Taken::issue_comments, false));
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/5/comments", listed(&Taken::replies, true));

    auto view = open();
    app.run_until_idle();
    github::HttpAgentOptions impatient;
    impatient.exchange_limit = std::chrono::seconds(2);
    on(view, [&](PullView& v, auto&) {
        // Replaces the client of this view alone, after its load has finished, so the short limit
        // applies to the sends and to the look that comes before a repeat.
        v.link.client = std::make_shared<const github::GitHubClient>(gh.api_base(), "ghp_token",
                                                                     std::make_shared<github::HttpAgent>(impatient));
    });
    // In round 0 both posts reach the server but time out on the client. In round 1 the same words
    // are sent again, found in the listing and reported as posted without another POST.
    for (int round = 0; round < 2; ++round) {
        notices.clear();
        on(view, [](PullView& v, auto& cx) {
            v.comment_text = "Looks good.";
            v.send_comment(cx);
        });
        app.run_until_idle();
        on(view, [](PullView& v, auto& cx) {
            v.start_reply(cx, 77);
            v.reply_text = "Done.";
            v.send_reply(cx);
        });
        app.run_until_idle();
        ASSERT_EQ(notices.size(), 2u) << round;
        if (round == 0) {
            const std::vector<std::string> what{"comment", "reply"};
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string& told = notices[i].message;
                // The reason in the parentheses comes from the client and may vary, so the
                // sentence is checked from both ends and the middle is left open.
                EXPECT_TRUE(told.starts_with("No answer came from GitHub to the " + what[i] +
                                             " on #5, so whether it was posted is not known ("))
                    << told;
                EXPECT_TRUE(told.ends_with("It is kept, and sending it again first looks on GitHub for it.")) << told;
            }
            EXPECT_EQ(view.read(app).comment_text, "Looks good.") << "the box keeps what may not have gone up";
            EXPECT_EQ(view.read(app).reply_text, "Done.");
        } else {
            EXPECT_EQ(notices[0].message, "Comment posted");
            EXPECT_EQ(notices[1].message, "Reply posted");
            EXPECT_EQ(view.read(app).comment_text, "");
            EXPECT_FALSE(view.read(app).replying_to);
        }
    }
    {
        std::lock_guard guard(taken->lock);
        // One entry for each kind after two rounds of sending: round 1 took its success from the
        // listing.
        EXPECT_EQ(taken->issue_comments, std::vector<std::string>{"Looks good."}) << "nothing posted twice";
        EXPECT_EQ(taken->replies, std::vector<std::string>{"Done."});
    }

    // A text sent for the first time is sent without a look.
    const std::size_t before = gh.request_count();
    notices.clear();
    on(view, [](PullView& v, auto& cx) {
        v.comment_text = "Another.";
        v.send_comment(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, "Comment posted");
    const auto requests = gh.requests();
    // Indexes start at 0, so the request at index `before` is the first one made after the count
    // was taken. The assertion keeps that access within range.
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].method, "POST") << "the first request of a new send is the post itself";
}

TEST(PullViewOrder, checks_fail_first_then_the_others_then_the_passed_each_in_loaded_order) {
    using pulls_test::check_in;
    const std::vector<github::Check> checks = {check_in("success", "A"),   check_in("failure", "B"),
                                               check_in("queued", "C"),    check_in("success", "D"),
                                               check_in("cancelled", "E"), check_in("error", "F")};
    std::string order;
    for (const auto* check : pulls::ordered_checks(checks)) order += check->name;
    // B failed and E was cancelled, and both count as failing, so they lead. C is queued and F is
    // an error, so they come next; A and D passed and close the row. Within a group the loaded
    // order stays.
    EXPECT_EQ(order, "BECFAD") << "an error is among the others";
}

TEST(PullViewOrder, a_check_s_state_reads_as_words_and_the_heading_counts_failing_before_running) {
    using pulls_test::check_in;
    // A state without words of its own is shown with its underscores turned into spaces, as
    // "startup failure". Matching is exact, so "Success" with a capital is not known as a pass and
    // comes back unchanged.
    for (const auto& [state, label] :
         std::vector<std::pair<const char*, const char*>>{{"success", "passed"},
                                                          {"failure", "failed"},
                                                          {"timed_out", "timed out"},
                                                          {"action_required", "needs someone"},
                                                          {"startup_failure", "startup failure"},
                                                          {"in_progress", "running"},
                                                          {"queued", "running"},
                                                          {"Success", "Success"}})
        EXPECT_EQ(pulls::check_state_label(state), label) << state;
    struct Case {
        std::vector<const char*> states;
        const char* heading;
    };
    // Failing checks win over running ones: pending, cancelled and failure read as 2 failing, and
    // the pending one goes unmentioned. Neutral and skipped do not stand in the way of "all
    // passed", while an empty list claims nothing and has the bare word.
    for (const Case& c : {Case{{}, "Checks"}, Case{{"success", "pending", "success"}, "Checks \u00b7 1 running"},
                          Case{{"pending", "cancelled", "failure"}, "Checks \u00b7 2 failing"},
                          Case{{"success", "neutral", "skipped"}, "Checks \u00b7 all passed"}}) {
        std::vector<github::Check> checks;
        for (const char* state : c.states) checks.push_back(check_in(state, "x"));
        EXPECT_EQ(pulls::checks_heading(checks), c.heading) << c.states.size();
    }
}

TEST(PullViewOrder, each_reviewer_s_latest_verdict_counts_and_a_dismissal_takes_it_away) {
    // Fills in just the login and the state, the two fields the verdicts in these cases are
    // compared by.
    const auto review = [](std::string login, std::string state) {
        github::Review r;
        r.user.login = std::move(login);
        r.state = std::move(state);
        return r;
    };
    using V = pulls::ReviewVerdict;
    // ann's second verdict removes her first and goes to the end, behind bo. cy only commented,
    // which is no verdict, so cy does not appear.
    EXPECT_EQ(pulls::review_verdicts({review("ann", "APPROVED"), review("bo", "APPROVED"), review("cy", "COMMENTED"),
                                      review("ann", "CHANGES_REQUESTED")}),
              (std::vector<V>{{"bo", "APPROVED"}, {"ann", "CHANGES_REQUESTED"}}))
        << "a later verdict moves its reviewer after those who judged in between";
    // The dismissal removes ann and leaves nothing of hers. "Ann" then counts as another reviewer,
    // so her approval is the single verdict left.
    EXPECT_EQ(
        pulls::review_verdicts({review("ann", "APPROVED"), review("ann", "DISMISSED"), review("Ann", "APPROVED")}),
        (std::vector<V>{{"Ann", "APPROVED"}}))
        << "logins are compared exactly";
    github::PullRequest pull;
    pull.requested_reviewers.resize(2);
    pull.requested_reviewers[0].login = "ME";
    pull.requested_reviewers[1].login = "dee";
    pull.requested_teams = {github::Team{.name = "Cats", .slug = "cats"}};
    // Here the case of a login does not matter: "ME" is recognised as the user "me" and read as
    // "you". A team is shown by its name, not its slug.
    EXPECT_EQ(pulls::still_asked(pull, "me"), "you, dee, Cats");
    EXPECT_EQ(pulls::still_asked(github::PullRequest{}, "me"), "");
}

}  // namespace

namespace {

TEST(TextUpdates, an_appended_text_is_a_paragraph_of_its_own) {
    struct Case {
        const char* current;
        const char* expected;
    };
    // A text of nothing but white space is replaced. Otherwise two line feeds are put in front of
    // the new text and the old one is left alone, so "line\n" ends up with three in a row.
    for (const Case& c :
         {Case{"", "new"}, Case{" \n\t", "new"}, Case{"line", "line\n\nnew"}, Case{"line\n", "line\n\n\nnew"}})
        EXPECT_EQ(pulls::appended_paragraph(c.current, "new"), c.expected) << c.current;
    // Appending twice gives three paragraphs with one blank line between neighbours; nothing piles
    // up from one call to the next.
    EXPECT_EQ(pulls::appended_paragraph(pulls::appended_paragraph("a", "b"), "c"), "a\n\nb\n\nc");
}

}  // namespace

namespace {

TEST_F(PullViewTest, a_file_link_in_the_walkthrough_shows_that_file_in_the_files_tab) {
    auto view = open();
    app.run_until_idle();
    // The link is opened inside the walkthrough, a view of its own, yet the outer view has to
    // react: it changes its tab and selects index 2, the place of two.txt among the files.
    view.read(app).walkthrough->update(
        app, [](pulls::WalkthroughView& w, auto& cx) { w.open_link(cx, "quillmarch-file:two.txt#9"); });
    EXPECT_EQ(view.read(app).tab, pulls::PullTab::Files);
    EXPECT_EQ(view.read(app).current_file, 2u);
}

TEST_F(PullViewTest, read_marks_are_kept_per_pull_request_and_a_changed_file_is_unread_again) {
    auto view = open();
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).pull);
    // File 0 is marked, file 2 is marked and unmarked again, and index 9 lies past the three
    // files, so it must be ignored. One mark is left to store.
    on(view, [](PullView& v, auto& cx) {
        v.set_viewed(cx, 0, true);
        v.set_viewed(cx, 2, true);
        v.set_viewed(cx, 2, false);
        v.set_viewed(cx, 9, true);
    });
    // The marks are written on the store's writer lane.
    app.run_until_idle();
    // A mark joins the path with the file's sha, here new.txt and 1. A new sha gives another mark,
    // so a file that changed counts as unread without anything having to be deleted.
    EXPECT_EQ(store::get_setting(db, "review.viewed.127.0.0.1/octo/cat#5"), R"(["new.txt@1"])");
    EXPECT_EQ(store::get_setting(db, "review.viewed.127.0.0.1/octo/cat#6"), std::nullopt);

    auto again = open();
    // The marks are there as soon as the view is made, before its load has brought any file.
    EXPECT_EQ(again.read(app).viewed, (std::set<std::string>{"new.txt@1"}));
    app.run_until_idle();
    const auto& files = again.read(app).pull->files;
    EXPECT_TRUE(again.read(app).is_viewed(files[0]));
    // A copy that differs in its sha alone: its mark would be new.txt@7, which is not in the set.
    github::PullFile changed = files[0];
    changed.sha = "7";
    EXPECT_FALSE(again.read(app).is_viewed(changed));
}

TEST_F(PullViewTest, the_composer_keeps_line_comments_as_drafts_written_at_once) {
    auto view = open();
    app.run_until_idle();
    on(view, [](PullView& v, auto& cx) {
        v.open_composer(cx, "new.txt", 2, 1);
        v.composer_text = "   ";
        v.save_composer(cx);
    });
    ASSERT_TRUE(view.read(app).composer) << "a blank comment keeps the composer open";
    EXPECT_EQ(view.read(app).composer->start, 1u);
    on(view, [](PullView& v, auto& cx) {
        v.composer_text = " Why two? ";
        v.save_composer(cx);
        // The range 1 to 9 of two.txt crosses a gap the patch does not show, so the suggestion
        // holds the two known lines, y and q. The space after "Try:" is trimmed and a blank line
        // sets the block apart.
        v.open_composer(cx, "two.txt", 1, 9);
        v.composer_text = "Try: ";
        v.suggest_lines(cx);
        EXPECT_EQ(v.composer_text, "Try:\n\n```suggestion\ny\nq\n```\n") << "the range's lines across hunks";
        // Opening a box on another place starts with empty text, so the suggestion written for
        // two.txt does not leak into logo.png.
        v.open_composer(cx, "logo.png", 1, 1);
        v.suggest_lines(cx);
        EXPECT_EQ(v.composer_text, "") << "no patch, no lines to suggest";
        v.open_composer(cx, "two.txt", 9, 9);
        v.composer_text = "one line";
        v.save_composer(cx);
    });
    // The drafts are written on the store's writer lane.
    app.run_until_idle();
    const std::string key = "review.drafts.127.0.0.1/octo/cat#5";
    // Each draft keeps the head commit of the Files it was written on.
    const std::string head = pulls_test::sha_of(5);
    // Doubled braces stand for single ones in fmt, and {0} puts the same head commit into both
    // drafts.
    EXPECT_EQ(store::get_setting(db, key),
              fmt::format(R"([{{"path":"new.txt","line":2,"start":1,"body":"Why two?","commit":"{0}"}},)"
                          R"({{"path":"two.txt","line":9,"start":null,"body":"one line","commit":"{0}"}}])",
                          head));
    // Draft 1 is being edited when draft 0 is dropped, so it moves to index 0 and the composer
    // must follow. With the old index, saving would point past the end of a list of one.
    on(view, [](PullView& v, auto& cx) {
        v.edit_draft(cx, 1);
        EXPECT_EQ(v.composer_text, "one line");
        v.drop_draft(cx, 0);
        ASSERT_TRUE(v.composer);
        EXPECT_EQ(v.composer->draft, 0u) << "the edited draft's index follows the list";
        v.composer_text = "edited";
        v.save_composer(cx);
    });
    app.run_until_idle();
    auto again = open();
    EXPECT_EQ(again.read(app).drafts, (std::vector<pulls::Draft>{{"two.txt", 9, std::nullopt, "edited", head}}));
}

TEST_F(PullViewTest, a_send_still_under_way_shows_in_the_view_opened_again_and_lands_once) {
    using namespace std::chrono_literals;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments/77/replies",
          FakeGitHub::json(201, R"({"id":78,"user":{"login":"Me"},"body":"x","path":"a.txt","line":1})"));
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", FakeGitHub::json(200, R"({"id":77,"state":"COMMENTED"})"));
    // Real threads: the held send blocks one while the views go on.
    runtime::TestApp threaded(runtime::TestApp::Options{.background_threads = 2});
    const auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
    // Views load on real threads here, so the test waits for the record to appear and passes on
    // whether it did.
    const auto loaded = [&](const runtime::Entity<PullView>& view) {
        return threaded.run_until([&] { return view.read(threaded).pull != nullptr; });
    };
    // One way of sending, told apart by its POST target and its busy label. send fills the box and
    // presses; sent_is_gone tells whether the view still offers the words that were sent.
    struct Kind {
        std::string name;
        std::string target;
        std::string label;
        std::function<void(PullView&, runtime::Context<PullView>&)> send;
        std::function<bool(const PullView&)> sent_is_gone;
    };
    const std::vector<Kind> kinds = {
        {"a comment", "/api/v3/repos/octo/cat/issues/5/comments", "Commenting",
         [](PullView& v, auto& cx) {
             v.comment_text = "Slow words.";
             v.keep_unsent();
             v.send_comment(cx);
         },
         [](const PullView& v) { return v.comment_text.empty(); }},
        {"a reply", "/api/v3/repos/octo/cat/pulls/5/comments/77/replies", "Replying",
         [](PullView& v, auto& cx) {
             v.start_reply(cx, 77);
             v.reply_text = "Slow reply.";
             v.keep_unsent();
             v.send_reply(cx);
         },
         [](const PullView& v) { return !v.replying_to && v.reply_text.empty(); }},
        {"a line comment in a review", "/api/v3/repos/octo/cat/pulls/5/reviews", "Sending the review",
         [](PullView& v, auto& cx) {
             v.open_composer(cx, "new.txt", 1, 2);
             v.composer_text = "Slow line.";
             v.save_composer(cx);
             v.send_drafts(cx);
         },
         [](const PullView& v) { return v.drafts.empty(); }},
    };
    for (const Kind& kind : kinds) {
        // Counts the posts to this kind's own target. The recorded requests pile up over the whole
        // loop, so a test compares with the count taken before.
        const auto posts = [&] {
            std::size_t n = 0;
            for (const auto& request : gh.requests()) n += request.method == "POST" && request.target == kind.target;
            return n;
        };
        const std::size_t before = posts();
        // The server keeps the write unanswered from here until release_writes, which leaves room
        // to close one view and open another in between.
        gh.hold_writes();
        {
            auto first = PullView::create(threaded, db, link, 5);
            ASSERT_TRUE(loaded(first)) << kind.name;
            first.update(threaded, [&](PullView& v, runtime::Context<PullView>& cx) { kind.send(v, cx); });
            // Wait until the post has truly reached the server. Otherwise the first view might go
            // away before its send had begun, and there would be nothing under way to show.
            ASSERT_TRUE(threaded.run_until([&] { return gh.writes_held() == 1; })) << kind.name;
            // The first view's unsent words must be in the store before the next view is made, so
            // that the new view starts with words that are already on their way.
            ASSERT_TRUE(store::finish_keeping_typed(10s));
        }
        // The user went back and opened the pull request again.
        auto again = PullView::create(threaded, db, link, 5);
        ASSERT_TRUE(loaded(again)) << kind.name;
        EXPECT_EQ(again.read(threaded).busy, kind.label) << kind.name << ": the send under way is shown";
        // The same words are sent again from the new view. Since it already shows the older send
        // as its own, this press has to be dropped, as the count of posts confirms at the end.
        again.update(threaded, [&](PullView& v, runtime::Context<PullView>& cx) { kind.send(v, cx); });
        EXPECT_EQ(again.read(threaded).busy, kind.label) << kind.name << ": nothing new was started";

        gh.release_writes();
        ASSERT_TRUE(threaded.run_until([&] { return !again.read(threaded).busy; })) << kind.name;
        // The busy label can go before the box or the draft list is emptied, so that is waited for
        // separately and then checked.
        threaded.run_until([&] { return kind.sent_is_gone(again.read(threaded)); });
        EXPECT_TRUE(kind.sent_is_gone(again.read(threaded))) << kind.name << ": what GitHub took is not offered again";
        EXPECT_EQ(posts(), before + 1) << kind.name << ": on GitHub once";
        // Sends under way are kept outside the views. None may be left when the next kind starts,
        // or its views could begin busy.
        EXPECT_TRUE(github::Door::under_way().empty());
        threaded.run_until_idle();
    }
}

TEST_F(PullViewTest, the_drafts_go_to_github_as_one_review_and_are_forgotten_once_it_took_them) {
    std::atomic<int> reviews_posted = 0;
    std::string review_body;
    std::mutex body_lock;
    // The handler runs apart from the test body, so the body text is passed over under a lock and
    // the count is atomic.
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const github::testing::RecordedRequest& request) {
        ++reviews_posted;
        std::lock_guard guard(body_lock);
        review_body = request.body;
        return FakeGitHub::json(200, R"({"id":77,"state":"COMMENTED"})");
    });
    auto view = open();
    app.run_until_idle();
    on(view, [](PullView& v, auto& cx) {
        // With no drafts there is nothing to post, so the view must not even become busy.
        v.send_drafts(cx);
        EXPECT_FALSE(v.busy) << "nothing to send";
        v.open_composer(cx, "new.txt", 1, 2);
        v.composer_text = "Say why.";
        v.save_composer(cx);
        v.send_drafts(cx);
        EXPECT_EQ(v.busy, "Sending the review");
        // Pressed again while the first send is pending; the count of one review below shows that
        // it was dropped.
        v.send_drafts(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(reviews_posted.load(), 1);
    {
        std::lock_guard guard(body_lock);
        const base::Json body = base::parse_json(review_body).value_or(base::Json());
        ASSERT_TRUE(body.contains("comments")) << review_body;
        ASSERT_EQ(body["comments"].size(), 1u);
        EXPECT_EQ(body["comments"][0]["path"], "new.txt");
        EXPECT_EQ(body["comments"][0]["line"], 2);
        EXPECT_EQ(body["comments"][0]["start_line"], 1);
        EXPECT_EQ(body["comments"][0]["body"], "Say why.");
    }
    EXPECT_FALSE(view.read(app).busy);
    EXPECT_TRUE(view.read(app).drafts.empty());
    // After the send an empty list is stored, which a later view reads as having no drafts.
    EXPECT_EQ(store::get_setting(db, "review.drafts.127.0.0.1/octo/cat#5"), "[]");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, repo::Notice::Kind::Success) << notices.back().message;
}

TEST_F(PullViewTest, drafts_github_refuses_stay_with_their_places_told_until_it_takes_them) {
    std::atomic<bool> refuse = true;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const auto&) {
        return refuse ? FakeGitHub::error(403, "Forbidden") : FakeGitHub::json(200, R"({"id":77,"state":"COMMENTED"})");
    });
    // Posting the comments one by one is refused as well, so neither draft can get through that
    // way and both must stay.
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments", FakeGitHub::error(403, "Forbidden"));
    auto view = open();
    app.run_until_idle();
    on(view, [](PullView& v, auto& cx) {
        v.open_composer(cx, "new.txt", 1, 1);
        v.composer_text = "First.";
        v.save_composer(cx);
        v.open_composer(cx, "two.txt", 9, 9);
        v.composer_text = "Second.";
        v.save_composer(cx);
        v.send_drafts(cx);
    });
    app.run_until_idle();
    const std::vector<pulls::Draft> both{{"new.txt", 1, std::nullopt, "First.", pulls_test::sha_of(5)},
                                         {"two.txt", 9, std::nullopt, "Second.", pulls_test::sha_of(5)}};
    // The view and the store are compared with the same list, since a draft lost from either would
    // be missing now or at the next opening.
    EXPECT_EQ(view.read(app).drafts, both);
    EXPECT_EQ(pulls::read_drafts(db, "review.drafts.127.0.0.1/octo/cat#5"), both);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, repo::Notice::Kind::Error);
    // Places are named as path and line, new.txt:1 and two.txt:9, so the user can find the
    // comments that are still waiting.
    EXPECT_NE(notices.back().message.find("The comments on new.txt:1 and two.txt:9 were not posted"), std::string::npos)
        << notices.back().message;

    // The drafts are sent again without being touched, which shows that the refusal left them
    // ready to go.
    refuse = false;
    on(view, [](PullView& v, auto& cx) { v.send_drafts(cx); });
    app.run_until_idle();
    EXPECT_TRUE(view.read(app).drafts.empty());
    EXPECT_EQ(notices.back().kind, repo::Notice::Kind::Success) << notices.back().message;
}

}  // namespace

namespace {

TEST_F(PullViewTest, questions_reviews_and_walkthroughs_asked_anywhere_in_the_view_leave_as_its_requests) {
    auto view = open();
    app.run_until_idle();
    std::vector<pulls::PullAction> asked;
    // Collects the requests a view sends out and passes over its other events, so the indexes
    // below count requests alone.
    auto seen = app.subscribe<pulls::PullViewEvent>(view, [&](const pulls::PullViewEvent& e) {
        if (const auto* action = std::get_if<pulls::PullAction>(&e)) asked.push_back(*action);
    });
    on(view, [](PullView& v, auto& cx) {
        v.open_composer(cx, "two.txt", 9, 10);
        v.composer_text = "  ";
        v.ask_composer(cx);
        EXPECT_TRUE(v.composer) << "blank text asks nothing and keeps the box";
        v.composer_text = " Why q? ";
        // The question is trimmed in the request, while the text of the closed box stays as typed.
        v.ask_composer(cx);
        EXPECT_FALSE(v.composer);
        EXPECT_EQ(v.composer_text, " Why q? ") << "the input keeps the text until another box opens";
        // A file without a patch shows no lines to ask about.
        v.explain_file(cx, "logo.png");
        v.explain_file(cx, "two.txt");
        // Just the lines the patch shows are returned, two out of the nine asked for. A file
        // without a patch and a path not among the files both give an empty list rather than an
        // error.
        EXPECT_EQ(v.lines_of_range("two.txt", 1, 9), (std::vector<std::string>{"y", "q"}));
        EXPECT_TRUE(v.lines_of_range("logo.png", 1, 9).empty());
        EXPECT_TRUE(v.lines_of_range("gone.txt", 1, 9).empty());
    });
    // The findings and the walkthrough are views of their own, yet their requests arrive as the
    // outer view's events, so a listener needs one subscription.
    view.read(app).findings->update(app, [](pulls::FindingsView& f, auto& cx) { f.ask_review(cx, "second"); });
    view.read(app).walkthrough->update(app, [](pulls::WalkthroughView& w, auto& cx) { w.ask(cx); });
    EXPECT_TRUE(view.read(app).walkthrough->read(app).in_progress);

    // Four requests: the composer's question, the question about two.txt, the review and the
    // walkthrough. The blank question and the one about logo.png added none.
    ASSERT_EQ(asked.size(), 4u);
    const auto& question = std::get<pulls::pull_action::AskAgent>(asked[0]);
    EXPECT_EQ(question.path, "two.txt");
    EXPECT_EQ(question.prompt, "Why q?");
    EXPECT_EQ(question.first, 9u);
    EXPECT_EQ(question.last, 10u);
    EXPECT_EQ(question.pull.number, 5u);
    const auto& file = std::get<pulls::pull_action::AskAgent>(asked[1]);
    EXPECT_EQ(file.prompt, pulls::explain_file_question);
    // From the first to the last line the patch shows, across hunks.
    EXPECT_EQ(file.first, 1u);
    EXPECT_EQ(file.last, 9u);
    EXPECT_EQ(std::get<pulls::pull_action::Review>(asked[2]).kind, "second");
    EXPECT_EQ(std::get<pulls::pull_action::Walkthrough>(asked[3]).pull.title, "Add the cat");
}

TEST_F(PullViewTest, the_watch_flips_with_each_stored_value_and_is_read_back_by_a_new_view) {
    auto view = open();
    EXPECT_FALSE(view.read(app).watching);
    on(view, [](PullView& v, auto& cx) { v.toggle_watch(cx); });
    app.run_until_idle();
    EXPECT_TRUE(view.read(app).watching);
    // A view made on the spot knows the watch from the store before any load has finished.
    EXPECT_TRUE(open().read(app).watching);
    on(view, [](PullView& v, auto& cx) { v.toggle_watch(cx); });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).watching);
    EXPECT_FALSE(review::is_watched(db, view.read(app).pull_ref()));

    // A store that refuses the write leaves the flag as stored and says why.
    auto refused = open();
    // Writing is refused just for the toggle and allowed again before the checks, so is_watched
    // then tells what was really stored. The view was opened beforehand, so its creation is not
    // affected.
    qm_test::refuse_settings(db, true);
    on(refused, [](PullView& v, auto& cx) { v.toggle_watch(cx); });
    app.run_until_idle();
    qm_test::refuse_settings(db, false);
    EXPECT_FALSE(refused.read(app).watching);
    EXPECT_FALSE(review::is_watched(db, refused.read(app).pull_ref()));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, repo::Notice::Kind::Error);
    EXPECT_NE(notices.back().message.find("Could not watch the pull request"), std::string::npos)
        << notices.back().message;
}

}  // namespace

namespace {

using pulls::FinishView;

// The label serves as the key too, so a finding is known by one short name in these tests, and its
// status makes it an open one.
store::PrFinding finish_finding(std::string label, std::string severity) {
    store::PrFinding f;
    f.label = f.key = std::move(label);
    f.severity = std::move(severity);
    f.status = "open";
    f.title = "Finding " + f.label;
    return f;
}

// Adds the finish dialog on top of the pull request routes, so dialogs here send to the same fake
// GitHub. The reference names pull request 5, which ties stored drafts and messages to the keys
// the tests read.
class FinishViewTest : public PullViewTest {
protected:
    // Severities run from critical over major and minor to "odd", which is no known one. Unless a
    // test says otherwise the threshold is minor, so F1 to F3 start ticked and F4 does not. The
    // last argument, false, says the pull request is someone else's.
    runtime::Entity<FinishView> make(std::optional<std::size_t> open_count = 4, std::vector<pulls::Draft> drafts = {}) {
        return FinishView::create(app, db, ref, open_count,
                                  {finish_finding("F1", "critical"), finish_finding("F2", "major"),
                                   finish_finding("F3", "minor"), finish_finding("F4", "odd")},
                                  std::move(drafts), false);
    }
    std::vector<std::string> ticked(const runtime::Entity<FinishView>& view) {
        return {view.read(app).ticked.begin(), view.read(app).ticked.end()};
    }
    // Unlike `on`, this also runs the app until idle, so stored values and sent requests can be
    // checked right after it returns.
    template <class F>
    void act(const runtime::Entity<FinishView>& view, F fn) {
        view.update(app, [&](FinishView& v, auto& cx) { fn(v, cx); });
        // Its writes run on the store's writer lane.
        app.run_until_idle();
    }
    review::PullRef ref{.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 5};
};

TEST_F(FinishViewTest, the_least_severity_kept_as_a_json_word_ticks_the_findings_and_anything_else_means_minor) {
    // White space around the JSON word is accepted, but a bare word, a capital, an unknown
    // severity or trailing text falls back to minor. Even "nit" leaves F4 out, since an unknown
    // severity is below no threshold.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"("major")", {"F1", "F2"}},       {R"( "nit" )", {"F1", "F2", "F3"}}, {"major", {"F1", "F2", "F3"}},
        {R"("Major")", {"F1", "F2", "F3"}}, {R"("huge")", {"F1", "F2", "F3"}},  {R"("major" x)", {"F1", "F2", "F3"}}};
    for (const auto& [stored, expected] : cases) {
        // The value goes straight into the table, past the settings functions, so a remembered
        // value has to be forgotten before the next dialog will read the new one.
        ASSERT_TRUE(db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
                               std::string(pulls::finish_least_key), stored));
        store::forget_setting(db, pulls::finish_least_key);
        EXPECT_EQ(ticked(make()), expected) << stored;
    }

    // A hand tick is lost when the threshold changes; the choice is kept.
    auto view = make();
    // F4 is ticked by hand and goes again when the threshold moves to critical: the ticks are
    // worked out anew from the severities, not adjusted.
    act(view, [](FinishView& v, auto& cx) {
        v.toggle_finding(cx, "F4", true);
        v.set_least(cx, "critical");
    });
    EXPECT_EQ(ticked(view), (std::vector<std::string>{"F1"}));
    EXPECT_EQ(make().read(app).least, "critical");
    EXPECT_EQ(pulls::least_label("critical"), "Tick: critical only");
}

TEST_F(FinishViewTest, something_must_be_said_or_decided_before_a_send_and_the_summary_follows_the_ticks) {
    struct Case {
        std::string name;
        // Zero means an own review with nothing left open, which may be posted as a clean result.
        // Empty means there was no such review, so nothing may be claimed from it.
        std::optional<std::size_t> open_count;
        bool no_findings;
        github::ReviewEvent event;
        std::string message;
        bool can_send;
        bool summary;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"nothing", 4, true, github::ReviewEvent::Comment, "  \n", false, false,
         "Nothing to send yet: tick a finding, write a note, or choose how it ends."},
        {"an approval alone", 4, true, github::ReviewEvent::Approve, "", true, false,
         "Sends an approval, in one post."},
        {"a note", 4, true, github::ReviewEvent::Comment, " Thanks ", true, false, "Sends a review, in one post."},
        {"the clean case", 0, true, github::ReviewEvent::Comment, "", true, true,
         "Posts a comment: what the agent reviewed, and that nothing is open."},
        {"no own review is never clean", std::nullopt, true, github::ReviewEvent::Comment, "", false, false,
         "Nothing to send yet: tick a finding, write a note, or choose how it ends."},
        {"ticked findings", 4, false, github::ReviewEvent::RequestChanges, "", true, true,
         "Sends a request for changes with 3 comments on the code, in one post, and a summary comment."},
    };
    for (const Case& c : cases) {
        auto view = make(c.open_count);
        act(view, [&](FinishView& v, auto& cx) {
            // Findings and ticks are emptied together, so that a case stands on its open count,
            // its event and its message alone.
            if (c.no_findings) {
                v.findings.clear();
                v.ticked.clear();
            }
            v.set_event(cx, c.event);
            v.message = c.message;
        });
        // The send button, the options to be sent and the sentence under them are asked
        // separately, as they must agree for the same state.
        EXPECT_EQ(view.read(app).can_send(), c.can_send) << c.name;
        EXPECT_EQ(view.read(app).to_send().summary_comment, c.summary) << c.name;
        EXPECT_EQ(view.read(app).summary_line(), c.line) << c.name;
    }
    // What is ticked at the start is also what would be sent: the three known severities and not
    // F4.
    EXPECT_EQ(make().read(app).to_send().labels, (std::vector<std::string>{"F1", "F2", "F3"}));
    EXPECT_EQ(FinishView::create(app, db, ref, 4, {}, {}, true).read(app).summary_line(),
              "Nothing to send yet: write a note, or comment on lines in Files.")
        << "on one's own pull request there is no ending to choose";
}

TEST_F(FinishViewTest, the_words_to_the_author_are_back_in_the_next_dialog_until_the_review_is_sent) {
    using namespace std::chrono_literals;
    std::atomic<int> posts = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const auto&) {
        // The first post is refused and the second taken, so the two attempts below see one
        // failure and one success.
        if (++posts == 1) return FakeGitHub::validation_failed({"body is too long"});
        return FakeGitHub::json(200, R"({"id":77,"state":"APPROVED"})");
    });
    // The dialog is a temporary that is gone after this statement; its words live on in the store
    // alone.
    act(make(), [](FinishView& v, auto& cx) { v.set_message(cx, "Thanks!\n"); });
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    auto view = make();
    // The line feed at the end comes back too: the words are kept as typed.
    EXPECT_EQ(view.read(app).message, "Thanks!\n");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        act(view, [](FinishView& v, auto& cx) {
            v.findings.clear();
            v.ticked.clear();
            v.set_event(cx, github::ReviewEvent::Approve);
            v.send(cx);
        });
        app.run_until_idle();
        ASSERT_EQ(posts.load(), attempt);
        ASSERT_TRUE(store::finish_keeping_typed(10s));
        // After attempt 1 the words are still stored, after attempt 2 they are gone. Clearing them
        // at the press instead would lose them in the refusal.
        EXPECT_EQ(store::kept_typed(db, view.read(app).message_key()).empty(), attempt == 2) << attempt;
    }
}

TEST_F(FinishViewTest, a_sent_review_forgets_the_unsent_comments_and_a_dropped_one_is_stored_at_once) {
    const std::string key = "review.drafts.127.0.0.1/octo/cat#5";
    std::atomic<int> posted = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(200, R"({"id":77,"state":"APPROVED"})");
    });
    auto view = make(std::nullopt, {{"a.txt", 3, std::nullopt, "\n  \n  First line  \nmore"}});
    // The first line that is not blank is taken and trimmed, so the two empty lines before it are
    // passed over. A body without such a line gives an empty text.
    EXPECT_EQ(pulls::draft_first_line(view.read(app).drafts[0].body), "First line");
    EXPECT_EQ(pulls::draft_first_line(" \n\t"), "");
    std::vector<pulls::FinishEvent> events;
    auto seen = app.subscribe<pulls::FinishEvent>(view, [&](const pulls::FinishEvent& e) { events.push_back(e); });

    act(view, [](FinishView& v, auto& cx) {
        // Index 3 is past the end and must change nothing. Just the drop of index 0 counts, which
        // is why one event is expected.
        v.drop_draft(cx, 3);
        v.drop_draft(cx, 0);
    });
    EXPECT_EQ(store::get_setting(db, key), "[]");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::get<pulls::finish_event::DraftsChanged>(events[0]).drafts.empty());

    // A draft is stored behind the dialog's back, whose own list is empty by now. The send must
    // clear the stored list as well, or this draft would return later.
    ASSERT_TRUE(pulls::save_drafts(db, key, {{"a.txt", 3, std::nullopt, "Kept until sent"}}));
    act(view, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
        // The flag is set within the press itself, before any answer, and that is what stops the
        // second press on the next line.
        EXPECT_TRUE(v.sending);
        v.send(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(posted.load(), 1) << "a second press while sending does nothing";
    EXPECT_FALSE(view.read(app).sending);
    EXPECT_FALSE(view.read(app).error);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<pulls::finish_event::Sent>(events[1]));
    EXPECT_EQ(store::get_setting(db, key), "[]");
}

TEST_F(FinishViewTest, drafts_posted_alone_before_a_failed_review_are_dropped_so_a_retry_sends_the_rest) {
    const std::string key = "review.drafts.127.0.0.1/octo/cat#5";
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", FakeGitHub::error(422, "Reviews are paused"));
    // Once the review as a whole has been refused, its comments are tried one at a time. This
    // route takes the first and refuses the second, so the two drafts meet different ends.
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments", [](const github::testing::RecordedRequest& request) {
        if (request.body.find("Goes up") == std::string::npos) return FakeGitHub::error(422, "Line not in the diff");
        return FakeGitHub::json(201, R"({"id":9,"body":"Goes up","path":"a.txt","line":3})");
    });
    const pulls::Draft goes{"a.txt", 3, std::nullopt, "Goes up"};
    const pulls::Draft stays{"a.txt", 4, std::nullopt, "Stays"};
    ASSERT_TRUE(pulls::save_drafts(db, key, {goes, stays}));
    auto view = make(std::nullopt, {goes, stays});
    std::vector<pulls::FinishEvent> events;
    auto seen = app.subscribe<pulls::FinishEvent>(view, [&](const pulls::FinishEvent& e) { events.push_back(e); });
    act(view, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).error);
    // One message covers the failed review, the comment that went up and the one that did not,
    // each failure with GitHub's own reason.
    EXPECT_EQ(*view.read(app).error,
              "The review of #5 was not posted (GitHub could not do that (422): Reviews are paused). One comment on "
              "the code was posted alone and is kept, so sending it again posts only the rest. The comment on "
              "a.txt:4 was not posted (GitHub could not do that (422): Line not in the diff) and is kept.");
    // The dialog, the store and the event all have to give up the posted draft. If one of them
    // kept it, a retry from there would put the same comment on the code twice.
    EXPECT_EQ(view.read(app).drafts, std::vector<pulls::Draft>{stays});
    EXPECT_EQ(pulls::read_drafts(db, key), std::vector<pulls::Draft>{stays});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<pulls::finish_event::DraftsChanged>(events[0]).drafts, std::vector<pulls::Draft>{stays});
}

TEST_F(FinishViewTest, a_review_goes_to_the_commit_read_and_a_moved_head_is_told_before_anything_is_sent) {
    std::mutex lock;
    std::vector<std::string> commits;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const github::testing::RecordedRequest& request) {
        const auto sent = base::parse_json(request.body);
        std::lock_guard guard(lock);
        // Recording commit_id shows which code a verdict was given on; an empty list means that
        // nothing was sent.
        commits.push_back(sent.value()["commit_id"].get<std::string>());
        return FakeGitHub::json(200, R"({"id":77,"state":"APPROVED"})");
    });
    const auto sent_for = [&] {
        std::lock_guard guard(lock);
        return commits;
    };
    // The pull request's head is sha_of(5) now; the user read an earlier one,
    // which is among its commits until a force-push rewrites the branch.
    const std::string read = std::string(40, 'f');
    const auto rewritten = std::make_shared<std::atomic<bool>>(false);
    // Lists the commits as they stand at the time of the request. Until rewritten is set, the
    // commit read is still there, followed by the present head.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/5/commits", [read, rewritten](const github::testing::RecordedRequest&) {
        const std::string head = pulls_test::sha_of(5);
        return FakeGitHub::json(200, *rewritten ? fmt::format(R"([{{"sha":"{}"}}])", head)
                                                : fmt::format(R"([{{"sha":"{}"}},{{"sha":"{}"}}])", read, head));
    });
    const pulls::Draft on_read{"two.txt", 9, std::nullopt, "Why q?", read};
    // The last argument is the commit the user has read. It differs from the head served for the
    // pull request, so a plain send stops before posting.
    auto view = FinishView::create(app, db, ref, std::nullopt, {}, {on_read}, false, read);
    act(view, [](FinishView& v, auto& cx) {
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
    });
    app.run_until_idle();
    EXPECT_TRUE(view.read(app).head_moved);
    EXPECT_EQ(view.read(app).error.value_or(""),
              "#5 changed since you read it: its head is now 00000000, and you read "
              "ffffffff. Nothing was sent.");
    EXPECT_TRUE(sent_for().empty()) << "no approval of code the user never saw";

    // This is the explicit choice to review the older commit, possible because it is still part of
    // the pull request.
    act(view, [](FinishView& v, auto& cx) { v.send_for_read_commit(cx); });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).error) << view.read(app).error.value_or("");
    EXPECT_EQ(sent_for(), std::vector<std::string>{read}) << "the review is of the commit read";

    // After a force-push the commit read is gone from the pull request: it
    // says so, sends nothing, and offers Files read again.
    commits.clear();
    *rewritten = true;
    // Same dialog, but now the commit read is missing from the list. Sending for it can no longer
    // work, so the choice offered changes from the older commit to a new reading.
    auto gone = FinishView::create(app, db, ref, std::nullopt, {}, {on_read}, false, read);
    std::vector<pulls::FinishEvent> events;
    auto seen = app.subscribe<pulls::FinishEvent>(gone, [&](const pulls::FinishEvent& e) { events.push_back(e); });
    act(gone, [](FinishView& v, auto& cx) {
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
    });
    app.run_until_idle();
    act(gone, [](FinishView& v, auto& cx) { v.send_for_read_commit(cx); });
    app.run_until_idle();
    EXPECT_TRUE(gone.read(app).read_gone);
    // The two states exclude each other at this point: a commit that is gone cannot be offered as
    // one that was merely passed by.
    EXPECT_FALSE(gone.read(app).head_moved);
    EXPECT_EQ(gone.read(app).error.value_or(""),
              "ffffffff, the commit you read, is no longer part of #5 on GitHub: its branch was rewritten since. "
              "Nothing was sent; read Files again to review what it holds now.");
    EXPECT_TRUE(sent_for().empty());
    act(gone, [](FinishView& v, auto& cx) { v.read_again(cx); });
    // Neither of the stopped sends raised an event; asking to read again is the first and only
    // one.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<pulls::finish_event::ReadAgain>(events[0]));

    // A draft written on yet another commit is not sent for this one.
    commits.clear();
    const pulls::Draft older{"two.txt", 1, std::nullopt, "Older", std::string(40, 'e')};
    // The dialog is on the present head, while its drafts were written on two other commits. Both
    // count as outdated, so the whole send stops instead of leaving out those two.
    auto mixed = FinishView::create(app, db, ref, std::nullopt, {}, {on_read, older}, false, pulls_test::sha_of(5));
    act(mixed, [](FinishView& v, auto& cx) { v.send(cx); });
    app.run_until_idle();
    EXPECT_EQ(mixed.read(app).error.value_or(""),
              "2 of your comments were written before the pull request changed, so its lines may not be the same "
              "now. Nothing was sent: read them at the top of Files, then delete or rewrite them and send again.");
    EXPECT_TRUE(sent_for().empty());
}

TEST_F(PullViewTest, drafts_on_no_line_shown_or_written_on_another_commit_are_listed_above_the_files) {
    auto view = open();
    app.run_until_idle();
    const std::string head = pulls_test::sha_of(5);
    on(view, [&](PullView& v, auto&) {
        v.drafts = {{"two.txt", 9, std::nullopt, "on a shown line", head},
                    {"two.txt", 5, std::nullopt, "on a line not shown", head},
                    {"gone.txt", 1, std::nullopt, "in a file not changed now", head},
                    {"two.txt", 1, std::nullopt, "written before a push", std::string(40, 'e')},
                    {"new.txt", 2, std::nullopt, "kept before commits were recorded"}};
    });
    EXPECT_EQ(view.read(app).unplaced_drafts(), (std::vector<std::size_t>{1, 2, 3}));
}

TEST_F(FinishViewTest, once_the_verdict_stands_a_retry_sends_only_the_kept_comments) {
    std::mutex lock;
    std::vector<std::string> verdicts;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const github::testing::RecordedRequest& request) {
        // Any review that carries the refused comment fails, while one without it is taken. The
        // verdict therefore gets through only when it is sent without that comment, and just such
        // reviews are recorded.
        if (request.body.find("Stays") != std::string::npos) return FakeGitHub::error(422, "Line not in the diff");
        const auto sent = base::parse_json(request.body);
        std::lock_guard guard(lock);
        verdicts.push_back(sent.value()["event"].get<std::string>());
        return FakeGitHub::json(200, R"({"id":77,"state":"CHANGES_REQUESTED"})");
    });
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/comments", [](const github::testing::RecordedRequest& request) {
        if (request.body.find("Goes up") == std::string::npos) return FakeGitHub::error(422, "Line not in the diff");
        return FakeGitHub::json(201, R"({"id":9,"body":"Goes up","path":"a.txt","line":3})");
    });
    const pulls::Draft goes{"a.txt", 3, std::nullopt, "Goes up"};
    const pulls::Draft stays{"a.txt", 4, std::nullopt, "Stays"};
    auto view = make(std::nullopt, {goes, stays});
    act(view, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::RequestChanges);
        v.message = "Please split it.";
        v.send(cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(view.read(app).error);
    // An error and a standing review together: the verdict is on GitHub, and the error is about
    // the comment that was left behind.
    EXPECT_TRUE(view.read(app).review_standing);
    EXPECT_EQ(view.read(app).drafts, std::vector<pulls::Draft>{stays});
    EXPECT_EQ(view.read(app).summary_line(),
              "The review stands on GitHub: sends the comment on the code that did not go up.");
    // The options change once the verdict stands: the event drops to a plain comment and the text
    // is empty, so a retry repeats neither of them and carries the one draft left.
    const review::SendOptions again = view.read(app).to_send();
    EXPECT_EQ(again.event, github::ReviewEvent::Comment);
    EXPECT_EQ(again.text, "");
    ASSERT_EQ(again.drafts.size(), 1u);
    EXPECT_EQ(again.drafts[0].body, "Stays");

    // This attempt is refused too, as it still carries the same comment. It must not add a second
    // verdict on the way.
    act(view, [](FinishView& v, auto& cx) { v.send(cx); });
    app.run_until_idle();

    // Cancel, then Finish review again: the dialog is new, what went up is
    // the pull request's, and the verdict chosen anew is not sent again.
    auto reopened = make(std::nullopt, view.read(app).drafts);
    // The new dialog knows of the standing verdict without having sent it, so that fact is kept
    // outside the dialog.
    EXPECT_TRUE(reopened.read(app).review_standing);
    act(reopened, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::RequestChanges);
        v.message = "Please split it.";
        v.send(cx);
    });
    app.run_until_idle();
    EXPECT_TRUE(reopened.read(app).error);
    // Three sends from two dialogs, two of them with a verdict chosen, leave a single entry.
    std::lock_guard guard(lock);
    EXPECT_EQ(verdicts, std::vector<std::string>{"REQUEST_CHANGES"}) << "one verdict, however often it is sent";
}

TEST_F(FinishViewTest, a_rate_limit_holds_the_send_until_the_time_github_gave_and_says_until_when) {
    FakeReply limited = FakeGitHub::error(429, "You have exceeded a secondary rate limit");
    // The limit lasts 600 seconds, far longer than the test runs, so it cannot end between the
    // presses below.
    limited.headers.emplace_back("Retry-After", "600");
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", limited);
    const auto posts = [&] {
        return std::ranges::count_if(gh.requests(), [](const auto& r) { return r.method == "POST"; });
    };
    auto view = make(std::nullopt, {});
    act(view, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(posts(), 1);
    ASSERT_TRUE(view.read(app).held_until);
    // An approval alone can normally be sent; the hold overrides that until its time has come.
    EXPECT_FALSE(view.read(app).can_send());
    EXPECT_EQ(view.read(app).summary_line(), github::held_sentence(*view.read(app).held_until));
    // The time at the end depends on when the test runs, so the fixed beginning is compared here,
    // and the line above compares the whole with the shared sentence.
    EXPECT_TRUE(
        view.read(app).summary_line().starts_with("GitHub limits how often it may be asked: nothing is sent "
                                                  "to it before "));
    // A second click, and a dialog opened anew, post nothing into the limit.
    act(view, [](FinishView& v, auto& cx) { v.send(cx); });
    // This dialog has never been refused anything itself, yet it must be held as well, because the
    // limit applies to the account's requests and not to a dialog.
    auto again = make(std::nullopt, {});
    act(again, [](FinishView& v, auto& cx) {
        v.findings.clear();
        v.ticked.clear();
        v.set_event(cx, github::ReviewEvent::Approve);
        v.send(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(posts(), 1) << "no second post before Retry-After";
    EXPECT_TRUE(again.read(app).held_until);
    // The limit outlives both dialogs, so it is cleared here; otherwise it could hold back the
    // sends of tests that run later.
    github::forget_limits();
}

}  // namespace

namespace {

TEST_F(PullViewTest, a_failing_check_s_details_are_read_once_and_go_with_its_fix) {
    std::atomic<int> reads = 0;
    // One failure and one notice are served, so the filter has something to leave out, and the
    // counter shows how often GitHub was asked.
    gh.on("GET", "/api/v3/repos/octo/cat/check-runs/41/annotations", [&](const auto&) {
        ++reads;
        return FakeGitHub::json(200, R"([{"path":"a.c","start_line":3,"annotation_level":"failure","message":"boom"},)"
                                     R"({"path":"b.c","start_line":1,"annotation_level":"notice","message":"fyi"}])");
    });
    auto view = open();
    app.run_until_idle();
    // This check has an id, by which its annotations can be asked for; the commit status below has
    // none, so unfolding it must make no request.
    github::Check run{
        .id = 41, .name = "build", .state = "failure", .url = "", .detail = "It broke.", .from_actions = false};
    github::Check status{
        .id = std::nullopt, .name = "ci/legacy", .state = "failure", .url = "", .detail = "", .from_actions = false};
    on(view, [&](PullView& v, auto& cx) {
        v.toggle_check(cx, run);
        // The stage is set within the click, so the row can show that it is loading before the
        // answer arrives.
        EXPECT_EQ(v.check_details.at(41).stage, pulls::CheckDetailsState::Stage::Loading);
        v.toggle_check(cx, status);
    });
    app.run_until_idle();
    const pulls::CheckDetailsState& read = view.read(app).check_details.at(41);
    ASSERT_EQ(read.stage, pulls::CheckDetailsState::Stage::Loaded);
    ASSERT_EQ(read.details.annotations.size(), 1u) << "notices are left out";
    // An unfolded check is remembered by its id written as text, or by its name if it has no id.
    EXPECT_EQ(view.read(app).expanded_checks, (std::set<std::string>{"41", "ci/legacy"}));
    EXPECT_EQ(view.read(app).check_details.size(), 1u) << "a commit status has nothing to read";

    std::vector<pulls::PullAction> asked;
    auto seen = app.subscribe<pulls::PullViewEvent>(view, [&](const pulls::PullViewEvent& e) {
        if (const auto* action = std::get_if<pulls::PullAction>(&e)) asked.push_back(*action);
    });
    on(view, [&](PullView& v, auto& cx) {
        // The first click folds the check and the second unfolds it again. The details read
        // earlier are still held, so the counter stays at one.
        v.toggle_check(cx, run);
        v.toggle_check(cx, run);
        v.fix_check(cx, run);
    });
    app.run_until_idle();
    EXPECT_EQ(reads.load(), 1) << "opened again, it is not read again";
    ASSERT_EQ(asked.size(), 1u);
    const auto& fix = std::get<pulls::pull_action::FixCheck>(asked[0]);
    // An annotation becomes a pair of place and message, "a.c:3" and "boom". The notice was left
    // out at reading, so it does not reach the fix either.
    EXPECT_EQ(fix.annotations, (std::vector<std::pair<std::string, std::string>>{{"a.c:3", "boom"}}));
    EXPECT_EQ(fix.output, "It broke.");
}

}  // namespace

namespace {

TEST_F(PullViewTest, a_shift_click_stretches_the_selection_from_its_anchor_across_hunks_and_keeps_the_text) {
    auto view = open();
    app.run_until_idle();
    auto range = [&] {
        const auto& c = *view.read(app).composer;
        return std::pair<std::uint64_t, std::uint64_t>(c.start, c.end);
    };
    on(view, [](PullView& v, auto& cx) {
        v.pick_line(cx, "two.txt", 9, false);
        v.composer_text = "kept";
        v.pick_line(cx, "two.txt", 1, true);
    });
    EXPECT_EQ(range(), (std::pair<std::uint64_t, std::uint64_t>(1, 9)));
    on(view, [](PullView& v, auto& cx) { v.pick_line(cx, "two.txt", 12, true); });
    EXPECT_EQ(range(), (std::pair<std::uint64_t, std::uint64_t>(9, 12))) << "the anchor stays where it began";
    EXPECT_EQ(view.read(app).composer_text, "kept");
    on(view, [](PullView& v, auto& cx) { v.pick_line(cx, "new.txt", 2, true); });
    EXPECT_EQ(range(), (std::pair<std::uint64_t, std::uint64_t>(2, 2))) << "another file starts afresh";

    // An unsent comment being edited moves with shift, from its own anchor.
    on(view, [](PullView& v, auto& cx) {
        v.composer_text = "saved";
        v.save_composer(cx);
        v.edit_draft(cx, 0);
        v.pick_line(cx, "new.txt", 5, true);
    });
    EXPECT_EQ(range(), (std::pair<std::uint64_t, std::uint64_t>(2, 5)));
    EXPECT_EQ(view.read(app).composer->draft, 0u);
    EXPECT_EQ(view.read(app).composer_text, "saved");
}

TEST_F(PullViewTest, a_drag_stretches_a_new_comment_from_its_anchor_and_a_release_ends_the_selection_once) {
    auto view = open();
    app.run_until_idle();
    std::size_t changes = 0;
    // Counts how often the view tells its observers of a change, which is what would cause it to
    // be drawn again.
    auto seen = app.observe(view, [&] { ++changes; });
    on(view, [](PullView& v, auto& cx) {
        v.pick_line(cx, "two.txt", 12, false);
        v.composer_text = "typed";
    });
    EXPECT_TRUE(view.read(app).selecting);
    struct Step {
        std::string path;
        std::uint64_t line;
        std::uint64_t start, end;
        bool changed;
    };
    const Step steps[] = {
        {"two.txt", 8, 8, 12, true},     // up from the anchor
        {"two.txt", 15, 12, 15, true},   // past it, the anchor staying
        {"two.txt", 15, 12, 15, false},  // within the same line: nothing to lay out
        {"new.txt", 30, 12, 15, false},  // rows of another file
    };
    for (const Step& step : steps) {
        // The count is compared for each step alone, so a move that changes nothing must also tell
        // nobody. Moves come in great numbers while dragging, and a needless change would lay out
        // the diff again.
        const std::size_t before = changes;
        on(view, [&](PullView& v, auto& cx) { v.drag_over_line(cx, step.path, step.line); });
        const auto& c = *view.read(app).composer;
        EXPECT_EQ(c.start, step.start) << step.path << ":" << step.line;
        EXPECT_EQ(c.end, step.end) << step.path << ":" << step.line;
        EXPECT_EQ(changes > before, step.changed) << step.path << ":" << step.line;
    }
    EXPECT_EQ(view.read(app).composer_text, "typed");

    bool ended = false;
    // The return value tells the caller whether this release ended a selection, so a release
    // anywhere else can be passed over.
    on(view, [&](PullView& v, auto& cx) { ended = v.end_line_drag(cx); });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(view.read(app).selecting);
    on(view, [&](PullView& v, auto& cx) { ended = v.end_line_drag(cx); });
    EXPECT_FALSE(ended) << "a release with no selection does nothing";

    // Moves still stretch a new comment after the release; an edited one keeps its range.
    on(view, [](PullView& v, auto& cx) { v.drag_over_line(cx, "two.txt", 20); });
    EXPECT_EQ(view.read(app).composer->end, 20u);
    on(view, [](PullView& v, auto& cx) {
        v.save_composer(cx);
        v.edit_draft(cx, 0);
        v.drag_over_line(cx, "two.txt", 30);
    });
    const auto& edited = *view.read(app).composer;
    EXPECT_EQ(edited.start, 12u);
    EXPECT_EQ(edited.end, 20u);
}

}  // namespace

TEST(CommitRows, the_title_is_the_first_line_without_its_carriage_return_and_a_time_reads_or_does_not) {
    // The carriage return goes along with the line feed it stands before. A text that begins with
    // a line feed has an empty first line, so its title is empty; the next line is not used in its
    // place.
    EXPECT_EQ(pulls::commit_title("Fetch\r\n\r\nmore"), "Fetch");
    EXPECT_EQ(pulls::commit_title("Fetch more"), "Fetch more");
    EXPECT_EQ(pulls::commit_title("\nFetch"), "");
    EXPECT_EQ(pulls::commit_title("Fetch\r"), "Fetch\r") << "only a return before a line feed goes";
    // Seconds since 1970 in UTC: 19724 days of 86400 seconds each make 1704153600. Text that is no
    // such time gives an empty result instead of zero, which would read as a date in 1970.
    EXPECT_EQ(pulls::github_time_seconds("2024-01-02T00:00:00Z"), 1704153600);
    EXPECT_FALSE(pulls::github_time_seconds("yesterday"));
    EXPECT_FALSE(pulls::github_time_seconds(""));
}

namespace {

TEST_F(FinishViewTest, an_approval_still_being_sent_holds_the_finish_opened_again_and_goes_up_once) {
    using namespace std::chrono_literals;
    std::atomic<int> approvals = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/5/reviews", [&](const github::testing::RecordedRequest&) {
        ++approvals;
        return FakeGitHub::json(200, R"({"id":77,"state":"APPROVED"})");
    });
    // Two background threads let the held send block one of them while the second dialog goes on
    // with its work.
    runtime::TestApp threaded(runtime::TestApp::Options{.background_threads = 2});
    const auto finish = [&] { return FinishView::create(threaded, db, ref, std::nullopt, {}, {}, false); };
    const auto approve = [](FinishView& v, runtime::Context<FinishView>& cx) {
        v.set_event(cx, github::ReviewEvent::Approve);
        v.set_message(cx, "Fine by me.");
        v.send(cx);
    };
    gh.hold_writes();
    {
        auto first = finish();
        first.update(threaded, approve);
        // The approval has to be at the server before the first dialog goes away at the end of
        // this block.
        ASSERT_TRUE(threaded.run_until([&] { return gh.writes_held() == 1; }));
        // The message typed in the first dialog must be stored by now, since the next one reads it
        // when it is created.
        ASSERT_TRUE(store::finish_keeping_typed(10s));
    }
    auto again = finish();
    EXPECT_TRUE(again.read(threaded).sending) << "the approval under way is shown";
    EXPECT_EQ(again.read(threaded).message, "Fine by me.");
    std::vector<pulls::FinishEvent> events;
    // Subscribed before the writes are released, so that the end of the send cannot slip by
    // unnoticed.
    const runtime::Subscription seen =
        threaded.subscribe<pulls::FinishEvent>(again, [&](const pulls::FinishEvent& e) { events.push_back(e); });
    // The same approval is pressed in the second dialog, which already counts as sending. The
    // press must add no post of its own, as the count of one shows.
    again.update(threaded, approve);

    gh.release_writes();
    ASSERT_TRUE(threaded.run_until([&] { return !again.read(threaded).sending; }));
    threaded.run_until_idle();
    EXPECT_EQ(approvals.load(), 1) << "one APPROVED review";
    // The send was begun by a dialog that no longer exists, yet the open one gets the event, and
    // gets it once.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<pulls::finish_event::Sent>(events[0]))
        << "the dialog ends as its own send would";
    // The message went up with the review, so it must not be offered again the next time the
    // dialog is opened.
    EXPECT_TRUE(store::kept_typed(db, again.read(threaded).message_key()).empty());
}

}  // namespace
