#pragma once

// The fuzzy matcher of every list filtered as the user types: the query must
// be a subsequence of the candidate (ASCII letters compared without case),
// and the score prefers word starts, runs of adjacent characters, the last
// path component and short candidates. Pure and safe on any thread.
//
//   search::fuzzy_score("main", "src/main.rs");  // 203
//   search::fuzzy_score("zz", "src/main.rs");    // none

#include <cstdint>
#include <optional>
#include <string_view>

namespace search {

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate);

}  // namespace search
