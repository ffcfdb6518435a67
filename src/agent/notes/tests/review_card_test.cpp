/*
 * Checks how the data of a review becomes the card shown for it, and how a chat is to be
 * compacted. The card tests fill a ReviewCardData through small helpers, change the fields in
 * question and compare the title, verdict, status line, rows and buttons of review_card_layout.
 * The last test feeds plan_compaction and looks at which of three variants comes back: nothing to
 * do, the agent's own command, or a new chat that starts from a recap.
 */
#include <gtest/gtest.h>

#include "agent/notes/compaction.h"
#include "agent/notes/review_card.h"

namespace {

using namespace agent;
namespace ev = review_card_event;

// Label and title follow from the id, so id 4 gives "F4" and "Finding 4". The first round and the
// key are what the card compares with the current round and with earlier statuses.
store::PrFinding finding(std::int64_t id, std::string status, std::uint32_t first_round = 1, std::string key = "") {
    store::PrFinding f;
    f.id = id;
    f.label = fmt::format("F{}", id);
    f.severity = "major";
    f.title = fmt::format("Finding {}", id);
    f.status = std::move(status);
    f.first_round = first_round;
    f.key = std::move(key);
    return f;
}

// The id 77 is what the button events must carry. The commit id is longer than the eight
// characters the card shows, and a number of 0 leaves the "#" part out of the title.
ReviewCardData round(std::string kind, std::uint32_t n, std::int64_t number = 0) {
    ReviewCardData data;
    data.review.id = 77;
    data.review.kind = std::move(kind);
    data.review.round = n;
    data.review.number = number;
    data.review.head_sha = "0123456789abcdef";
    return data;
}

std::vector<std::string> labels(const ReviewCardLayout& layout) {
    std::vector<std::string> out;
    for (const auto& b : layout.buttons) out.push_back(b.label);
    return out;
}

TEST(ReviewCard, FirstRoundShowsOnlyTheOpenCount) {
    ReviewCardData data = round("self", 1);
    // All three findings date from round 1, the current one, yet the status line does not call
    // them new, since a first round has none before it.
    data.findings = {finding(1, "open"), finding(2, "open"), finding(3, "open")};
    ReviewCardLayout layout = review_card_layout(data);
    EXPECT_EQ(layout.title, "Your changes \xC2\xB7 round 1");
    EXPECT_EQ(layout.verdict, (CardPill{"Comments", CardColour::Info}));
    EXPECT_EQ(layout.status_line, "3 open \xC2\xB7 at 01234567");
    data.review.head_sha.clear();
    EXPECT_EQ(review_card_layout(data).status_line, "3 open") << "no commit yet: nothing to name";
    EXPECT_FALSE(layout.summary);
    EXPECT_EQ(labels(layout), (std::vector<std::string>{"Show on the lines", "Review again"}));
    EXPECT_EQ(layout.buttons[0].on_click, ReviewCardEvent(ev::Findings{77}));
    EXPECT_EQ(layout.buttons[1].on_click, ReviewCardEvent(ev::Again{77}));
    EXPECT_EQ(layout.buttons[1].element_id, "card-again");
}

TEST(ReviewCard, FollowUpWithFixesAndNothingOpen) {
    ReviewCardData data = round("followup", 2, 12);
    data.review.verdict = "approve";
    data.review.summary = "All good.";
    // Only a change since the last round counts as fixed: k1 and k2 were open before, k3 was fixed
    // already and "new-key" has no earlier status, which makes 2 out of 4.
    data.findings = {finding(1, "fixed", 1, "k1"), finding(2, "fixed", 1, "k2"), finding(3, "fixed", 1, "k3"),
                     finding(4, "fixed", 1, "new-key")};
    data.previous_statuses = {{"k1", "open"}, {"k2", "open"}, {"k3", "fixed"}};
    ReviewCardLayout layout = review_card_layout(data);
    EXPECT_EQ(layout.title, "Fixes checked \xC2\xB7 round 2 \xC2\xB7 #12");
    EXPECT_EQ(layout.verdict, (CardPill{"Looks good", CardColour::Success}));
    EXPECT_EQ(layout.status_line, "2 fixed \xC2\xB7 nothing open \xC2\xB7 at 01234567");
    EXPECT_EQ(layout.summary, "All good.");
    EXPECT_EQ(labels(layout), (std::vector<std::string>{"Open findings", "Check the fixes"}));
    EXPECT_EQ(layout.buttons[1].tooltip, "After the author pushes: check each open finding and what changed");
}

TEST(ReviewCard, SixRowsAndTheRestCounted) {
    ReviewCardData data = round("second", 3);
    data.review.verdict = "request_changes";
    // The first two findings begin in round 3, the current one, hence "2 new" among 9 open. Six
    // get a row and 9 - 6 = 3 are only counted.
    for (int i = 1; i <= 9; ++i) data.findings.push_back(finding(i, "open", i <= 2 ? 3 : 1));
    // Gives one finding every mark at once, which also fixes the order of the chips.
    data.findings[0].found_late = true;
    data.findings[0].verified = false;
    data.findings[0].severity = "critical";
    data.findings[0].path = "src/deep/file.rs";
    data.findings[0].line = 42;
    data.findings[1].path = "README";
    ReviewCardLayout layout = review_card_layout(data);
    EXPECT_EQ(layout.verdict.label, "Changes needed");
    EXPECT_EQ(layout.status_line, "2 new \xC2\xB7 9 open \xC2\xB7 at 01234567");
    ASSERT_EQ(layout.rows.size(), 6u);
    EXPECT_EQ(layout.more, "and 3 more");
    const CardFindingRow& first = layout.rows[0];
    EXPECT_EQ(first.element_id, "card-finding-1");
    EXPECT_EQ(first.head, "F1 critical");
    EXPECT_EQ(first.head_colour, CardColour::Danger);
    EXPECT_EQ(first.chips, (std::vector<CardPill>{{"new", CardColour::Info},
                                                  {"missed earlier", CardColour::Muted},
                                                  {"code not found", CardColour::Attention}}));
    ASSERT_TRUE(first.location);
    // The text shows the file name alone, while the click event keeps the full path, which is
    // needed to open it.
    EXPECT_EQ(first.location->text, "file.rs:42");
    EXPECT_EQ(first.location->on_click, ReviewCardEvent(ev::OpenLocation{"src/deep/file.rs", 42}));
    // Without a line number the name stands alone, with no colon after it.
    EXPECT_EQ(layout.rows[1].location->text, "README");
    EXPECT_FALSE(layout.rows[2].location);
    EXPECT_TRUE(layout.rows[2].chips.empty());
    EXPECT_EQ(layout.rows[2].head_colour, CardColour::Attention);
    EXPECT_TRUE(layout.buttons.empty());
}

TEST(ReviewCard, SelfReviewWithNothingOpenAndNoData) {
    ReviewCardData data = round("self", 1);
    // With no findings there is nothing to show on the lines, so that button goes and only the
    // repeat is left.
    EXPECT_EQ(labels(review_card_layout(data)), (std::vector<std::string>{"Review again"}));
    // A kind without a title of its own falls back to "Review".
    EXPECT_EQ(review_card_layout(round("other", 1)).title, "Review \xC2\xB7 round 1");
    // A card made from an id alone has no layout until it is given data.
    EXPECT_FALSE(ReviewCard(5).layout());
    EXPECT_TRUE(ReviewCard(5, data).layout());
}

TEST(Compaction, PlansByWhatTheChatAndAgentOffer) {
    std::vector<ThreadEntry> none;
    // The input holds a pointer to the entries, so the vector must outlive it.
    CompactionInput fresh{false, false, &none, true, "", "New chat", "Codex"};
    EXPECT_TRUE(std::holds_alternative<NoCompaction>(plan_compaction(fresh)));

    std::vector<ThreadEntry> talk = {UserMessage{"fix", {}, {}}, AgentMessageEntry{"ok"}};
    CompactionInput own{true, true, &talk, true, "half typed", "Bug", "Codex"};
    auto command = plan_compaction(own);
    ASSERT_TRUE(std::holds_alternative<CompactWithCommand>(command));
    EXPECT_EQ(std::get<CompactWithCommand>(command).restore_draft, "half typed");
    // An empty draft comes back as nullopt, not as an empty string to restore. With the draft
    // gone, this input differs from by_chat below in the fourth value only, so that value decides
    // between the agent's command and a new chat.
    own.draft.clear();
    EXPECT_FALSE(std::get<CompactWithCommand>(plan_compaction(own)).restore_draft);

    CompactionInput by_chat{true, true, &talk, false, "", "Bug", "Codex"};
    auto plan = plan_compaction(by_chat);
    ASSERT_TRUE(std::holds_alternative<CompactIntoNewChat>(plan));
    const auto& next = std::get<CompactIntoNewChat>(plan);
    EXPECT_TRUE(
        next.pending_note.starts_with("Context: this chat was compacted; it continues work the user started "
                                      "with a coding agent (Codex) in Quillmarch, in the chat"));
    EXPECT_EQ(next.notice,
              "A compacted continuation of \xE2\x80\x9C"
              "Bug\xE2\x80\x9D: Codex gets a recap of it with "
              "your first message.");
    EXPECT_EQ(next.title, "Bug (compacted)");

    // A thought and a notice leave no history, so a new chat would have no recap to start from.
    std::vector<ThreadEntry> quiet = {ThoughtEntry{"x"}, notice("n", false)};
    CompactionInput nothing{true, true, &quiet, false, "", "Bug", "Codex"};
    EXPECT_TRUE(std::holds_alternative<NoCompaction>(plan_compaction(nothing)));
}

}  // namespace
