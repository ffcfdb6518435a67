#pragma once

// How alike two findings' texts are, by the words they share: what tells
// a finding an agent reports again from a new one.

#include <string>
#include <string_view>
#include <unordered_set>

namespace review {

// The distinct ASCII-lower-cased runs of ASCII letters and digits of three
// characters or more.
std::unordered_set<std::string> word_set(std::string_view text);
// Shared words over all words of either, 0 when either has none.
double word_likeness(std::string_view a, std::string_view b);
// The name the answer taking uses for the same measure.
inline double text_similarity(std::string_view a, std::string_view b) { return word_likeness(a, b); }

}  // namespace review
