#include "terminal/emulator.h"

#include <locale.h>
#include <vterm.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"

namespace terminal {

namespace {

CellColor from_vterm(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return {};
    if (VTERM_COLOR_IS_INDEXED(&color))
        return {.kind = CellColor::Kind::Indexed, .index = color.indexed.idx, .rgb = {}};
    return {.kind = CellColor::Kind::Rgb, .index = 0, .rgb = {color.rgb.red, color.rgb.green, color.rgb.blue}};
}

VTermColor to_vterm(const CellColor& color, bool foreground) {
    VTermColor out;
    switch (color.kind) {
        case CellColor::Kind::Indexed:
            vterm_color_indexed(&out, color.index);
            break;
        case CellColor::Kind::Rgb:
            vterm_color_rgb(&out, color.rgb.r, color.rgb.g, color.rgb.b);
            break;
        case CellColor::Kind::Default:
            vterm_color_rgb(&out, 0, 0, 0);
            out.type |= foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
            break;
    }
    return out;
}

// A cell's colours and attributes as a cell without its character.
Cell pen_of(const VTermScreenCell& in) {
    Cell pen;
    pen.fg = from_vterm(in.fg, true);
    pen.bg = from_vterm(in.bg, false);
    std::uint16_t flags = 0;
    if (in.attrs.bold) flags |= Cell::bold_flag;
    if (in.attrs.italic) flags |= Cell::italic_flag;
    if (in.attrs.strike) flags |= Cell::strike_flag;
    if (in.attrs.reverse) flags |= Cell::inverse_flag;
    flags |= static_cast<std::uint16_t>((in.attrs.underline & 3) << Cell::underline_shift);
    // The font number holds faint (see FaintScanner).
    if (in.attrs.font != 0) flags |= Cell::dim_flag;
    pen.flags = flags;
    return pen;
}

// The cell of `in` made from its pen: the right half of a wide character
// keeps only the colours; combining marks make the cell a cluster.
Cell with_character(Cell pen, const VTermScreenCell& in, Emulator::Clusters& clusters) {
    if (in.chars[0] == static_cast<std::uint32_t>(-1)) {
        pen.flags = Cell::spacer_flag;
        return pen;
    }
    pen.ch = in.chars[0];
    if (in.width == 2) pen.flags |= Cell::wide_flag;
    if (in.chars[0] != 0 && in.chars[1] != 0) {
        std::u32string text;
        for (std::size_t k = 0; k < VTERM_MAX_CHARS_PER_CELL && in.chars[k] != 0; ++k) text.push_back(in.chars[k]);
        if (auto number = clusters.number_of(std::move(text))) {
            pen.ch = *number;
            pen.flags |= Cell::cluster_flag;
        }
    }
    return pen;
}

Cell from_vterm(const VTermScreenCell& in, Emulator::Clusters& clusters) {
    return with_character(pen_of(in), in, clusters);
}

// Whether two cells convert to the same pen. Equal colour bytes are the same
// colour; unequal ones may still be, which only costs a conversion.
bool same_pen(const VTermScreenCell& a, const VTermScreenCell& b) {
    return a.attrs.bold == b.attrs.bold && a.attrs.italic == b.attrs.italic && a.attrs.strike == b.attrs.strike &&
           a.attrs.reverse == b.attrs.reverse && a.attrs.underline == b.attrs.underline &&
           a.attrs.font == b.attrs.font && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 &&
           std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}

// A row as the history keeps it, written in place: the pen is converted once
// for each run of cells that share it, which is most of a row.
void copy_row(const VTermScreenCell* cells, std::size_t count, std::vector<Cell>& line, Emulator::Clusters& clusters) {
    line.resize(count);
    Cell* out = line.data();
    Cell pen;
    const VTermScreenCell* pen_from = nullptr;
    for (std::size_t c = 0; c < count; ++c) {
        const VTermScreenCell& in = cells[c];
        if (pen_from == nullptr || !same_pen(in, *pen_from)) {
            pen = pen_of(in);
            pen_from = &in;
        }
        out[c] = with_character(pen, in, clusters);
    }
}

void to_vterm(const Cell& cell, VTermScreenCell& out, const Emulator::Clusters& clusters) {
    out = VTermScreenCell{};
    if (cell.cluster() && cell.ch < clusters.texts.size()) {
        const std::u32string& text = clusters.texts[cell.ch];
        for (std::size_t k = 0; k < text.size() && k < VTERM_MAX_CHARS_PER_CELL; ++k) out.chars[k] = text[k];
    } else {
        out.chars[0] = cell.spacer() ? static_cast<std::uint32_t>(-1) : cell.ch;
    }
    out.width = cell.wide() ? 2 : 1;
    out.attrs.bold = cell.bold();
    out.attrs.italic = cell.italic();
    out.attrs.strike = cell.strike();
    out.attrs.reverse = cell.inverse();
    out.attrs.underline = static_cast<unsigned>(cell.underline());
    out.attrs.font = cell.dim() ? 1 : 0;
    out.fg = to_vterm(cell.fg, true);
    out.bg = to_vterm(cell.bg, false);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

locale_t utf8_locale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t fold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t locale = utf8_locale();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    locale_t locale = utf8_locale();
    return locale && iswupper_l(static_cast<wint_t>(c), locale);
}

// One character of valid UTF-8 at `at`; `length` receives its byte count.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t* length = nullptr) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t n = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    char32_t c = n == 1 ? byte : n == 2 ? byte & 0x1f : n == 3 ? byte & 0x0f : byte & 0x07;
    for (std::size_t k = 1; k < n && at + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3f);
    if (length) *length = n;
    return c;
}

void append_char(std::string& out, char32_t c) { base::append_utf8(out, c == 0 ? U' ' : c); }

void trim_end(std::string& text) {
    // Only ASCII blanks are written by the grid's empty cells; wider white
    // space is cut too, character by character.
    for (;;) {
        if (text.empty()) return;
        std::size_t begin = text.size() - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xc0) == 0x80) --begin;
        char32_t c = decode_at(text, begin);
        if (!is_space(c)) return;
        text.resize(begin);
    }
}

}  // namespace

std::optional<std::uint32_t> Emulator::Clusters::number_of(std::u32string text) {
    if (auto found = numbers.find(text); found != numbers.end()) return found->second;
    // Number 0 stays unused, so that a cell's `ch` of 0 always means that
    // nothing was written to it.
    if (texts.empty()) texts.emplace_back();
    if (texts.size() >= max_clusters) return std::nullopt;
    const auto number = static_cast<std::uint32_t>(texts.size());
    texts.push_back(text);
    numbers.emplace(std::move(text), number);
    return number;
}

bool Cell::is_blank() const {
    return (ch == 0 || ch == U' ') && (flags & ~dim_flag) == 0 && fg == CellColor{} && bg == CellColor{};
}

std::optional<SearchQuery> SearchQuery::make(std::string_view text) {
    if (text.empty() || !base::is_valid_utf8(text)) return std::nullopt;
    SearchQuery query;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        char32_t c = decode_at(text, i, &length);
        i += length;
        if (is_upper(c)) query.ignore_case = false;
        query.folded.push_back(c);
    }
    if (query.ignore_case)
        for (auto& c : query.folded) c = fold(c);
    return query;
}

struct Emulator::Callbacks {
    VTermScreenCallbacks screen{};
};

Emulator::Emulator(int rows, int columns, std::size_t history_limit)
    : m_rows(std::max(rows, 1)),
      m_columns(std::max(columns, min_columns)),
      m_history_limit(history_limit),
      m_program_colors(color_slot_count),
      m_callbacks(std::make_unique<Callbacks>()) {
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    m_screen = vterm_obtain_screen(m_vterm);
    m_state = vterm_obtain_state(m_vterm);
    auto& cb = m_callbacks->screen;
    cb.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) { return on_push_line(cols, cells, user); };
    cb.sb_popline = [](int cols, VTermScreenCell* cells, void* user) { return on_pop_line(cols, cells, user); };
    cb.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return on_property(static_cast<int>(prop), value, user);
    };
    cb.damage = [](VTermRect rect, void* user) {
        return on_damage(rect.start_row, rect.end_row, rect.start_col, rect.end_col, user);
    };
    cb.moverect = [](VTermRect dest, VTermRect src, void* user) {
        // A resize moves the rows of the screen as it was, whole.
        const auto& self = *static_cast<Emulator*>(user);
        return on_move_rows(dest.start_row, src.start_row, src.end_row,
                            src.start_col == 0 && (src.end_col == self.m_columns || self.m_resizing), user);
    };
    cb.movecursor = [](VTermPos pos, VTermPos, int, void* user) { return on_move_cursor(pos.row, pos.col, user); };
    vterm_screen_set_callbacks(m_screen, &cb, this);
    vterm_output_set_callback(
        m_vterm, [](const char* bytes, size_t length, void* user) { on_output(bytes, length, user); }, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    // Each cell's damage comes as it is written, which the wrap marks read.
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_CELL);
    m_row_wraps.assign(static_cast<std::size_t>(m_rows), false);
    m_other_row_wraps.assign(static_cast<std::size_t>(m_rows), false);
    m_row_ends.assign(static_cast<std::size_t>(m_rows), {});
    m_other_row_ends.assign(static_cast<std::size_t>(m_rows), {});
    vterm_screen_reset(m_screen, 1);
}

Emulator::~Emulator() { vterm_free(m_vterm); }

namespace {

// A cell as the parser hands it over that the history need not keep: blank,
// without attributes (faint shows only in text), in the default colours.
bool is_blank_raw(const VTermScreenCell& cell) {
    if (cell.chars[0] != 0 && cell.chars[0] != U' ') return false;
    const auto& a = cell.attrs;
    if (a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike) return false;
    return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

}  // namespace

int Emulator::on_damage(int start_row, int end_row, int start_column, int end_column, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    const auto row_count = static_cast<int>(self.m_row_wraps.size());
    // The parser redraws the screen it resized: the rows keep their marks
    // and what a narrower screen kept of them.
    if (self.m_resizing) return 1;
    // What the program writes to a row replaces the cells a narrower screen
    // kept of it: they would show beside text that no longer leads to them.
    for (int r = std::max(start_row, 0); r < std::min(end_row, static_cast<int>(self.m_row_ends.size())); ++r)
        if (RowEnd& end = self.m_row_ends[static_cast<std::size_t>(r)]; !end.cells.empty()) end = {};
    const int width = end_column - start_column;
    if (end_row - start_row != 1 || width < 1 || width > 2) {
        // An erase that reaches a row's end ends its mark; the tracked
        // character stays, as the parser keeps its place after an erase.
        if (end_column >= self.m_columns)
            for (int r = std::max(start_row, 0); r < std::min(end_row, row_count); ++r)
                self.m_row_wraps[static_cast<std::size_t>(r)] = false;
        return 1;
    }
    if (start_row < 0 || start_row >= row_count) return 1;
    // A character that does not fit at the end of a row starts the next.
    if (start_column == 0 && self.m_last_glyph && self.m_last_glyph->end_column + width > self.m_columns) {
        if (self.m_last_glyph->row == start_row - 1 && start_row > 0)
            self.m_row_wraps[static_cast<std::size_t>(start_row - 1)] = true;
        else if (self.m_last_glyph->row == -1 && start_row == 0 && !self.m_history_wraps.empty())
            self.m_history_wraps.back() = true;
    }
    if (end_column >= self.m_columns) self.m_row_wraps[static_cast<std::size_t>(start_row)] = false;
    self.m_last_glyph = LastGlyph{.row = start_row, .column = start_column, .end_column = end_column};
    return 1;
}

int Emulator::on_move_rows(int dest_row, int src_start_row, int src_end_row, bool whole_width, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    const int pushed = std::exchange(self.m_pushed, 0);
    const int shift = dest_row - src_start_row;
    // A taller screen takes lines back from the history onto its top, each
    // moving the rows down in the old screen's marks; `reshape_wraps` puts
    // them in place once, at the new size.
    if (self.m_resizing && shift > 0) return 1;
    const auto end_count = static_cast<int>(self.m_row_ends.size());
    if (!whole_width) {
        // A move within side margins rewrites part of the rows it touches.
        for (int r = std::max(std::min(src_start_row, dest_row), 0);
             r < std::min(std::max(src_end_row, src_end_row + shift), end_count); ++r)
            self.m_row_ends[static_cast<std::size_t>(r)] = {};
        return 1;
    }
    std::vector<RowEnd> ends_before = std::move(self.m_row_ends);
    self.m_row_ends.assign(ends_before.size(), {});
    for (int r = 0; r < end_count; ++r)
        if (r < src_start_row || r >= src_end_row)
            self.m_row_ends[static_cast<std::size_t>(r)] = std::move(ends_before[static_cast<std::size_t>(r)]);
    for (int r = std::max(src_start_row, 0); r < std::min(src_end_row, end_count); ++r)
        if (r + shift >= 0 && r + shift < end_count)
            self.m_row_ends[static_cast<std::size_t>(r + shift)] = std::move(ends_before[static_cast<std::size_t>(r)]);
    const auto row_count = static_cast<int>(self.m_row_wraps.size());
    std::vector<bool> moved = self.m_row_wraps;
    for (int r = std::max(src_start_row, 0); r < std::min(src_end_row, row_count); ++r) {
        moved[static_cast<std::size_t>(r)] = false;
        if (r + shift >= 0 && r + shift < row_count)
            moved[static_cast<std::size_t>(r + shift)] = self.m_row_wraps[static_cast<std::size_t>(r)];
    }
    self.m_row_wraps = std::move(moved);
    if (auto& glyph = self.m_last_glyph; glyph && glyph->row >= 0) {
        if (glyph->row >= src_start_row && glyph->row < src_end_row)
            glyph->row += shift;
        else if (glyph->row < src_start_row && glyph->row >= dest_row)
            glyph = pushed > 0 && glyph->row == 0 ? std::optional(LastGlyph{-1, glyph->column, glyph->end_column})
                                                  : std::nullopt;
    }
    return 1;
}

int Emulator::on_move_cursor(int row, int column, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    // Text ends with the cursor on its last character while the next one
    // waits to wrap; any other place is a movement that ends the wrap.
    if (self.m_last_glyph && !(row == self.m_last_glyph->row && column >= self.m_last_glyph->column))
        self.m_last_glyph.reset();
    return 1;
}

bool Emulator::wraps(int line) const {
    if (line >= 0) return line < static_cast<int>(m_row_wraps.size()) && m_row_wraps[static_cast<std::size_t>(line)];
    const int index = history_size() + line;
    return index >= 0 && m_history_wraps[static_cast<std::size_t>(index)];
}

int Emulator::on_push_line(int columns, const void* raw, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    // The rows leave from the top, one push each, before the rest moves up.
    const auto pushed_row = static_cast<std::size_t>(self.m_pushed++);
    const bool wrapped = pushed_row < self.m_row_wraps.size() && self.m_row_wraps[pushed_row];
    if (self.m_last_glyph && self.m_last_glyph->row == static_cast<int>(pushed_row) && pushed_row == 0)
        self.m_last_glyph->row = -1;
    const auto* cells = static_cast<const VTermScreenCell*>(raw);
    int used = columns;
    while (used > 0 && is_blank_raw(cells[used - 1])) --used;
    std::vector<Cell> line = self.history_storage();
    copy_row(cells, static_cast<std::size_t>(used), line, self.m_clusters);
    // The row leaves whole, with what a narrower screen kept of its end.
    if (pushed_row < self.m_row_ends.size())
        if (RowEnd end = std::exchange(self.m_row_ends[pushed_row], {}); !end.cells.empty()) {
            line.resize(static_cast<std::size_t>(end.from));
            line.insert(line.end(), end.cells.begin(), end.cells.end());
        }
    self.push_history(std::move(line), wrapped);
    return 1;
}

int Emulator::on_pop_line(int columns, void* raw, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    if (self.m_history.empty()) return 0;
    auto* cells = static_cast<VTermScreenCell*>(raw);
    const auto& line = self.m_history.back();
    for (int c = 0; c < columns; ++c)
        to_vterm(c < static_cast<int>(line.size()) ? line[c] : Cell{}, cells[c], self.m_clusters);
    // A line kept at a greater width may end in the first half of a wide
    // character, which the parser would finish past the screen's edge; it
    // stays with the cells the screen has no room for.
    int from = columns;
    if (columns > 0 && cells[columns - 1].width > 1) {
        to_vterm(Cell{}, cells[columns - 1], self.m_clusters);
        from = columns - 1;
    }
    RowEnd end{.from = from, .cells = {}};
    if (from < static_cast<int>(line.size())) end.cells.assign(line.begin() + from, line.end());
    self.m_popped_ends.push_back(std::move(end));
    self.m_history.pop_back();
    self.m_popped_wraps.push_back(self.m_history_wraps.back());
    self.m_history_wraps.pop_back();
    self.m_display_offset = std::min(self.m_display_offset, self.history_size());
    return 1;
}

int Emulator::on_property(int property, void* raw, void* user) {
    auto& self = *static_cast<Emulator*>(user);
    auto* value = static_cast<VTermValue*>(raw);
    switch (static_cast<VTermProp>(property)) {
        case VTERM_PROP_TITLE:
            if (value->string && base::is_valid_utf8(value->string)) self.m_title = std::string(value->string);
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self.m_cursor_visible = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            // Entering, the main screen's marks wait; the alternate starts
            // without any, and leaving brings the main screen's back.
            self.m_alternate = value->boolean != 0;
            std::swap(self.m_row_wraps, self.m_other_row_wraps);
            std::swap(self.m_row_ends, self.m_other_row_ends);
            if (value->boolean) {
                self.m_row_wraps.assign(self.m_row_wraps.size(), false);
                self.m_row_ends.assign(self.m_row_ends.size(), {});
            }
            self.m_last_glyph.reset();
            break;
        default:
            break;
    }
    return 1;
}

void Emulator::on_output(const char* bytes, std::size_t length, void* user) {
    static_cast<Emulator*>(user)->m_replies.append(bytes, length);
}

bool Emulator::feed_some(std::string_view bytes, std::size_t parser_bytes) {
    if (m_parsed == m_guarded.size()) {
        m_guarded.clear();
        m_parsed = 0;
    }
    // A write of nothing must not end the guard's write: it closes an open
    // string's part with a NUL.
    if (!bytes.empty()) m_guard.filter(bytes, m_guarded, m_replies);
    if (m_parsed == m_guarded.size()) return false;
    parse(parser_bytes);
    vterm_screen_flush_damage(m_screen);
    return m_parsed < m_guarded.size();
}

namespace {

// A pair of margins from the parser's answer to a status request for them,
// "DCS 1 $ r <first>;<last> <final> ST", counted from 0 with the end past
// the last line or column.
struct Margins {
    int start = 0;
    int end = 0;
};

std::optional<Margins> margins_of(std::string_view answer) {
    const std::size_t at = answer.find("$r");
    if (at == std::string_view::npos) return std::nullopt;
    const char* first = answer.data() + at + 2;
    const char* last = answer.data() + answer.size();
    int start = 0;
    int end = 0;
    auto [semicolon, start_error] = std::from_chars(first, last, start);
    if (start_error != std::errc() || semicolon == last || *semicolon != ';') return std::nullopt;
    auto [rest, end_error] = std::from_chars(semicolon + 1, last, end);
    if (end_error != std::errc()) return std::nullopt;
    return Margins{.start = start - 1, .end = end};
}

// A region the parser's scrolling can work in: it bounds a margin's end by
// a smaller screen but keeps its start, and then moves rows by a negative
// count, which corrupts its memory. An unreadable answer counts as unsafe.
bool fits(const std::optional<Margins>& margins) { return margins && margins->start < margins->end; }

}  // namespace

void Emulator::parse(std::size_t parser_bytes) {
    const std::string_view bytes = m_guarded;
    std::size_t at = m_parsed;
    std::size_t given = 0;
    while (at < bytes.size() && given < parser_bytes) {
        // Lines go at once only from between sequences: the last write may
        // have ended inside one, which the parser finishes with these bytes.
        if (m_faint.idle())
            if (const std::size_t taken = write_lines_at_once(bytes, at)) {
                at += taken;
                given += taken / 8;
                continue;
            }
        // Up to the end of the line. The faint scanner reads only what the
        // parser is given, so it knows where the parser's sequences stand.
        const std::size_t line_end = bytes.find('\n', at);
        const std::string_view line =
            bytes.substr(at, line_end == std::string_view::npos ? std::string_view::npos : line_end + 1 - at);
        at += line.size();
        given += line.size();
        m_faint_marks.clear();
        m_faint.scan(line, m_faint_marks);
        std::size_t done = 0;
        for (const FaintMark& faint : m_faint_marks) {
            // The pen just before the final byte is what the sequence starts
            // from: the bytes before it may have restored a saved pen.
            const std::size_t final_byte = faint.end - 1;
            vterm_input_write(m_vterm, line.data() + done, final_byte - done);
            VTermValue font{};
            vterm_state_get_penattr(m_state, VTERM_ATTR_FONT, &font);
            vterm_input_write(m_vterm, line.data() + final_byte, 1);
            const bool on =
                faint.effect == FaintMark::Effect::Keep ? font.number != 0 : faint.effect == FaintMark::Effect::On;
            // Also undoes a font the program chose, which is never shown.
            vterm_input_write(m_vterm, on ? "\x1b[11m" : "\x1b[10m", 5);
            done = faint.end;
        }
        vterm_input_write(m_vterm, line.data() + done, line.size() - done);
    }
    m_parsed = at;
}

// The pen as the parser keeps it, for the lines that go to the history
// without it: what its SGR handling does with the parameters it is given.
struct LinePen {
    CellColor fg;
    CellColor bg;
    bool bold = false;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    int underline = 0;
    int font = 0;

    Cell cell(char32_t ch) const {
        Cell out;
        out.ch = ch;
        out.fg = fg;
        out.bg = bg;
        std::uint16_t flags = 0;
        if (bold) flags |= Cell::bold_flag;
        if (italic) flags |= Cell::italic_flag;
        if (strike) flags |= Cell::strike_flag;
        if (reverse) flags |= Cell::inverse_flag;
        flags |= static_cast<std::uint16_t>((underline & 3) << Cell::underline_shift);
        if (font != 0) flags |= Cell::dim_flag;
        out.flags = flags;
        return out;
    }
    // The parser erases the rows a scroll brings in with its whole pen.
    bool is_default() const {
        return !bold && !italic && !blink && !reverse && !strike && underline == 0 && font == 0 && fg == CellColor{} &&
               bg == CellColor{};
    }
    // What the history trims from a line's end, as `is_blank_raw` does.
    bool blank_space() const {
        return !bold && !italic && !blink && !reverse && !strike && underline == 0 && fg == CellColor{} &&
               bg == CellColor{};
    }
};

namespace {

// A parameter of at most three digits, none for an empty one.
std::optional<int> small_number(std::string_view token) {
    int value = 0;
    if (token.empty()) return 0;
    if (token.size() > 3) return std::nullopt;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Applies an SGR sequence's parameters to `pen`; false for parameters this
// reading is not sure of (sub-parameters, colours out of range), which the
// parser is left to read.
bool apply_sgr(std::string_view params, LinePen& pen) {
    std::array<int, 16> args{};
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const std::size_t semicolon = params.find(';', from);
        const std::string_view token =
            params.substr(from, semicolon == std::string_view::npos ? semicolon : semicolon - from);
        const std::optional<int> value = small_number(token);
        if (!value || count == args.size()) return false;
        args[count++] = *value;
        if (semicolon == std::string_view::npos) break;
        from = semicolon + 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int code = args[i];
        switch (code) {
            case 0:
                pen = LinePen{};
                break;
            case 1:
                pen.bold = true;
                break;
            case 3:
                pen.italic = true;
                break;
            case 4:
                pen.underline = 1;
                break;
            case 5:
                pen.blink = true;
                break;
            case 7:
                pen.reverse = true;
                break;
            case 9:
                pen.strike = true;
                break;

            case 21:
                pen.underline = 2;
                break;
            case 22:
                pen.bold = false;
                break;
            case 23:
                pen.italic = false;
                break;
            case 24:
                pen.underline = 0;
                break;
            case 25:
                pen.blink = false;
                break;
            case 27:
                pen.reverse = false;
                break;
            case 29:
                pen.strike = false;
                break;
            case 39:
                pen.fg = {};
                break;
            case 49:
                pen.bg = {};
                break;
            case 38:
            case 48: {
                CellColor& color = code == 38 ? pen.fg : pen.bg;
                if (i + 2 < count && args[i + 1] == 5 && args[i + 2] < 256) {
                    color = {.kind = CellColor::Kind::Indexed, .index = std::uint8_t(args[i + 2]), .rgb = {}};
                    i += 2;
                } else if (i + 4 < count && args[i + 1] == 2 && args[i + 2] < 256 && args[i + 3] < 256 &&
                           args[i + 4] < 256) {
                    color = {.kind = CellColor::Kind::Rgb,
                             .index = 0,
                             .rgb = {std::uint8_t(args[i + 2]), std::uint8_t(args[i + 3]), std::uint8_t(args[i + 4])}};
                    i += 4;
                } else {
                    return false;
                }
                break;
            }
            default:
                if (code >= 10 && code <= 19) {
                    pen.font = code - 10;
                } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
                    pen.fg = {.kind = CellColor::Kind::Indexed,
                              .index = std::uint8_t(code >= 90 ? code - 90 + 8 : code - 30),
                              .rgb = {}};
                } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
                    pen.bg = {.kind = CellColor::Kind::Indexed,
                              .index = std::uint8_t(code >= 100 ? code - 100 + 8 : code - 40),
                              .rgb = {}};
                }
                // Others change nothing a cell keeps.
                break;
        }
    }
    return true;
}

}  // namespace

LinePen Emulator::parser_pen() const {
    LinePen pen;
    VTermValue value{};
    const auto flag = [&](VTermAttr attr) {
        vterm_state_get_penattr(m_state, attr, &value);
        return value.boolean != 0;
    };
    pen.bold = flag(VTERM_ATTR_BOLD);
    pen.italic = flag(VTERM_ATTR_ITALIC);
    pen.blink = flag(VTERM_ATTR_BLINK);
    pen.reverse = flag(VTERM_ATTR_REVERSE);
    pen.strike = flag(VTERM_ATTR_STRIKE);
    vterm_state_get_penattr(m_state, VTERM_ATTR_UNDERLINE, &value);
    pen.underline = value.number;
    vterm_state_get_penattr(m_state, VTERM_ATTR_FONT, &value);
    pen.font = value.number;
    vterm_state_get_penattr(m_state, VTERM_ATTR_FOREGROUND, &value);
    pen.fg = from_vterm(value.color, true);
    vterm_state_get_penattr(m_state, VTERM_ATTR_BACKGROUND, &value);
    pen.bg = from_vterm(value.color, false);
    return pen;
}

void Emulator::push_history(std::vector<Cell>&& line, bool wrapped) {
    if (m_history.size() >= m_history_limit && !m_history.empty()) {
        m_history.pop_front();
        m_history_wraps.pop_front();
        ++m_dropped;
    } else if (m_display_offset > 0) {
        // The view stays on the lines it shows while output goes on.
        ++m_display_offset;
    }
    m_history.push_back(std::move(line));
    m_history_wraps.push_back(wrapped);
}

std::vector<Cell> Emulator::history_storage() {
    // A full ring gives its oldest line's storage to the newest.
    if (m_history.size() >= m_history_limit && !m_history.empty()) return std::move(m_history.front());
    return {};
}

namespace {

// The SGR sequence that gives the parser `pen`, whose colours are the
// default ones.
std::string pen_sequence(const LinePen& pen) {
    std::string out = "\x1b[0";
    if (pen.bold) out += ";1";
    if (pen.italic) out += ";3";
    if (pen.underline == 1) out += ";4";
    if (pen.underline == 2) out += ";21";
    if (pen.blink) out += ";5";
    if (pen.reverse) out += ";7";
    if (pen.strike) out += ";9";
    out += fmt::format(";{}m", 10 + pen.font);
    if (pen.underline == 3) out += "\x1b[4:3m";
    return out;
}

}  // namespace

bool Emulator::bottom_row_empty() const {
    const int row = m_rows - 1;
    const auto index = static_cast<std::size_t>(row);
    if (index >= m_row_wraps.size() || m_row_wraps[index]) return false;
    if (index < m_row_ends.size() && !m_row_ends[index].cells.empty()) return false;
    // As a row the default pen erased: the scroll makes it the top row,
    // which the first line that stays is written over, as over any other.
    VTermScreenCell cell;
    for (int column = 0; column < m_columns; ++column) {
        if (!vterm_screen_get_cell(m_screen, VTermPos{.row = row, .col = column}, &cell) || cell.chars[0] != 0 ||
            !is_blank_raw(cell) || cell.attrs.font != 0)
            return false;
    }
    return true;
}

namespace {

// Where the run of printable ASCII from `at` ends. Output is mostly such
// runs, so they are found eight bytes a step: in a word's bytes, a borrow
// or carry starts only at a byte outside the range, so the lowest flagged
// byte is the first outside it.
std::size_t printable_run_end(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::size_t n = bytes.size();
    while (at + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        // Below 0x20, or 0x7f and above.
        const std::uint64_t outside = ((word - ones * 0x20) & ~word & highs) | (((word + ones) | word) & highs);
        if (outside) return at + std::size_t(std::countr_zero(outside) / 8);
        at += 8;
    }
    while (at < n && static_cast<unsigned char>(bytes[at]) >= 0x20 && static_cast<unsigned char>(bytes[at]) <= 0x7e)
        ++at;
    return at;
}

}  // namespace

namespace {

// Whether writing `count` characters from column `width` of a line (counted
// over its rows) moves onto a next row: the character after a full row wraps.
bool wraps_within(std::size_t width, std::size_t count, std::size_t columns) {
    const std::size_t first_wrap = std::max<std::size_t>(1, (width + columns - 1) / columns) * columns;
    return first_wrap < width + count;
}

}  // namespace

std::size_t Emulator::write_lines_at_once(std::string_view bytes, std::size_t from) {
    // Each line feed at the bottom of the screen moves every row of it up
    // by one, which costs the parser a copy of the whole screen a line, and
    // every line that leaves it a read of each of its cells. A run of whole
    // lines of plain text and colours, written from the start of the bottom
    // row, makes the screen what scrolling once by their number and writing
    // them from that many rows up makes it: the same rows leave for the
    // history in the same order, and the rows the scroll brings in are
    // erased with the same pen, the default one, which each line ends in. Of
    // a run longer than the screen, the lines that would only pass through
    // it go to the history straight away, their pen followed here, and the
    // parser is given only the pen they leave. A line wider than the screen
    // takes the rows it wraps over: those that pass leave as those rows,
    // each but the last marked as wrapping, and of the lines that stay the
    // parser wraps each itself, scrolling out the first rows of the first
    // when they outnumber the screen's.
    const int rows = m_rows;
    if (rows < 3 || bytes.size() - from < 64) return 0;
    VTermPos at;
    vterm_state_get_cursorpos(m_state, &at);
    if (at.row != rows - 1 || at.col != 0) return 0;
    const LinePen start_pen = parser_pen();
    if (!start_pen.is_default()) return 0;

    // The first reading finds the lines and reads each colour sequence once,
    // keeping the pen it leaves; the second makes the cells of the lines
    // that pass from the printable runs and those pens, and gives the few
    // that stay on the screen to the parser as they came, with the faint
    // turns the first found.
    std::vector<FoundLine>& lines = m_lines_found;
    std::vector<PenTurn>& turns = m_pen_turns;
    lines.clear();
    turns.clear();
    LinePen pen = start_pen;
    std::size_t i = from;
    std::size_t width = 0;
    FoundLine line{.begin = from, .first_turn = 0, .width = 0};
    // Past the screen's height the lines go to the history only when the
    // screen's bottom row is empty, as the first of them starts on it, and
    // never from the alternate screen, which has none: otherwise every line
    // goes to the parser, and no more are taken than the screen shows.
    const bool may_pass = !m_alternate && bottom_row_empty();
    const std::size_t screen_rows = std::size_t(rows - 1);
    const std::size_t columns = std::size_t(m_columns);
    std::size_t rows_taken = 0;
    while (i < bytes.size() && (may_pass || rows_taken < screen_rows)) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c <= 0x7e) {
            const std::size_t run_end = printable_run_end(bytes, i);
            // A wrap at the bottom row scrolls in a row the parser erases
            // with the pen's background, which the rows made here would not
            // have: such a line is left to the parser.
            if (pen.bg != CellColor{} && wraps_within(width, run_end - i, columns)) break;
            width += run_end - i;
            i = run_end;
            continue;
        }
        if (c == '\r') {
            // A line written with CR LF comes through the terminal's own
            // translation as CR CR LF.
            std::size_t feed = i + 1;
            while (feed < bytes.size() && bytes[feed] == '\r') ++feed;
            if (feed >= bytes.size() || bytes[feed] != '\n') break;
            if (!pen.is_default()) break;
            line.width = width;
            // A row filled to its last column waits for the next character
            // to wrap, and the line feed comes first.
            line.rows = std::max<std::size_t>(1, (width + columns - 1) / columns);
            rows_taken += line.rows;
            lines.push_back(line);
            i = feed + 1;
            width = 0;
            line = {.begin = i, .first_turn = turns.size(), .width = 0};
            continue;
        }
        if (c != 0x1b || i + 1 >= bytes.size() || bytes[i + 1] != '[') break;
        std::size_t end = i + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end >= bytes.size() || bytes[end] != 'm') break;
        const std::string_view params = bytes.substr(i + 2, end - i - 2);
        const int font_before = pen.font;
        if (!apply_sgr(params, pen)) break;
        i = end + 1;
        PenTurn turn{.end = i, .look = {}, .blank = false, .faint = PenTurn::Faint::Untouched};
        // Faint lives in the font number, as the parse sets it after each
        // sequence that touches it: only one holding a 2, or a 1 before a
        // digit (10 to 19), may.
        bool may_touch = false;
        for (std::size_t k = 0; k < params.size() && !may_touch; ++k)
            may_touch = params[k] == '2' ||
                        (params[k] == '1' && k + 1 < params.size() && params[k + 1] >= '0' && params[k + 1] <= '9');
        if (may_touch)
            if (const auto effect = sgr_faint_effect(params)) {
                const bool on =
                    *effect == FaintMark::Effect::Keep ? font_before != 0 : *effect == FaintMark::Effect::On;
                pen.font = on ? 1 : 0;
                turn.faint = on ? PenTurn::Faint::On : PenTurn::Faint::Off;
            }
        turn.look = pen.cell(0);
        turn.blank = pen.blank_space();
        turns.push_back(turn);
    }
    if (lines.size() < 2) return 0;
    // Scrolling within margins, or placing the cursor from a margin, is
    // another matter.
    const auto region = margins_of(ask_parser("\x1bP$qr\x1b\\"));
    if (!region || region->start != 0 || region->end != rows) return 0;
    const auto sides = margins_of(ask_parser("\x1bP$qs\x1b\\"));
    if (sides && (sides->start != 0 || sides->end != m_columns)) return 0;
    if (ask_parser("\x1b[?6$p").find("?6;1$y") != std::string::npos) return 0;

    const std::size_t count = lines.size();
    // The lines that stay are the fewest at the end that fill the rows above
    // the bottom one, or all of them.
    std::size_t passing = count;
    std::size_t shown_rows = 0;
    while (passing > 0 && (!may_pass || shown_rows < screen_rows)) shown_rows += lines[--passing].rows;
    const std::size_t taken_end = line.begin;
    // The rows the lines push out, then the lines that pass, then the ones
    // that stay, from the row where the last ends above the bottom row.
    const int scrolled = int(std::min(shown_rows, screen_rows));
    std::string& out = m_lines_at_once;
    out = fmt::format("\x1b[{}S", passing > 0 ? rows - 1 : scrolled);
    vterm_input_write(m_vterm, out.data(), out.size());
    out.clear();
    std::vector<Cell>& cells = m_passing_cells;
    std::vector<std::pair<std::size_t, bool>>& pens = m_passing_pens;
    for (std::size_t n = 0; n < passing; ++n) {
        cells.clear();
        pens.clear();
        Cell look = start_pen.cell(0);
        pens.emplace_back(0, true);
        std::size_t t = lines[n].first_turn;
        std::size_t k = lines[n].begin;
        const std::size_t line_end = lines[n + 1].begin;
        while (k < line_end) {
            const auto c = static_cast<unsigned char>(bytes[k]);
            if (c >= 0x20 && c <= 0x7e) {
                // A run shares its pen: its cells are the pen's, each with its character.
                const std::size_t run_end = printable_run_end(bytes.substr(0, line_end), k);
                const std::size_t first = cells.size();
                cells.resize(first + (run_end - k), look);
                for (std::size_t j = k; j < run_end; ++j)
                    cells[first + (j - k)].ch = static_cast<unsigned char>(bytes[j]);
                k = run_end;
            } else if (c == 0x1b) {
                look = turns[t].look;
                pens.emplace_back(cells.size(), turns[t].blank);
                k = turns[t++].end;
            } else {
                ++k;
            }
        }
        for (std::size_t row = 0, from = 0; row < lines[n].rows; ++row, from += columns) {
            const std::size_t end = std::min(cells.size(), from + columns);
            // The history keeps a row up to its last cell that is not a
            // blank of the plain pen.
            std::size_t used = end;
            for (std::size_t pen_at = pens.size(); used > from; --used) {
                while (pens[pen_at - 1].first >= used) --pen_at;
                if (!pens[pen_at - 1].second || cells[used - 1].ch != ' ') break;
            }
            std::vector<Cell> kept = history_storage();
            // Exactly, so the row grows no storage it does not keep.
            kept.assign(cells.begin() + std::ptrdiff_t(std::min(from, used)), cells.begin() + std::ptrdiff_t(used));
            push_history(std::move(kept), row + 1 < lines[n].rows);
        }
    }
    // Every line ends in the default pen, which the lines that pass leave
    // the parser.
    if (passing > 0) out += pen_sequence(start_pen);
    out += fmt::format("\x1b[{};1H", rows - scrolled);
    for (std::size_t n = passing; n < count; ++n) {
        std::size_t k = lines[n].begin;
        const std::size_t line_end = n + 1 < count ? lines[n + 1].begin : taken_end;
        // The turns of the unfinished line after the last stay out.
        const std::size_t turns_end = n + 1 < count ? lines[n + 1].first_turn : line.first_turn;
        for (std::size_t t = lines[n].first_turn; t < turns_end; ++t) {
            if (turns[t].faint == PenTurn::Faint::Untouched) continue;
            out.append(bytes.data() + k, turns[t].end - k);
            out += turns[t].faint == PenTurn::Faint::On ? "\x1b[11m" : "\x1b[10m";
            k = turns[t].end;
        }
        out.append(bytes.data() + k, line_end - k);
    }
    vterm_input_write(m_vterm, out.data(), out.size());
    return taken_end - from;
}

std::string Emulator::take_replies() { return std::exchange(m_replies, {}); }
std::optional<std::string> Emulator::take_title() { return std::exchange(m_title, std::nullopt); }

void Emulator::set_program_color(int slot, std::optional<Rgb> value) {
    if (slot >= 0 && slot < color_slot_count) m_program_colors[static_cast<std::size_t>(slot)] = value;
}

std::optional<Rgb> Emulator::program_color(int slot) const {
    if (slot < 0 || slot >= color_slot_count) return std::nullopt;
    return m_program_colors[static_cast<std::size_t>(slot)];
}

std::string Emulator::ask_parser(std::string_view request) {
    const std::size_t before = m_replies.size();
    vterm_input_write(m_vterm, request.data(), request.size());
    std::string answer = m_replies.substr(before);
    m_replies.resize(before);
    return answer;
}

void Emulator::keep_margins_inside() {
    // The left and right margins are answered only while the program has
    // them on. Those it set while they were off may come back outside the
    // screen, which costs no memory: the parser moves whole lines only for
    // a region as wide as the screen.
    const bool rows_fit = fits(margins_of(ask_parser("\x1bP$qr\x1b\\")));
    const bool columns_fit = fits(margins_of(ask_parser("\x1bP$qs\x1b\\")));
    if (rows_fit && columns_fit) return;
    VTermPos at;
    vterm_state_get_cursorpos(m_state, &at);
    // Margins reset as xterm resets them on a resize, to the whole screen;
    // setting them takes the cursor home, so it is put back after.
    std::string reset;
    if (!rows_fit) reset += "\x1b[r";
    if (!columns_fit) reset += "\x1b[s";
    vterm_input_write(m_vterm, reset.data(), reset.size());
    int row = std::clamp(at.row, 0, m_rows - 1);
    int column = std::clamp(at.col, 0, m_columns - 1);
    // In origin mode the cursor is placed from the region's corner.
    if (ask_parser("\x1b[?6$p").find("?6;1$y") != std::string::npos) {
        if (auto top = margins_of(ask_parser("\x1bP$qr\x1b\\"))) row -= top->start;
        if (auto left = margins_of(ask_parser("\x1bP$qs\x1b\\"))) column -= left->start;
    }
    const std::string move = fmt::format("\x1b[{};{}H", std::max(row, 0) + 1, std::max(column, 0) + 1);
    vterm_input_write(m_vterm, move.data(), move.size());
}

void Emulator::resize(int rows, int columns) {
    rows = std::max(rows, 1);
    columns = std::max(columns, min_columns);
    if (rows == m_rows && columns == m_columns) return;
    // The guard and the faint scanner stand at the end of what they read,
    // which the parser must have been given before it is asked anything.
    finish_parsing();
    const int old_rows = m_rows;
    m_resizing = true;
    if (columns < m_columns) cut_row_ends(columns);
    m_rows = rows;
    m_columns = columns;
    m_pushed = 0;
    m_popped_wraps.clear();
    m_popped_ends.clear();
    vterm_set_size(m_vterm, rows, columns);
    reshape_wraps(old_rows);
    // The parser moves the cursor with the lines a smaller screen pushes
    // out and may leave it above the screen, where the next character or
    // control writes outside its lines; a control sequence brings it back.
    // A sequence the program was in the middle of is cancelled for it, as
    // the controls inside it would run before its end: a resize rarely
    // falls there, and a cut sequence only shows its rest as text.
    if (!m_guard.idle()) {
        vterm_input_write(m_vterm, "\x18", 1);
        m_guard.cancel();
        m_faint.cancel();
    }
    keep_margins_inside();
    vterm_input_write(m_vterm, SequenceGuard::cursor_clamp.data(), SequenceGuard::cursor_clamp.size());
    vterm_screen_flush_damage(m_screen);
    m_resizing = false;
    m_display_offset = std::min(m_display_offset, history_size());
}

void Emulator::cut_row_ends(int columns) {
    // The parser drops what its narrower rows have no room for; the row
    // keeps it, so that a wider screen, or the row's leaving for the
    // history, has every cell again.
    for (int row = 0; row < m_rows && row < static_cast<int>(m_row_ends.size()); ++row) {
        const int width = kept_width(row);
        std::vector<Cell> cells;
        for (int c = columns; c < width; ++c) cells.push_back(kept_cell({row, c}));
        // Written blanks stay: at a row's end that wraps they are the text's own.
        while (!cells.empty() && cells.back() == Cell{}) cells.pop_back();
        m_row_ends[static_cast<std::size_t>(row)] = RowEnd{.from = columns, .cells = std::move(cells)};
    }
}

void Emulator::reshape_wraps(int old_rows) {
    // The parser pushes rows from the top into the history when the screen
    // gets shorter and takes lines back onto its top when it grows; the
    // marks move with their rows.
    const auto rows = static_cast<std::size_t>(m_rows);
    const auto pushed = static_cast<std::size_t>(std::exchange(m_pushed, 0));
    const std::vector<bool> popped = std::exchange(m_popped_wraps, {});
    std::vector<bool> next(rows, false);
    std::size_t at = 0;
    for (auto it = popped.rbegin(); it != popped.rend() && at < rows; ++it) next[at++] = *it;
    for (std::size_t r = pushed; r < static_cast<std::size_t>(old_rows) && r < m_row_wraps.size() && at < rows; ++r)
        next[at++] = m_row_wraps[r];
    m_row_wraps = std::move(next);
    m_other_row_wraps.resize(rows, false);
    std::vector<RowEnd> popped_ends = std::exchange(m_popped_ends, {});
    std::vector<RowEnd> ends(rows);
    at = 0;
    for (auto it = popped_ends.rbegin(); it != popped_ends.rend() && at < rows; ++it) ends[at++] = std::move(*it);
    for (std::size_t r = pushed; r < static_cast<std::size_t>(old_rows) && r < m_row_ends.size() && at < rows; ++r)
        ends[at++] = std::move(m_row_ends[r]);
    m_row_ends = std::move(ends);
    m_other_row_ends.resize(rows);
    m_last_glyph.reset();
}

Cell Emulator::screen_cell(int row, int column) const {
    if (row >= 0 && row < static_cast<int>(m_row_ends.size()))
        if (const RowEnd& end = m_row_ends[static_cast<std::size_t>(row)]; !end.cells.empty() && column >= end.from) {
            const auto index = static_cast<std::size_t>(column - end.from);
            return index < end.cells.size() ? end.cells[index] : Cell{};
        }
    VTermScreenCell raw;
    if (!vterm_screen_get_cell(m_screen, VTermPos{.row = row, .col = column}, &raw)) return {};
    return from_vterm(raw, m_clusters);
}

char32_t Emulator::base_of(const Cell& cell) const {
    if (!cell.cluster()) return cell.ch;
    return cell.ch < m_clusters.texts.size() ? m_clusters.texts[cell.ch].front() : U' ';
}

void Emulator::append_cell(std::string& out, const Cell& cell) const {
    if (!cell.cluster()) return append_char(out, cell.ch);
    for (char32_t c : chars(cell)) base::append_utf8(out, c);
}

std::u32string Emulator::chars(const Cell& cell) const {
    if (cell.spacer()) return {};
    if (cell.cluster()) return cell.ch < m_clusters.texts.size() ? m_clusters.texts[cell.ch] : std::u32string();
    return cell.ch == 0 ? std::u32string() : std::u32string(1, cell.ch);
}

Cell Emulator::cell(GridPoint point) const {
    if (point.column < 0 || point.column >= m_columns) return {};
    if (point.line >= 0) return point.line < m_rows ? screen_cell(point.line, point.column) : Cell{};
    int index = history_size() + point.line;
    if (index < 0) return {};
    const auto& line = m_history[static_cast<std::size_t>(index)];
    return point.column < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(point.column)] : Cell{};
}

Cell Emulator::kept_cell(GridPoint point) const {
    if (point.column < 0) return {};
    if (point.line >= 0) {
        if (point.line >= m_rows) return {};
        if (point.column < m_columns) return screen_cell(point.line, point.column);
        const auto row = static_cast<std::size_t>(point.line);
        if (row >= m_row_ends.size() || m_row_ends[row].cells.empty()) return {};
        return screen_cell(point.line, point.column);
    }
    const int index = history_size() + point.line;
    if (index < 0) return {};
    const auto& line = m_history[static_cast<std::size_t>(index)];
    return point.column < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(point.column)] : Cell{};
}

int Emulator::kept_width(int line) const {
    if (line >= 0) {
        if (line >= m_rows || line >= static_cast<int>(m_row_ends.size())) return m_columns;
        const RowEnd& end = m_row_ends[static_cast<std::size_t>(line)];
        return end.cells.empty() ? m_columns : std::max(m_columns, end.from + static_cast<int>(end.cells.size()));
    }
    const int index = history_size() + line;
    if (index < 0) return m_columns;
    return std::max(m_columns, static_cast<int>(m_history[static_cast<std::size_t>(index)].size()));
}

Cursor Emulator::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    return {.line = pos.row, .column = std::min(pos.col, m_columns - 1), .visible = m_cursor_visible};
}

void Emulator::scroll_display(int lines) { m_display_offset = std::clamp(m_display_offset + lines, 0, history_size()); }

// ----- Selection

void Emulator::start_selection(SelectionType type, GridPoint point, Side side) {
    Anchor anchor{.line = absolute(point.line), .column = point.column, .side = side};
    m_selection = Selection{.type = type, .start = anchor, .end = anchor};
}

void Emulator::update_selection(GridPoint point, Side side) {
    if (!m_selection) return;
    m_selection->end = Anchor{.line = absolute(point.line), .column = point.column, .side = side};
}

void Emulator::select_all() {
    m_selection = Selection{
        .type = SelectionType::Simple,
        .start = {.line = absolute(-history_size()), .column = 0, .side = Side::Left},
        .end = {.line = absolute(m_rows - 1), .column = m_columns - 1, .side = Side::Right},
    };
}

bool Emulator::selection_is_empty() const {
    if (!m_selection || m_selection->type != SelectionType::Simple) return false;
    Anchor a = m_selection->start;
    Anchor b = m_selection->end;
    if (a.line == b.line && a.column == b.column && a.side == b.side) return true;
    auto key = [](const Anchor& x) { return std::tuple(x.line, x.column, x.side == Side::Right); };
    if (key(b) < key(a)) std::swap(a, b);
    return a.line == b.line && a.side == Side::Right && b.side == Side::Left && b.column == a.column + 1;
}

bool Emulator::is_separator(GridPoint point) const {
    Cell c = cell(point);
    char32_t ch = c.ch == 0 ? U' ' : base_of(c);
    return word_separators.find(ch) != std::u32string_view::npos;
}

std::optional<SelectionRange> Emulator::selection_range() const {
    if (!m_selection) return std::nullopt;
    Anchor a = m_selection->start;
    Anchor b = m_selection->end;
    auto key = [](const Anchor& x) { return std::tuple(x.line, x.column, x.side == Side::Right); };
    if (key(b) < key(a)) std::swap(a, b);
    const int oldest = -history_size();
    GridPoint start{grid_line(a.line), a.column};
    GridPoint end{grid_line(b.line), b.column};
    // Lines that left the history take the selection's part on them along.
    if (end.line < oldest) return std::nullopt;
    if (start.line < oldest) start = {oldest, 0};
    end.line = std::min(end.line, m_rows - 1);
    switch (m_selection->type) {
        case SelectionType::Simple:
            if (a.side == Side::Right && grid_line(a.line) >= oldest) {
                if (++start.column >= m_columns) start = {start.line + 1, 0};
            }
            if (b.side == Side::Left) {
                if (--end.column < 0) end = {end.line - 1, m_columns - 1};
            }
            if (end < start) return std::nullopt;
            break;
        case SelectionType::Semantic:
            if (!is_separator(start))
                while (start.column > 0 && !is_separator({start.line, start.column - 1})) --start.column;
            if (!is_separator(end))
                while (end.column + 1 < m_columns && !is_separator({end.line, end.column + 1})) ++end.column;
            break;
        case SelectionType::Lines:
            start.column = 0;
            end.column = m_columns - 1;
            break;
    }
    return SelectionRange{start, end};
}

std::optional<std::string> Emulator::selection_text() const {
    auto range = selection_range();
    if (!range) return std::nullopt;
    std::string text;
    for (int line = range->start.line; line <= range->end.line; ++line) {
        int from = line == range->start.line ? range->start.column : 0;
        int to = line == range->end.line ? range->end.column : m_columns - 1;
        // A wide character that did not fit leaves the end of its row
        // unwritten, which is no part of the text.
        const auto unwritten = [&](int column) {
            const Cell cell = this->cell({line, column});
            return cell.ch == 0 && !cell.spacer() && !cell.cluster();
        };
        if (line != range->end.line && wraps(line))
            while (to > from && unwritten(to)) --to;
        // A last line cut inside it keeps the blanks written there, never
        // the cells past the row's end that nothing wrote.
        if (line == range->end.line && to != m_columns - 1)
            while (to >= from && unwritten(to)) --to;
        std::string row;
        for (int c = from; c <= to; ++c) {
            Cell cell = this->cell({line, c});
            if (!cell.spacer()) append_cell(row, cell);
        }
        // Every line but a last one cut inside it loses its trailing blanks;
        // a line that wraps goes on in the next without a break, its blanks
        // being the text's own.
        const bool joined = line != range->end.line && wraps(line);
        if (!joined && (line != range->end.line || to == m_columns - 1)) trim_end(row);
        text += row;
        if (line != range->end.line && !joined) text.push_back('\n');
    }
    if (m_selection->type == SelectionType::Lines) text.push_back('\n');
    if (text.empty()) return std::nullopt;
    return text;
}

// ----- Text

std::string Emulator::row_text(int line) const {
    std::string text;
    for (int c = 0; c < m_columns; ++c) {
        Cell cell = this->cell({line, c});
        if (!cell.spacer()) append_cell(text, cell);
    }
    trim_end(text);
    return text;
}

std::string Emulator::kept_row_text(int line) const {
    std::string text;
    const int width = kept_width(line);
    for (int c = 0; c < width; ++c) {
        Cell cell = kept_cell({line, c});
        if (!cell.spacer()) append_cell(text, cell);
    }
    trim_end(text);
    return text;
}

std::string Emulator::row_columns(int line) const {
    std::string text;
    if (line < -history_size() || line >= m_rows) return text;
    for (int c = 0; c < m_columns; ++c) {
        Cell cell = this->cell({line, c});
        append_char(text, cell.spacer() ? U' ' : base_of(cell));
    }
    return text;
}

std::string Emulator::screen_text() const {
    std::vector<std::string> rows;
    for (int row = 0; row < m_rows; ++row) rows.push_back(row_text(line_of_row(row)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) text.push_back('\n');
        text += rows[i];
    }
    return text;
}

void Emulator::write_start_note(std::string_view bytes) {
    feed(bytes);
    std::vector<std::string> lines = logical_lines();
    if (!lines.empty()) m_start_note = std::move(lines.front());
}

std::vector<std::string> Emulator::logical_lines() const {
    std::vector<std::string> lines;
    std::string line_text;
    for (int line = -history_size(); line < m_rows; ++line) {
        if (!wraps(line) || line + 1 >= m_rows) {
            line_text += kept_row_text(line);
            lines.push_back(std::exchange(line_text, {}));
            continue;
        }
        // A wide character that did not fit leaves the end of its row
        // unwritten, which is no part of the text.
        const auto unwritten = [&](int column) {
            const Cell cell = kept_cell({line, column});
            return cell.ch == 0 && !cell.spacer() && !cell.cluster();
        };
        int to = kept_width(line) - 1;
        while (to >= 0 && unwritten(to)) --to;
        for (int c = 0; c <= to; ++c)
            if (Cell cell = kept_cell({line, c}); !cell.spacer()) append_cell(line_text, cell);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string Emulator::written_lines(std::size_t count) const {
    std::vector<std::string> lines = logical_lines();
    // Still the first line unless the history has let it go.
    if (m_start_note && !lines.empty() && lines.front() == *m_start_note) lines.erase(lines.begin());
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i != first) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

std::string Emulator::text_lines(std::size_t count) const {
    std::vector<std::string> rows;
    for (int line = -history_size(); line < m_rows; ++line) rows.push_back(kept_row_text(line));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::size_t first = rows.size() > count ? rows.size() - count : 0;
    std::string text;
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (i != first) text.push_back('\n');
        text += rows[i];
    }
    return text;
}

// ----- Search

std::optional<SelectionRange> Emulator::search(const SearchQuery& query, std::optional<SelectionRange> from,
                                               SearchDirection direction) {
    const int oldest = -history_size();
    const int count = m_rows - oldest;
    const auto length = static_cast<int>(query.folded.size());
    if (length == 0 || count <= 0) return std::nullopt;
    // The columns of one line, folded as the query is; spacers never match.
    auto line_chars = [&](int line) {
        std::u32string chars(static_cast<std::size_t>(m_columns), U'\0');
        for (int c = 0; c < m_columns; ++c) {
            Cell cell = this->cell({line, c});
            char32_t ch = cell.spacer() ? char32_t(0xffffffff) : (cell.ch == 0 ? U' ' : base_of(cell));
            chars[static_cast<std::size_t>(c)] = query.ignore_case ? fold(ch) : ch;
        }
        return chars;
    };
    // Matches start on a column and may not run past the line's end: wide
    // characters keep one column, so the match is looked for in the line with
    // spacers taken out and mapped back.
    auto matches_in = [&](int line) {
        std::u32string chars = line_chars(line);
        std::u32string packed;
        std::vector<int> column_of;
        for (int c = 0; c < m_columns; ++c) {
            if (chars[static_cast<std::size_t>(c)] == char32_t(0xffffffff)) continue;
            packed.push_back(chars[static_cast<std::size_t>(c)]);
            column_of.push_back(c);
        }
        std::vector<SelectionRange> found;
        for (std::size_t at = packed.find(query.folded); at != std::u32string::npos;
             at = packed.find(query.folded, at + 1)) {
            int first = column_of[at];
            int last = column_of[at + static_cast<std::size_t>(length) - 1];
            if (cell({line, last}).wide() && last + 1 < m_columns) ++last;
            found.push_back({{line, first}, {line, last}});
        }
        return found;
    };
    GridPoint origin = from ? from->start : GridPoint{m_rows - 1, m_columns};
    const bool older = direction == SearchDirection::Older;
    std::optional<SelectionRange> hit;
    // The last step comes back to the starting line, for the matches on the
    // far side of the origin.
    for (int step = 0; step <= count && !hit; ++step) {
        int offset = older ? -step : step;
        int line = oldest + ((origin.line - oldest + offset) % count + count) % count;
        auto found = matches_in(line);
        if (older) {
            for (auto it = found.rbegin(); it != found.rend(); ++it)
                if (step > 0 || it->start.column < origin.column) {
                    hit = *it;
                    break;
                }
        } else {
            for (const auto& match : found)
                if (step > 0 || match.start.column > origin.column) {
                    hit = match;
                    break;
                }
        }
    }
    if (!hit) return std::nullopt;
    m_selection = Selection{
        .type = SelectionType::Simple,
        .start = {.line = absolute(hit->start.line), .column = hit->start.column, .side = Side::Left},
        .end = {.line = absolute(hit->end.line), .column = hit->end.column, .side = Side::Right},
    };
    int line = hit->start.line;
    if (line + m_display_offset < 0)
        m_display_offset = -line;
    else if (line + m_display_offset >= m_rows)
        m_display_offset = std::max(0, m_rows - 1 - line);
    return hit;
}

// ----- Clearing

void Emulator::clear_history() {
    finish_parsing();
    m_selection.reset();
    m_display_offset = 0;
    Cursor at = cursor();
    if (!m_modes.alternate_screen && at.line > 0) {
        // Scrolling up moves the rows above the cursor into the history,
        // which goes next; the cursor follows its line.
        std::string moves = fmt::format("\x1b[{}S\x1b[{}A", at.line, at.line);
        feed(moves);
    }
    m_dropped += static_cast<std::int64_t>(m_history.size());
    m_history.clear();
    m_history_wraps.clear();
    m_history.shrink_to_fit();
}

}  // namespace terminal
