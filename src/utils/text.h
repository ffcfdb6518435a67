#pragma once

// The text tools' engines beside their counts: two texts compared line by
// line and written as a unified diff (our own Myers diff, whose search has
// a bound on its work and may be stopped), and the text tools' answer for
// agents with the copy of a text without its hidden characters.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"

namespace utils {

struct UtilityRequest;

// The context that keeps both whole texts in one hunk.
inline constexpr std::uint64_t whole_text_context = 4611686018427387903ULL;

// The steps of the edit graph one comparison may search: texts that differ
// in up to about ten thousand lines are compared in full within about a
// second; past that the search ends.
inline constexpr std::uint64_t diff_work_limit = 50'000'000;

struct DiffLimits {
    std::uint64_t work = diff_work_limit;
    // Asked to stop, the search ends at its next step.
    std::stop_token stop{};
};

// How the search for the shortest edit script ended. Past its limit, the
// lines it had not paired yet are all marked changed: the patch still turns
// one text into the other, but it is not the shortest. A stopped one has no
// patch.
enum class DiffSearch : std::uint8_t { Finished, OverLimit, Stopped };

struct LimitedDiff {
    std::string patch;
    DiffSearch search = DiffSearch::Finished;
};

// Empty when nothing differs. With `ignore_spaces`, runs of white space
// count as one space and spaces at the ends of lines not at all. Within
// the default limits.
std::string unified_diff(std::string_view before, std::string_view after, std::uint64_t context, bool ignore_spaces);
LimitedDiff limited_diff(std::string_view before, std::string_view after, std::uint64_t context, bool ignore_spaces,
                         const DiffLimits& limits);
// Each line's words joined by single spaces, each line ended by a line feed.
std::string collapse_spaces(std::string_view text);
// The "diff" row: the patch with three lines of context, or "They are the
// same."; texts whose comparison passes the limit are refused, and a
// request asked to stop ends without a patch.
[[nodiscard]] base::Result<std::string> run_diff(const UtilityRequest& request);

// The text with its invisible characters gone and typographic spaces,
// dashes and quotes made plain.
std::string clean_copy(std::string_view text);
// The "text" row: the case styles (0), the counts with what is hidden (1)
// or the lines sorted without repeats or blanks (any other mode).
[[nodiscard]] base::Result<std::string> run_text_tools(const UtilityRequest& request);

}  // namespace utils
