#pragma once

// What the hex dump of a file shows, without drawing: the kind named by its
// first bytes, the header line, and each 16-byte row as offset, hex and
// characters. Bytes are never decoded as UTF-8. Also the byte-size label
// that every preview words sizes with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace preview {

// The most of a file a hex dump reads: 32 MiB.
inline constexpr std::size_t max_hex_bytes = 33'554'432;

// "1023 bytes", "1.0 KB", "10 KB", "1.5 MB", "1024 GB": one decimal below 10,
// a half rounded to even.
std::string human_size(std::uint64_t bytes);

// "ELF executable", "ZIP archive" ... from the leading bytes; none when no
// signature matches.
std::optional<std::string_view> file_kind_label(std::string_view head);
// "ZIP archive · 48 MB · showing the first 32 MB": the kind (or "Binary
// file"), the size, and how much is shown when it is not all.
std::string hex_header(std::string_view head, std::uint64_t file_size);

// One row per started 16 bytes.
constexpr std::size_t hex_row_count(std::size_t bytes) { return (bytes + 15) / 16; }
struct HexRow {
    // Eight lower-case hex digits.
    std::string offset;
    // "4d 5a ": each byte and a space, one more space before the ninth.
    std::string hex;
    // Printable ASCII as itself, every other byte as a middle dot.
    std::string text;
    friend bool operator==(const HexRow&, const HexRow&) = default;
};
HexRow hex_row(std::string_view head, std::size_t row);

}  // namespace preview
