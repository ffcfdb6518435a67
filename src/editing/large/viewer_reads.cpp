/*
 * Carries out the viewer's longer reads, copying a range of lines and finding the next or previous
 * match, and passes read errors to the caller except where noted. Both locate lines by reading on
 * from a checkpoint. A search starts from the current match or the top line, wraps around the file
 * once, and turns the offset it finds into a line through the index. That last step may sleep
 * until the index has caught up, so find_match can block its thread.
 */
#include "editing/large/viewer_reads.h"

#include <chrono>
#include <thread>

#include "base/utf8.h"
#include "editing/large/file_reads.h"

namespace editing::large {

namespace {

base::Result<std::optional<PageLine>> line_from(int fd, std::uint64_t limit, Checkpoint from, std::uint64_t line) {
    auto lines = read_lines(fd, limit, from.line, from.offset, line, 1);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // A line that cannot be found is an empty result, not an error, and callers check for it
    // separately.
    if (lines->empty()) return std::nullopt;
    return std::move(lines->front());
}

}  // namespace

base::Result<std::optional<CopiedText>> copy_lines_text(int fd, std::uint64_t limit, Checkpoint first_from,
                                                        std::uint64_t first, Checkpoint last_from, std::uint64_t last,
                                                        std::size_t cap) {
    auto head = line_from(fd, limit, first_from, first);
    if (!head) return std::unexpected(std::move(head.error()));
    auto tail = line_from(fd, limit, last_from, last);
    if (!tail) return std::unexpected(std::move(tail.error()));
    if (!*head || !*tail) return std::nullopt;
    const std::uint64_t start = (*head)->start;
    const std::uint64_t end = (*tail)->end;
    auto bytes = read_range(fd, start, end, cap);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    CopiedText copied;
    // Comparing `end` with `start` first keeps the unsigned subtraction from wrapping.
    copied.cut = end > start && bytes->size() < end - start;
    copied.text = base::lossy_utf8(*bytes);
    return copied;
}

base::Result<std::optional<FoundMatch>> find_match(int fd, std::uint64_t file_len, const LineIndex& index,
                                                   const FindRequest& request, const std::atomic<bool>& cancel,
                                                   const std::atomic<bool>& indexing) {
    // Without a current match, a top line that fails to read or is not found leaves the reference
    // at 0.
    std::uint64_t reference = 0;
    if (request.current) {
        reference = *request.current;
    } else if (auto top = line_from(fd, file_len, request.top_from, request.top); top && *top) {
        reference = (*top)->start;
    }

    base::Result<std::optional<std::uint64_t>> found;
    if (request.backward) {
        found = find_backward(fd, request.query, reference, cancel);
        if (found && !*found) found = find_backward(fd, request.query, file_len, cancel);
    } else {
        // With a current match at the very start the search still moves on.
        const std::uint64_t from = !request.current && reference == 0 ? 0 : reference + 1;
        found = find_forward(fd, file_len, request.query, from, cancel);
        // Wraps to the start when nothing follows, which can return the current match again if it
        // is the only one. After a cancelled first search this call ends without reading.
        if (found && !*found) found = find_forward(fd, file_len, request.query, 0, cancel);
    }
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || cancel.load()) return std::nullopt;

    const std::uint64_t offset = **found;
    // The line number depends on the line feeds before the match, so scanning up to `offset` is
    // enough. The wait also ends when indexing stops, as the index may then never get that far.
    while (index.scanned() < offset && indexing.load() && !cancel.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (cancel.load()) return std::nullopt;
    auto line = line_at_offset(fd, index.checkpoints(), offset);
    if (!line) return std::unexpected(std::move(line.error()));
    return FoundMatch{*line, offset};
}

}  // namespace editing::large
