/*
 * Words the parts of a hex dump: a label for the kind of file, a size, a header line and single
 * rows. hex_header builds on file_kind_label and human_size, while hex_row works out one row from
 * its number alone, so rows can be made in any order. Nothing is kept between calls.
 */
#include "preview/hex.h"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace preview {

namespace {

using namespace std::string_view_literals;

// In the order they are tried; the first whose bytes start the file names it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> signatures = {{
    {"\x7f"
     "ELF"sv,
     "ELF executable"sv},
    {"\xcf\xfa\xed\xfe"sv, "Mach-O executable"sv},
    {"\xce\xfa\xed\xfe"sv, "Mach-O executable"sv},
    {"\xca\xfe\xba\xbe"sv, "Mach-O universal binary or Java class"sv},
    {"MZ"sv, "Windows executable"sv},
    {"\0asm"sv, "WebAssembly module"sv},
    {"PK\x03\x04"sv, "ZIP archive"sv},
    {"\x1f\x8b"sv, "gzip data"sv},
    {"%PDF"sv, "PDF document"sv},
    {"SQLite format 3\0"sv, "SQLite database"sv},
    {"\x89PNG"sv, "PNG image"sv},
    {"\xff\xd8\xff"sv, "JPEG image"sv},
    {"GIF8"sv, "GIF image"sv},
    {"7z\xbc\xaf\x27\x1c"sv, "7-Zip archive"sv},
    {"Rar!"sv, "RAR archive"sv},
    {"\x28\xb5\x2f\xfd"sv, "Zstandard data"sv},
    {"BZh"sv, "bzip2 data"sv},
    {"\xfd"
     "7zXZ\0"sv,
     "XZ data"sv},
    {"OggS"sv, "Ogg media"sv},
    {"fLaC"sv, "FLAC audio"sv},
    {"ID3"sv, "MP3 audio"sv},
    {"RIFF"sv, "RIFF media (WAV, AVI or WebP)"sv},
    {"\x1a\x45\xdf\xa3"sv, "Matroska or WebM video"sv},
    {"wOFF"sv, "WOFF font"sv},
    {"wOF2"sv, "WOFF2 font"sv},
    {"bplist"sv, "Binary property list"sv},
    {"dex\n"sv, "Android DEX file"sv},
}};

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} bytes", bytes);
    static constexpr std::array<const char*, 3> units = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at GB, so larger sizes keep growing in that unit.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    // nearbyint rounds a tie to even under the default rounding mode.
    if (value >= 10.0) return fmt::format("{} {}", static_cast<long long>(std::nearbyint(value)), units[unit]);
    // Rounding to whole tenths first keeps the two digits in step: 1280 bytes are 1.25 KB, 12.5
    // tenths, which round to 12 and print as "1.2 KB".
    const double tenths = std::nearbyint(value * 10.0);
    return fmt::format("{}.{} {}", static_cast<long long>(tenths) / 10, static_cast<long long>(tenths) % 10,
                       units[unit]);
}

std::optional<std::string_view> file_kind_label(std::string_view head) {
    // This mark stands at byte 4, after a box length, so the table, which matches from byte 0,
    // cannot hold it.
    if (head.size() > 8 && head.substr(4, 4) == "ftyp") return "MP4 / QuickTime media";
    for (const auto& [bytes, label] : signatures)
        if (head.starts_with(bytes)) return label;
    return std::nullopt;
}

std::string hex_header(std::string_view head, std::uint64_t file_size) {
    std::string out = fmt::format("{} · {}", file_kind_label(head).value_or("Binary file"), human_size(file_size));
    if (head.size() < file_size) out += " · showing the first " + human_size(head.size());
    return out;
}

HexRow hex_row(std::string_view head, std::size_t row) {
    const std::size_t start = row * 16;
    // A row past the end comes out with its offset and no bytes; the test also keeps substr from
    // throwing.
    const std::string_view bytes = start < head.size() ? head.substr(start, 16) : std::string_view();
    HexRow out;
    out.offset = fmt::format("{:08x}", start);
    // Sixteen bytes at three characters each, and the extra space before the ninth.
    out.hex.reserve(49);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (i == 8) out.hex += ' ';
        out.hex += hex_digits[byte >> 4];
        out.hex += hex_digits[byte & 0xf];
        out.hex += ' ';
        // The dot takes two bytes in UTF-8, so text can be longer than the row's byte count.
        if (byte >= 0x20 && byte <= 0x7e)
            out.text += static_cast<char>(byte);
        else
            out.text += "\u00b7";
    }
    return out;
}

}  // namespace preview
