#include <gtest/gtest.h>

#include "documents/language_servers.h"

namespace documents {
namespace {

TEST(LanguagePositions, count_utf16_units_per_line_with_astral_characters_and_crlf) {
    // U+1F600 is two UTF-16 units; "é" one; the "\r" of a CRLF is not in the line.
    const editor::Rope text(
        "\xF0\x9F\x98\x80"
        "a\r\nx\xC3\xA9y\r\n");
    auto cursor = position_of("/w/a.rs", text, 5);  // after the emoji and "a"
    EXPECT_EQ(cursor.line, 0u);
    EXPECT_EQ(cursor.character, 3u);
    auto second = position_of("/w/a.rs", text, 7 + 3);  // after "x" and "é"
    EXPECT_EQ(second.line, 1u);
    EXPECT_EQ(second.character, 2u);
    EXPECT_EQ(utf16_column(text, 0, 99), 3u) << "a column past the line stops before its ending";
    EXPECT_EQ(second.uri, "file:///w/a.rs");
}

TEST(LanguagePositions, addresses_escape_bytes_and_a_backslash) {
    EXPECT_EQ(position_of("/w/my file#1\\.rs", editor::Rope("x"), 0).uri, "file:///w/my%20file%231%5C.rs");
    EXPECT_EQ(no_language_server().message(), "no language server for this file");
}

}  // namespace
}  // namespace documents
