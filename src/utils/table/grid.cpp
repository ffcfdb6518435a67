/*
 * Holds table data for display and sorts it without moving the rows. A grid is built from CSV
 * records or a query result, and its order list maps each display row to a stored row. Sorting
 * rewrites that list, and cell lookups go through it. Cells that read as numbers are compared
 * through integer keys, other pairs through their lower-cased texts; the sort prepares both once
 * per row instead of calling the single-pair comparison.
 */
#include "utils/table/grid.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/unistr.h>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace utils {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The IEEE 754 total order as unsigned integers: -NaN < -inf < … < -0 < +0
// < … < +inf < NaN.
std::uint64_t total_order_key(double value) {
    // Negative values have the sign bit set, and flipping every bit makes larger magnitudes
    // smaller and clears that bit; the others just gain it. So -2 (0xC000…) gives 0x3FFF…, -1
    // (0xBFF0…) gives 0x400F…, and 1 (0x3FF0…) gives 0xBFF0….
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

bool is_ascii(std::string_view text) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass the
    // test without the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const std::string empty_text;

// A row shorter than the grid reads as empty text in its missing columns, which lets the sort
// treat it like the others. The view refers to the row's string, so the row must outlive it.
std::string_view text_of(const std::vector<GridCell>& row, std::size_t column) {
    return column < row.size() && row[column].text ? std::string_view(*row[column].text) : empty_text;
}

}  // namespace

SharedText shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

SortDirection next_direction(SortDirection current) {
    switch (current) {
        case SortDirection::None:
            return SortDirection::Descending;
        case SortDirection::Descending:
            return SortDirection::Ascending;
        case SortDirection::Ascending:
            return SortDirection::None;
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    return SortDirection::None;
}

// Checks the syntax by hand before converting, so that the whole text must be a number: "5.", ".5"
// and "+1e3" are read, while "1.2.3", "12 kg" and "1e" are not. The sign is taken off first
// because std::from_chars refuses a leading plus.
std::optional<double> cell_number(std::string_view text) {
    text = base::trim_unicode_space(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view rest = text;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (base::ascii_iequals(rest, "inf") || base::ascii_iequals(rest, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    // The sign is copied onto the NaN, since multiplying a NaN by -1 need not change its sign, and
    // the sort order tells -nan from nan.
    if (base::ascii_iequals(rest, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    // Digits with at most one point, then an optional exponent.
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    // The power of ten of the first significant digit, to tell an overflow
    // from an underflow.
    long magnitude = 0;
    bool significant = false;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (is_digit(c)) {
            ++digits;
            if (c != '0' && !significant) significant = true;
            // Counts integer digits from the first nonzero one, or, below 1, goes down for each
            // zero after the point: "123" gives 3, "0.5" gives 0 and "0.001" gives -2.
            if (!point && significant) ++magnitude;
            if (point && !significant) --magnitude;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Turns away a lone sign or point, and words that begin with no digit.
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < rest.size()) {
        if (rest[i] != 'e' && rest[i] != 'E') return std::nullopt;
        std::size_t j = i + 1;
        bool exponent_negative = false;
        if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) exponent_negative = rest[j++] == '-';
        if (j == rest.size()) return std::nullopt;
        for (; j < rest.size(); ++j) {
            if (!is_digit(rest[j])) return std::nullopt;
            // Held at a million so that a long run of exponent digits cannot overflow, while
            // staying far beyond the range of a double.
            exponent = std::min(exponent * 10 + (rest[j] - '0'), 1'000'000L);
        }
        if (exponent_negative) exponent = -exponent;
    }
    double value = 0;
    // An out-of-range result does not say in which direction and leaves `value` alone, so the
    // digit count decides: "1e400" gives 1 + 400, above zero, hence infinity; "1e-400" gives 1 -
    // 400, hence zero.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error == std::errc::result_out_of_range)
        value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    // Multiplying keeps the sign of zero, so "-0" sorts just below "0".
    return sign * value;
}

std::string full_lower(std::string_view text) {
    // Plain ASCII, which needs no Unicode rules, skips the conversion to UTF-16 and back.
    if (is_ascii(text)) return base::ascii_lower(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// "10" is greater than "9" because both are numbers, but "10" is less than "9a" because one text
// makes the pair compare as texts. "1" and "1.0" are equal.
int compare_cells(std::string_view a, std::string_view b) {
    const std::optional<double> x = cell_number(a);
    const std::optional<double> y = cell_number(b);
    if (x && y) {
        const std::uint64_t kx = total_order_key(*x);
        const std::uint64_t ky = total_order_key(*y);
        return kx < ky ? -1 : kx > ky ? 1 : 0;
    }
    const int c = full_lower(a).compare(full_lower(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The widest of the header and the records sets the column count: a header of two titles over a
// record of four cells adds "Column 3" and "Column 4". Short records are not padded, so looking up
// a cell past their end finds none.
Grid Grid::from_csv(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& records) {
    Grid grid;
    std::size_t count = header.size();
    for (const auto& record : records) count = std::max(count, record.size());
    grid.m_columns.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        grid.m_columns.push_back({shared_text(k < header.size() ? header[k] : fmt::format("Column {}", k + 1)), {}});
    grid.m_rows.reserve(records.size());
    for (const auto& record : records) {
        std::vector<GridCell>& row = grid.m_rows.emplace_back();
        row.reserve(record.size());
        for (const std::string& text : record) row.push_back({shared_text(text), false});
    }
    // Needed after the rows are filled: with an empty order list, `cell` would find nothing.
    grid.reset_order();
    return grid;
}

Grid Grid::from_query(sqlite::QueryResult result) {
    Grid grid;
    grid.m_columns.reserve(result.columns.size());
    for (sqlite::QueryColumn& column : result.columns)
        grid.m_columns.push_back(
            {shared_text(std::move(column.name)),
             column.decl_type ? std::optional(shared_text(std::move(*column.decl_type))) : std::nullopt});
    grid.m_rows.reserve(result.rows.size());
    for (auto& values : result.rows) {
        std::vector<GridCell>& row = grid.m_rows.emplace_back();
        row.reserve(values.size());
        for (sqlite::CellValue& value : values) {
            // Remembered apart from the text, so a real NULL can be told from a string that spells
            // "NULL".
            const bool null = std::holds_alternative<sqlite::Null>(value);
            if (auto* text = std::get_if<std::string>(&value))
                row.push_back({shared_text(std::move(*text)), false});
            else
                row.push_back({shared_text(sqlite::cell_text(value)), null});
        }
    }
    grid.reset_order();
    return grid;
}

// `column` must be below the column count, as it is not checked. Only the first `measured_rows`
// stored rows are looked at, so sorting does not change the width.
GridColumnSpec Grid::column_spec(std::size_t column) const {
    const GridColumn& info = m_columns[column];
    std::size_t header = base::utf8_char_count(*info.name) + 4;
    if (info.type_label) header += base::utf8_char_count(**info.type_label) + 1;
    std::size_t cells = 0;
    const std::size_t measured = std::min(m_rows.size(), measured_rows);
    for (std::size_t r = 0; r < measured; ++r)
        if (column < m_rows[r].size()) cells = std::max(cells, base::utf8_char_count(*m_rows[r][column].text));
    const float chars = static_cast<float>(std::max(header, cells));
    // The key uses the position because titles may repeat. A column "id" of type "INTEGER" with
    // short cells needs 2 + 4 + 7 + 1 = 14 characters, so 7.5 * 14 + 24 = 129; up to 5 characters
    // give the lower bound of 64, and 45 or more the upper one of 360.
    return {fmt::format("c{}", column), info.name, std::clamp(7.5f * chars + 24.0f, 64.0f, 360.0f)};
}

void Grid::reset_order() {
    m_order.resize(m_rows.size());
    for (std::size_t r = 0; r < m_order.size(); ++r) m_order[r] = r;
}

void Grid::sort(std::size_t column, SortDirection direction) {
    // Starting from the stored order each time makes ties come out as they were read, whatever
    // sort came before, and is all that None needs.
    reset_order();
    if (direction == SortDirection::None || m_rows.empty()) return;
    // The comparison of `compare_cells`, with each row's number read once
    // and its lower-cased text made only when a text takes part.
    std::vector<std::uint64_t> keys(m_rows.size());
    std::vector<char> numbers(m_rows.size());
    bool all_numbers = true;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (const std::optional<double> number = cell_number(text_of(m_rows[r], column))) {
            keys[r] = total_order_key(*number);
            numbers[r] = 1;
        } else {
            all_numbers = false;
        }
    }
    // With numbers alone, no lower-cased copies have to be made.
    if (all_numbers) {
        const auto number_less = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
        if (direction == SortDirection::Ascending)
            std::stable_sort(m_order.begin(), m_order.end(), number_less);
        else
            std::stable_sort(m_order.begin(), m_order.end(),
                             [&](std::size_t a, std::size_t b) { return number_less(b, a); });
        return;
    }
    std::vector<std::string> lowered;
    {
        // Rows that hold numbers need their text too, since they may be compared with a row that
        // does not.
        lowered.resize(m_rows.size());
        for (std::size_t r = 0; r < m_rows.size(); ++r) lowered[r] = full_lower(text_of(m_rows[r], column));
    }
    const auto less = [&](std::size_t a, std::size_t b) {
        if (numbers[a] && numbers[b]) return keys[a] < keys[b];
        return lowered[a] < lowered[b];
    };
    if (direction == SortDirection::Ascending)
        std::stable_sort(m_order.begin(), m_order.end(), less);
    else
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
}

// The pointer goes into the stored rows, which sorting leaves in place: after a sort it still
// refers to the same cell, though perhaps not to the same display row.
const GridCell* Grid::cell(std::size_t display_row, std::size_t column) const {
    if (display_row >= m_order.size()) return nullptr;
    const auto& row = m_rows[m_order[display_row]];
    return column < row.size() ? &row[column] : nullptr;
}

// The result shares ownership of the text, so it stays valid after the grid is replaced.
std::optional<SharedText> Grid::cell_text(std::size_t display_row, std::size_t column) const {
    const GridCell* found = cell(display_row, column);
    if (!found) return std::nullopt;
    return found->text;
}

}  // namespace utils
