#pragma once

// The 26 offline tools of the utilities, one constant table in their fixed
// order: what the dialog lists and searches, what `util.list` reports and
// what `util.run` runs. A row's position is the tool's index.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace utils {

// What a run function is given: the first input, the second (empty when
// the tool has none) and the mode as an index into the row's modes. A tool
// whose work can be long (the diff) ends early once `stop` is asked for:
// its caller has gone, or the program quits.
struct UtilityRequest {
    std::string text;
    std::string second;
    std::size_t mode = 0;
    std::stop_token stop{};
};

using RunFunction = base::Result<std::string> (*)(const UtilityRequest&);

struct UtilityEntry {
    std::string_view id;
    std::string_view name;
    std::string_view group;
    std::span<const std::string_view> keywords;
    std::string_view input;
    std::span<const std::string_view> modes;
    RunFunction run = nullptr;
    std::optional<std::string_view> second;
};

inline constexpr std::size_t utility_count = 26;

// The table in its order.
std::span<const UtilityEntry, utility_count> utilities();

// The row whose id is exactly the text (case and blanks count), or none.
const UtilityEntry* utility_by_id(std::string_view id);
std::optional<std::size_t> utility_index(std::string_view id);

// The icon the list shows for a tool's id.
std::string_view utility_icon(std::string_view id);

// The search's query: blanks cut at both ends, then lower-cased.
std::string utility_query(std::string_view text);
// Whether a row matches an already prepared query: its name, group, id or
// a keyword holds it (an empty query matches every row).
bool utility_matches(const UtilityEntry& row, std::string_view query);
// The indices of the rows that match the search text, in table order.
std::vector<std::size_t> matching_utilities(std::string_view text);

// Runs a tool by id and mode index: the tool's output, or its failure; an
// unknown id or a mode past the row's modes is refused with a sentence
// naming what there is.
[[nodiscard]] base::Result<std::string> run_utility(std::string_view id, const UtilityRequest& request);

}  // namespace utils
