/*
 * Checks the number converter from typed text to finished rows. Parsing accepts several notations
 * and separators and yields a signed 128-bit value, from which the rows in other bases, fixed
 * widths and characters are derived. The tests look at the parser, the row builder, the joined
 * text and the catalogue entry in turn, so a failure shows which stage went wrong.
 */
#include "utils/number_bases.h"

#include <gtest/gtest.h>

#include "utils/catalogue.h"

namespace utils {
namespace {

// The value is 2^127 - 1. It is built from two halves because shifting 1 by 127 and subtracting 1
// would overflow the signed type on the way.
constexpr NumberValue largest = (NumberValue{1} << 126) - 1 + (NumberValue{1} << 126);

std::string reading(std::string_view text) {
    auto value = parse_number(text);
    return value ? format_decimal(*value) : value.error().with_causes();
}

TEST(NumberBases, numbers_in_every_notation) {
    struct Case {
        std::string_view text;
        std::string_view reading;
    };
    // Without a prefix, a letter from a to f makes the text hex, so 1e3 is 256 + 224 + 3 = 483 and
    // not a thousand. Separators are dropped, but a tab is not one. Errors quote the text as
    // typed, including its spaces.
    const Case cases[] = {
        {"0xff", "255"},
        {"0XFF", "255"},
        {"#ff", "255"},
        {"ff", "255"},
        {"FF", "255"},
        {"0b1111_1111", "255"},
        {"0b1111 1111", "255"},
        {"0o377", "255"},
        {"1'000'000", "1,000,000"},
        {"1,000,000", "1,000,000"},
        {"1e3", "483"},
        {"-0xff", "-255"},
        {"+5", "5"},
        {" 42 ", "42"},
        {"--5", "`--5` is not a number in base 10: invalid digit found in string"},
        {"-", "`-` is not a number in base 10: cannot parse integer from empty string"},
        {"+", "`+` is not a number in base 10: invalid digit found in string"},
        {"0x", "`0x` is not a number in base 16: cannot parse integer from empty string"},
        {"0b2", "`0b2` is not a number in base 2: invalid digit found in string"},
        {"1\t2", "`1\t2` is not a number in base 10: invalid digit found in string"},
        {" 10.0.0.1 ", "` 10.0.0.1 ` is not a number in base 10: invalid digit found in string"},
        {"_", "Type a number: 255, 0xff, 0o377 or 0b11111111."},
        {"170141183460469231731687303715884105727", "170,141,183,460,469,231,731,687,303,715,884,105,727"},
        {"170141183460469231731687303715884105728", "Too big: up to 128 bits: number too large to fit in target type"},
        {"-170141183460469231731687303715884105728", "Too big: up to 128 bits: number too large to fit in target type"},
        {"1000000000000000000000000000000000000000",
         "`1000000000000000000000000000000000000000` is not a number in base 10: number too large to fit in target "
         "type"},
    };
    for (const Case& c : cases) EXPECT_EQ(reading(c.text), c.reading) << c.text;
    EXPECT_EQ(*parse_number("0x7fffffffffffffffffffffffffffffff"), largest);
}

std::string rows_of(std::string_view text) {
    auto out = run_number_bases({std::string(text), "", 0});
    return out ? *out : out.error().with_causes();
}

TEST(NumberBases, rows_of_a_value) {
    // Bit 7 of 255 is set, so a signed byte would read it as -1.
    EXPECT_EQ(rows_of("255"),
              "Decimal: 255\nHex: 0xFF\nOctal: 0o377\nBinary: 1111 1111\nAs i8: -1\nCharacter: \u00ff  U+00FF");
    // Hex and octal show a minus and the magnitude, while the fixed widths show two's complement:
    // in 8 bits, 256 - 12 = 244 = 0xF4.
    EXPECT_EQ(rows_of("-12"),
              "Decimal: -12\nHex: -0xC\nOctal: -0o14\n8-bit: 0xF4 \u00b7 1111 0100\n"
              "16-bit: 0xFFF4 \u00b7 1111 1111 1111 0100\n"
              "32-bit: 0xFFFFFFF4 \u00b7 1111 1111 1111 1111 1111 1111 1111 0100\n"
              "64-bit: 0xFFFFFFFFFFFFFFF4 \u00b7 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 "
              "1111 1111 0100");
    EXPECT_EQ(rows_of("0"), "Decimal: 0\nHex: 0x0\nOctal: 0o0\nBinary: 0000 0000\nCharacter: U+0000 (not printable)");
    // There is no character row, because 1,234,567 lies above the last code point, 1,114,111.
    EXPECT_EQ(rows_of("1234567"),
              "Decimal: 1,234,567\nHex: 0x12D687\nOctal: 0o4553207\nBinary: 0001 0010 1101 0110 1000 0111");
    EXPECT_EQ(rows_of("0x"), "`0x` is not a number in base 16: cannot parse integer from empty string");
}

TEST(NumberBases, signed_readings_and_characters) {
    // A missing row comes back as "(none)", so a test can expect its absence.
    const auto row = [](NumberValue value, std::string_view label) -> std::string {
        for (const NumberRow& r : number_rows(value))
            if (r.label == label) return r.value;
        return "(none)";
    };
    // A signed reading appears only when the value fills that width up to its sign bit: 128 - 256
    // = -128, and 40000 - 65536 = -25,536. 256 sets no such bit in any width, so it has none.
    EXPECT_EQ(row(128, "As i8"), "-128");
    EXPECT_EQ(row(65535, "As i16"), "-1");
    EXPECT_EQ(row(40000, "As i16"), "-25,536");
    EXPECT_EQ(row(NumberValue{1} << 63, "As i64"), "-9,223,372,036,854,775,808");
    for (const char* label : {"As i8", "As i16", "As i32", "As i64"}) EXPECT_EQ(row(256, label), "(none)");
    // -129 is one below the range of 8 bits, so the rows start at 16, where 65536 - 129 = 0xFF7F.
    EXPECT_EQ(row(-129, "8-bit"), "(none)");
    EXPECT_EQ(row(-129, "16-bit"), "0xFF7F \u00b7 1111 1111 0111 1111");
    EXPECT_EQ(row(-(NumberValue{1} << 63) - 1, "64-bit"), "(none)");
    // Binary is padded to whole bytes, so the 9 bits of 256 become 16.
    EXPECT_EQ(row(256, "Binary"), "0000 0001 0000 0000");
    // 55296 is U+D800, the first surrogate, and 1114112 is one past the last code point; neither
    // is a character.
    EXPECT_EQ(row(55296, "Character"), "(none)");
    EXPECT_EQ(row(1114112, "Character"), "(none)");
    EXPECT_EQ(row(32, "Character"), "U+0020 (not printable)");
    EXPECT_EQ(row(10, "Character"), "U+000A (not printable)");
    EXPECT_EQ(row(160, "Character"), "\u00a0  U+00A0");
    EXPECT_EQ(row(128512, "Character"), "\U0001F600  U+1F600");
    EXPECT_EQ(row(65, "Character"), "A  U+0041");
}

TEST(NumberBases, reached_through_the_catalogue) {
    // Only the first rows are compared, since the aim is to show that the id "numbers" leads to
    // this converter.
    auto out = run_utility("numbers", {"0xff", "", 0});
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->starts_with("Decimal: 255\nHex: 0xFF\n"));
}

}  // namespace
}  // namespace utils
