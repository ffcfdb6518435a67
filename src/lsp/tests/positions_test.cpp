/*
 * Checks conversion between editor columns, which count characters, the protocol's UTF-16 units,
 * and byte offsets. The emoji tells them apart: it is one column, two units and four bytes.
 */
#include "lsp/positions.h"

#include <gtest/gtest.h>

namespace {

// a, U+1F600, b
const std::string emoji_line =
    "a\xF0\x9F\x98\x80"
    "b";

TEST(Positions, columns_and_utf16_characters_convert_both_ways) {
    struct Case {
        std::string text;
        std::uint32_t line;
        std::uint32_t column;
        std::uint32_t character;
    };
    // In "a", emoji, "b", column 3 is 1 + 2 + 1 = 4 units. Too large a column stops at the line's
    // end, and a missing line keeps its number with character 0.
    const Case to_lsp[] = {
        {emoji_line, 0, 3, 4},         {emoji_line, 0, 1, 1}, {emoji_line, 0, 9, 4},  // past the line's end
        {"x\n" + emoji_line, 1, 2, 3}, {"x", 5, 2, 0},                                // past the last line
    };
    for (const auto& c : to_lsp) {
        EXPECT_EQ(lsp::position_to_lsp(c.text, c.line, c.column), (lsp::Position{c.line, c.character}));
    }
    struct Back {
        std::string text;
        std::uint32_t line;
        std::uint32_t character;
        std::uint32_t column;
    };
    // Character 2 falls inside the emoji and moves on to the column after it.
    const Back from_lsp[] = {
        {emoji_line, 0, 4, 3}, {emoji_line, 0, 2, 2},  // between the halves of the surrogate pair
        {emoji_line, 0, 1, 1}, {"ab\r\n", 0, 99, 3},   // the carriage return belongs to the line
        {"ab", 7, 4, 0},
    };
    for (const auto& c : from_lsp) {
        EXPECT_EQ(lsp::position_from_lsp(c.text, c.line, c.character), (lsp::EditorPosition{c.line, c.column}));
    }
}

TEST(Positions, byte_offsets_map_to_character_columns) {
    std::string text = "x\n" + emoji_line;
    EXPECT_EQ(lsp::editor_position_of(text, text.size()), (lsp::EditorPosition{1, 3}));
    EXPECT_EQ(lsp::editor_position_of(text, 999), (lsp::EditorPosition{1, 3}));
    // Two bytes for "x\n", one for "a" and four for the emoji make 7.
    EXPECT_EQ(lsp::offset_of(text, {1, 2}), 7u);
    EXPECT_EQ(lsp::offset_of(text, {1, 50}), text.size());
}

}  // namespace
