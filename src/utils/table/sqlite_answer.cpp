/*
 * Renders the contents of a SQLite file as plain text. Control enters at `run`, which resolves the
 * path the request gives, or at `answer_text`, which needs a path that is already canonical; there
 * a blank query leads to the table listing and other text is run as SQL. Both branches take their
 * data from the reader, build a list of lines and join them without a final line feed. A failure
 * on the way is handed up in place of the text.
 */
#include "utils/table/sqlite_answer.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "utils/table/sqlite_reader.h"

namespace utils::sqlite {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

base::Result<std::string> list_answer(const std::filesystem::path& path) {
    const std::vector<TableInfo> tables = QM_TRY(list_tables(path));
    if (tables.empty()) return std::string("No tables.");
    std::vector<std::string> lines;
    for (const TableInfo& table : tables)
        if (!table.is_view) lines.push_back(fmt::format("{} ({} rows)", table.name, table.count));
    return joined_lines(lines);
}

base::Result<std::string> query_answer(const std::filesystem::path& path, std::string_view sql) {
    const QueryResult result = QM_TRY(query(path, sql));
    std::vector<std::vector<std::string>> grid;
    grid.reserve(result.rows.size() + 1);
    std::vector<std::string>& names = grid.emplace_back();
    for (const QueryColumn& column : result.columns) names.push_back(column.name);
    for (const auto& row : result.rows) {
        std::vector<std::string>& texts = grid.emplace_back();
        texts.reserve(row.size());
        for (const CellValue& value : row) texts.push_back(cell_text(value));
    }
    // Widths count characters, not bytes, and stop at 60. The names are row 0 of the grid, so they
    // widen a column too: "id" over the values 7 and 1234 gives width 4.
    std::vector<std::size_t> widths(result.columns.size(), 0);
    for (const auto& row : grid)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], std::min(base::utf8_char_count(row[c]), answer_cell_chars));
    std::vector<std::string> lines;
    lines.reserve(grid.size() + 2);
    lines.push_back(format_row(widths, grid[0]));
    // "-+-" is as wide as the " | " between cells, so the plus signs fall under the bars: widths 2
    // and 4 give "---+-----".
    std::string rule;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        if (c) rule += "-+-";
        rule.append(widths[c], '-');
    }
    lines.push_back(std::move(rule));
    for (std::size_t r = 1; r < grid.size(); ++r) lines.push_back(format_row(widths, grid[r]));
    // Past the cap the true total is unknown, so the line then speaks of the first rows instead of
    // giving a count.
    lines.push_back(result.truncated ? fmt::format("(the first {} rows)", row_cap)
                                     : fmt::format("({} rows)", result.rows.size()));
    return joined_lines(lines);
}

}  // namespace

std::string format_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
    std::string line;
    const std::size_t n = std::min(widths.size(), cells.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i) line += " | ";
        const std::string_view cut = base::first_chars(cells[i], answer_cell_chars);
        line += cut;
        // Measured after the cut, in characters: padding by bytes would shift the columns after a
        // cell such as "é", which takes two bytes.
        const std::size_t chars = base::utf8_char_count(cut);
        if (chars < widths[i]) line.append(widths[i] - chars, ' ');
    }
    return std::string(base::trim_unicode_space_end(line));
}

base::Result<std::string> answer_text(const std::filesystem::path& canonical, const UtilityRequest& request) {
    const std::string_view sql = base::trim_unicode_space(request.second);
    if (sql.empty()) return list_answer(canonical);
    return query_answer(canonical, sql);
}

base::Result<std::string> run(const UtilityRequest& request) {
    const std::filesystem::path path = QM_TRY(resolve_path(request.text));
    return answer_text(path, request);
}

}  // namespace utils::sqlite
