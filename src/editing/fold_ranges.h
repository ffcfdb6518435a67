#pragma once

// Foldable blocks found from the braces of a text, whatever its language:
// the same scan serves every grammar and needs none.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace editing {

// From the line of an opening brace to the line of the brace that closes
// it, at least two lines further.
struct FoldRange {
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    friend bool operator==(const FoldRange&, const FoldRange&) = default;
};

// The ranges sorted by first line, one per first line (the one that closed
// first). Quotes of the three kinds hide braces up to the line's end, "#" and
// "//" end a line's scan, lines over 20,000 bytes count for nothing. None
// when `version` moved away from `value` meanwhile (looked at every 1024
// lines): the text changed and the result would be stale.
std::optional<std::vector<FoldRange>> brace_fold_ranges(std::string_view text,
                                                        const std::atomic<std::uint64_t>& version, std::uint64_t value);

}  // namespace editing
