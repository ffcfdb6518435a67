#pragma once

// The depth check that every Markdown text passes before the parser sees
// it, and the check a streamed reply makes before appending a chunk. The
// estimate itself is the kit's; the limits here are the program's.

#include <cstddef>
#include <string_view>

#include "kit/markdown/nesting.h"

namespace ui {

// Limits, each exceeded only when a count becomes strictly greater.
inline constexpr int max_container_depth = 32;
inline constexpr int max_open_brackets = 1024;
inline constexpr int max_delimiter_tally = 32;

// Whether the text nests too deeply (containers stacked on one line, open
// square brackets, or emphasis runs the parser would have to pair) to be
// handed to the Markdown parser. False for an empty text.
bool markdown_too_deep(std::string_view text);

inline constexpr kit::markdown::NestingLimits nesting_limits{.max_container_depth = max_container_depth,
                                                             .max_open_brackets = max_open_brackets,
                                                             .max_delimiter_tally = max_delimiter_tally};

// The depth check of a text that grows at its end: what markdown_too_deep
// says of all that was pushed, each byte read once.
inline kit::markdown::NestingScan markdown_nesting_scan() { return kit::markdown::NestingScan(nesting_limits); }

// While a reply streams in: whether the last paragraph of `text` with
// `chunk` after it would need the plain-text fallback, in which case the
// caller rebuilds the whole text through safe_markdown instead of
// appending. A paragraph longer than a parse step is only scanned for
// depth; whether it parses is its view's to find as it parses it.
bool append_would_fall_back(std::string_view text, std::string_view chunk);

using kit::markdown::longest_backtick_run;

}  // namespace ui
