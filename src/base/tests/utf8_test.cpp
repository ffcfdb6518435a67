#include <gtest/gtest.h>

#include "base/utf8.h"

namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(Utf8, lossy_text_replaces_each_ill_formed_sequence_once) {
    struct Case {
        std::string bytes;
        std::string lossy;
        std::optional<std::size_t> invalid_at;
    };
    const std::string r(fffd);
    const Case cases[] = {
        {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC", std::nullopt},
        // A sequence cut short is one sequence, whether text follows or not.
        {"a\xE2\x82z", "a" + r + "z", 1},
        {"a\xF0\x9F\x98", "a" + r, 1},
        // Bytes that start nothing are one sequence each.
        {"\xFF\xFE", r + r, 0},
        {"\xC0\xAF", r + r, 0},
        // A surrogate or an overlong form ends at its second byte.
        {"\xED\xA0\x80", r + r + r, 0},
        {"\xE0\x80\xAF", r + r + r, 0},
        {"\xF4\x90\x80\x80", r + r + r + r, 0},
        {"\xF0\x90\x80\x80!", "\xF0\x90\x80\x80!", std::nullopt},
        {"x\xC3", "x" + r, 1},
        // The highest and lowest two- and three-byte characters, and one cut
        // right after a whole word of ASCII.
        {"\xC2\x80\xDF\xBF\xE1\x80\x80\xED\x9F\xBF\xEF\xBF\xBF", "\xC2\x80\xDF\xBF\xE1\x80\x80\xED\x9F\xBF\xEF\xBF\xBF",
         std::nullopt},
        {"abcdefgh\xE1\x80", "abcdefgh" + r, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::lossy_utf8(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(base::invalid_utf8_at(c.bytes), c.invalid_at) << c.bytes;
        EXPECT_EQ(base::is_valid_utf8(c.bytes), !c.invalid_at) << c.bytes;
    }
}

TEST(Utf8, characters_are_counted_and_cut_strictly) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(base::utf8_char_count(s), 4u);
    EXPECT_EQ(base::first_chars(s, 2), "a\xC3\xA9");
    EXPECT_EQ(base::first_chars(s, 9), s);
    EXPECT_EQ(base::first_chars("\xC3\xA9\xC3\xA9x", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(base::last_chars(s, 2), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(base::last_chars(s, 0), "");
    EXPECT_EQ(base::last_chars(s, 9), s);
    // A byte that starts no well-formed sequence is one character of its own:
    // a cut-short sequence is two here, and continuation bytes are never
    // swallowed by the character before them.
    EXPECT_EQ(base::utf8_char_count("\xE2\x80"), 2u);
    EXPECT_EQ(base::utf8_char_count("a\xFF"
                                    "b"),
              3u);
    EXPECT_EQ(base::first_chars("a\xFF"
                                "b",
                                2),
              "a\xFF");
    EXPECT_EQ(base::first_chars("\xE2\x80z", 1), "\xE2");
    EXPECT_EQ(base::first_chars("a\x80\x80\x80", 2), "a\x80");
    EXPECT_EQ(base::decode_utf8("\xC0\xA0", 0).code_point, 0xFFFDu);
    EXPECT_EQ(base::decode_utf8("\xF0\x9F\x98\x80", 0).code_point, 0x1F600u);
}

TEST(Utf8, append_writes_every_length) {
    std::string out;
    for (char32_t cp : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) base::append_utf8(out, cp);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
