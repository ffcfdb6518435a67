/*
 * Lists what a ZIP, a tar (plain or gzip-compressed) or a lone gzip file holds, as table rows,
 * without writing anything out. The first two bytes choose the reader, and the file name just
 * separates a compressed tar from a lone gzip file. The ZIP reader jumps to the directory at the
 * end of the file and refuses the listing if an entry it reads there is damaged. The tar reader
 * walks the headers in order through zlib and, once it has rows, keeps them and adds a note when
 * the rest cannot be read. Row, name and header limits bound what a large archive can make it hold
 * in memory.
 */
#include "documents/viewers/archive_listing.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/read_file.h"
#include "preview/hex.h"

namespace documents {

namespace fs = std::filesystem;

namespace {

base::Error failure(std::string message) { return base::Error(std::move(message)); }

// These build little-endian numbers byte by byte, so they work at unaligned offsets and on any
// host. The bytes 'P', 'K', 3, 4 read through le32 as 0x04034b50. The caller must have checked
// that enough bytes are there.
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

std::string lower_name(const fs::path& path) {
    std::string name = path.filename().string();
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 would be where char is signed.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Names in archives can be in any encoding; this turns them into valid UTF-8 before they reach a
// table.
std::string text_of(std::string_view bytes) { return base::lossy_utf8(bytes); }

// ----- ZIP

std::string dos_stamp(std::uint32_t date, std::uint32_t time) {
    // The date packs the day in 5 bits, the month in 4 and the years since 1980 above them; the
    // time packs two-second steps, minutes and hours. Date 0x566F with time 0x3000 gives
    // "2023-03-15 06:00".
    const std::uint32_t year = (date >> 9) + 1980, month = (date >> 5) & 15, day = date & 31;
    const std::uint32_t hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    // Fields out of range, such as the zero month of an entry without a date, give an empty cell.
    // Seconds are checked though they are not shown: a step count of 30 or 31 would mean 60 or
    // more.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return {};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, hour, minute);
}

// Works from the end record to the central directory to each entry's own header. Each read goes
// through read_at, so an offset or length that points outside the file becomes an error.
base::Result<ArchiveTable> list_zip(const platform::NamedFile& file) {
    const std::uint64_t size = file.size();
    auto read_at = [&](std::uint64_t at, std::size_t count) -> std::optional<std::string> {
        // The order matters: once at is known to be within the file, size - at cannot wrap,
        // whereas at + count could. It also refuses a false length before anything is read for it.
        if (at > size || count > size - at) return std::nullopt;
        auto bytes = file.read_at(at, count);
        if (!bytes || bytes->size() != count) return std::nullopt;
        return std::move(*bytes);
    };
    // The end record is in the last 22 bytes plus a comment of at most 64 KiB.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 65535);
    const std::optional<std::string> tail = read_at(size - tail_size, tail_size);
    if (!tail) return base::fail(failure("The archive could not be read."));
    const auto* t = reinterpret_cast<const unsigned char*>(tail->data());
    std::optional<std::size_t> end_at;
    // Searches backwards, so the signature nearest the end wins. The index starts one past the
    // last place where 22 bytes still fit: for a file of exactly 22 bytes it starts at 1 and tests
    // offset 0. A shorter file is not searched at all.
    for (std::size_t i = tail->size() >= 22 ? tail->size() - 22 + 1 : 0; i-- > 0;)
        if (le32(t + i) == 0x06054b50) {
            end_at = i;
            break;
        }
    if (!end_at) return base::fail(failure("This is not a ZIP archive: its end record is missing."));
    std::uint64_t total = le16(t + *end_at + 10);
    std::uint64_t directory_size = le32(t + *end_at + 12);
    std::uint64_t directory_at = le32(t + *end_at + 16);
    // Turns the offset within the tail into one within the file. For 100000 bytes the tail starts
    // at 34443, so a record found at 65535 stands at 99978, which is 22 bytes from the end.
    const std::uint64_t end_record = size - tail_size + *end_at;
    // A field filled with ones says that the real value did not fit and is in the 64-bit record.
    // If no locator is found, the values stand as read, so an archive of exactly 65535 entries can
    // still be listed.
    if ((total == 0xffff || directory_at == 0xffffffff || directory_size == 0xffffffff) && end_record >= 20) {
        // The ZIP64 locator right before the end record points to the 64-bit one.
        const std::optional<std::string> locator = read_at(end_record - 20, 20);
        const auto* l = locator ? reinterpret_cast<const unsigned char*>(locator->data()) : nullptr;
        if (l && le32(l) == 0x07064b50) {
            // The 56 bytes cover the three fields used below, the last of which ends at byte 56.
            const std::optional<std::string> record = read_at(le64(l + 8), 56);
            const auto* r = record ? reinterpret_cast<const unsigned char*>(record->data()) : nullptr;
            if (!r || le32(r) != 0x06064b50) return base::fail(failure("The archive's ZIP64 record is damaged."));
            total = le64(r + 32);
            directory_size = le64(r + 40);
            directory_at = le64(r + 48);
        }
    }
    const std::optional<std::string> directory = read_at(directory_at, directory_size);
    if (!directory) return base::fail(failure("The archive's central directory lies outside the file."));
    ArchiveTable table{.columns = {"Name", "Size", "Packed", "Modified"}, .rows = {}, .note = std::nullopt};
    const auto* d = reinterpret_cast<const unsigned char*>(directory->data());
    std::size_t at = 0;
    const std::uint64_t listed = std::min<std::uint64_t>(total, archive_row_limit);
    for (std::uint64_t index = 0; index < listed; ++index) {
        // The check on the lengths below keeps at within the directory, so this subtraction cannot
        // wrap. The 46 bytes are the fixed part of an entry.
        if (directory->size() - at < 46 || le32(d + at) != 0x02014b50)
            return base::fail(failure(fmt::format("The archive's entry {} is damaged.", index + 1)));
        const std::uint32_t time = le16(d + at + 12), date = le16(d + at + 14);
        std::uint64_t packed = le32(d + at + 20), unpacked = le32(d + at + 24), local = le32(d + at + 42);
        const std::size_t name_length = le16(d + at + 28), extra_length = le16(d + at + 30),
                          comment_length = le16(d + at + 32);
        // Name, extra field and comment follow the fixed part, and all three must fit before the
        // name is viewed or at is moved past them.
        if (directory->size() - at - 46 < name_length + extra_length + comment_length)
            return base::fail(failure(fmt::format("The archive's entry {} is damaged.", index + 1)));
        const std::string_view name(directory->data() + at + 46, name_length);
        // Sizes too large for 32 bits are in the ZIP64 extra field, in order.
        for (std::size_t e = 0; e + 4 <= extra_length;) {
            const unsigned char* field = d + at + 46 + name_length + e;
            const std::size_t field_size = le16(field + 2);
            if (le16(field) == 0x0001) {
                std::size_t f = 4;
                if (unpacked == 0xffffffff && f + 8 <= field_size + 4) unpacked = le64(field + f), f += 8;
                if (packed == 0xffffffff && f + 8 <= field_size + 4) packed = le64(field + f), f += 8;
                if (local == 0xffffffff && f + 8 <= field_size + 4) local = le64(field + f), f += 8;
            }
            e += 4 + field_size;
        }
        // The entry's own header must be where the directory says, whole
        // within the file; a listing is never shown with a damaged entry.
        const std::optional<std::string> header = read_at(local, 30);
        // The name and extra lengths are taken from this header, as they may differ from those in
        // the directory. The successful read shows that local lies within the file, so the sum
        // cannot wrap.
        if (!header || le32(reinterpret_cast<const unsigned char*>(header->data())) != 0x04034b50 ||
            local + 30 + le16(reinterpret_cast<const unsigned char*>(header->data()) + 26) +
                    le16(reinterpret_cast<const unsigned char*>(header->data()) + 28) >
                size)
            return base::fail(failure(fmt::format("The archive's entry {} is damaged.", index + 1)));
        // The name alone marks a folder: it ends in a slash, or in a backslash as some programs
        // write it.
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        table.rows.push_back({text_of(name), folder ? std::string("folder") : preview::human_size(unpacked),
                              preview::human_size(packed), dos_stamp(date, time)});
        at += 46 + name_length + extra_length + comment_length;
    }
    // The total is the number the archive states, while the rows stop at the limit.
    if (total > archive_row_limit) table.note = fmt::format("first {} of {} entries", archive_row_limit, total);
    return table;
}

// ----- TAR

struct GzCloser {
    // gzclose also closes the descriptor that the stream was opened on, so nobody else may own
    // that descriptor by then.
    void operator()(gzFile file) const { gzclose(file); }
};
using GzHandle = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

// Exactly `count` bytes, or false at the end or on an error.
bool read_exact(gzFile file, char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const int got = gzread(file, out + done, static_cast<unsigned>(count - done));
        // Zero is the end of the data and a negative count an error; the caller gets false for
        // both, and out may then be partly filled.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::string_view field(const std::array<char, 512>& block, std::size_t at, std::size_t length) {
    std::string_view text(block.data() + at, length);
    // A field that fills its whole width has no NUL, and then all of it is returned. The view
    // points into the block, so it must be copied before the next header is read over it.
    return text.substr(0, text.find('\0'));
}

// Reads a number in either of the two forms that tar headers use. Octal digits may follow spaces
// and end at the first other character, so "0000644" gives 420. A field without any digit gives no
// value, which callers can tell from a stored zero.
std::optional<std::uint64_t> number_field(const std::array<char, 512>& block, std::size_t at, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data() + at);
    // The top bit of the first byte marks the binary form, used for sizes too large for the octal
    // digits.
    if (bytes[0] & 0x80) {
        // Base-256: the rest of the field, big-endian.
        std::uint64_t value = bytes[0] & 0x7f;
        for (std::size_t i = 1; i < length; ++i) value = value << 8 | bytes[i];
        return value;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = char(bytes[i]);
        if (c == ' ' && !any) continue;
        if (c < '0' || c > '7') break;
        value = value * 8 + std::uint64_t(c - '0');
        any = true;
    }
    return any ? std::optional(value) : std::nullopt;
}

bool checksum_holds(const std::array<char, 512>& block) {
    std::uint64_t sum = 0;
    // The checksum's own eight bytes count as spaces, as they did when it was computed, and the
    // others count as unsigned. An all-zero block sums to 256 but holds no number, so it fails
    // here; list_tar must therefore look for the end block first.
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    return number_field(block, 148, 8) == sum;
}

// Whether the compressed stream ended before its end: zlib answers 0 at
// the end of the file either way and says "unexpected end of file" only
// through gzerror.
bool stream_cut_short(gzFile file) {
    int status = Z_OK;
    (void)gzerror(file, &status);
    // Any other error counts as cut short too, so callers look at a negative gzread result first
    // to tell damage from a missing end.
    return status != Z_OK && status != Z_STREAM_END;
}

// Reads past up to `count` bytes; how many there were.
std::uint64_t skip_bytes(gzFile file, std::uint64_t count) {
    std::array<char, 64 * 1024> scratch{};
    std::uint64_t done = 0;
    while (done < count) {
        const int got =
            gzread(file, scratch.data(), static_cast<unsigned>(std::min<std::uint64_t>(count - done, scratch.size())));
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

// Whether the compressed stream, read on to its end past a tar's end
// block (the padding of its last record, a few kilobytes), is cut short.
// Past this much more the file holds something else, and is not judged.
bool archive_ends_cut_short(gzFile file) {
    constexpr std::uint64_t trailing = std::uint64_t(1) << 20;
    std::array<char, 16 * 1024> scratch{};
    for (std::uint64_t read = 0; read < trailing;) {
        const int got = gzread(file, scratch.data(), static_cast<unsigned>(scratch.size()));
        // An error in the trailing data, such as a failed check of the gzip trailer, counts as cut
        // short as well.
        if (got < 0) return true;
        if (got == 0) return stream_cut_short(file);
        read += static_cast<std::uint64_t>(got);
    }
    return false;
}

// Takes the file over, since its descriptor passes to zlib. Each round reads one 512-byte header,
// then either keeps a long name for the entry that follows or adds a row and moves past the
// entry's data. Trouble before the first row is mostly an error; later it ends the list with a
// note.
base::Result<ArchiveTable> list_tar(platform::NamedFile opened) {
    // Path and size are copied out first, because the file object gives up its descriptor below.
    const fs::path path = opened.path();
    const std::uint64_t plain_size = opened.size();
    // zlib reads from where the descriptor stands, which the listing's look
    // at the first bytes (a pread) left at the start.
    platform::UniqueFd fd = std::move(opened).release();
    // The descriptor stays with fd until zlib has accepted it, so a failure here still closes it.
    // After that, fd must let go of it, or it would be closed twice.
    GzHandle file(gzdopen(fd.get(), "rb"));
    if (!file) return base::fail(failure(fmt::format("{}: {}", path.string(), base::errno_text(errno))));
    (void)fd.release();
    ArchiveTable table{.columns = {"Name", "Size"}, .rows = {}, .note = std::nullopt};
    // A name read from a special header, waiting for the entry it belongs to.
    std::optional<std::string> pending;
    std::size_t name_bytes = 0;
    auto first_rows = [&] { return fmt::format("the first {} entries", table.rows.size()); };
    std::array<char, 512> block{};
    while (true) {
        // zlib passes data that is not compressed through unchanged, so plain and compressed tars
        // share this loop.
        const int got = gzread(file.get(), block.data(), 512);
        // Asked before the test for 0, because a stream that lost its end also answers 0 and would
        // otherwise pass for a complete archive.
        if (got >= 0 && got < 512 && stream_cut_short(file.get())) {
            if (table.rows.empty() && !pending) return base::fail(failure("The compressed data is cut short."));
            table.note = first_rows() + "; the archive is cut short";
            break;
        }
        // A tar that stops after an entry, without the block of zeros, is listed without a note.
        if (got == 0) break;
        const bool zero = got == 512 && std::ranges::all_of(block, [](char c) { return c == '\0'; });
        if (zero) {
            // The tar ends here, but the compressed file may not: its last
            // bytes (the gzip trailer) missing, only zlib's error tells.
            if (!gzdirect(file.get()) && archive_ends_cut_short(file.get()))
                table.note = first_rows() + "; the compressed file is cut short after them";
            break;
        }
        const bool error = got != 512 || !checksum_holds(block);
        // Tested after a further header was read and before the error is acted on. An archive with
        // exactly as many entries as the limit thus gets no note, and a full table does not depend
        // on the block after it being sound.
        if (table.rows.size() >= archive_row_limit || name_bytes > archive_name_bytes_limit) {
            table.note = first_rows();
            break;
        }
        if (error) {
            if (table.rows.empty())
                return base::fail(
                    failure(got < 0 ? "The compressed data is damaged." : "The archive's header is damaged."));
            table.note = first_rows();
            break;
        }
        const char type = block[156];
        const std::uint64_t size = number_field(block, 124, 12).value_or(0);
        // Data is stored in whole blocks: 513 bytes take up 1024, 512 take up 512, and 0 take up
        // none.
        const std::uint64_t padded = (size + 511) / 512 * 512;
        if (type == 'L' || type == 'x') {
            // The size comes from the archive, so it is limited before a buffer of that size is
            // made.
            if (size > archive_header_data_limit) {
                table.note = first_rows() + ": the next name is too long to list";
                break;
            }
            // The padding is read along with the data, so that the stream then stands at the next
            // header, and is cut off again afterwards.
            std::string data(padded, '\0');
            if (!read_exact(file.get(), data.data(), data.size())) {
                table.note = first_rows() + ": the next name is too long to list";
                break;
            }
            data.resize(size);
            if (type == 'L') {
                while (!data.empty() && data.back() == '\0') data.pop_back();
                pending = std::move(data);
            } else {
                // Records: "<length> <key>=<value>\n".
                std::string_view rest(data);
                while (!rest.empty()) {
                    const std::size_t space = rest.find(' ');
                    if (space == std::string_view::npos) break;
                    const std::optional<std::int64_t> length = base::parse_i64(rest.substr(0, space));
                    // The length counts the whole record, including its own digits and the
                    // newline: in "12 path=a/b\n" the space is at 2 and the record after it has 9
                    // characters. A length that does not pass the space would make the subtraction
                    // below wrap, and one beyond rest would read past the data.
                    if (!length || *length <= static_cast<std::int64_t>(space) ||
                        static_cast<std::size_t>(*length) > rest.size())
                        break;
                    std::string_view record = rest.substr(space + 1, static_cast<std::size_t>(*length) - space - 1);
                    rest.remove_prefix(static_cast<std::size_t>(*length));
                    if (record.ends_with('\n')) record.remove_suffix(1);
                    const std::size_t equals = record.find('=');
                    if (equals != std::string_view::npos && record.substr(0, equals) == "path") {
                        pending = std::string(record.substr(equals + 1));
                        break;
                    }
                }
            }
            // The special header gives no row. If it held no path, a name that was already pending
            // stays.
            continue;
        }
        // Skip the entry's data. A seek may pass the end of a file without
        // failing, so a plain file is measured, and a compressed one read.
        bool cut = false;
        if (gzdirect(file.get())) {
            // The position in a plain file is compared with its size. At 512 of 1200 bytes, 688
            // are left, so an entry of 1000 is cut. The unpadded size is used, so an archive that
            // lacks just the last padding is not called cut.
            const z_off_t at = gztell(file.get());
            cut = at < 0 || plain_size < static_cast<std::uint64_t>(at) ||
                  plain_size - static_cast<std::uint64_t>(at) < size;
            if (!cut && gzseek(file.get(), static_cast<z_off_t>(padded), SEEK_CUR) < 0) cut = true;
        } else {
            cut = skip_bytes(file.get(), padded) < size || stream_cut_short(file.get());
        }
        if (cut && (type == 'K' || type == 'g')) {
            table.note = first_rows() + "; the archive is cut short";
            break;
        }
        // These two types carry data about other entries, so they get no row. Leaving before the
        // pending name is used keeps it for the real entry that follows.
        if (type == 'K' || type == 'g') continue;
        std::string name;
        // Both the magic and the version must match before the bytes at 345 are read as the front
        // part of a long path. GNU's older header has a different magic and uses those bytes for
        // other things.
        const bool ustar = std::string_view(block.data() + 257, 6) == std::string_view("ustar\0", 6) &&
                           std::string_view(block.data() + 263, 2) == "00";
        if (pending) {
            name = std::move(*pending);
            // A pending name overrides the header's own and serves one entry; left in place, it
            // would rename each one after it.
            pending.reset();
        } else if (ustar && !field(block, 345, 155).empty()) {
            name = std::string(field(block, 345, 155)) + "/" + std::string(field(block, 0, 100));
        } else {
            name = std::string(field(block, 0, 100));
        }
        name = text_of(name);
        // Counted after the conversion, so the limit applies to the text the table holds.
        name_bytes += name.size();
        std::string shown;
        if (type == '5') {
            shown = "folder";
        } else if (type == 'S') {
            // For a sparse file the usual size field counts the stored data, while this GNU field
            // gives the full size.
            const bool gnu = std::string_view(block.data() + 257, 8) == std::string_view("ustar  \0", 8);
            shown = preview::human_size(gnu ? number_field(block, 483, 12).value_or(0) : 0);
        } else {
            shown = preview::human_size(size);
        }
        table.rows.push_back({std::move(name), std::move(shown)});
        if (cut) {
            // The row is already in the table, so the entry that was cut is listed too. Its name
            // is read back from the row because the local string has been moved away.
            table.note = fmt::format("the archive is cut short inside {}", table.rows.back().front());
            break;
        }
    }
    return table;
}

// ----- A lone gzip file

base::Result<ArchiveTable> list_gzip(const platform::NamedFile& file) {
    auto trailer_bytes = file.size() >= 4 ? file.read_at(file.size() - 4, 4) : base::Result<std::string>();
    if (!trailer_bytes) return base::fail(std::move(trailer_bytes).error());
    // A file under four bytes was not read above and arrives here with an empty string.
    if (trailer_bytes->size() != 4) return base::fail(failure("The gzip file is too short to hold its trailer."));
    // The one row is named after the file: the name in lower case, with each trailing ".gz"
    // removed.
    std::string name = lower_name(file.path());
    while (name.ends_with(".gz")) name.resize(name.size() - 3);
    // The trailer's size is only four bytes at the end, which a file cut
    // short has too: the stream is read before a size is claimed, and its
    // own length is the size. zlib reads a copy of the descriptor from the
    // start.
    const int copy = ::dup(file.fd());
    if (copy < 0) return base::fail(failure(fmt::format("{}: {}", file.path().string(), base::errno_text(errno))));
    if (::lseek(copy, 0, SEEK_SET) < 0) {
        ::close(copy);
        return base::fail(failure(fmt::format("{}: {}", file.path().string(), base::errno_text(errno))));
    }
    GzHandle stream(gzdopen(copy, "rb"));
    // Until zlib has taken the copy, no object owns it, so each failure has to close it by hand.
    if (!stream) {
        ::close(copy);
        return base::fail(failure(fmt::format("{}: {}", file.path().string(), base::errno_text(errno))));
    }
    // Read to its end, however long: a file cut short states a size in its
    // last four bytes too, and only the end of the stream tells. Nothing
    // read is kept.
    std::array<char, 64 * 1024> scratch{};
    std::uint64_t read = 0;
    std::optional<std::string> note;
    std::string size;
    for (;;) {
        const int got = gzread(stream.get(), scratch.data(), static_cast<unsigned>(scratch.size()));
        if (got < 0) return base::fail(failure("The compressed data is damaged."));
        if (got == 0) {
            if (stream_cut_short(stream.get())) {
                // With no byte readable there is nothing to list. Otherwise the size shown is the
                // part that could be read, and the note says so.
                if (read == 0) return base::fail(failure("The compressed data is cut short."));
                size = preview::human_size(read);
                note = fmt::format("the file is cut short: only its first {} can be read", size);
            } else {
                size = preview::human_size(read);
            }
            break;
        }
        read += static_cast<std::uint64_t>(got);
    }
    return ArchiveTable{.columns = {"Name", "Size"}, .rows = {{text_of(name), std::move(size)}}, .note = note};
}

}  // namespace

// Goes by content first, so a ZIP with an unusual extension is still listed. A file with neither
// signature is tried as a plain tar, where a wrong header checksum refuses it.
base::Result<ArchiveTable> list_archive(const fs::path& path) {
    platform::NamedFile file = QM_TRY(platform::NamedFile::open(path));
    const std::string magic = QM_TRY(file.read_head(2));
    if (magic == "PK") return list_zip(file);
    if (magic == "\x1f\x8b") {
        // Both kinds start with the same two bytes, so the name decides. It is lower-cased first,
        // so "A.TAR.GZ" counts as a tar.
        const std::string name = lower_name(path);
        if (name.ends_with(".tar.gz") || name.ends_with(".tgz") || name.ends_with(".crate"))
            return list_tar(std::move(file));
        return list_gzip(file);
    }
    return list_tar(std::move(file));
}

}  // namespace documents
