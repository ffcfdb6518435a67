/*
 * Searches a file for a byte string through overlapping windows, without loading it whole.
 * FindQuery::create settles the case rule and folds the needle once, and both searches fold each
 * window the same way before comparing. Folding changes no lengths, so a place in the buffer maps
 * directly to a file offset. Both searches check for cancellation between reads and need a needle
 * that is not empty.
 */
#include "editing/large/search.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "editing/large/file_reads.h"
#include "editing/large/line_feeds.h"

namespace editing::large {

namespace {

bool has_upper_case(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if ((c.code_point >= U'A' && c.code_point <= U'Z') ||
            u_hasBinaryProperty(static_cast<UChar32>(c.code_point), UCHAR_UPPERCASE)) {
            return true;
        }
        at += c.length;
    }
    return false;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<FindQuery> FindQuery::create(std::string_view text) {
    // An empty needle would make needle.size() - 1 wrap in both searches.
    if (text.empty()) return std::nullopt;
    FindQuery query{.needle = std::string(text), .ignore_case = !has_upper_case(text)};
    if (query.ignore_case) ascii_lower_in_place(query.needle.data(), query.needle.size());
    return query;
}

base::Result<std::optional<std::uint64_t>> find_forward(int fd, std::uint64_t limit, const FindQuery& query,
                                                        std::uint64_t from, const std::atomic<bool>& cancel,
                                                        std::size_t window) {
    const std::size_t overlap = query.needle.size() - 1;
    // Holding at least one byte more than the needle lets a full window move the search on, even
    // with a window of 0.
    std::string buffer(std::max<std::size_t>(window, 1) + query.needle.size(), '\0');
    std::uint64_t position = from;
    while (position < limit && !cancel.load(std::memory_order_relaxed)) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - position));
        auto got = read_at(fd, buffer.data(), length, position);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return std::nullopt;
        if (query.ignore_case) ascii_lower_in_place(buffer.data(), *got);
        if (*got >= query.needle.size()) {
            const void* match = memmem(buffer.data(), *got, query.needle.data(), query.needle.size());
            if (match != nullptr)
                return position + static_cast<std::uint64_t>(static_cast<const char*>(match) - buffer.data());
        }
        // So few bytes cannot hold the needle, and the step below would be zero or wrap.
        if (*got <= overlap) return std::nullopt;
        // Moves to the first start not yet tested. With a needle of 4 and a full buffer of 14,
        // starts 0 to 10 were tested and the next window begins at 11.
        position += *got - overlap;
    }
    return std::nullopt;
}

base::Result<std::optional<std::uint64_t>> find_backward(int fd, const FindQuery& query, std::uint64_t before,
                                                         const std::atomic<bool>& cancel, std::size_t window) {
    const std::size_t overlap = query.needle.size() - 1;
    std::string buffer(std::max<std::size_t>(window, 1) + query.needle.size(), '\0');
    // A match starting at before - 1 ends at before + overlap. The sum saturates so that a huge
    // `before` cannot wrap to a small offset.
    std::uint64_t window_end = saturating_add(before, overlap);
    while (window_end > 0 && !cancel.load(std::memory_order_relaxed)) {
        const std::uint64_t window_start = window_end > buffer.size() ? window_end - buffer.size() : 0;
        auto got = read_at(fd, buffer.data(), static_cast<std::size_t>(window_end - window_start), window_start);
        if (!got) return std::unexpected(std::move(got.error()));
        if (query.ignore_case) ascii_lower_in_place(buffer.data(), *got);
        // Only a match that starts before `before` counts, so the search
        // looks no further than where such a match would end.
        const auto usable = static_cast<std::size_t>(std::min<std::uint64_t>(*got, before - window_start + overlap));
        const std::size_t match = std::string_view(buffer.data(), usable).rfind(query.needle);
        if (match != std::string_view::npos) return window_start + match;
        if (window_start == 0) return std::nullopt;
        // The next window must still hold a match that starts one byte before this one. With a
        // needle of 4, a buffer of 14 and `before` 100, the windows are 89 to 103, then 78 to 92.
        window_end = window_start + overlap;
    }
    return std::nullopt;
}

}  // namespace editing::large
