/*
 * Reads pieces of a file and turns them into display rows, raw bytes or a line number. The reading
 * goes through read_at, which absorbs short reads and makes errors from errno that the callers
 * pass on. For a page, read_lines walks forward from a known line start, gathers the leading bytes
 * of each wanted line across buffer borders and has display_line turn them into a row.
 */
#include "editing/large/file_reads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "base/utf8.h"
#include "editing/error.h"
#include "editing/large/line_feeds.h"
#include "platform/fd_io.h"

namespace editing::large {

namespace {

// Reads double from 64 KiB up to 1 MiB: a short page costs one small read, a long scan fewer
// calls.
constexpr std::size_t k_page_first_read = 64 << 10;
constexpr std::size_t k_page_largest_read = 1 << 20;
constexpr std::uint64_t k_page_scan_limit = 64ULL << 20;
constexpr std::size_t k_kept_line_bytes = 4096;
constexpr std::size_t k_count_read = 1 << 20;

// Called once for each piece of a line that spans several reads. Bytes past the cap are dropped,
// so a very long line takes no more memory than the cap.
void keep_line_bytes(std::string& raw, const char* data, std::size_t size) {
    if (raw.size() >= k_kept_line_bytes) return;
    raw.append(data, std::min(size, k_kept_line_bytes - raw.size()));
}

}  // namespace

base::Result<std::size_t> read_at(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        // pread may return less than asked before the end of the file, so the next call asks for
        // the rest at offset + done. Zero is the end.
        const ssize_t got = platform::retry_on_eintr(
            [&] { return ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done)); });
        if (got < 0) return std::unexpected(io_error(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

PageLine display_line(std::uint64_t number, std::uint64_t start, std::uint64_t end, std::string& raw) {
    std::string_view bytes = raw;
    // The line feed is not in `raw`, so a CRLF ending leaves its carriage return last.
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
    // Done before the loop because the byte cap may have cut the line inside a character.
    const std::string decoded = base::lossy_utf8(bytes);
    PageLine line{.text = {}, .number = number, .start = start, .end = end};
    line.text.reserve(decoded.size());
    for (std::size_t at = 0; at < decoded.size();) {
        const base::Utf8Char c = base::decode_utf8(decoded, at);
        // Tested first, since a tab is below 0x20 and would otherwise become a dot.
        if (c.code_point == U'\t') {
            line.text += "    ";
        } else if (c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F)) {
            line.text += "\u00B7";
        } else {
            line.text.append(decoded, at, c.length);
        }
        at += c.length;
    }
    raw.clear();
    return line;
}

base::Result<std::vector<PageLine>> read_lines(int fd, std::uint64_t limit, std::uint64_t start_line,
                                               std::uint64_t start_offset, std::uint64_t first, std::size_t count) {
    std::vector<PageLine> lines;
    if (count == 0) return lines;
    lines.reserve(std::min<std::size_t>(count, 4096));
    std::string buffer(k_page_first_read, '\0');
    // Near the top of the 64-bit range the sum would wrap to a small number and stop the loop at
    // once, so it is held at the maximum.
    const std::uint64_t stop =
        std::min(limit, start_offset > std::numeric_limits<std::uint64_t>::max() - k_page_scan_limit
                            ? std::numeric_limits<std::uint64_t>::max()
                            : start_offset + k_page_scan_limit);
    std::uint64_t position = start_offset;
    std::uint64_t current_start = start_offset;
    std::uint64_t current = start_line;
    std::string raw;
    while (lines.size() < count && position < stop) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - position));
        auto got = read_at(fd, buffer.data(), length, position);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        const std::string_view data(buffer.data(), *got);
        std::size_t at = 0;
        while (true) {
            // Lines before the first wanted one are only counted.
            const std::size_t lf =
                current >= first ? data.find('\n', at) : at + scan_line_feeds(data.substr(at), 1).position;
            // One test covers both searches, as npos is larger than any buffer size.
            if (lf >= data.size()) break;
            if (current >= first) {
                keep_line_bytes(raw, data.data() + at, lf - at);
                lines.push_back(display_line(current, current_start, position + lf, raw));
                if (lines.size() == count) return lines;
            }
            at = lf + 1;
            // `position` is the file offset of the buffer's first byte: with the buffer read at
            // 65536 and a line feed at index 9, the next line starts at 65546.
            current_start = position + at;
            ++current;
        }
        // The buffer ends inside a line; its kept bytes wait in `raw` for the next read, and
        // current_start stays at the line's true start.
        if (current >= first) keep_line_bytes(raw, data.data() + at, data.size() - at);
        position += *got;
        if (buffer.size() < k_page_largest_read) buffer.resize(std::min(buffer.size() * 2, k_page_largest_read));
    }
    // A last line without a line feed, or one where reading stopped, still gets a row. After a
    // closing line feed current_start equals position, so no empty row is added.
    if (lines.size() < count && current >= first && current_start < position) {
        lines.push_back(display_line(current, current_start, position, raw));
    }
    return lines;
}

base::Result<std::string> read_range(int fd, std::uint64_t start, std::uint64_t end, std::size_t max) {
    // An end at or before the start gives an empty range, and the cap applies before the memory is
    // allocated.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end > start ? end - start : 0, max));
    std::string bytes(wanted, '\0');
    auto got = read_at(fd, bytes.data(), wanted, start);
    if (!got) return std::unexpected(std::move(got.error()));
    bytes.resize(*got);
    return bytes;
}

base::Result<std::uint64_t> line_at_offset(int fd, const std::vector<Checkpoint>& checkpoints, std::uint64_t offset) {
    Checkpoint from;
    // Needs the checkpoints sorted by offset. With checkpoints at 100 and 200, offset 150 finds
    // 200 and steps back to 100; offset 100 also uses the one at 100.
    const auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), offset,
                                        [](std::uint64_t value, const Checkpoint& c) { return value < c.offset; });
    if (after != checkpoints.begin()) from = *std::prev(after);
    std::string buffer(std::min<std::uint64_t>(k_count_read, offset - from.offset), '\0');
    std::uint64_t line = from.line;
    for (std::uint64_t position = from.offset; position < offset;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - position));
        auto got = read_at(fd, buffer.data(), length, position);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        // Only bytes before `offset` are counted, so a line feed at `offset` itself belongs to the
        // line it ends.
        line += count_line_feeds(std::string_view(buffer.data(), *got));
        position += *got;
    }
    return line;
}

}  // namespace editing::large
