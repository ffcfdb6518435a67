#pragma once

// Pasted delimited text (a CSV file, a spreadsheet's copied cells) read into
// a header and rows, its separator guessed from its first line with text;
// and rows written as a JSON array of objects of strings. Malformed quoting
// is read, never refused.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace utils {

struct TableText {
    std::vector<std::string> header;
    // In the order of the text; rows are neither padded nor cut.
    std::vector<std::vector<std::string>> rows;
    // ',', '\t', ';' or '|'.
    char separator = ',';
};

// The reading, or its one failure, "There are no rows.".
using TableReading = std::variant<TableText, std::string>;

// A leading byte order mark is dropped. With `has_header` the first row
// names the columns; without it they are
// "Column 1" to "Column N" for the longest row.
TableReading read_table(std::string_view text, bool has_header);

// One object per row, a member per name in order, every value a string
// ("" where the row has no cell); a repeated name keeps its first place
// and its last value. A row's cells past the names go, in order, into a
// list under `extra_cells_key`, last, where Python's csv.DictReader puts
// them.
inline constexpr std::string_view extra_cells_key = "null";
base::Json table_to_json(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows);

// The array with two-space indentation, non-ASCII unescaped, no final line feed.
std::string table_json_text(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows);

}  // namespace utils
