/*
 * Runs comment operations against a comments.json in a temporary folder and then checks the result
 * twice: by what the call returns and by what the file holds afterwards. Operations arrive as
 * JSON, go through apply_comment_op, and come back through read_comments, so the file is the only
 * state carried from one step to the next. Later steps name ids that earlier ones produced, which
 * makes their order matter. The threaded case goes through DeckKind instead, with both threads
 * sharing one object and one folder.
 */
#include "slides/comments.h"

#include <gtest/gtest.h>

#include <thread>

#include "files.h"
#include "slides/deck_kind.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so the text has to be valid JSON.
base::Json op(std::string_view text) { return *base::parse_json(text); }

TEST(Comments, ids_follow_the_largest_number_and_the_file_holds_every_operation) {
    qm_test::TempDir dir;
    // The next number is one above the largest that counts. Here "c+7" counts as 7 and gives c8,
    // "x9" does not count or the new id would be c10, and the id with too many digits is passed
    // over instead of overflowing.
    dir.write("comments.json",
              R"([{"id": "c1", "file": "s"}, {"id": "c+7", "file": "s"}, {"id": "x9", "file": "s"},
                  {"id": "c99999999999999999999999", "file": "s"}])");
    auto added = apply_comment_op(dir.path(), op(R"({"op": "add", "text": " Hi ", "file": "slides/a.html"})"), "You");
    ASSERT_TRUE(added) << added.error().with_causes();
    EXPECT_EQ(added->comment->id, "c8");
    EXPECT_EQ(added->comment->text, "Hi");
    ASSERT_TRUE(
        apply_comment_op(dir.path(), op(R"({"op": "reply", "id": "c8", "text": "yes", "agent": true})"), "Agent"));
    ASSERT_TRUE(apply_comment_op(dir.path(), op(R"({"op": "resolve", "id": "c8"})"), "You"));
    ASSERT_TRUE(apply_comment_op(dir.path(), op(R"({"op": "delete", "id": "c1"})"), "You"));
    const auto comments = read_comments(dir.path());
    // Four comments to begin with, one added and one deleted leave four. The new one stands last,
    // so back() is c8.
    ASSERT_EQ(comments.size(), 4u);
    EXPECT_TRUE(comments.back().resolved);
    EXPECT_TRUE(comments.back().agent);
    ASSERT_EQ(comments.back().replies.size(), 1u);
    EXPECT_EQ(comments.back().replies[0].author, "Agent");
    auto missing = apply_comment_op(dir.path(), op(R"({"op": "delete", "id": "c1"})"), "You");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "there is no comment c1");
}

TEST(Comments, a_file_that_does_not_read_shows_no_comments_and_is_never_written_over) {
    // In order: a trailing comma, a repeated key, an object where the list belongs, and a list
    // entry that is not an object.
    const char* const unreadable[] = {
        R"([{"id": "c1", "file": "s", "text": "a"},])",
        R"([{"id": "c1", "file": "s", "text": "a", "text": "b"}])",
        R"({})",
        R"([1])",
    };
    for (const char* text : unreadable) {
        qm_test::TempDir dir;
        dir.write("comments.json", text);
        EXPECT_TRUE(read_comments(dir.path()).empty()) << text;
        // Even an add, which needs no existing comment, is refused, because writing the list would
        // replace text the reader could not take in.
        for (const char* change : {R"({"op": "add", "text": "x", "file": "slides/a.html"})",
                                   R"({"op": "delete", "id": "c1"})", R"({"op": "resolve", "id": "c1"})"}) {
            auto applied = apply_comment_op(dir.path(), op(change), "You");
            ASSERT_FALSE(applied) << text;
            EXPECT_EQ(applied.error().message(), "comments.json cannot be read; fix or remove it first");
        }
        EXPECT_EQ(testing::read_file(dir.path() / "comments.json"), text) << "left byte for byte";
    }
}

TEST(Comments, a_file_linked_from_outside_the_artifact_is_never_read) {
    qm_test::TempDir dir;
    const std::string outside = R"([{"id": "c1", "file": "slides/a.html", "text": "outside words"}])";
    dir.write("outside/comments.json", outside);
    dir.write("deck/kept.json", outside);
    // The artifact is only the deck folder, so its sibling "outside" lies beyond it though both
    // share the temporary folder. The linked text is well formed, which leaves the link's target
    // as the reason for the empty list.
    const fs::path deck = dir.path() / "deck";
    fs::create_symlink(dir.path() / "outside/comments.json", deck / "comments.json");
    EXPECT_TRUE(read_comments(deck).empty());
    auto added = apply_comment_op(deck, op(R"({"op": "add", "text": "x", "file": "slides/a.html"})"), "You");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), "comments.json cannot be read; fix or remove it first");
    EXPECT_EQ(testing::read_file(dir.path() / "outside/comments.json"), outside);
    // One that stays inside is followed.
    fs::remove(deck / "comments.json");
    // A relative target is resolved from the folder holding the link, so this one leads to
    // deck/kept.json.
    fs::create_symlink("kept.json", deck / "comments.json");
    ASSERT_EQ(read_comments(deck).size(), 1u);
}

TEST(Comments, a_missing_file_is_the_empty_list_and_an_empty_list_is_written_bare) {
    qm_test::TempDir dir;
    ASSERT_TRUE(apply_comment_op(dir.path(), op(R"({"op": "add", "text": "x", "file": "slides/a.html"})"), "You"));
    // The first comment in a folder without a file gets c1, which this delete relies on.
    ASSERT_TRUE(apply_comment_op(dir.path(), op(R"({"op": "delete", "id": "c1"})"), "You"));
    EXPECT_EQ(testing::read_file(dir.path() / "comments.json"), "[]");
}

TEST(Comments, operations_from_two_threads_under_the_kind_lose_none) {
    qm_test::TempDir dir;
    DeckKind kind({});
    constexpr int each = 25;
    // A failed ASSERT in here leaves only this lambda, ending that thread's loop early; the count
    // after the joins then falls short too.
    auto run = [&](const std::string& author) {
        for (int i = 0; i < each; ++i) {
            auto added = kind.change_comments("d", dir.path(),
                                              op(R"({"op": "add", "text": "x", "file": "slides/a.html"})"), author);
            ASSERT_TRUE(added) << added.error().with_causes();
            // The threads interleave, so neither can predict its numbers and each takes the id
            // from its own add. Two adds working from the same old list would pick the same id and
            // one would be lost.
            const std::string id = added->comment->id;
            ASSERT_TRUE(kind.change_comments("d", dir.path(),
                                             op(R"({"op": "reply", "id": ")" + id + R"(", "text": "r"})"), author));
            ASSERT_TRUE(
                kind.change_comments("d", dir.path(), op(R"({"op": "resolve", "id": ")" + id + R"("})"), author));
        }
    };
    std::thread one(run, "You");
    std::thread two(run, "Agent");
    one.join();
    two.join();
    const auto comments = read_comments(dir.path());
    ASSERT_EQ(comments.size(), std::size_t(2 * each));
    for (const Comment& comment : comments) {
        EXPECT_TRUE(comment.resolved) << comment.id;
        EXPECT_EQ(comment.replies.size(), 1u) << comment.id;
    }
    // c1 exists whichever thread came first, so 50 comments become 49.
    ASSERT_TRUE(kind.change_comments("d", dir.path(), op(R"({"op": "delete", "id": "c1"})"), "You"));
    EXPECT_EQ(read_comments(dir.path()).size(), std::size_t(2 * each - 1));
}

}  // namespace
}  // namespace slides
