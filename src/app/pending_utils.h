#pragma once

// The developer utilities' catalogue and runner as the control methods use
// them, until the utilities component exists. The catalogue is complete; the
// run functions of the tools themselves are not here yet.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace app::pending {

struct UtilityEntry {
    std::string_view id;
    std::string_view title;
    std::string_view input_label;
    std::vector<std::string_view> modes;
    std::optional<std::string_view> second_label;
};

// The 26 utilities in the dialog's order.
std::span<const UtilityEntry> utility_catalogue();
const UtilityEntry* utility_by_id(std::string_view id);

// Runs a utility's mode on the inputs: the output text or the tool's failure.
[[nodiscard]] base::Result<std::string> run_utility(std::string_view id, std::size_t mode, const std::string& text,
                                                    const std::string& second);
// Runs a read-only query on a SQLite file; an empty query lists its tables.
[[nodiscard]] base::Result<std::string> run_sqlite_query(const std::string& path, const std::string& query);
// The text without surrounding white space, then without surrounding quotes.
std::string path_from_text(std::string_view text);

}  // namespace app::pending
