/*
 * Reads ranges of files and picks apart names, time stamps and JSON records, with failure told
 * only by an empty optional or false. Whole-file reads go through the range read, which fixes the
 * length from the size at opening and leaves the byte loop to a positioned read on the descriptor.
 * The text helpers keep no state between calls.
 */
#include "agent/cli_sessions/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace agent::cli_files {

// Overwrites `out` from its start and trims it to the bytes read. After false its content is a
// partial read and must not be used.
bool read_at(int fd, std::uint64_t offset, std::uint64_t max, std::string& out) {
    std::size_t have = 0;
    while (have < max) {
        // Growing by at most 1 MiB a round keeps a huge `max` from reserving memory that the file
        // may not fill.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max - have, 1u << 20));
        if (out.size() < have + want) out.resize(have + want);
        ssize_t n = platform::retry_on_eintr(
            [&] { return ::pread(fd, out.data() + have, want, static_cast<off_t>(offset + have)); });
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    return true;
}

std::optional<std::string> read_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t max) {
    const base::Result<platform::NamedFile> fd = platform::NamedFile::open(path);
    if (!fd) return std::nullopt;
    // With size 100 and offset 40 at most 60 bytes are wanted. An offset at or past the end gives
    // an empty string, not none, and the test for it also keeps the subtraction from wrapping.
    const std::uint64_t size = fd->size();
    // A file that grows while it is read gives at most what it held at the start.
    std::uint64_t want = offset >= size ? 0 : std::min(max, size - offset);
    std::string out;
    if (!read_at(fd->fd(), offset, want, out)) return std::nullopt;
    return out;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) { return read_range(path, 0, UINT64_MAX); }

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        std::size_t len = base::utf8_sequence_length(text, at);
        // A length of 0 still moves on by one byte, so the loop cannot stall.
        at += len == 0 ? 1 : len;
    }
    return std::string(text.substr(0, at));
}

// "a.tar.gz" gives "gz", ".profile" gives none, and "name." gives an empty extension. The result
// is a view into `name`, which must outlive it.
std::optional<std::string_view> extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969
    // with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is
    // 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A cursor over the text; a read that fails leaves `pos` where it was.
struct Digits {
    std::string_view text;
    std::size_t pos = 0;
    bool number(int width, int& out) {
        if (pos + static_cast<std::size_t>(width) > text.size()) return false;
        out = 0;
        for (int i = 0; i < width; ++i) {
            char c = text[pos + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        pos += static_cast<std::size_t>(width);
        return true;
    }
    bool expect(char c) {
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    }
};

}  // namespace

std::optional<std::int64_t> parse_instant_ms(std::string_view text) {
    Digits in{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.number(4, year) || !in.expect('-') || !in.number(2, month) || !in.expect('-') || !in.number(2, day))
        return std::nullopt;
    if (in.pos >= text.size()) return std::nullopt;
    char t = text[in.pos];
    if (t != 'T' && t != 't' && t != ' ') return std::nullopt;
    ++in.pos;
    if (!in.number(2, hour) || !in.expect(':') || !in.number(2, minute) || !in.expect(':') || !in.number(2, second))
        return std::nullopt;
    std::int64_t millis = 0;
    if (in.pos < text.size() && text[in.pos] == '.') {
        ++in.pos;
        int digits = 0;
        while (in.pos < text.size() && text[in.pos] >= '0' && text[in.pos] <= '9') {
            // Further digits are passed over but not used: ".6789" gives 678. The padding below
            // turns ".5" into 500.
            if (digits < 3) millis = millis * 10 + (text[in.pos] - '0');
            ++digits;
            ++in.pos;
        }
        if (digits == 0) return std::nullopt;
        for (int d = digits; d < 3; ++d) millis *= 10;
    }
    if (in.pos >= text.size()) return std::nullopt;
    std::int64_t offset_s = 0;
    char z = text[in.pos];
    if (z == 'Z' || z == 'z') {
        ++in.pos;
    } else if (z == '+' || z == '-') {
        ++in.pos;
        int oh = 0, om = 0;
        if (!in.number(2, oh) || !in.expect(':') || !in.number(2, om) || oh > 23 || om > 59) return std::nullopt;
        offset_s = (oh * 3600 + om * 60) * (z == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Anything after the offset spoils the instant.
    if (in.pos != text.size()) return std::nullopt;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before the month is used as an index into the table.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    int days_in_month = month_days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    // A leap second reads as the last second of its minute.
    if (day > days_in_month || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (second == 60) second = 59;
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus its offset is UTC, so 03:04:05+01:00 counts as 02:04:05.
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_s;
    // The fraction is added before 1970 too: 1969-12-31T23:59:59.500Z is -1000 + 500, or -500.
    return seconds * 1000 + millis;
}

bool repeats_a_listed_key(std::string_view text, std::span<const std::string_view> keys,
                          const std::function<bool(std::size_t, std::string_view)>& inner) {
    base::Result<base::JsonDocument> document = base::parse_json_document(text);
    // Text that does not parse, or is no object, counts as having no repeats; the caller must
    // notice that failure itself.
    if (!document || !document->value.is_object()) return false;
    // One bit for each listed key, so `keys` may hold at most 64.
    std::uint64_t seen = 0;
    for (const base::JsonMemberAt& member : document->members) {
        std::size_t index = 0;
        while (index < keys.size() && keys[index] != member.key) ++index;
        if (index == keys.size()) continue;
        if (seen >> index & 1u) return true;
        seen |= std::uint64_t{1} << index;
        // `inner` gets the value as written in the text, so it can call this function again for a
        // nested object.
        if (inner && inner(index, text.substr(member.value_begin, member.value_end - member.value_begin))) return true;
    }
    return false;
}

}  // namespace agent::cli_files
