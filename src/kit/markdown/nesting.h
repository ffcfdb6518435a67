#pragma once

// The nesting estimate a Markdown text passes before the parser sees it.
// The parser can fail on deep nesting; this reads each line once and needs
// no parse. The limits are the caller's policy: the parser's own wrapper
// (parse.h) asks it with its depth and bracket limits, the program's guard
// with tighter ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kit::markdown {

// Each limit is passed only when a count becomes strictly greater.
struct NestingLimits {
    // Containers stacked on one line, each counted with half its indentation.
    int max_container_depth = 32;
    // Square brackets left open within one paragraph.
    int max_open_brackets = 1024;
    // Emphasis runs the parser would have to pair.
    int max_delimiter_tally = 32;
};

// The first limit a text passes, with the count that passed it: for
// containers the whole line's count.
struct NestingExcess {
    enum class Kind : std::uint8_t { Containers, Brackets, Delimiters };
    Kind kind = Kind::Containers;
    int count = 0;
    friend bool operator==(const NestingExcess&, const NestingExcess&) = default;
};
// None for a text within the limits (and for an empty text).
std::optional<NestingExcess> nesting_excess(std::string_view text, const NestingLimits& limits = {});

// Whether the text nests deeper than the limits. False for an empty text.
bool nests_too_deep(std::string_view text, const NestingLimits& limits = {});

// The length of the longest run of consecutive backticks.
std::size_t longest_backtick_run(std::string_view text);

}  // namespace kit::markdown
