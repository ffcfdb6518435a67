#pragma once

// The small pieces that describe a finding wherever the program writes it
// for people (its line comment, its entry in the review body, an issue, a
// Markdown copy), and the hidden markers by which it finds the finding
// again in what it posted: "<!-- qm:F3 -->" ends a line comment and
// "<!-- qm:F3:fixed -->" ends a check-box line.

#include <optional>
#include <string>
#include <string_view>

#include "store/reviews.h"

namespace review {

// "Open", "Fixed", "Not a problem", "Won't fix"; "Open" for any other.
std::string_view status_word(std::string_view status);
// "Crash or hang, in specific conditions", or empty when either has no class.
std::string impact_words(const store::PrFinding& finding);
// The suggestion in words and the suggested code in a fence; `info` follows
// the opening fence ("suggestion" offers it as a GitHub suggestion).
std::string fix_text(const store::PrFinding& finding, std::string_view info);
// The code of a fenced block, or the text without its outer line breaks.
std::string strip_fence(std::string_view code);

std::string finding_marker(std::string_view label);
// The finding's line comment, ending with its marker.
std::string finding_comment(const store::PrFinding& finding, bool offer_suggestion);
// The label of the first marker of a body when it is a single-part one.
std::optional<std::string> marker_label(std::string_view body);

// Cut to at most `limit` bytes at a character boundary, "…" added when cut.
std::string cut_bytes(std::string_view text, std::size_t limit);

}  // namespace review
