/*
 * Takes an agent's reply through the program's review taker into a store and reads it back as the
 * chat's card, then checks how answer texts are cut down for display.
 */
#include <gtest/gtest.h>

#include "agent/thread/thread_tasks.h"
#include "app/review_services.h"
#include "store/projects.h"
#include "test_support/temp_dir.h"

namespace app {
namespace {

// A reviewing agent's reply taken by the program's taker is what the chat's
// review card then shows.
TEST(ReviewServices, a_taken_review_answer_is_what_the_chat_s_review_card_reads) {
    qm_test::TempDir dir;
    auto db = store::StoreHandle::open(dir.path() / "q.db").value();
    auto project = store::open_project(db, dir.path()).value();
    auto review = store::insert_review(db, project.id, {"github.com", "o", "r", 3}, "t", "", "full", "Claude").value();

    const auto taker = program_review_taker(db);
    agent::ReviewHarvestJob job{review, "No block.", dir.path(), "Claude"};
    EXPECT_TRUE(std::holds_alternative<agent::ReviewNoBlock>(taker->take(job)));
    // The same review is offered again: a reply without a block does not use it up, and a later
    // reply can still be saved.
    job.reply =
        "Done.\n```json quillmarch-review\n{\"summary\": \"One problem.\", \"findings\": [{\"path\": \"a.cpp\", "
        "\"line\": 2, \"title\": \"Orders are lost\", \"impact\": \"data\", \"likelihood\": \"common\"}]}\n```\n";
    ASSERT_TRUE(std::holds_alternative<agent::ReviewSaved>(taker->take(job)));

    const auto card = agent::load_review_card(db, review.id);
    ASSERT_TRUE(card && card->data());
    ASSERT_EQ(card->data()->findings.size(), 1u);
    // The reply gives neither a label nor a severity. Both are worked out from the finding, here
    // the first one, with data impact and common likelihood.
    EXPECT_EQ(card->data()->findings[0].label, "F1");
    EXPECT_EQ(card->data()->findings[0].severity, "critical");
    const auto layout = card->layout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->summary, "One problem.");

    const auto answers = program_review_answers();
    EXPECT_EQ(answers->walkthrough_text("<!-- quillmarch-walkthrough -->\n# Caching\n"), "# Caching");
    EXPECT_EQ(answers->walkthrough_summary("# Caching\n"), "Caching");
    // The comment, the heading and everything after the first sentence are dropped, and so is that
    // sentence's full stop.
    EXPECT_EQ(answers->explanation_title("<!-- x -->\n## In short\nIt caches. More."), "It caches");
}

}  // namespace
}  // namespace app
