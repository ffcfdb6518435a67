#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/buffer.h"
#include "editor/folds.h"

namespace editor {
namespace {

std::string numbered_lines(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "line " + std::to_string(k) + "\n";
    return text;
}

TEST(Folds, hide_lines_and_map_rows) {
    Folds folds;
    EXPECT_FALSE(folds.fold(3, 3));
    ASSERT_TRUE(folds.fold(2, 5));
    ASSERT_TRUE(folds.fold(8, 9));
    EXPECT_EQ(folds.row_count(12), 8u);
    EXPECT_TRUE(folds.is_hidden(4));
    EXPECT_FALSE(folds.is_hidden(2));
    const std::vector<std::size_t> line_of_row = {0, 1, 2, 6, 7, 8, 10, 11};
    for (std::size_t row = 0; row < line_of_row.size(); ++row) {
        EXPECT_EQ(folds.line_of_row(row), line_of_row[row]) << row;
        EXPECT_EQ(folds.row_of_line(line_of_row[row]), row);
    }
    EXPECT_EQ(folds.row_of_line(4), 2u);
    // A fold over one already there replaces it; toggling twice restores.
    folds.fold(4, 9);
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{4, 9}}));
    folds.toggle(4, 9);
    EXPECT_TRUE(folds.empty());
    folds.toggle(4, 9);
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{4, 9}}));
}

TEST(Folds, follow_the_edits_of_the_buffer) {
    Buffer buffer(numbered_lines(20));
    Folds folds;
    auto follow = buffer.on_change([&](const Change& c) { folds.apply(c); });
    folds.fold(5, 8);
    folds.fold(12, 14);
    folds.fold(16, 18);

    // Two lines typed above move every fold down.
    buffer.select_range(0, 0);
    ASSERT_TRUE(buffer.type("a\nb\n"));
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{7, 10}, {14, 16}, {18, 20}}));
    // A line added inside a fold grows it.
    buffer.select_range(buffer.text().line_start(9), buffer.text().line_start(9));
    ASSERT_TRUE(buffer.type("new\n"));
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{7, 11}, {15, 17}, {19, 21}}));
    // Joining a fold's first line into the line above removes that fold;
    // cutting into the end of another shortens it.
    const std::size_t end_of_14 = buffer.text().line_end(14);
    ASSERT_TRUE(buffer.replace_range({end_of_14, end_of_14 + 1}, "", {0, 0}));
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{7, 11}, {18, 20}}));
    ASSERT_TRUE(buffer.replace_range({buffer.text().line_start(10), buffer.text().line_start(13)}, "", {0, 0}));
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{7, 10}, {15, 17}}));
    // Undo moves them back as any edit does; a new text drops them.
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(folds.all(), (std::vector<Fold>{{7, 10}, {18, 20}}));
    buffer.set_value("x");
    EXPECT_TRUE(folds.empty());
}

}  // namespace
}  // namespace editor
