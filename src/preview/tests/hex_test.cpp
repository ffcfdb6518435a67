/*
 * Pins the text shown for a binary file: its size in words, a label read from its leading bytes, a
 * header line that joins both, and the rows of a hex dump. The header gets the shown bytes and the
 * full size separately, while hex_row gets all the bytes and a row number. Whole strings are
 * compared, so spacing counts.
 */
#include "preview/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace preview {
namespace {

using namespace std::string_literals;

// The unit is chosen before rounding, so 1048575 stays "1024 KB". 10199 / 1024 is 9.96, still
// below ten, and keeps its decimal as "10.0 KB"; 10752 is exactly 10.5 KB and rounds to the even
// 10. GB is the last unit.
TEST(HumanSize, words_sizes_in_the_largest_unit_with_one_decimal_below_ten) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, "0 bytes"},
                                           {1023, "1023 bytes"},
                                           {1024, "1.0 KB"},
                                           {10199, "10.0 KB"},
                                           {10240, "10 KB"},
                                           {10752, "10 KB"},
                                           // The studio writes sizes through it too.
                                           {30742, "30 KB"},
                                           {1048575, "1024 KB"},
                                           {1048576, "1.0 MB"},
                                           {1572864, "1.5 MB"},
                                           {std::uint64_t{1} << 40, "1024 GB"},
                                           {std::uint64_t{5} << 40, "5120 GB"}})
        EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

TEST(HexDump, the_leading_bytes_name_the_kind) {
    struct Case {
        std::string head;
        std::optional<std::string_view> label;
    };
    // The s suffix keeps the NUL bytes that a plain literal would lose; the SQLite signature does
    // not match without its final one.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"M", std::nullopt},
        {"MZ\x90\0"s, "Windows executable"},
        {"PK\x03\x04word/"s, "ZIP archive"},
        {"RIFFftyp"s, "RIFF media (WAV, AVI or WebP)"},  // 8 bytes: never MP4
        {"RIFFftypx"s, "MP4 / QuickTime media"},
        {"SQLite format 3"s, std::nullopt},
        {"SQLite format 3\0"s, "SQLite database"},
        {"\0asm\x01"s, "WebAssembly module"},
        {"\x7f"
         "ELF\x02"s,
         "ELF executable"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_kind_label(c.head), c.label) << c.head;
    EXPECT_EQ(hex_header("", 0), "Binary file · 0 bytes");
    EXPECT_EQ(hex_header("PK\x03\x04"s, 48ull << 20), "ZIP archive · 48 MB · showing the first 4 bytes");
    // One byte past the limit still rounds to 32 MB, so the suffix must come from comparing byte
    // counts.
    const std::string whole(max_hex_bytes, 'x');
    EXPECT_EQ(hex_header(whole, max_hex_bytes), "Binary file · 32 MB");
    EXPECT_EQ(hex_header(whole, max_hex_bytes + 1), "Binary file · 32 MB · showing the first 32 MB");
}

TEST(HexDump, rows_of_sixteen_bytes_with_a_gap_after_eight) {
    EXPECT_EQ(hex_row_count(0), 0u);
    EXPECT_EQ(hex_row_count(16), 1u);
    EXPECT_EQ(hex_row_count(17), 2u);
    // Seventeen bytes, one more than a row; the literal is split so that \x1f does not swallow the
    // b.
    const std::string bytes =
        "A\0~\x7f \xff\x1f"
        "bcdefghijk"s;
    EXPECT_EQ(hex_row(bytes, 0), (HexRow{"00000000", "41 00 7e 7f 20 ff 1f 62  63 64 65 66 67 68 69 6a ",
                                         "A\u00b7~\u00b7 \u00b7\u00b7bcdefghij"}));
    // Sixteen cells of three characters and the extra gap, which appears once a ninth byte exists.
    EXPECT_EQ(hex_row(bytes, 0).hex.size(), 49u);
    EXPECT_EQ(hex_row(bytes, 1), (HexRow{"00000010", "6b ", "k"}));
    EXPECT_EQ(hex_row(std::string(8, 'a'), 0).hex, "61 61 61 61 61 61 61 61 ");
    EXPECT_EQ(hex_row(std::string(9, 'a'), 0).hex, "61 61 61 61 61 61 61 61  61 ");
    // Row 26 starts at byte 416, which is 1a0 in hexadecimal.
    EXPECT_EQ(hex_row(std::string(420, 'a'), 26).offset, "000001a0");
}

}  // namespace
}  // namespace preview
