#pragma once

// What an agent is told of a board: its kinds of things, its sections with
// what lies in each, what lies in none, what each line joins, the comments,
// and what must be fixed in the file. A pure function of the text; it never
// fails and repairs nothing.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace boards {

inline constexpr std::size_t summary_body_limit = 400;

std::string board_summary(std::string_view text);
// The summary of a board whose file could not be read or parsed.
std::string unreadable_summary(std::string_view message);

// The parts of the summary, each on one element as read.
std::string element_line(const base::Json& element);
std::string quote_words(std::string_view words);
std::string element_place(const base::Json& element);
std::string line_end(const base::Json& end);
// The index in `elements` of the section (the last frame in board order)
// whose box holds the element's middle; none outside every section.
std::optional<std::size_t> frame_of(const base::Json& element, const base::Json& elements);
// The indexes of the things (not lines, comments, frames or drawings) in no section.
std::vector<std::size_t> loose_elements(const base::Json& elements);

}  // namespace boards
