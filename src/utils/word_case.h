#pragma once

// The words of a name or phrase in any style (parseJSONResponse, foo_bar,
// "3d model"), and the ten case styles made from them.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace utils {

// The words in text order, each lower-cased by the full Unicode mapping.
std::vector<std::string> split_words(std::string_view text);
// The text by the full Unicode upper-case mapping.
std::string upper_text(std::string_view text);

using CaseStyles = std::array<std::pair<std::string_view, std::string>, 10>;
// camelCase to dot.case from the words; lowercase and UPPERCASE from the
// text itself, its separators and line breaks kept.
CaseStyles case_styles(std::string_view text);

}  // namespace utils
