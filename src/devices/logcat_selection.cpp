/*
 * Turns log lines into row text and works on byte positions within it. row_text lays out the text,
 * word_at finds a word in such text, and copy_text lays the row out again to cut the selection
 * from it, so a change to the layout shifts what stored columns mean. copy_text and chat_text turn
 * match numbers into indexes by subtracting the evicted count. The last two functions edit filter
 * text as tokens separated by whitespace.
 */
#include "devices/logcat_selection.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.h"

namespace devices::logcat {
namespace {

constexpr std::size_t chat_selection_limit = 500;
constexpr std::size_t chat_recent_rows = 80;
constexpr std::size_t error_excerpt_limit = 40;
// Indexed by the numeric value of a line's level in row_text, so the order must follow that enum:
// value 4 gives E.
constexpr std::string_view level_letters = "VDIWEF";

// UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character. The end
// of the text counts as a boundary too. In a two-byte character at offset 0, offset 1 is not a
// boundary.
bool is_boundary_byte(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

char32_t char_at(std::string_view text, std::size_t at) { return base::decode_utf8(text, at).code_point; }

// Needs `at` above 0, since the first step decrements before any check and an unsigned 0 would
// wrap.
std::size_t previous_start(std::string_view text, std::size_t at) {
    do {
        --at;
    } while (at > 0 && !is_boundary_byte(text, at));
    return at;
}

std::string fenced(std::string_view header, std::string_view body) {
    return std::string(header) + "\n```\n" + std::string(body) + "\n```";
}

std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(" \t\n\v\f\r", at);
        if (at == std::string_view::npos) break;
        auto end = text.find_first_of(" \t\n\v\f\r", at);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

}  // namespace

RowText row_text(const LogLine& line) {
    RowText row;
    // A line without a time reads as its bare message; the time, level and tag ranges stay empty
    // at 0.
    if (line.time().empty()) {
        row.text = line.message();
        row.message_range = {0, row.text.size()};
        return row;
    }
    auto append = [&](std::string_view part) {
        ByteRange range{row.text.size(), row.text.size() + part.size()};
        row.text += part;
        return range;
    };
    // The order of the appends fixes the ranges. Time "T", level value 4, tag "A" and message "hi"
    // give "T E A: hi", with time 0-1, level 2-3, tag 4-5 and message 7-9.
    row.time_range = append(line.time());
    row.text += ' ';
    row.level_range = append(level_letters.substr(static_cast<std::size_t>(line.level), 1));
    row.text += ' ';
    row.tag_range = append(line.tag());
    row.text += ": ";
    row.message_range = append(line.message());
    return row;
}

bool is_word_boundary(char32_t c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) return true;
    // The ASCII check must come before the cast: narrowed to a char, U+0128 would become 0x28 and
    // pass for an opening parenthesis. Dots, colons and slashes are not listed, so a package name
    // stays one word.
    return c < 0x80 && std::string_view("()[]{}<>,;\"'=").find(static_cast<char>(c)) != std::string_view::npos;
}

LogSelection word_at(std::uint64_t row, std::string_view text, std::uint64_t column) {
    auto at = static_cast<std::size_t>(std::min<std::uint64_t>(column, text.size()));
    // A column inside a multi-byte character selects nothing, as both ends fall on the same spot.
    if (!is_boundary_byte(text, at)) return {{row, at}, {row, at}};
    std::size_t start = at;
    // The start looks at the character before it, the end at the character under it. In "foo bar",
    // column 3 is the space: the start walks back to 0 and the end stays at 3, which takes "foo".
    while (start > 0) {
        std::size_t before = previous_start(text, start);
        if (is_word_boundary(char_at(text, before))) break;
        start = before;
    }
    std::size_t end = at;
    while (end < text.size() && !is_word_boundary(char_at(text, end))) {
        ++end;
        while (!is_boundary_byte(text, end)) ++end;
    }
    return {{row, start}, {row, end}};
}

std::optional<std::string> copy_text(const FilteredLines& shown, const LogSelection& selection) {
    if (selection.empty() || shown.lines.empty()) return std::nullopt;
    const LogPosition start = selection.start();
    const LogPosition end = selection.end();
    const std::uint64_t first_shown = shown.evicted;
    const std::uint64_t last_shown = shown.evicted + shown.lines.size() - 1;
    std::vector<std::string> pieces;
    // Rows that have left the log are skipped by clamping to what is shown. When the whole
    // selection has left, the loop does not run and the result is none.
    for (std::uint64_t row = std::max(start.row, first_shown); row <= std::min(end.row, last_shown); ++row) {
        const LogLine& line = shown.lines[static_cast<std::size_t>(row - first_shown)];
        RowText text = row_text(line);
        // The columns apply only on the selection's own first and last row. If the first row was
        // evicted, the copy begins at column 0 of the oldest line still shown.
        std::size_t from =
            row == start.row ? static_cast<std::size_t>(std::min<std::uint64_t>(start.column, text.text.size())) : 0;
        std::size_t to = row == end.row
                             ? static_cast<std::size_t>(std::min<std::uint64_t>(end.column, text.text.size()))
                             : text.text.size();
        // An empty row strictly between the ends still yields a blank line, while an end row that
        // contributes no text is left out. A selection ending at column 0 of a row thus adds no
        // trailing newline.
        bool inside = row > start.row && row < end.row;
        if (from >= to && !inside) continue;
        // A row taken whole is copied as the line's own text, not as the layout rebuilt by
        // row_text.
        if (from == 0 && to == text.text.size())
            pieces.push_back(line.text);
        else if (from < to && is_boundary_byte(text.text, from) && is_boundary_byte(text.text, to))
            pieces.push_back(text.text.substr(from, to - from));
        else
            pieces.emplace_back();
    }
    if (pieces.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += pieces[i];
    }
    return joined;
}

std::optional<std::string> chat_text(const FilteredLines& shown, const std::optional<LogSelection>& selection,
                                     std::string_view device_name) {
    std::vector<const LogLine*> rows;
    if (selection && !selection->empty() && !shown.lines.empty()) {
        const std::uint64_t first_shown = shown.evicted;
        const std::uint64_t last_shown = shown.evicted + shown.lines.size() - 1;
        for (std::uint64_t row = std::max(selection->start().row, first_shown);
             row <= std::min(selection->end().row, last_shown); ++row)
            rows.push_back(&shown.lines[static_cast<std::size_t>(row - first_shown)]);
        // Drops from the front so the newest rows stay: of 620 selected rows the first 120 go.
        if (rows.size() > chat_selection_limit)
            rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(chat_selection_limit));
    }
    // Reached without a selection, and also when every selected row has been evicted.
    if (rows.empty()) {
        std::size_t from = shown.lines.size() > chat_recent_rows ? shown.lines.size() - chat_recent_rows : 0;
        for (std::size_t i = from; i < shown.lines.size(); ++i) rows.push_back(&shown.lines[i]);
    }
    if (rows.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += rows[i]->text;
    }
    return fenced("Logcat from " + std::string(device_name) + ":", joined);
}

std::optional<std::string> error_context(const LogHistory& history, const std::vector<std::string>& own_packages) {
    // With no packages known the package term is left out, so errors of every app count.
    auto filter = LogFilter::parse(own_packages.empty() ? "level:error" : "level:error package:mine");
    std::vector<const LogLine*> found;
    const LogLines lines = history.lines();
    // Walks from the newest line back so it can stop at the limit; the join below reverses the
    // order again. The index runs one above the line it reads, which keeps the unsigned counter
    // from wrapping at 0.
    for (std::size_t i = lines.size(); i > 0 && found.size() < error_excerpt_limit; --i) {
        const LogLine& line = lines[i - 1];
        if (filter.matches(line, history.process_name(line.pid), own_packages)) found.push_back(&line);
    }
    if (found.empty()) return std::nullopt;
    std::string joined;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (!joined.empty()) joined.push_back('\n');
        joined += (*it)->text;
    }
    return fenced("Logcat errors:", joined);
}

std::string replace_filter_terms(std::string_view filter, const std::vector<std::string_view>& prefixes,
                                 const std::optional<std::string>& term) {
    std::string out;
    auto add = [&](std::string_view token) {
        if (!out.empty()) out.push_back(' ');
        out += token;
    };
    // Rebuilding from tokens turns each run of whitespace into one space. Filter "level:error
    // foo" with prefix "level:" and term "level:warn" becomes "foo level:warn".
    for (std::string_view token : tokens_of(filter))
        if (std::ranges::none_of(prefixes, [&](std::string_view p) { return token.starts_with(p); })) add(token);
    if (term) add(*term);
    return out;
}

std::string exclude_term(std::string_view filter, std::string_view term) {
    auto tokens = tokens_of(filter);
    // Compares whole tokens, so a term that is only part of a longer token is still added. When it
    // is already there, the filter comes back unchanged, spacing included.
    if (std::ranges::find(tokens, term) != tokens.end()) return std::string(filter);
    std::string joined = std::string(filter) + " " + std::string(term);
    // Trims the ends only and keeps the inner spacing. An empty filter would otherwise leave a
    // leading space before the term.
    auto first = joined.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return {};
    return joined.substr(first, joined.find_last_not_of(" \t\n\v\f\r") - first + 1);
}

}  // namespace devices::logcat
