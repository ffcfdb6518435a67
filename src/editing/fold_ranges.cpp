/*
 * Pairs braces in one pass over the text, with a stack holding the line of each opening brace not
 * yet closed. The stack lives across lines, while quote and escape state starts afresh on each
 * one. Ranges are gathered in the order they close, then sorted and thinned.
 */
#include "editing/fold_ranges.h"

#include <algorithm>

#include "base/utf8.h"

namespace editing {

namespace {

constexpr std::size_t k_longest_scanned_line = 20000;

}  // namespace

std::optional<std::vector<FoldRange>> brace_fold_ranges(std::string_view text,
                                                        const std::atomic<std::uint64_t>& version,
                                                        std::uint64_t value) {
    std::vector<std::uint32_t> open;
    std::vector<FoldRange> ranges;
    std::uint32_t line = 0;
    // The second condition gives an empty text one pass, so the version is checked there too.
    for (std::size_t at = 0; at < text.size() || (at == 0 && line == 0); ++line) {
        if (line % 1024 == 0 && version.load(std::memory_order_relaxed) != value) return std::nullopt;
        const std::size_t lf = text.find('\n', at);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view row = text.substr(at, next - at);
        at = next;
        // A skipped line still counts in the numbering, but its braces neither open nor close
        // anything.
        if (row.size() > k_longest_scanned_line) {
            if (at >= text.size()) break;
            continue;
        }
        char32_t quote = 0;
        bool escaped = false;
        for (std::size_t i = 0; i < row.size();) {
            const base::Utf8Char c = base::decode_utf8(row, i);
            i += c.length;
            if (quote != 0) {
                if (escaped) {
                    escaped = false;
                } else if (c.code_point == U'\\') {
                    escaped = true;
                } else if (c.code_point == quote) {
                    quote = 0;
                }
                continue;
            }
            if (c.code_point == U'"' || c.code_point == U'\'' || c.code_point == U'`') {
                quote = c.code_point;
            } else if (c.code_point == U'#' || (c.code_point == U'/' && i < row.size() && row[i] == '/')) {
                // `i` is already past the first slash, so row[i] was the byte after it.
                break;
            } else if (c.code_point == U'{') {
                open.push_back(line);
            } else if (c.code_point == U'}' && !open.empty()) {
                const std::uint32_t start = open.back();
                open.pop_back();
                if (line - start >= 2) ranges.push_back({start, line});
            }
        }
        if (at >= text.size()) break;
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const FoldRange& a, const FoldRange& b) { return a.start_line < b.start_line; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const FoldRange& a, const FoldRange& b) { return a.start_line == b.start_line; }),
                 ranges.end());
    return ranges;
}

}  // namespace editing
