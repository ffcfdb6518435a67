/*
 * Follows what a chat does with the result of a turn it was told to harvest: review findings, an
 * explanation, or the token usage the agent reports. A test sets the expected harvest on the chat,
 * submits a prompt over a fake connection, answers it and lets the loop run. It then compares the
 * chat's entries, the store and the change events sent through ReviewRounds or Explanations. The
 * harvest has to be set before the turn ends, since that is when it is taken.
 */
#include <gtest/gtest.h>

#include "agent/notes/record_watches.h"
#include "store/records.h"
#include "store/reviews.h"
#include "store/usage.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using test_support::FakeConnection;
using test_support::turn_ended_event;

// Stands in for the reader of findings: it hands out the scripted results from the front, one for
// each take, and notes which review was asked for. Once the script is used up it answers that no
// block was found.
class FakeReviews final : public ReviewTaker {
public:
    ReviewResult take(const ReviewHarvestJob& job) override {
        taken.push_back(job.review.id);
        if (results.empty()) return ReviewNoBlock{};
        ReviewResult next = results.front();
        results.erase(results.begin());
        return next;
    }
    std::vector<ReviewResult> results;
    std::vector<std::int64_t> taken;
};

class Harvests : public test_support::ThreadFixture {};

// Reads every reply as an explanation.
class ExplanationAnswers final : public ReviewAnswers {
public:
    std::optional<ClaimAnswer> parse_claim(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> walkthrough_text(std::string_view) const override { return std::nullopt; }
    std::string walkthrough_summary(std::string_view) const override { return {}; }
    std::string walkthrough_data(std::string_view) const override { return {}; }
    std::optional<std::string> explanation_text(std::string_view reply) const override { return std::string(reply); }
    std::string explanation_title(std::string_view) const override { return "How it reads"; }
};

TEST_F(Harvests, a_review_turn_saves_its_findings_or_asks_once_for_the_block) {
    make_repository();
    auto reviews = std::make_shared<FakeReviews>();
    // One result for each of the three turns below: two without a block, then one saved.
    reviews->results = {ReviewNoBlock{}, ReviewNoBlock{}, ReviewSaved{}};
    auto review = store::insert_review(store(), project().id, store::PullKey{"github.com", "o", "r", 1}, "T", "sha",
                                       "full", "claude");
    ASSERT_TRUE(review);
    ChatServices s = services();
    s.reviews = reviews;
    auto thread = ChatThread::create(app, s, spec(), claude());
    watch(thread);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
        // The chat is tied to the review before its first prompt, which is why its session is
        // stored with the kind "review" and no checkpoint is taken.
        t.link_review(review->id, cx);
        t.expect_harvest(Harvest{HarvestKind::Review, review->id}, cx);
    });
    std::vector<std::int64_t> rounds_changed;
    auto watching = app.subscribe<RecordChanged>(
        ReviewRounds::global(app), [&](const RecordChanged& changed) { rounds_changed.push_back(changed.id); });
    auto connection = std::make_shared<FakeConnection>();
    submit(thread, "Review it", connection);
    open(connection);
    EXPECT_TRUE(checkpoints().empty()) << "a review chat keeps no checkpoints";
    for (int turn = 0; turn < 3; ++turn) {
        // The first prompt was submitted before the loop, so only the second and third turns send
        // one here.
        if (turn > 0) submit(thread, "Go on", connection);
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
    }
    // The harvest stays expected after a turn without a block; otherwise the later turns would not
    // reach the taker.
    EXPECT_EQ(reviews->taken.size(), 3u);
    std::size_t asked = 0;
    for (const ThreadEntry& e : read(thread).entries())
        if (const auto* n = std::get_if<NoticeEntry>(&e); n && n->text.starts_with("No findings block")) ++asked;
    // Two turns lacked a block, but the request for it appears once, so an agent that keeps
    // leaving it out is not asked again and again.
    EXPECT_EQ(asked, 1u);
    // The third turn ends with the card of the saved review as the newest entry, not with a
    // notice.
    const auto* card = std::get_if<ReviewEntry>(&read(thread).entries().back());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->review_id, review->id);
    EXPECT_EQ(read(thread).session()->kind, "review");
    // Only the saved findings change the round.
    EXPECT_EQ(rounds_changed, std::vector<std::int64_t>{review->id});
}

TEST_F(Harvests, a_stopped_explanation_turn_drops_its_record_and_tells_the_explanations) {
    std::vector<std::int64_t> changed_ids;
    auto watching = app.subscribe<RecordChanged>(
        Explanations::global(app), [&](const RecordChanged& changed) { changed_ids.push_back(changed.id); });
    // No explanation with the id 42 is added in this test. The event must carry the id the harvest
    // was given, whatever the store holds.
    auto thread = new_thread();
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.expect_harvest(Harvest{HarvestKind::Explanation, 42}, cx);
    });
    auto connection = std::make_shared<FakeConnection>();
    submit(thread, "Explain it", connection);
    // The stop comes before the agent has opened a session or replied, so no answer exists to
    // harvest.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop_turn(cx); });
    app.run_until_idle();
    EXPECT_EQ(changed_ids, std::vector<std::int64_t>{42});
}

TEST_F(Harvests, an_explanation_is_stored_on_the_writer_lane_and_told_once_the_store_has_it) {
    // The row exists before the turn, without a result; the harvest finds it again by this id.
    auto id = store::add_explanation(store(), "/r", "src/a.cpp", "claude", "Explain it", {});
    ASSERT_TRUE(id) << id.error().with_causes();
    std::vector<std::int64_t> changed_ids;
    auto watching = app.subscribe<RecordChanged>(
        Explanations::global(app), [&](const RecordChanged& changed) { changed_ids.push_back(changed.id); });
    ChatServices s = services();
    s.review_answers = std::make_shared<ExplanationAnswers>();
    auto thread = ChatThread::create(app, s, spec(), claude());
    watch(thread);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.expect_harvest(Harvest{HarvestKind::Explanation, *id}, cx);
    });
    auto connection = std::make_shared<FakeConnection>();
    submit(thread, "Explain it", connection);
    open(connection);
    update(connection, "s1",
           R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"It reads the file."}})");
    // The turn ends in the loop's own answering, where a store write would
    // stop the checked build: the harvest goes to the writer lane.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    // This lets the writer lane finish and its report come back; before that, neither the notice
    // nor the event is due.
    app.run_until_idle();
    const auto* told = std::get_if<NoticeEntry>(&read(thread).entries().back());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, "The explanation is ready in the Git tab.");
    EXPECT_EQ(changed_ids, std::vector<std::int64_t>{*id});
    auto stored = store::latest_finished_explanation(store(), "/r", "src/a.cpp");
    // The first test is for a failed read, the second for a read that found no finished
    // explanation.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->title, "How it reads");
}

TEST_F(Harvests, the_usage_a_prompt_reports_is_kept_with_the_chat) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "count", connection);
    open(connection);
    connection->answer("session/prompt", R"({"stopReason":"end_turn","usage":{"inputTokens":12,"outputTokens":3}})");
    app.run_until_idle();
    submit(thread, "again", connection);
    // The second report names cached tokens alone. The row keeps 12 and 3 from the first turn, and
    // the 9 is not taken in, so such a report neither clears nor changes what is stored.
    connection->answer("session/prompt", R"({"stopReason":"end_turn","usage":{"cachedReadTokens":9}})");
    app.run_until_idle();
    auto usage = store::session_usage(store(), read(thread).session()->id);
    ASSERT_TRUE(usage && *usage);
    EXPECT_EQ((*usage)->input_tokens, 12u);
    EXPECT_EQ((*usage)->output_tokens, 3u);
    EXPECT_EQ((*usage)->cached_tokens, 0u);
}

}  // namespace
}  // namespace agent
