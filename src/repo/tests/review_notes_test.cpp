/*
 * Checks the helpers that turn findings and notes into prompts, tie a note to its finding,
 * fingerprint a diff and choose the line a note goes on. The tests make plain calls with literal
 * input and share no fixture or state. Prompts and fingerprints are compared whole, so one changed
 * space in a prompt, or one changed byte of the hash input, fails here.
 */
#include <gtest/gtest.h>

#include "repo/review_notes.h"

namespace {

using repo::ChangeFinding;
using repo::NotePlace;
using repo::NoteTarget;
using repo::ReviewNote;

TEST(ReviewNotes, the_findings_prompt_names_each_finding_with_what_it_has) {
    // F1 has every part, some of it padded; F2 has a path but no line, and a body of white space;
    // F3 has neither path nor body. A blank part must vanish together with its label and its blank
    // line, so F3 ends up as a heading alone.
    const std::vector<ChangeFinding> findings{
        {.key = "F1",
         .severity = "major",
         .title = "  Leak  ",
         .path = "src/a.cpp",
         .body = " The handle stays open. ",
         .fix = "Close it.",
         .line = 12},
        {.key = "F2", .severity = "minor", .title = "Name", .path = "b.txt", .body = " \n ", .fix = "", .line = {}},
        {.key = "F3", .severity = "minor", .title = "Overall", .path = "", .body = "", .fix = " ", .line = {}},
    };
    EXPECT_EQ(repo::findings_prompt("/work/p", findings),
              "A review of the uncommitted changes in /work/p found the following. Fix each one, then say what "
              "you changed:\n"
              "\n## F1 [major] Leak\nAt src/a.cpp:12\n\nThe handle stays open.\n\nFix: Close it.\n"
              "\n## F2 [minor] Name\nIn b.txt\n"
              "\n## F3 [minor] Overall\n");
}

TEST(ReviewNotes, the_notes_prompt_numbers_the_notes_and_quotes_their_lines) {
    // The quoted line loses its trailing spaces but keeps its sign, so "-gone   " becomes `-gone`.
    const std::vector<ReviewNote> notes{
        {.path = "src/a.txt",
         .line_text = "-gone   ",
         .text = "  keep this  ",
         .line = 12,
         .from_review = false,
         .removed = true},
        {.path = "b.txt", .line_text = "+new", .text = "why?", .line = 3, .from_review = false, .removed = false},
    };
    EXPECT_EQ(repo::notes_prompt("/p", notes),
              "Review notes on the uncommitted changes in /p. Address each one, then say what you changed:\n"
              "\n1. src/a.txt:12 (a removed line)\n   `-gone`\n   keep this\n"
              "\n2. b.txt:3\n   `+new`\n   why?\n");
}

TEST(ReviewNotes, a_findings_note_starts_with_its_key_and_only_its_own_key_finds_it) {
    const ReviewNote f1 = repo::finding_note(
        {.key = "F1", .severity = "major", .title = "Leak", .path = "a", .body = "", .fix = " Close it ", .line = 4});
    EXPECT_EQ(f1.text, "F1 [major] Leak. Fix: Close it");
    EXPECT_EQ(f1.line, 4u);
    EXPECT_TRUE(f1.from_review);
    EXPECT_TRUE(repo::is_note_of(f1, "F1"));
    EXPECT_FALSE(repo::is_note_of(f1, "F"));
    // "F12" begins with "F1", so comparing the bare key as a prefix would take this note for one
    // of F1.
    ReviewNote f12 = f1;
    f12.text = "F12 [minor] x";
    EXPECT_FALSE(repo::is_note_of(f12, "F1"));
    ReviewNote own = f1;
    own.from_review = false;
    EXPECT_FALSE(repo::is_note_of(own, "F1"));
}

TEST(ReviewNotes, the_fingerprint_is_siphash_1_3_over_the_flag_and_the_hunks) {
    git::DiffFile file{.path = "a", .header = "h\n", .hunks = {{"@@ -1 +1 @@", {"-a", "+b"}, "-a\n+b\n"}}};
    // Values of an independent SipHash-1-3 with both keys 0 over the same bytes.
    EXPECT_EQ(repo::diff_fingerprint(file), 9926290544662616056u);
    git::DiffFile moved = file;
    moved.path = "elsewhere";
    moved.header = "other\n";
    EXPECT_EQ(repo::diff_fingerprint(moved), 9926290544662616056u);
    // Only `lines` changes, while the hunk's third value still holds "+b"; a new fingerprint
    // therefore proves that `lines` is hashed.
    file.hunks[0].lines[1] = "+c";
    EXPECT_EQ(repo::diff_fingerprint(file), 11725008201915566694u);
    EXPECT_EQ(repo::diff_fingerprint(git::DiffFile{.path = "b", .header = "", .hunks = {}, .binary = true}),
              4952851536318644461u);
}

TEST(ReviewNotes, a_range_is_noted_where_its_new_side_ends_or_at_its_last_removed_line) {
    struct Case {
        NoteTarget target;
        NotePlace place;
    };
    // The last row alone has both flags false, and it alone gives a place marked true; of 8 and 5
    // it takes 8.
    const Case cases[] = {
        {{"a", 7, 7, true, true}, {7, false}},
        {{"a", 3, 9, false, true}, {9, false}},
        {{"a", 4, 2, true, false}, {4, false}},
        {{"a", 8, 5, false, false}, {8, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(repo::note_place(c.target), c.place) << c.target.start_line;
}

}  // namespace
