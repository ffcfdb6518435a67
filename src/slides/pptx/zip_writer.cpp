/*
 * Builds the archive in two strings that grow side by side: one takes each local header with its
 * compressed data, the other the matching central directory record. Adding an entry writes its
 * header with zeroed checksum and sizes, compresses straight behind it, then goes back to fill
 * them in. Finishing joins the two strings and closes them with the end record, so it comes last.
 */
#include "slides/pptx/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "slides/export/error.h"

namespace slides {

namespace {

// 1980-01-01 00:00:00: day 1, month 1, year 0 of the DOS calendar.
constexpr std::uint16_t dos_date = 0x0021;
// Midnight, fixed like the date, so the output does not depend on the clock.
constexpr std::uint16_t dos_time = 0;
// Level 0 uses this method too: Deflate then emits stored blocks.
constexpr std::uint16_t deflated = 8;
// 20 stands for version 2.0 of the format, which introduced Deflate.
constexpr std::uint16_t version_needed = 20;
// Bit 11: the name is UTF-8.
constexpr std::uint16_t utf8_name = 0x0800;

// ZIP numbers are little-endian whatever the machine: 0x0021 is written as 21 00.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Lowest byte first, so 0x04034b50 comes out as 50 4b 03 04, the letters PK and two bytes.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Overwrites four bytes that must already exist; it never lengthens the string.
void set32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

base::Error archive_error(std::string message) { return base::Error(ExportError::Archive, std::move(message)); }

}  // namespace

// Clamping means 12 acts as 9, and zlib's own -1 for its default level becomes 0, no compression.
ZipWriter::ZipWriter(int level) : m_level(std::clamp(level, 0, 9)) {}

base::Result<void> ZipWriter::add(std::string_view name, std::string_view bytes) {
    // The header stores the name's length in 16 bits.
    if (name.empty() || name.size() > 0xFFFF)
        return base::fail(archive_error("a ZIP entry needs a name of 1 to 65535 bytes"));
    // The limit itself is refused as well, since 0xFFFFFFFF in a size field is the mark for ZIP64.
    // It also keeps the 32-bit casts below lossless.
    if (bytes.size() >= zip_entry_limit)
        return base::fail(archive_error(fmt::format("the ZIP entry {} reaches 4 GiB, which needs ZIP64", name)));
    if (m_count >= zip_entry_count_limit)
        return base::fail(archive_error("a ZIP archive without ZIP64 holds at most 65535 entries"));
    // Serves twice: as the place the directory record points to, and as the length to cut back to
    // when compression fails.
    const std::size_t offset = m_out.size();
    if (offset >= zip_entry_limit) return base::fail(archive_error("the ZIP archive reaches 4 GiB, which needs ZIP64"));
    // The cast matters where char is signed, as bytes from 0x80 up would otherwise be negative and
    // pass as ASCII.
    const bool ascii = std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::uint16_t flags = ascii ? 0 : utf8_name;

    // 30 is the fixed part of a local header; half the plain size is only a guess, and the string
    // grows if it falls short.
    m_out.reserve(offset + 30 + name.size() + bytes.size() / 2 + 64);
    put32(m_out, 0x04034b50);
    put16(m_out, version_needed);
    put16(m_out, flags);
    put16(m_out, deflated);
    put16(m_out, dos_time);
    put16(m_out, dos_date);
    // Always 14 bytes past the entry's start: the signature and five 16-bit fields.
    const std::size_t sizes_at = m_out.size();
    put32(m_out, 0);  // crc, compressed and plain sizes, filled below
    put32(m_out, 0);
    put32(m_out, 0);
    put16(m_out, static_cast<std::uint16_t>(name.size()));
    put16(m_out, 0);
    m_out += name;

    // Zeroed so that zlib uses its default allocators.
    z_stream z{};
    // Negative window bits ask for raw Flate data with a 32 KB window and no zlib header or
    // trailer, which is what a ZIP entry holds.
    if (deflateInit2(&z, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return base::fail(archive_error("the Deflate encoder could not start"));
    const std::size_t data_at = m_out.size();
    // The worst case for these settings, so a single deflate call can finish the stream.
    const uLong bound = deflateBound(&z, static_cast<uLong>(bytes.size()));
    m_out.resize(data_at + bound);
    // zlib's input pointer is not const by default, though deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(m_out.data() + data_at);
    z.avail_out = static_cast<uInt>(std::min<uLong>(bound, 0xFFFFFFFFu));
    const int status = deflate(&z, Z_FINISH);
    const std::uint64_t compressed = z.total_out;
    deflateEnd(&z);
    // Only Z_STREAM_END means all the data is out; Z_OK would mean the output ran full. Cutting
    // back also removes the header already written.
    if (status != Z_STREAM_END) {
        m_out.resize(offset);
        return base::fail(archive_error(fmt::format("the ZIP entry {} could not be compressed", name)));
    }
    // Drops the unused tail of the worst-case space, so the next entry starts right after the
    // data.
    m_out.resize(data_at + compressed);
    if (compressed >= zip_entry_limit || m_out.size() >= zip_entry_limit) {
        m_out.resize(offset);
        return base::fail(archive_error(fmt::format("the ZIP entry {} reaches 4 GiB, which needs ZIP64", name)));
    }
    // The checksum covers the plain bytes, not the compressed ones.
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    set32(m_out, sizes_at, crc);
    set32(m_out, sizes_at + 4, static_cast<std::uint32_t>(compressed));
    set32(m_out, sizes_at + 8, static_cast<std::uint32_t>(bytes.size()));

    // Written only once the data is in place, so an entry that failed to compress is never listed.
    put32(m_directory, 0x02014b50);
    put16(m_directory, version_needed);  // made by MS-DOS: no attributes
    put16(m_directory, version_needed);
    put16(m_directory, flags);
    put16(m_directory, deflated);
    put16(m_directory, dos_time);
    put16(m_directory, dos_date);
    put32(m_directory, crc);
    put32(m_directory, static_cast<std::uint32_t>(compressed));
    put32(m_directory, static_cast<std::uint32_t>(bytes.size()));
    put16(m_directory, static_cast<std::uint16_t>(name.size()));
    put16(m_directory, 0);  // extra field
    put16(m_directory, 0);  // comment
    put16(m_directory, 0);  // disk
    put16(m_directory, 0);  // internal attributes
    put32(m_directory, 0);  // external attributes
    put32(m_directory, static_cast<std::uint32_t>(offset));
    m_directory += name;
    ++m_count;
    return {};
}

// Takes the writer as an rvalue because it gives its buffer away. With no entries the result is
// just the 22-byte end record.
base::Result<std::string> ZipWriter::finish() && {
    const std::size_t directory_at = m_out.size();
    if (directory_at + m_directory.size() >= zip_entry_limit)
        return base::fail(archive_error("the ZIP archive reaches 4 GiB, which needs ZIP64"));
    m_out += m_directory;
    put32(m_out, 0x06054b50);
    put16(m_out, 0);
    put16(m_out, 0);
    // Entries on this disk, then in total; a single-disk archive has the same number in both.
    put16(m_out, static_cast<std::uint16_t>(m_count));
    put16(m_out, static_cast<std::uint16_t>(m_count));
    put32(m_out, static_cast<std::uint32_t>(m_directory.size()));
    put32(m_out, static_cast<std::uint32_t>(directory_at));
    put16(m_out, 0);
    // A member is not moved out on return by itself, so without this the whole archive would be
    // copied.
    return std::move(m_out);
}

}  // namespace slides
