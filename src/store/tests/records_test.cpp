#include <gtest/gtest.h>

#include "store/records.h"
#include "store/reviews.h"
#include "store/tests/support.h"

namespace store {
namespace {

using testing::TempDir;

// Workspaces 7 and 8 and chat 1, which belongs to 7, are the ids the cases use as plain numbers.
// Rows that refer to a workspace or chat need them to exist.
struct RecordsTest : ::testing::Test {
    TempDir dir;
    StoreHandle store = testing::open_store(dir.path());
    void SetUp() override {
        testing::exec(store,
                      "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (7, 'a', '/a', 0, 0);"
                      "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (8, 'b', '/b', 0, 0);"
                      "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 7, "
                      "'t', 'a', 0, 0);");
    }
};

// Same repository, different numbers, so a query that forgot the number would mix the two up.
const PullKey pull5{"github.com", "o", "r", 5};
const PullKey pull7{"github.com", "o", "r", 7};

TEST_F(RecordsTest, review_rounds_count_finished_review_kinds_only) {
    auto first = insert_review(store, 7, pull5, "Title", "sha1", "full", "agent");
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->round, 1u);
    EXPECT_FALSE(first->finished);
    // A round is one more than the finished reviews before it. Nothing is finished yet, so this is
    // again 1; the walkthrough below gets 0 and is not counted even when finished, which makes the
    // followup after it 2.
    auto unfinished = insert_review(store, 7, pull5, "Title", "sha2", "followup", "agent");
    EXPECT_EQ(unfinished->round, 1u) << "an unfinished round does not count";
    ASSERT_TRUE(finish_review(store, first->id, "sum", "ok", {}));
    auto walkthrough = insert_review(store, 7, pull5, "Title", "sha3", "walkthrough", "agent");
    EXPECT_EQ(walkthrough->round, 0u);
    ASSERT_TRUE(finish_review_with_data(store, walkthrough->id, "w", "{}"));
    auto followup = insert_review(store, 7, pull5, "Title", "sha4", "followup", "agent");
    EXPECT_EQ(followup->round, 2u);
    ASSERT_TRUE(finish_review(store, followup->id, "s", "v", {}));
    auto third = insert_review(store, 7, pull5, "Title", "sha5", "second", "agent");
    ASSERT_TRUE(finish_review(store, third->id, "s", "v", {}));
    // The nearest earlier finished review is wanted, which here is the followup.
    auto previous = previous_review(store, pull5, third->id);
    ASSERT_TRUE(previous && *previous);
    EXPECT_EQ((*previous)->id, followup->id);
    EXPECT_EQ((**latest_finished_review(store, pull5, "full")).id, first->id);
    // The column can hold a negative number but the field is unsigned; it is read as 0 and does
    // not wrap round to a huge value.
    testing::exec(store, fmt::format("UPDATE pr_reviews SET round = -1 WHERE id = {}", first->id));
    EXPECT_EQ((**get_review(store, first->id)).round, 0u);
}

TEST_F(RecordsTest, the_latest_review_of_each_pull_request) {
    // For pull request 5 the answer is 14: 20 is newer but a walkthrough, and 18 belongs to
    // another repository. For 7 it is 12, because 16 is not finished.
    testing::exec(
        store,
        "INSERT INTO pr_reviews (id, project_id, host, owner, repo, number, head_sha, finished, created_at) VALUES "
        "(10, 7, 'github.com', 'o', 'r', 5, 's', 1, 0), (12, 7, 'github.com', 'o', 'r', 7, 's', 1, 0),"
        "(14, 7, 'github.com', 'o', 'r', 5, 's', 1, 0), (16, 7, 'github.com', 'o', 'r', 7, 's', 0, 0),"
        "(18, 7, 'github.com', 'o', 'other', 5, 's', 1, 0);"
        "INSERT INTO pr_reviews (id, project_id, host, owner, repo, number, head_sha, finished, created_at, kind) "
        "VALUES "
        "(20, 7, 'github.com', 'o', 'r', 5, 's', 1, 0, 'walkthrough')");
    auto latest = latest_reviews_of_repo(store, "github.com", "o", "r");
    ASSERT_TRUE(latest);
    ASSERT_EQ(latest->size(), 2u);
    EXPECT_EQ(latest->at(0).id, 14);
    EXPECT_EQ(latest->at(1).id, 12);
    // Two reviews of the same pull request carry a comment id; the one from the newer review is
    // returned.
    ASSERT_TRUE(set_summary_comment_id(store, 10, 111));
    ASSERT_TRUE(set_summary_comment_id(store, 14, 222));
    EXPECT_EQ(**last_summary_comment_id(store, pull5), 222);
    EXPECT_EQ(*last_summary_comment_id(store, pull7), std::nullopt);
}

TEST_F(RecordsTest, finishing_a_review_replaces_its_findings) {
    auto review = insert_review(store, 7, pull5, "T", "sha", "full", "agent");
    PrFinding f;
    // Both ids are decoys: saving gives the finding an id of its own and ties it to the review
    // being finished.
    f.id = 777;
    f.review_id = 999;
    f.key = "k1";
    f.severity = "high";
    f.path = "src/a.rs";
    f.line = 3;
    f.title = "A bug";
    f.status = "open";
    f.first_round = 2;
    f.verified = false;
    f.comment_kind = "line";
    // The same finding is passed twice with the same key, and both are stored: keys need not be
    // unique within a review.
    ASSERT_TRUE(finish_review(store, review->id, "summary", "changes", {f, f}));
    auto saved = findings_of_review(store, review->id);
    ASSERT_TRUE(saved) << saved.error().with_causes();
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ(saved->at(0).review_id, review->id);
    EXPECT_EQ(saved->at(0).line, 3);
    EXPECT_EQ(saved->at(0).end_line, std::nullopt);
    EXPECT_EQ(saved->at(0).first_round, 2u);
    EXPECT_FALSE(saved->at(0).verified);
    EXPECT_EQ(saved->at(0).comment_kind, "line");
    auto done = **get_review(store, review->id);
    EXPECT_TRUE(done.finished);
    EXPECT_EQ(done.verdict, "changes");
    // Finishing again replaces the two stored findings with the one passed now, so the list does
    // not grow to three.
    ASSERT_TRUE(finish_review(store, review->id, "summary", "changes", {f}));
    EXPECT_NE(saved->at(0).id, 777) << "the finding's own id is not written";
    auto again = *findings_of_review(store, review->id);
    ASSERT_EQ(again.size(), 1u);

    PrFinding changed = again[0];
    changed.status = "not_problem";
    // update_finding writes the status and the issue number but not the title, which changes
    // through set_finding_text alone.
    changed.title = "ignored";
    changed.issue_number = 12;
    ASSERT_TRUE(update_finding(store, changed));
    auto read = **get_finding(store, changed.id);
    EXPECT_EQ(read.status, "not_problem");
    EXPECT_EQ(read.issue_number, 12);
    EXPECT_EQ(read.title, "A bug");
    ASSERT_TRUE(set_finding_text(store, changed.id, "New", "Body"));
    EXPECT_EQ((**get_finding(store, changed.id)).title, "New");
    // A first round of 0 is read as 1, the lowest that makes sense, and a flag of 2 counts as
    // true.
    testing::exec(store, "UPDATE pr_findings SET first_round = 0, found_late = 2");
    read = **get_finding(store, changed.id);
    EXPECT_EQ(read.first_round, 1u);
    EXPECT_TRUE(read.found_late);
    // A blob where text belongs is not converted; reading the finding fails.
    testing::exec(store, "UPDATE pr_findings SET status = x'6f'");
    EXPECT_FALSE(get_finding(store, changed.id));
}

TEST_F(RecordsTest, reviews_follow_their_chat_and_workspace) {
    auto review = insert_review(store, 7, pull5, "T", "sha", "full", "agent");
    ASSERT_TRUE(set_review_session(store, review->id, 1));
    EXPECT_EQ((**review_of_session(store, 1)).id, review->id);
    ASSERT_TRUE(finish_review(store, review->id, "s", "v",
                              {PrFinding{.key = "k", .severity = "s", .path = "p", .title = "t", .status = "open"}}));
    // Plain SQL deletes the chat, so it is the database that clears the link while the review
    // stays. Deleting the workspace takes the review along, and the findings with it.
    testing::exec(store, "DELETE FROM sessions WHERE id = 1");
    EXPECT_EQ((**get_review(store, review->id)).session_id, std::nullopt);
    testing::exec(store, "DELETE FROM projects WHERE id = 7");
    EXPECT_EQ(*get_review(store, review->id), std::nullopt);
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM pr_findings"), 0);
    // Changing a review that no longer exists is no error.
    EXPECT_TRUE(set_review_verdict(store, review->id, "x"));
}

TEST_F(RecordsTest, todos_are_trimmed_listed_and_reminded) {
    EXPECT_EQ(add_todo(store, std::nullopt, "  \n", std::nullopt).error().message(), "Write what to do.");
    auto everywhere = add_todo(store, std::nullopt, "  water plants ", 500);
    ASSERT_TRUE(everywhere) << everywhere.error().with_causes();
    EXPECT_EQ(everywhere->text, "water plants");
    EXPECT_EQ(everywhere->project_id, std::nullopt);
    auto seven = add_todo(store, 7, "seven", std::nullopt);
    EXPECT_EQ(list_todos(store, TodoFilter::of_workspace(7))->size(), 2u);
    EXPECT_EQ(list_todos(store, TodoFilter::of_workspace(8))->size(), 1u);
    EXPECT_EQ(list_todos(store, TodoFilter::all())->size(), 2u);
    EXPECT_EQ(list_todos(store, TodoFilter::every_workspace())->size(), 1u);

    for (int i = 0; i < 11; ++i) {
        auto t = add_todo(store, 8, fmt::format("done {}", i), std::nullopt);
        ASSERT_TRUE(set_todo_done(store, t->id, true));
        testing::exec(store, fmt::format("UPDATE todos SET done_at = {} WHERE id = {}", 1000 + i, t->id));
    }
    auto listed = *list_todos(store, TodoFilter::all());
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed[0].id, everywhere->id);
    EXPECT_EQ(listed[1].id, seven->id);
    EXPECT_EQ(listed[2].text, "done 10");
    EXPECT_EQ(listed[11].text, "done 1") << "the oldest done one is left out";

    // The moment itself counts: a reminder for 500 is due at 500.
    EXPECT_EQ(due_todos(store, 500)->size(), 1u);
    ASSERT_TRUE(mark_todo_reminded(store, everywhere->id));
    EXPECT_EQ(due_todos(store, 500)->size(), 1u) << "a reminded one is still due";
    EXPECT_TRUE((**get_todo(store, everywhere->id)).reminded);
    ASSERT_TRUE(set_todo_reminder(store, everywhere->id, 900));
    EXPECT_FALSE((**get_todo(store, everywhere->id)).reminded);
    EXPECT_TRUE(due_todos(store, 899)->empty());
    ASSERT_TRUE(set_todo_done(store, everywhere->id, true));
    EXPECT_TRUE(due_todos(store, 1000)->empty());
    EXPECT_GT(testing::query_int(store, fmt::format("SELECT done_at FROM todos WHERE id = {}", everywhere->id)), 0);
    ASSERT_TRUE(set_todo_done(store, everywhere->id, false));
    EXPECT_EQ(testing::query_int(store, fmt::format("SELECT done_at IS NULL FROM todos WHERE id = {}", everywhere->id)),
              1);
    testing::exec(store, fmt::format("UPDATE todos SET done = 2 WHERE id = {}", seven->id));
    EXPECT_TRUE((**get_todo(store, seven->id)).done);
    // Any number other than 0 would read as true, but text in this column fails the read. Deleting
    // still works, as it does not need to read the row.
    testing::exec(store, fmt::format("UPDATE todos SET done = 'yes' WHERE id = {}", seven->id));
    EXPECT_FALSE(get_todo(store, seven->id));
    ASSERT_TRUE(delete_todo(store, seven->id));
    EXPECT_EQ(*get_todo(store, seven->id), std::nullopt);
}

TEST_F(RecordsTest, explanations_with_their_files) {
    auto bare = add_explanation(store, "/repo", "HEAD", "agent", "[]", {});
    ASSERT_TRUE(bare);
    auto latest = latest_explanation(store, "/repo", "HEAD");
    ASSERT_TRUE(latest && *latest);
    EXPECT_FALSE((*latest)->finished);
    EXPECT_TRUE((*latest)->files.empty());
    EXPECT_EQ((*latest)->asked, "[]");

    // README.md is listed twice with different contents, and both rows are kept. The files come
    // back sorted by byte value, in which capitals precede small letters, so README.md stands
    // before docs/a.md.
    auto id = add_explanation(store, "/repo", "HEAD", "agent", "[\"q\"]",
                              {{"docs/b.md", "b1"}, {"docs/a.md", "a1"}, {"README.md", "r1"}, {"README.md", "r2"}});
    ASSERT_TRUE(id);
    ASSERT_TRUE(finish_explanation(store, *id, "Title", "Text", 1));
    auto full = **latest_explanation(store, "/repo", "HEAD");
    EXPECT_EQ(full.id, *id);
    ASSERT_EQ(full.files.size(), 4u);
    EXPECT_EQ(full.files[0].path, "README.md");
    EXPECT_EQ(full.files[2].path, "docs/a.md");
    EXPECT_EQ(full.files[3].path, "docs/b.md");
    // An explanation without files, still unfinished, is the latest at once. Callers that need
    // something to show ask for the latest finished one.
    auto rewriting = add_explanation(store, "/repo", "HEAD", "agent", "[]", {});
    ASSERT_TRUE(rewriting);
    EXPECT_EQ((**latest_explanation(store, "/repo", "HEAD")).id, *rewriting);
    EXPECT_EQ((**latest_finished_explanation(store, "/repo", "HEAD")).id, *id)
        << "a rewrite under way leaves the last finished one to show";
    EXPECT_EQ(*latest_finished_explanation(store, "/repo", "other"), std::nullopt);
    // With the unfinished one gone, the finished one is the latest again, as the check on its chat
    // further down relies on.
    ASSERT_TRUE(delete_explanation(store, *rewriting));
    auto attached = attach_explanation_files(store, full);
    EXPECT_EQ(attached->files.size(), 4u) << "attaching replaces, never appends";

    // Its two README.md rows still give the explanation once. The path is compared with its case.
    EXPECT_EQ(explanations_of_file(store, "README.md")->size(), 1u);
    EXPECT_TRUE(explanations_of_file(store, "readme.md")->empty());
    // One more than the limit of 20, so c0, the oldest, is dropped and c20 leads the list.
    for (int i = 0; i < 21; ++i) {
        auto more = add_explanation(store, "/repo", fmt::format("c{}", i), "a", "[]", {{"many.txt", "x"}});
        ASSERT_TRUE(finish_explanation(store, *more, "t", "m", std::nullopt));
    }
    auto many = *explanations_of_file(store, "many.txt");
    ASSERT_EQ(many.size(), 20u);
    EXPECT_GT(many[0].id, many[19].id);
    EXPECT_EQ(many[0].subject, "c20");

    // The explanation was finished with chat 1; when that chat is deleted the link is emptied and
    // the explanation stays.
    testing::exec(store, "DELETE FROM sessions WHERE id = 1");
    EXPECT_EQ((**latest_explanation(store, "/repo", "HEAD")).session_id, std::nullopt);
    ASSERT_TRUE(delete_explanation(store, *id));
    EXPECT_EQ(
        testing::query_int(store, fmt::format("SELECT count(*) FROM explanation_files WHERE explanation_id = {}", *id)),
        0);
}

TEST_F(RecordsTest, a_failed_file_row_leaves_no_explanation) {
    // The trigger refuses the second file after the explanation and its first file went in. Both
    // counts must be 0, which holds only if all the rows are written in one transaction and undone
    // together.
    testing::exec(store,
                  "CREATE TRIGGER refuse BEFORE INSERT ON explanation_files WHEN new.path = 'bad' BEGIN SELECT "
                  "RAISE(ABORT, 'no'); END");
    auto failed = add_explanation(store, "/r", "s", "a", "[]", {{"good", "1"}, {"bad", "2"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM explanations"), 0);
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM explanation_files"), 0);
}

}  // namespace
}  // namespace store
