#pragma once

// The text tools' engines beside their counts: two texts compared line by
// line and written as a unified diff (our own Myers diff, without a time
// limit), and the text tools' answer for agents with the copy of a text
// without its hidden characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace utils {

struct UtilityRequest;

// The context that keeps both whole texts in one hunk.
inline constexpr std::uint64_t whole_text_context = 4611686018427387903ULL;

// Empty when nothing differs. With `ignore_spaces`, runs of white space
// count as one space and spaces at the ends of lines not at all.
std::string unified_diff(std::string_view before, std::string_view after, std::uint64_t context, bool ignore_spaces);
// Each line's words joined by single spaces, each line ended by a line feed.
std::string collapse_spaces(std::string_view text);
// The "diff" row: the patch with three lines of context, or "They are the same.".
[[nodiscard]] base::Result<std::string> run_diff(const UtilityRequest& request);

// The text with its invisible characters gone and typographic spaces,
// dashes and quotes made plain.
std::string clean_copy(std::string_view text);
// The "text" row: the case styles (0), the counts with what is hidden (1)
// or the lines sorted without repeats or blanks (any other mode).
[[nodiscard]] base::Result<std::string> run_text_tools(const UtilityRequest& request);

}  // namespace utils
