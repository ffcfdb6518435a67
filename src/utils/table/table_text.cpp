/*
 * Reads pasted delimited text into a header and rows, and writes rows as JSON. `read_table`
 * guesses the separator from one sample line, splits the whole text with it, drops blank rows and
 * then settles the header, so the order of its steps decides which row names the columns.
 * `table_to_json` works on names and rows given separately, so a caller may pass names other than
 * those read. Rows keep their uneven lengths until then, and are evened out while the objects are
 * built.
 */
#include "utils/table/table_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "preview/csv_records.h"

namespace utils {

namespace {

// The order breaks ties in `guess_separator`, where a later candidate beats an earlier one with
// the same count.
constexpr std::array<char, 4> candidates = {',', '\t', ';', '|'};

std::string_view sample_line(std::string_view text) {
    std::size_t at = 0;
    // With text that ends in a line feed, `at` reaches the size and one empty line is looked at;
    // the next step goes past the size and ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!base::trim_unicode_space(line).empty()) return line;
        at = end + 1;
    }
    return {};
}

char guess_separator(std::string_view sample) {
    std::array<std::size_t, 4> counts{};
    bool quoted = false;
    for (const char c : sample) {
        // Separators inside quotes do not count: in "a;b;c",d with the first three letters quoted,
        // the comma wins by one to none. A doubled quote flips the state twice and so leaves it as
        // it was.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (c == candidates[i]) ++counts[i];
    }
    std::size_t best = 0;
    // `>=` lets the later candidate win a tie: a,b;c has one comma and one semicolon and is split
    // at the semicolon. When nothing was counted, `best` ends on the last candidate, hence the
    // separate fallback to a comma below.
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i] >= counts[best]) best = i;
    return counts[best] == 0 ? ',' : candidates[best];
}

std::vector<std::vector<std::string>> split_rows(std::string_view text, char separator) {
    std::vector<std::vector<std::string>> rows;
    preview::CsvRecords records(text, separator);
    std::vector<std::string> row;
    while (records.next(row)) rows.push_back(std::move(row));
    return rows;
}

// A row of several empty cells is not blank: it has separators, so it is kept as data.
bool blank_row(const std::vector<std::string>& row) {
    return row.size() == 1 && base::trim_unicode_space(row[0]).empty();
}

}  // namespace

TableReading read_table(std::string_view text, bool has_header) {
    // A spreadsheet's "CSV UTF-8" starts with a byte order mark, which is no
    // part of the first name.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const char separator = guess_separator(sample_line(text));
    std::vector<std::vector<std::string>> rows = split_rows(text, separator);
    // Done before the header is taken; otherwise a blank first line would name the columns.
    std::erase_if(rows, blank_row);
    if (rows.empty()) return std::string("There are no rows.");
    TableText table;
    table.separator = separator;
    if (has_header) {
        table.header = std::move(rows.front());
        rows.erase(rows.begin());
    } else {
        std::size_t widest = 0;
        for (const auto& row : rows) widest = std::max(widest, row.size());
        table.header.reserve(widest);
        for (std::size_t i = 1; i <= widest; ++i) table.header.push_back(fmt::format("Column {}", i));
    }
    table.rows = std::move(rows);
    return table;
}

base::Json table_to_json(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows) {
    base::Json array = base::Json::array();
    // With the names a and b, the row 1,2,3 becomes {"a": "1", "b": "2", "null": ["3"]}, and the
    // row 1 becomes {"a": "1", "b": ""}.
    for (const auto& row : rows) {
        base::Json object = base::Json::object();
        for (std::size_t i = 0; i < names.size(); ++i) object[names[i]] = i < row.size() ? row[i] : std::string();
        // Cells past the names are kept, never dropped: as a list under the
        // key Python's csv.DictReader gives them (its restkey, None, which
        // JSON writes as "null").
        if (row.size() > names.size()) {
            base::Json rest = base::Json::array();
            for (std::size_t i = names.size(); i < row.size(); ++i) rest.push_back(row[i]);
            object[std::string(extra_cells_key)] = std::move(rest);
        }
        array.push_back(std::move(object));
    }
    return array;
}

std::string table_json_text(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows) {
    // Cells are not checked for valid UTF-8 by the reader: invalid bytes
    // are replaced rather than refused.
    return table_to_json(names, rows).dump(2, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace utils
