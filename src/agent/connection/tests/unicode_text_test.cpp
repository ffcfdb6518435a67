#include <gtest/gtest.h>

#include "agent/connection/unicode_text.h"

namespace {

using namespace agent::text;

TEST(Text, CountsAndCutsScalarValuesNotBytes) {
    std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(char_count(s), 4u);
    EXPECT_EQ(first_chars(s, 2), "a\xC3\xA9");
    EXPECT_EQ(last_chars(s, 2), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(last_chars(s, 9), s);
    // A stray byte counts as one character and is kept.
    std::string broken = "a\xFF" "b";
    EXPECT_EQ(char_count(broken), 3u);
    EXPECT_EQ(first_chars(broken, 2), "a\xFF");
    // A sequence cut short at the end is no character of its own.
    EXPECT_EQ(char_count("\xE2\x80"), 2u);
}

TEST(Text, TrimsAndSplitsAtUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\xE3\x80\x80 x y\xC2\xA0\n"), "x y");
    EXPECT_TRUE(is_blank(" \t\xE2\x80\xA8"));
    EXPECT_FALSE(is_blank(" x"));
    auto words = split_words("one\xE2\x80\x83two  three\n");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], "two");
}

TEST(Text, LowerCasesWithFullMappings) {
    EXPECT_EQ(to_lower("PyTest"), "pytest");
    EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
    // U+0130 lower-cases to two characters.
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
}

}  // namespace
