/*
 * Checks the line marks drawn from a diff between a staged text and the present one. diff_lines
 * gives runs that cover both texts, and line_marks turns them into marks at lines of the new text.
 * The table tests the marks with ample time; the last test also gives a deadline already past and
 * checks only that the runs fit together.
 */
#include <gtest/gtest.h>

#include "documents/line_diff.h"

namespace documents {
namespace {

std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// Ten seconds is ample for these small texts, so the deadline does not coarsen the result.
std::vector<LineMark> marks_of(std::string_view staged, std::string_view now) {
    return line_marks(diff_lines(staged, now, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

using K = LineMarkKind;

TEST(LineMarks, mark_added_modified_and_deleted_lines_of_the_new_text) {
    const std::string ten = numbered(0, 10);
    struct Case {
        const char* name;
        std::string now;
        std::vector<LineMark> marks;
    };
    const Case cases[] = {
        {"equal", ten, {}},
        {"appended", ten + "new\n", {{10, K::Added}}},
        {"lines_3_and_4_deleted", numbered(0, 3) + numbered(5, 10), {{3, K::Deleted}}},
        {"line_5_changed", numbered(0, 5) + "changed\n" + numbered(6, 10), {{5, K::Modified}}},
        {"two_replaced_by_one", numbered(0, 2) + "one\n" + numbered(4, 10), {{2, K::Modified}, {3, K::Deleted}}},
        {"one_replaced_by_three",
         numbered(0, 2) + "a\nb\nc\n" + numbered(3, 10),
         {{2, K::Modified}, {3, K::Added}, {4, K::Added}}},
        {"last_lines_deleted", numbered(0, 7), {{7, K::Deleted}}},
        {"everything_deleted", "", {{0, K::Deleted}}},
    };
    for (const Case& c : cases) EXPECT_EQ(marks_of(ten, c.now), c.marks) << c.name;
    // A changed line ending is a change.
    EXPECT_EQ(marks_of("a\nb\n", "a\r\nb\n"), (std::vector<LineMark>{{0, K::Modified}}));
}

TEST(LineMarks, the_diff_is_minimal_and_past_its_deadline_coarser_but_valid) {
    // Interleaved edits: Myers finds each one.
    const std::string staged = "a\nb\nc\nd\ne\nf\n";
    EXPECT_EQ(marks_of(staged, "a\nX\nc\nd\nY\nf\n"), (std::vector<LineMark>{{1, K::Modified}, {4, K::Modified}}));

    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    std::string many_old;
    std::string many_new;
    // Odd lines stay equal and even ones change, so a full diff would have 200 separate edits to
    // find.
    for (int i = 0; i < 400; ++i) {
        many_old += "old " + std::to_string(i) + "\n";
        many_new += (i % 2 ? "old " : "new ") + std::to_string(i) + "\n";
    }
    auto coarse = diff_lines(many_old, many_new, past);
    // Still a valid diff: every line of both sides is covered once, in order.
    std::size_t old_seen = 0;
    std::size_t new_seen = 0;
    // Each run must start where the last one ended, on both sides. A skipped stretch, even an
    // unchanged one, would make the next start too large.
    for (const DiffRun& run : coarse) {
        EXPECT_EQ(run.old_start, old_seen);
        EXPECT_EQ(run.new_start, new_seen);
        old_seen += run.old_count;
        new_seen += run.new_count;
    }
    // The totals catch a tail left out after the last run, which the starts alone would not show.
    EXPECT_EQ(old_seen, 400u);
    EXPECT_EQ(new_seen, 400u);
}

}  // namespace
}  // namespace documents
