#pragma once

// The `sqlite` utility's answer as text, for the catalogue and for agents
// through `util.run`: a file's tables with their row counts, or a query's
// rows as an aligned text table.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils::sqlite {

// The widest a cell and a column are written.
inline constexpr std::size_t answer_cell_chars = 60;

// The request's `second` is the query; blank lists the tables.
[[nodiscard]] base::Result<std::string> answer_text(const std::filesystem::path& canonical,
                                                    const UtilityRequest& request);
// The catalogue's run function: the request's `text` is the path.
[[nodiscard]] base::Result<std::string> run(const UtilityRequest& request);

// One line of the text table: each cell cut to 60 characters and padded
// to its column's width, joined with " | ", trailing spaces removed.
std::string format_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells);

}  // namespace utils::sqlite
