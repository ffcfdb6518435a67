/*
 * Checks against a local fake GitHub that a write reaches it once even when its answer is lost,
 * its look fails, a rate limit holds it, a second caller asks for it or the program restarts. A
 * test makes the fake store a record and spoil the answer, then sends the same write again and
 * counts both the records on the board and the requests on the wire. The list of pending writes is
 * shared by the whole process, so it is emptied around each test. Sending the same words again
 * matters: the door knows a write by its key, and other words would be another write.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "github/testing/fake_github.h"
#include "github/testing/review_board.h"
#include "github/tests/writing_operations.h"
#include "github/writes.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace github {
namespace {

using testing::FakeGitHub;
using testing::FakeReply;
using testing::ReviewBoard;
using Fault = ReviewBoard::Fault;

// The fake server, a board that keeps what is posted to it, and two clients that differ in how
// long they wait.
class WriteDoor : public ::testing::Test {
protected:
    // The pending list is static and would carry entries from one test into the next, where the
    // size checks would count them. The limit of 1500 ms is shorter than the 4 seconds for which a
    // held answer is kept back, so that client gives up while the record is already stored.
    void SetUp() override {
        forget_pending_writes();
        HttpAgentOptions impatient;
        impatient.exchange_limit = std::chrono::milliseconds(1500);
        client = std::make_unique<GitHubClient>(gh.api_base(), "t", std::make_shared<HttpAgent>(impatient));
        patient = std::make_unique<GitHubClient>(gh.api_base(), "t");
    }
    // Clearing the limits matters after the rate limit test: its hold lasts 120 seconds and would
    // otherwise outlive the test that caused it.
    void TearDown() override {
        forget_pending_writes();
        forget_limits();
    }

    // Members are built in the order they are declared, and the board takes a reference to this
    // server, so the server has to stay above it.
    FakeGitHub gh;
    ReviewBoard board{gh, "o", "r"};
    // The first send gives up early; the resend waits as the program does.
    std::unique_ptr<GitHubClient> client;
    // Built with the default agent, without the short limit.
    std::unique_ptr<GitHubClient> patient;
    RepoRef repo{"o", "r"};
};

// Runs six kinds of write through three faults, 18 rounds in all. In a round the first send must
// fail with the record stored, and the second must succeed without adding another.
TEST_F(WriteDoor, a_write_stored_without_an_answer_is_on_github_once_after_the_resend) {
    // A thread for the replies, written before any fault.
    const NewReviewComment first{"a.cc", 3, "RIGHT", "Why?", std::nullopt, std::nullopt};
    // Uses up no fault, since none is set yet; its id is what the replies below answer to.
    auto thread = Door::add_review_comment(*client, repo, 5, "abc", first, "me");
    ASSERT_TRUE(thread) << thread.error().with_causes();

    struct Kind {
        std::string name;
        // Takes the client as an argument, so that the same write can go out first through the
        // impatient client and then through the patient one.
        std::function<base::Result<void>(const GitHubClient&, int)> write;
        std::function<std::size_t()> count;
    };
    // The operations return different result types; this drops the value and keeps the error, so
    // that one function type fits all of them.
    const auto ok = [](auto result) -> base::Result<void> {
        if (!result) return base::fail(std::move(result.error()));
        return {};
    };
    const std::uint64_t to = thread->id;
    // The lambdas capture by reference, so the list must not outlive this test body.
    const std::vector<Kind> kinds = {
        {"a text-only review",
         [&](const GitHubClient& c, int round) {
             return ok(
                 Door::post_review(c, repo, 5, "abc", ReviewEvent::Approve, fmt::format("Fine {}.", round), {}, "me"));
         },
         [&] { return board.review_count(); }},
        {"a review with comments",
         [&](const GitHubClient& c, int round) {
             const NewReviewComment on{"b.cc", 4, "RIGHT", fmt::format("Split {}.", round), std::nullopt, std::nullopt};
             return ok(Door::post_review(c, repo, 5, "abc", ReviewEvent::RequestChanges, "See the code.", {on}, "me"));
         },
         [&] { return board.review_count(); }},
        {"a reply",
         [&](const GitHubClient& c, int round) {
             return ok(Door::reply_to_review_comment(c, repo, 5, to, fmt::format("Because {}.", round), "me"));
         },
         [&] { return board.comment_count(); }},
        {"a conversation comment",
         [&](const GitHubClient& c, int round) {
             return ok(Door::add_issue_comment(c, repo, 5, fmt::format("Thanks {}.", round), "me"));
         },
         [&] { return board.issue_comment_count(); }},
        {"an issue comment",
         [&](const GitHubClient& c, int round) {
             return ok(Door::add_issue_comment(c, repo, 9, fmt::format("Seen {}.", round), "me"));
         },
         [&] { return board.issue_comment_count(); }},
        {"a new issue",
         [&](const GitHubClient& c, int round) {
             return ok(
                 Door::create_issue(c, repo, fmt::format("It breaks {}", round), "When run.", {{"bug"}, {"me"}}, "me"));
         },
         [&] { return board.issue_count(); }},
    };
    const std::vector<std::pair<Fault, std::string>> faults = {
        {Fault::Held, "held past the timeout"}, {Fault::BadGateway, "a 502"}, {Fault::Reset, "a reset"}};
    // The number goes into the text of each write, so a look cannot take a record of an earlier
    // round for its own: round 1 posts "Fine 1." and round 2 "Fine 2.".
    int round = 0;
    for (const Kind& kind : kinds) {
        for (const auto& [fault, named] : faults) {
            ++round;
            const std::string what = kind.name + " after " + named;
            const std::size_t before = kind.count();
            // Set anew before each first send. The resend that follows has to meet a healthy
            // server, or its look would fail too.
            board.after_storing(fault, std::chrono::seconds(4));
            auto sent = kind.write(*client, round);
            ASSERT_FALSE(sent) << what;
            // This answer is what makes the door keep the key; an error that counts as a plain
            // refusal would drop it, and the resend would post a second record.
            EXPECT_TRUE(outcome_not_known(sent.error())) << what << ": " << sent.error().with_causes();
            EXPECT_EQ(kind.count(), before + 1) << what << ": GitHub stored it";
            // Exactly one, because the resend of the round before took its own entry away again.
            ASSERT_EQ(pending_writes().size(), 1u) << what;

            // The same round gives the same text and so the same key. The door finds the entry,
            // reads the list from GitHub and returns the record that stands there.
            auto again = kind.write(*patient, round);
            EXPECT_TRUE(again) << what << ": " << (again ? "" : again.error().with_causes());
            EXPECT_EQ(kind.count(), before + 1) << what << ": on GitHub once after the resend";
            EXPECT_TRUE(pending_writes().empty()) << what;
        }
    }

    // What was never sent before goes without a look.
    const std::size_t requests = gh.request_count();
    // No entry is pending for these words, so the door sends at once: one more request, and it is
    // the POST itself rather than a GET before it.
    ASSERT_TRUE(Door::add_issue_comment(*patient, repo, 5, "New words.", "me"));
    ASSERT_EQ(gh.request_count(), requests + 1);
    EXPECT_EQ(gh.requests().back().method, "POST");
}

// When the list cannot be read, nobody knows whether the first send arrived, so the door must
// neither post nor drop the entry.
TEST_F(WriteDoor, a_pending_write_whose_look_fails_is_not_sent_again) {
    board.after_storing(Fault::BadGateway);
    ASSERT_FALSE(Door::add_issue_comment(*client, repo, 5, "Once.", "me"));
    // Makes the look fail while the record from the first send is still on the board.
    gh.on("GET", "/api/v3/repos/o/r/issues/5/comments", FakeGitHub::error(500, "Down"));
    auto again = Door::add_issue_comment(*patient, repo, 5, "Once.", "me");
    ASSERT_FALSE(again);
    // The message is the context the door puts around the cause, with the plural word for this
    // kind of write in it.
    EXPECT_EQ(again.error().message(),
              "The comments on GitHub could not be read, so what got no answer before was not sent again: it may "
              "stand there already");
    EXPECT_EQ(board.issue_comment_count(), 1u);
    // The door returns before it touches the entry, so the time of the first send stays with it
    // for the next look.
    EXPECT_EQ(pending_writes().size(), 1u) << "it is still looked for next time";
    // Only what changed since a little before the first send is read.
    EXPECT_TRUE(gh.requests().back().target.starts_with("/api/v3/repos/o/r/issues/5/comments?since=20"))
        << gh.requests().back().target;
}

// A 429 with a Retry-After starts a hold for the API base, and until it ends a write must fail
// without a request.
TEST_F(WriteDoor, a_rate_limit_holds_every_write_until_its_retry_after) {
    FakeReply limited = FakeGitHub::error(429, "You have exceeded a secondary rate limit");
    limited.headers.emplace_back("Retry-After", "120");
    gh.on("POST", "/api/v3/repos/o/r/issues/5/comments", limited);
    auto first = Door::add_issue_comment(*client, repo, 5, "Hello.", "me");
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().is(GitHubErrorKind::Limited));
    const auto until = limited_until(gh.api_base());
    ASSERT_TRUE(until);
    // The hold is 120 seconds from the answer; asking for more than 100 leaves 20 seconds for a
    // slow test run.
    EXPECT_GT(*until, std::chrono::system_clock::now() + std::chrono::seconds(100));

    const std::size_t requests = gh.request_count();
    // The door asks for the hold before anything else, so even a write that might be pending gets
    // this answer without a look.
    auto held = Door::add_issue_comment(*client, repo, 5, "Hello.", "me");
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().is(GitHubErrorKind::Limited));
    EXPECT_EQ(held.error().message(), held_sentence(*until));
    // Every kind of write, the state changes as well as the new records.
    for (const testing::Write& write : testing::writing_operations())
        EXPECT_FALSE(write.run(*client, repo)) << write.name << " is sent inside the hold";
    // Not among the listed writing operations, so it is tried by itself. It does not go through
    // the at-most-once path either, which shows that the hold also works beneath the door.
    auto resolved = Door::resolve_review_thread(*client, "PRRT_1");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), held_sentence(*until));
    EXPECT_EQ(gh.request_count(), requests) << "nothing is sent before the time GitHub gave";
    // Reading goes on: the hold is for writes.
    EXPECT_TRUE(list_reviews(*client, repo, 5));
}

// While one thread waits for its answer, a second call with the same key must be refused at once,
// without a request and without a word to the watchers.
TEST_F(WriteDoor, a_write_still_being_sent_is_refused_a_second_send_whoever_asks) {
    const NewReviewComment first{"a.cc", 3, "RIGHT", "Why?", std::nullopt, std::nullopt};
    auto thread = Door::add_review_comment(*patient, repo, 5, "abc", first, "me");
    ASSERT_TRUE(thread) << thread.error().with_causes();
    const std::uint64_t to = thread->id;
    const auto ok = [](auto result) -> base::Result<void> {
        if (!result) return base::fail(std::move(result.error()));
        return {};
    };
    struct Kind {
        std::string name;
        std::function<base::Result<void>()> write;
        std::function<std::size_t()> count;
    };
    // Another file and line than the thread's first comment, so the two have different keys.
    const NewReviewComment line{"b.cc", 7, "RIGHT", "Split this.", std::nullopt, std::nullopt};
    const std::vector<Kind> kinds = {
        {"a conversation comment", [&] { return ok(Door::add_issue_comment(*patient, repo, 5, "Slow.", "me")); },
         [&] { return board.issue_comment_count(); }},
        {"a review",
         [&] { return ok(Door::post_review(*patient, repo, 5, "abc", ReviewEvent::Approve, "Fine.", {}, "me")); },
         [&] { return board.review_count(); }},
        {"a reply", [&] { return ok(Door::reply_to_review_comment(*patient, repo, 5, to, "Because.", "me")); },
         [&] { return board.comment_count(); }},
        {"a line comment", [&] { return ok(Door::add_review_comment(*patient, repo, 5, "abc", line, "me")); },
         [&] { return board.comment_count(); }},
        {"a new issue", [&] { return ok(Door::create_issue(*patient, repo, "Slow", "Very.", {}, "me")); },
         [&] { return board.issue_count(); }},
    };
    for (const Kind& kind : kinds) {
        // Written by the watcher on the sending thread and read by the test thread, hence its own
        // lock and condition.
        struct Seen {
            std::mutex lock;
            std::condition_variable changed;
            std::vector<Door::Change::Stage> stages;
        };
        // Shared with the watcher, so the state lives as long as the registered function does.
        const auto seen = std::make_shared<Seen>();
        // The watch has to stay in a named variable: its destructor takes the watcher off the
        // list, and a discarded one would hear nothing.
        const Door::Watch watch = Door::watch([seen](const Door::Change& change) {
            std::lock_guard guard(seen->lock);
            seen->stages.push_back(change.stage);
            seen->changed.notify_all();
        });
        const std::size_t before = kind.count();
        // Must come before the thread starts, or the answer could arrive before the second call is
        // made and there would be nothing to refuse.
        gh.hold_writes();
        // Written by the sender thread and read here after the join, so it needs no lock.
        base::Result<void> first_outcome;
        std::thread sender([&] { first_outcome = kind.write(); });
        {
            // The predicate covers a start that was told before this wait began; a bare wait would
            // then miss the notification.
            std::unique_lock guard(seen->lock);
            seen->changed.wait(guard, [&] { return !seen->stages.empty(); });
        }
        // The key is entered before the watchers are told, so it is certain to be there once a
        // stage has been seen.
        ASSERT_EQ(Door::under_way().size(), 1u) << kind.name;
        // The door tells its send before the request reaches GitHub: what
        // was sent is counted once GitHub holds it.
        gh.wait_for_held_writes(1);
        const std::size_t requests = gh.request_count();
        // A view opened again, or another one, asks for the same write.
        auto again = kind.write();
        ASSERT_FALSE(again) << kind.name;
        EXPECT_TRUE(again.error().is(GitHubErrorKind::StillSending)) << kind.name;
        EXPECT_NE(again.error().message().find("is still being sent to GitHub"), std::string::npos)
            << again.error().message();
        // A refusal is no doubt about the outcome: this second call sent nothing, so a caller must
        // not treat it as a write that may have arrived.
        EXPECT_FALSE(outcome_not_known(again.error())) << kind.name;
        EXPECT_EQ(gh.request_count(), requests) << kind.name << ": nothing more was sent";
        // The release comes before the join, since the sender is still waiting for its answer.
        gh.release_writes();
        sender.join();
        EXPECT_TRUE(first_outcome) << kind.name << ": " << first_outcome.error().with_causes();
        EXPECT_EQ(kind.count(), before + 1) << kind.name << ": on GitHub once";
        EXPECT_TRUE(Door::under_way().empty()) << kind.name;
        std::lock_guard guard(seen->lock);
        // Two stages and no more: the refused call never held the key, so it told neither a start
        // nor a failure.
        EXPECT_EQ(seen->stages, (std::vector{Door::Change::Stage::Started, Door::Change::Stage::Taken})) << kind.name;
    }
}

// Plays a crash between the send and its answer, then a new run that has nothing but the store to
// go by.
TEST_F(WriteDoor, a_write_is_in_the_store_as_it_leaves_so_a_resend_after_a_crash_looks_for_it_first) {
    qm_test::TempDir dir;
    const store::StoreHandle db = store::StoreHandle::open(dir.path() / "q.db").value();
    // From here on, changes to the pending list are written to this database as well.
    keep_pending_writes(db);
    ASSERT_TRUE(pending_writes_kept());
    // GitHub stores the comment; the program dies before any answer, which
    // the reset stands for. What the store held while GitHub had it is
    // what a restart finds.
    struct Taken {
        std::mutex lock;
        std::vector<std::string> bodies;
        std::optional<std::string> kept_meanwhile;
    };
    // Shared by both handlers and the test body, with the lock around each use.
    const auto taken = std::make_shared<Taken>();
    // Reads the setting while the request is being served. It can hold the entry only because the
    // door saves it before it sends.
    gh.on("POST", "/api/v3/repos/o/r/issues/7/comments", [taken, db](const testing::RecordedRequest& request) {
        std::lock_guard guard(taken->lock);
        taken->bodies.push_back(base::parse_json(request.body).value()["body"].get<std::string>());
        taken->kept_meanwhile = store::get_setting(db, pending_writes_key);
        FakeReply reply = FakeGitHub::json(201, "{}");
        // The 201 is never seen by the client: the connection is reset, so the outcome stays
        // unknown and the entry stays pending.
        reply.reset = true;
        return reply;
    });
    // Lists what the POST handler took, so the look of the second run finds the comment. The items
    // carry no time, and a time that cannot be read counts as a match.
    gh.on("GET", "/api/v3/repos/o/r/issues/7/comments", [taken](const testing::RecordedRequest&) {
        std::lock_guard guard(taken->lock);
        base::Json list = base::Json::array();
        // Ids count from 50, so the first stored body gets 50, the id expected at the end.
        for (std::size_t i = 0; i < taken->bodies.size(); ++i)
            list.push_back({{"id", 50 + i}, {"user", {{"login", "me"}}}, {"body", taken->bodies[i]}});
        return FakeGitHub::json(200, list.dump());
    });
    ASSERT_FALSE(Door::add_issue_comment(*patient, repo, 7, "Kept.", "me"));
    {
        // The block gives the lock back before the next send, whose look runs the GET handler, and
        // that handler takes the same lock.
        std::lock_guard guard(taken->lock);
        ASSERT_TRUE(taken->kept_meanwhile);
        EXPECT_NE(taken->kept_meanwhile->find(R"("body":"Kept.")"), std::string::npos) << *taken->kept_meanwhile;
    }

    // The next run takes back what the last one left pending.
    forget_pending_writes();
    // Forgetting empties the memory and lets go of the store without saving, so the database still
    // has the entry, as it would after a crash.
    EXPECT_TRUE(pending_writes().empty());
    keep_pending_writes(db);
    ASSERT_EQ(pending_writes().size(), 1u);
    EXPECT_EQ(pending_writes()[0].key.body, "Kept.");
    auto again = Door::add_issue_comment(*patient, repo, 7, "Kept.", "me");
    ASSERT_TRUE(again) << again.error().with_causes();
    // This id comes from the list; the POST handler answers with an empty object, so the record
    // was found and not made again.
    EXPECT_EQ(again->id, 50u);
    std::lock_guard guard(taken->lock);
    EXPECT_EQ(taken->bodies, std::vector<std::string>{"Kept."}) << "one on GitHub";
    // Finding the record removes the entry and saves the list, which leaves an empty array for the
    // next run.
    EXPECT_EQ(store::get_setting(db, pending_writes_key), "[]");
}

}  // namespace
}  // namespace github
