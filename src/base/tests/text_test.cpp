/*
 * Tests the helpers for hex digits, numbers, lines, white space, HTML and ASCII case. The white
 * space functions share one table: each text is trimmed, split and searched, and the answers must
 * agree with one another. Many of its rows hold malformed UTF-8, which has to come through byte
 * for byte.
 */
#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/html.h"
#include "base/text.h"

namespace {

TEST(Text, hex_digit_value_reads_either_case_and_refuses_the_rest) {
    EXPECT_EQ(base::hex_digit_value('0'), 0);
    EXPECT_EQ(base::hex_digit_value('9'), 9);
    EXPECT_EQ(base::hex_digit_value('a'), 10);
    EXPECT_EQ(base::hex_digit_value('F'), 15);
    // The characters right beside the accepted ranges: '/' and ':' around the digits, '@' and '`'
    // before the letters, 'G' and 'g' after them.
    for (char bad : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(base::hex_digit_value(bad), -1) << int(bad);
}

TEST(Text, parse_i64_takes_decimal_signed_64_bit_numbers_only) {
    // Its magnitude is one more than INT64_MAX, so reading the digits first and negating them
    // afterwards would overflow.
    EXPECT_EQ(base::parse_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(base::parse_i64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(base::parse_i64("-0"), 0);
    EXPECT_EQ(base::parse_i64("+7"), 7);
    // The first two are one past either end of the range. Of two signs only the first is taken
    // off, and the second then fails as a digit.
    for (const char* bad :
         {"9223372036854775808", "-9223372036854775809", "", "+", "-", "1 ", " 1", "0x1", "1e3", "+-1", "-+1", "--1"})
        EXPECT_FALSE(base::parse_i64(bad)) << bad;
}

TEST(Text, split_lines_drops_carriage_returns_and_a_final_empty_line) {
    // The empty line in the middle is kept; only the final line feed adds none.
    EXPECT_EQ(base::split_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_TRUE(base::split_lines("").empty());
    // The carriage return goes even when the text ends without a line feed.
    EXPECT_EQ(base::split_lines("x\r"), (std::vector<std::string_view>{"x"}));
}

}  // namespace

TEST(Text, unicode_white_space_is_trimmed_and_split_on_and_malformed_bytes_are_kept) {
    // The views point into string literals, which outlive the table.
    struct Case {
        std::string_view text;
        std::string_view trimmed;
        std::vector<std::string_view> pieces;
    };
    const Case cases[] = {
        {"", "", {}},
        {" \t\n\u00a0\u3000\u2028 ", "", {}},
        {"\u2003a b\u00a0\u00a0c\u205f", "a b\u00a0\u00a0c", {"a", "b", "c"}},
        {"\u00e9t\u00e9", "\u00e9t\u00e9", {"\u00e9t\u00e9"}},
        // A lone lead byte or a four-byte character is text, not space.
        {" \xe2\x80 x\xf0\x9f\x98\x80 ", "\xe2\x80 x\xf0\x9f\x98\x80", {"\xe2\x80", "x\xf0\x9f\x98\x80"}},
        {"\xc2", "\xc2", {"\xc2"}},
        // Stray continuation bytes around a space at the end.
        {"a\x80\xe3\x80\x80", "a\x80", {"a\x80"}},
        {"a \x80", "a \x80", {"a", "\x80"}},
        {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80", {"\x80\x80\x80\x80"}},
        // An overlong no-break space is not white space.
        {"\xc0\xa0"
         "a\xc0\xa0",
         "\xc0\xa0"
         "a\xc0\xa0",
         {"\xc0\xa0"
          "a\xc0\xa0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::trim_unicode_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(base::split_unicode_space(c.text), c.pieces) << c.text;
        EXPECT_EQ(base::trim_unicode_space_end(base::trim_unicode_space_start(c.text)), c.trimmed) << c.text;
        // A text is free of white space exactly when it is its own single piece, or empty. " a"
        // has the one piece "a", which differs from the text, so a space must be found.
        EXPECT_EQ(base::has_unicode_space(c.text), c.text != (c.pieces.size() == 1 ? c.pieces[0] : std::string_view{}))
            << c.text;
    }
    EXPECT_EQ(base::trim_unicode_space_start("\u3000 a \u3000"), "a \u3000");
    EXPECT_EQ(base::trim_unicode_space_end("\u3000 a \u3000"), "\u3000 a");
    EXPECT_TRUE(base::is_blank(" \t\xE2\x80\xA8"));
    EXPECT_TRUE(base::is_blank(""));
    EXPECT_FALSE(base::is_blank(" x"));
    // Put together without checks, these two bytes would give 0x20; the strict decoder reads two
    // U+FFFD instead.
    EXPECT_FALSE(base::is_blank("\xC0\xA0")) << "an overlong space is not blank";
    // The code point, not the byte: a lone byte 0x85 in a text is malformed.
    EXPECT_TRUE(base::is_unicode_space(0x85));
    EXPECT_FALSE(base::is_unicode_space(0x200b)) << "a zero-width space is not white space";
}

TEST(Text, escape_html_writes_the_five_meaningful_characters_as_entities) {
    // Each character is escaped once: the '&' that begins a written entity is not escaped again,
    // and the accented letter passes through.
    EXPECT_EQ(base::escape_html(R"(<a href="x?a=1&b='2'">café</a>)"),
              "&lt;a href=&quot;x?a=1&amp;b=&#39;2&#39;&quot;&gt;caf\u00e9&lt;/a&gt;");
    EXPECT_EQ(base::escape_html(""), "");
}

TEST(Text, ascii_case_folds_only_ascii_letters) {
    // '[' comes right after 'Z' in ASCII and must not be folded.
    EXPECT_EQ(base::ascii_lower("HTTPS://Ex.COM/\xC3\x89t\xC3\xA9[Z]"), "https://ex.com/\xC3\x89t\xC3\xA9[z]");
    EXPECT_TRUE(base::ascii_iequals("Codex_PATH", "codex_path"));
    EXPECT_FALSE(base::ascii_iequals("\xC3\x89", "\xC3\xA9")) << "letters outside ASCII keep their case";
    EXPECT_FALSE(base::ascii_iequals("abc", "abcd"));
    EXPECT_TRUE(base::ascii_istarts_with("DATA:image/png", "data:"));
    // A text shorter than the prefix is refused, even though it agrees as far as it goes.
    EXPECT_FALSE(base::ascii_istarts_with("dat", "data:"));
}
