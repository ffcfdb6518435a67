/*
 * Checks the parts of the files tab that need no drawing: how review comments are gathered into
 * threads and tied to a diff line, and how viewed marks and drafts are kept in the store. The
 * thread tests work on plain values. The stored ones write a setting by hand, read it through the
 * tab's functions, save, and compare the exact text, because values already stored must stay
 * readable.
 */
#include <gtest/gtest.h>

#include "pulls/files_tab.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace {

// The id doubles as the body, so a comment can be told apart in a failure.
github::ReviewComment comment(std::uint64_t id, std::string path, std::optional<std::uint64_t> line,
                              std::optional<std::string> side = std::nullopt,
                              std::optional<std::uint64_t> reply_to = std::nullopt) {
    github::ReviewComment c;
    c.id = id;
    c.path = std::move(path);
    c.line = line;
    c.side = std::move(side);
    c.in_reply_to_id = reply_to;
    c.body = std::to_string(id);
    return c;
}

TEST(CommentThreads, threads_of_one_file_gather_their_replies_and_a_repeated_id_counts_once) {
    std::vector<github::ReviewComment> comments = {comment(1, "a.c", 4),
                                                   comment(2, "b.c", 1),
                                                   comment(3, "a.c", 4, std::nullopt, 1),
                                                   comment(1, "a.c", 9),
                                                   comment(4, "a.c", std::nullopt),
                                                   comment(5, "a.c", 2, "LEFT"),
                                                   comment(3, "a.c", 4, std::nullopt, 1)};
    // Another file's thread answered under this path, a reply to a reply,
    // and paths that only look like this one: none of them shows here.
    comments.push_back(comment(8, "./a.c", 4));
    comments.push_back(comment(9, "a.c.orig", 4));
    // Comment 6 answers 2, which belongs to b.c, and 7 answers 3, which is itself a reply, so
    // neither finds a thread root in this file.
    comments.push_back(comment(6, "a.c", 5, std::nullopt, 2));
    comments.push_back(comment(7, "a.c", 4, std::nullopt, 3));
    const auto threads = pulls::comment_threads(comments, "a.c");
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0].root->id, 1u);
    EXPECT_EQ(threads[0].root->line, 4u) << "the first of two comments with one id wins";
    ASSERT_EQ(threads[0].replies.size(), 1u);
    EXPECT_EQ(threads[0].replies[0]->id, 3u);
    EXPECT_EQ(threads[1].root->id, 4u);
    EXPECT_EQ(threads[2].root->id, 5u);
    EXPECT_TRUE(pulls::comment_threads(comments, "c.c").empty());
}

TEST(CommentThreads, a_comment_is_anchored_by_its_line_and_side) {
    struct Case {
        github::ReviewComment root;
        bool removed;
        std::optional<std::uint64_t> old_line, new_line;
        bool anchored;
    };
    const Case cases[] = {
        {comment(1, "a", 4), false, 3, 4, true},
        {comment(1, "a", 4, "RIGHT"), false, std::nullopt, 4, true},
        {comment(1, "a", 4), true, 4, std::nullopt, false},
        {comment(1, "a", 4, "LEFT"), true, 4, std::nullopt, true},
        {comment(1, "a", 4, "LEFT"), false, 4, 4, false},
        {comment(1, "a", std::nullopt), false, 4, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pulls::anchored_on(c.root, c.removed, c.old_line, c.new_line), c.anchored)
            << c.root.side.value_or("no side") << " removed " << c.removed;
}

TEST(ViewedMarks, unreadable_values_give_no_marks_and_a_write_keeps_only_current_files) {
    qm_test::TempDir temp;
    auto db = store::StoreHandle::open(temp.path() / "q.db").value();
    const std::string key = "review.viewed.h/o/n#1";
    for (const char* junk : {"{}", "[1]", "\"a\"", "not json", "[\"a\",2]"}) {
        // Text that does not parse is stored as a JSON string, so the reader meets a value of the
        // wrong type. In `["a",2]` one wrong item makes the whole list unreadable.
        ASSERT_TRUE(store::set_setting(db, key, base::parse_json(junk).value_or(base::Json(junk))));
        EXPECT_TRUE(pulls::read_viewed(db, key).empty()) << junk;
    }
    std::vector<github::PullFile> files(2);
    files[0].filename = "b.c";
    files[0].sha = "2";
    files[1].filename = "a.c";
    files[1].sha = "1";
    // A mark is a path and the file's sha, so it lapses when the content changes. Here a.c@0 names
    // an older sha and gone.c is no longer among the files, so both are dropped. The rest is
    // written in the order of `files`, b.c first, and not in the set's order.
    ASSERT_TRUE(pulls::save_viewed(db, key, {"a.c@1", "b.c@2", "gone.c@3", "a.c@0"}, files));
    EXPECT_EQ(store::get_setting(db, key), R"(["b.c@2","a.c@1"])");
    EXPECT_EQ(pulls::read_viewed(db, key), (std::set<std::string>{"a.c@1", "b.c@2"}));
}

TEST(Drafts, both_stored_forms_read_back_and_anything_else_gives_none) {
    qm_test::TempDir temp;
    auto db = store::StoreHandle::open(temp.path() / "q.db").value();
    const std::string key = "review.drafts.h/o/n#1";
    ASSERT_TRUE(
        store::set_setting(db, key,
                           base::parse_json(R"([{"body":"b","start":null,"line":3,"path":"a.c"},["a.c",9,4,"range"],)"
                                            R"({"path":"b.c","line":1,"body":"no start"}])")
                               .value()));
    using pulls::Draft;
    const std::vector<Draft> expected = {
        {"a.c", 3, std::nullopt, "b"}, {"a.c", 9, 4, "range"}, {"b.c", 1, std::nullopt, "no start"}};
    EXPECT_EQ(pulls::read_drafts(db, key), expected);
    EXPECT_EQ(pulls::draft_lines_label(expected[1]), "4-9");
    EXPECT_EQ(pulls::draft_lines_label(expected[0]), "3");

    // Saving writes the object form for all three, with null for a missing start, so an old array
    // is converted by the first save.
    ASSERT_TRUE(pulls::save_drafts(db, key, expected));
    EXPECT_EQ(store::get_setting(db, key),
              R"([{"path":"a.c","line":3,"start":null,"body":"b"},{"path":"a.c","line":9,"start":4,"body":"range"},)"
              R"({"path":"b.c","line":1,"start":null,"body":"no start"}])");
    EXPECT_EQ(pulls::read_drafts(db, key), expected);

    // A draft's commit is kept beside it, and only where it is known.
    const std::vector<Draft> placed = {{"a.c", 3, std::nullopt, "b", "ff6089d5"}, {"b.c", 1, std::nullopt, "old"}};
    ASSERT_TRUE(pulls::save_drafts(db, key, placed));
    EXPECT_EQ(store::get_setting(db, key), R"([{"path":"a.c","line":3,"start":null,"body":"b","commit":"ff6089d5"},)"
                                           R"({"path":"b.c","line":1,"start":null,"body":"old"}])");
    EXPECT_EQ(pulls::read_drafts(db, key), placed);

    // One bad item voids the list, even beside a good one as in the third case. The others have a
    // negative line, a null body, an object instead of a list, a missing path, and a commit that
    // is not text.
    for (const char* junk :
         {R"([{"path":"a","line":-1,"body":"x"}])", R"([["a",1,null]])", R"([{"path":"a","line":1,"body":"x"},3])",
          R"({"path":"a"})", R"([{"line":1,"body":"x"}])", R"([{"path":"a","line":1,"body":"x","commit":7}])"}) {
        ASSERT_TRUE(store::set_setting(db, key, base::parse_json(junk).value()));
        EXPECT_TRUE(pulls::read_drafts(db, key).empty()) << junk;
    }
}

}  // namespace
