/*
 * Checks the conversions between UTF-8 byte offsets and UTF-16 positions, mostly on one text whose
 * characters take one to four bytes. QString is the reference for lengths and prefixes, so the
 * results have to agree with how Qt decodes the same bytes, ill-formed ones included.
 */
#include <gtest/gtest.h>

#include "gui/text_input/utf16.h"

namespace gui {
namespace {

// "a" (1 byte), "é" (2), "€" (3), "😀" (4 bytes, a surrogate pair): 10 bytes,
// 5 UTF-16 units.
constexpr std::string_view mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf16Positions, ByteOffsetsInsideACharacterCountFromItsStart) {
    struct Case {
        std::size_t byte;
        std::size_t unit;
    };
    // The last character covers bytes 6 to 9 and two units, so 6, 7 and 9 all give unit 3, and
    // byte 10 gives 5. Byte 11 is past the end and stays at 5.
    for (const Case c :
         {Case{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {9, 3}, {10, 5}, {11, 5}}) {
        EXPECT_EQ(utf16_position(mixed, c.byte), c.unit) << "byte " << c.byte;
    }
    EXPECT_EQ(utf16_length(mixed), static_cast<std::size_t>(to_qstring(mixed).size()));
}

TEST(Utf16Positions, UnitsBetweenSurrogatesGiveTheCharacterStart) {
    struct Case {
        std::size_t unit;
        std::size_t byte;
    };
    for (const Case c : {Case{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 6}, {5, 10}, {9, 10}}) {
        EXPECT_EQ(utf8_offset(mixed, c.unit), c.byte) << "unit " << c.unit;
    }
}

TEST(Utf16Positions, BoundariesRoundTripThroughQString) {
    const QString q = to_qstring(mixed);
    for (const std::size_t byte : {0u, 1u, 3u, 6u, 10u}) {
        const std::size_t unit = utf16_position(mixed, byte);
        EXPECT_EQ(to_utf8(q.left(static_cast<qsizetype>(unit))), mixed.substr(0, byte));
        EXPECT_EQ(utf8_offset(mixed, unit), byte);
    }
}

TEST(Utf16Positions, FloorCharBoundary) {
    struct Case {
        std::size_t byte;
        std::size_t floor;
    };
    for (const Case c : {Case{0, 0}, {2, 1}, {4, 3}, {5, 3}, {8, 6}, {9, 6}, {10, 10}, {50, 10}}) {
        EXPECT_EQ(floor_char_boundary(mixed, c.byte), c.floor) << "byte " << c.byte;
    }
}

TEST(Utf16Positions, IllFormedBytesCountAsOneUnitEach) {
    // A truncated three-byte sequence, then "a", then a stray continuation byte.
    constexpr std::string_view broken =
        "\xE2\x82"
        "a\x80";
    EXPECT_EQ(utf16_length(broken), 4u);
    EXPECT_EQ(utf16_length(broken), static_cast<std::size_t>(to_qstring(broken).size()));
    // Byte 1 is a continuation byte, but the sequence begun at byte 0 is cut short and cannot
    // cover it, so it is its own start.
    EXPECT_EQ(floor_char_boundary(broken, 1), 1u);
    EXPECT_EQ(floor_char_boundary(broken, 3), 3u);
    EXPECT_EQ(utf8_offset(broken, 3), 3u);
}

}  // namespace
}  // namespace gui
