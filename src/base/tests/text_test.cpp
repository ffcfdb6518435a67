#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(Text, parse_i64_takes_decimal_signed_64_bit_numbers_only) {
    EXPECT_EQ(base::parse_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(base::parse_i64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(base::parse_i64("-0"), 0);
    EXPECT_EQ(base::parse_i64("+7"), 7);
    for (const char* bad : {"9223372036854775808", "", "+", "-", "1 ", " 1", "0x1", "1e3", "+-1"})
        EXPECT_FALSE(base::parse_i64(bad)) << bad;
}

TEST(Text, split_lines_drops_carriage_returns_and_a_final_empty_line) {
    EXPECT_EQ(base::split_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_TRUE(base::split_lines("").empty());
    EXPECT_EQ(base::split_lines("x\r"), (std::vector<std::string_view>{"x"}));
}

}  // namespace
