/*
 * Works out line copies, moves, deletions and insertions, whitespace deletion ranges and text
 * searches over a string view, leaving the text itself unchanged. The block commands first widen
 * the selection with line_block, which rests on line_start and line_end, then describe one
 * replacement in a LineEdit. Its range counts in the old text and its selection in the new one, so
 * each command works out the shift itself. No state is kept between calls.
 */
#include "editing/line_commands.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace editing {

namespace {

// Where the line holding `offset` begins: just after the last line feed
// before it.
std::size_t line_start(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    // The search starts one byte back, so an offset on a line feed belongs to the line it ends: in
    // "ab\ncd" offset 2 gives 0 and offset 3 gives 3.
    const std::size_t lf = text.rfind('\n', offset - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

// Just past the first line feed at or after `offset`, or the text's end.
std::size_t after_next_line_feed(std::string_view text, std::size_t offset) {
    const std::size_t lf = text.find('\n', offset);
    return lf == std::string_view::npos ? text.size() : lf + 1;
}

std::size_t floor_to_char_boundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && base::is_utf8_continuation(text, offset)) --offset;
    return offset;
}

}  // namespace

std::size_t leading_unicode_space(std::string_view content) {
    return content.size() - base::trim_unicode_space_start(content).size();
}

std::size_t line_end(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) return text.size();
    // The carriage return is left out only when it lies at or after the clamped offset, so the
    // result never falls before it: in "ab\r\n" offset 2 gives 2 and offset 3 gives 3.
    if (end > offset && text[end - 1] == '\r') --end;
    return end;
}

ByteRange line_block(std::string_view text, std::size_t s, std::size_t e) {
    s = std::min(s, text.size());
    e = std::clamp(e, s, text.size());
    const std::size_t start = line_start(text, s);
    // A selection ending just after a line feed steps back over that break, so the line it merely
    // reaches is left out: "ab\r\ncd" with [0, 4) moves e to 2 and gives [0, 2).
    if (s < e && text[e - 1] == '\n') {
        if (start >= e - 1) {
            e = e - 1;
        } else {
            e = text[e - 2] == '\r' ? e - 2 : e - 1;
        }
    }
    return {start, line_end(text, std::max(start, e))};
}

LineEdit copy_lines(std::string_view text, std::size_t s, std::size_t e, bool follow) {
    const auto [a, b] = line_block(text, s, e);
    std::string_view line_break = "\n";
    // A CRLF on either side of the block decides the break, so a last line without one takes the
    // style of the line above it.
    if ((a >= 2 && text.substr(a - 2, 2) == "\r\n") || (b + 2 <= text.size() && text.substr(b, 2) == "\r\n")) {
        line_break = "\r\n";
    }
    LineEdit edit;
    edit.text = std::string(line_break) + std::string(text.substr(a, b - a));
    edit.range_start = edit.range_end = b;
    // The copy starts one block and one break further on: in "ab\ncd" a cursor at 1 moves by 2 + 1
    // to 4, the same column of the copy.
    const std::size_t shift = follow ? (b - a) + line_break.size() : 0;
    edit.selection_start = s + shift;
    edit.selection_end = e + shift;
    return edit;
}

std::optional<LineEdit> move_lines(std::string_view text, std::size_t s, std::size_t e, bool up) {
    const auto [a, b] = line_block(text, s, e);
    const std::string_view lines = text.substr(a, b - a);
    LineEdit edit;
    if (up) {
        if (a == 0) return std::nullopt;
        // text[a - 1] is the line feed that ends the previous line.
        const std::size_t p = line_start(text, a - 1);
        const std::size_t q = line_end(text, p);
        // The bytes from q to a are the break and stay in the middle, so a text without a final
        // break still has none: "ab\ncd" becomes "cd\nab", and a cursor at 4 moves back by 3 to 1.
        edit.text = std::string(lines) + std::string(text.substr(q, a - q)) + std::string(text.substr(p, q - p));
        edit.range_start = p;
        edit.range_end = b;
        edit.selection_start = s - (a - p);
        edit.selection_end = e - (a - p);
        return edit;
    }
    if (b == text.size()) return std::nullopt;
    const std::size_t f = after_next_line_feed(text, b);
    const std::size_t g = line_end(text, f);
    edit.text = std::string(text.substr(f, g - f)) + std::string(text.substr(b, f - b)) + std::string(lines);
    edit.range_start = a;
    edit.range_end = g;
    edit.selection_start = s + (g - b);
    edit.selection_end = e + (g - b);
    return edit;
}

LineEdit delete_lines(std::string_view text, std::size_t s, std::size_t e) {
    const auto [a, b] = line_block(text, s, e);
    const std::size_t column = std::min(s, text.size()) - a;
    LineEdit edit;
    std::size_t landing = 0;
    if (b < text.size()) {
        edit.range_start = a;
        edit.range_end = after_next_line_feed(text, b);
        landing = a;
    } else if (a > 0) {
        // The last line has no break after it, so the one before it goes instead, both bytes of a
        // CRLF; otherwise an empty line would remain.
        edit.range_start = a >= 2 && text[a - 2] == '\r' ? a - 2 : a - 1;
        edit.range_end = text.size();
        landing = line_start(text, a - 1);
    } else {
        edit.range_start = 0;
        edit.range_end = text.size();
    }
    std::string after(text.substr(0, edit.range_start));
    after += text.substr(edit.range_end);
    const std::size_t length = line_end(after, landing) - landing;
    // The kept column may fall inside a character of the landing line; the
    // cursor then stands before that character.
    const std::size_t cursor = floor_to_char_boundary(after, landing + std::min(column, length));
    edit.selection_start = edit.selection_end = cursor;
    return edit;
}

LineEdit open_line(std::string_view text, std::size_t offset, bool below) {
    const std::size_t ls = line_start(text, offset);
    const std::size_t le = line_end(text, offset);
    const std::string_view indent = text.substr(ls, leading_unicode_space(text.substr(ls, le - ls)));
    LineEdit edit;
    if (below) {
        edit.text.assign(1, '\n').append(indent);
        // The new line feed goes in before the line's own break, which then ends the new line.
        // With "  ab" and offset 3, the insertion is at 4 and the cursor lands at 4 + 1 + 2 = 7.
        edit.range_start = edit.range_end = le;
        edit.selection_start = edit.selection_end = le + 1 + indent.size();
    } else {
        edit.text.assign(indent).push_back('\n');
        edit.range_start = edit.range_end = ls;
        edit.selection_start = edit.selection_end = ls + indent.size();
    }
    return edit;
}

std::optional<ByteRange> word_left_range(std::string_view slice, std::size_t cursor) {
    const std::size_t c = std::min(cursor, slice.size());
    if (c == 0) return std::nullopt;
    if (slice[c - 1] == '\n') {
        if (c >= 2 && slice[c - 2] == '\r') return ByteRange{c - 2, c};
        return ByteRange{c - 1, c};
    }
    const std::size_t ls = line_start(slice, c);
    const std::string_view before = slice.substr(ls, c - ls);
    if (base::is_blank(before)) return ByteRange{ls, c};
    // The run is measured in bytes; one below 2 is left to the text input, while "a  " with the
    // cursor at 3 gives [1, 3).
    const std::size_t w = before.size() - base::trim_unicode_space_end(before).size();
    if (w < 2) return std::nullopt;
    return ByteRange{c - w, c};
}

std::optional<ByteRange> word_right_range(std::string_view slice, std::size_t cursor) {
    const std::size_t c = std::min(cursor, slice.size());
    const std::size_t le = line_end(slice, c);
    if (c == le) {
        if (c == slice.size()) return std::nullopt;
        return ByteRange{c, after_next_line_feed(slice, c)};
    }
    const std::string_view after = slice.substr(c, le - c);
    if (base::is_blank(after)) return ByteRange{c, le};
    const std::size_t w = after.size() - base::trim_unicode_space_start(after).size();
    if (w < 2) return std::nullopt;
    return ByteRange{c, c + w};
}

std::optional<ByteRange> find_next_occurrence(std::string_view text, std::string_view needle, std::size_t from,
                                              std::size_t current_start, std::size_t current_end) {
    // An empty needle would match without moving the search on.
    if (needle.empty()) return std::nullopt;
    from = floor_to_char_boundary(text, from);
    const ByteRange current{current_start, current_end};
    for (std::size_t at = from;;) {
        const std::size_t m = text.find(needle, at);
        if (m == std::string_view::npos) break;
        if (ByteRange found{m, m + needle.size()}; found != current) return found;
        at = m + needle.size();
    }
    for (std::size_t at = 0;;) {
        const std::size_t m = text.find(needle, at);
        // The wrapped pass takes only matches that end by from: in "foo bar foo" with from 11 and
        // [8, 11) current, it returns [0, 3).
        if (m == std::string_view::npos || m + needle.size() > from) break;
        if (ByteRange found{m, m + needle.size()}; found != current) return found;
        at = m + needle.size();
    }
    return std::nullopt;
}

}  // namespace editing
