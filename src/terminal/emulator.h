#pragma once

// The emulator state of one terminal: the screen that the parser keeps (the
// terminal-emulation library), and what this program adds around it: the
// history as a bounded ring of compact cells, the display offset, the
// selection anchored in absolute line numbers, literal search, the colours
// programs set and the modes the output scanner saw. Not thread-safe: the
// terminal keeps it behind its lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "terminal/faint_scanner.h"
#include "terminal/output_scanner.h"
#include "terminal/sequence_guard.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace terminal {

struct LinePen;

struct CellColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;
    Rgb rgb;
    friend bool operator==(const CellColor&, const CellColor&) = default;
};

enum class Underline : std::uint8_t { None, Single, Double, Curly };

// One cell, 16 bytes (the flags fill what was padding); the history keeps
// these with trailing blanks cut.
struct Cell {
    // 0 for a cell nothing was written to.
    char32_t ch = 0;
    CellColor fg;
    CellColor bg;
    std::uint16_t flags = 0;

    static constexpr std::uint16_t bold_flag = 1;
    static constexpr std::uint16_t italic_flag = 2;
    static constexpr std::uint16_t strike_flag = 4;
    static constexpr std::uint16_t inverse_flag = 8;
    // Two bits: an Underline.
    static constexpr std::uint16_t underline_shift = 4;
    // The cell holds a character two columns wide.
    static constexpr std::uint16_t wide_flag = 64;
    // The right half of a wide character: drawn and read as nothing.
    static constexpr std::uint16_t spacer_flag = 128;
    // Written while faint was on.
    static constexpr std::uint16_t dim_flag = 256;
    // `ch` is not a character but the number of the cell's characters (a
    // base with its combining marks) in the emulator's own table: see
    // `Emulator::chars`.
    static constexpr std::uint16_t cluster_flag = 512;

    bool bold() const { return flags & bold_flag; }
    bool italic() const { return flags & italic_flag; }
    bool strike() const { return flags & strike_flag; }
    bool inverse() const { return flags & inverse_flag; }
    bool wide() const { return flags & wide_flag; }
    bool spacer() const { return flags & spacer_flag; }
    bool dim() const { return flags & dim_flag; }
    bool cluster() const { return flags & cluster_flag; }
    Underline underline() const { return static_cast<Underline>((flags >> underline_shift) & 3); }
    // Faint does not count: it shows only in the text.
    bool is_blank() const;
    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 16);

// A place in the grid: line 0 is the top of the screen, history lines are
// negative.
struct GridPoint {
    int line = 0;
    int column = 0;
    friend auto operator<=>(const GridPoint&, const GridPoint&) = default;
};

enum class Side { Left, Right };
enum class SelectionType { Simple, Semantic, Lines };

// The cells a selection covers, both ends included.
struct SelectionRange {
    GridPoint start;
    GridPoint end;
    bool contains(GridPoint point) const { return start <= point && point <= end; }
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

struct Cursor {
    int line = 0;
    int column = 0;
    bool visible = true;
};

// A literal query; it ignores case unless it holds an upper-case letter.
struct SearchQuery {
    std::u32string folded;
    bool ignore_case = true;
    static std::optional<SearchQuery> make(std::string_view text);
};

enum class SearchDirection { Older, Newer };

class Emulator {
public:
    static constexpr std::size_t default_history_limit = 10000;
    // The characters that end a word for a double-click selection.
    static constexpr std::u32string_view word_separators = U",\u2502`|:\"' ()[]{}<>\t";

    Emulator(int rows, int columns, std::size_t history_limit = default_history_limit);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // ----- Parsing
    // The program's output.
    void feed(std::string_view bytes) { (void)feed_some(bytes, std::string_view::npos); }
    // The same, parsed until the parser was given about `parser_bytes` of
    // it, so that a hold of the terminal's lock stays short whatever the
    // output; lines that go straight to the history cost it an eighth.
    // Whether some is left, which a call with no bytes goes on with; every
    // other change to the emulator parses what is left first.
    bool feed_some(std::string_view bytes, std::size_t parser_bytes);
    // Bytes written into the display by this program itself, as if the
    // program had printed them.
    void write_local(std::string_view bytes) { feed(bytes); }
    // A line of this program's own written before any output (a note on how
    // the terminal started): shown as written, but no part of the written
    // lines, so that a terminal kept at the quit does not show it again as
    // if the program had printed it.
    void write_start_note(std::string_view bytes);
    // What the parser answers the program (device attributes, cursor reports).
    std::string take_replies();
    // The last title set since the previous call.
    std::optional<std::string> take_title();
    void set_modes(const TerminalModes& modes) { m_modes = modes; }
    const TerminalModes& modes() const { return m_modes; }
    void set_program_color(int slot, std::optional<Rgb> value);
    std::optional<Rgb> program_color(int slot) const;

    // ----- Size and grid
    // The parser writes the second half of a wide character past the end
    // of a screen one column wide.
    static constexpr int min_columns = 2;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // Tab stops are set again every 8 columns; scroll margins that begin
    // outside the smaller screen are reset to the whole screen. A narrower
    // screen keeps the cells it cuts off each row, which a wider one shows
    // again until the program writes to that row.
    void resize(int rows, int columns);
    int history_size() const { return static_cast<int>(m_history.size()); }
    // A blank cell for a place outside the history and the screen.
    Cell cell(GridPoint point) const;
    // What a cell holds: its character with the combining marks written
    // over it; empty for a cell nothing was written to.
    std::u32string chars(const Cell& cell) const;
    Cursor cursor() const;

    // ----- Display
    int display_offset() const { return m_display_offset; }
    // Positive moves back into the history; clamped.
    void scroll_display(int lines);
    void scroll_to_bottom() { m_display_offset = 0; }
    // The grid line shown in a visible row.
    int line_of_row(int row) const { return row - m_display_offset; }

    // ----- Selection
    void start_selection(SelectionType type, GridPoint point, Side side);
    void update_selection(GridPoint point, Side side);
    void select_all();
    void clear_selection() { m_selection.reset(); }
    bool has_selection() const { return m_selection.has_value(); }
    // The library's rule: a simple selection over no half-cell is empty.
    bool selection_is_empty() const;
    std::optional<SelectionRange> selection_range() const;
    std::optional<std::string> selection_text() const;
    // The line goes on in the next one: the program wrote past its end.
    bool wraps(int line) const;

    // ----- Text
    // One character per cell from the first column to the last, spacers
    // skipped, trailing white space cut.
    std::string row_text(int line) const;
    // One character per column (a spacer or empty cell is a space), for
    // finding links.
    std::string row_columns(int line) const;
    std::string screen_text() const;
    // History and screen without the trailing empty lines; the last `count`.
    // A row holds the cells a narrower screen hides too.
    std::string text_lines(std::size_t count) const;
    // The same as the program wrote it: a row that wraps goes on in the next
    // line of text, so that the text written again at any width wraps there.
    std::string written_lines(std::size_t count) const;

    // ----- Search
    // One step from `from` (or the end of the screen); the match becomes the
    // selection and is scrolled into view.
    std::optional<SelectionRange> search(const SearchQuery& query, std::optional<SelectionRange> from,
                                         SearchDirection direction);

    // ----- Clearing
    // The cursor's line becomes the top row (not on the alternate screen),
    // the history goes, and the display returns to the bottom.
    void clear_history();

private:
    struct Anchor {
        std::int64_t line = 0;  // absolute
        int column = 0;
        Side side = Side::Left;
    };
    struct Selection {
        SelectionType type = SelectionType::Simple;
        Anchor start;
        Anchor end;
    };

    std::int64_t absolute(int line) const { return m_dropped + history_size() + line; }
    int grid_line(std::int64_t absolute_line) const {
        return static_cast<int>(absolute_line - m_dropped - history_size());
    }
    Cell screen_cell(int row, int column) const;
    // A cell as kept, however far past the screen's width; blank where
    // nothing is.
    Cell kept_cell(GridPoint point) const;
    // The columns a line holds as kept: the screen's width or more.
    int kept_width(int line) const;
    std::string kept_row_text(int line) const;
    // Every line as written, from the first kept in the history, without the
    // trailing empty ones.
    std::vector<std::string> logical_lines() const;
    void cut_row_ends(int columns);
    // A cell's first character; the mark-free one the search and the
    // column text read.
    char32_t base_of(const Cell& cell) const;
    void append_cell(std::string& out, const Cell& cell) const;
    bool is_separator(GridPoint point) const;

    // The wrap marks follow what the parser does to the screen: a character
    // at the first column that comes straight after one that filled the row
    // above, with no cursor movement between, is the row above wrapping.
    static int on_damage(int start_row, int end_row, int start_column, int end_column, void* user);
    static int on_move_rows(int dest_row, int src_start_row, int src_end_row, bool whole_width, void* user);
    static int on_move_cursor(int row, int column, void* user);
    void reshape_wraps(int old_rows);
    static int on_push_line(int columns, const void* cells, void* user);
    static int on_pop_line(int columns, void* cells, void* user);
    static int on_property(int property, void* value, void* user);
    static void on_output(const char* bytes, std::size_t length, void* user);
    // Parses the guarded bytes from `m_parsed` on, within `parser_bytes`.
    void parse(std::size_t parser_bytes);
    void finish_parsing() { (void)feed_some({}, std::string_view::npos); }
    // Writes the whole lines of plain text and colours at `from` to the
    // parser as one scroll and the lines, when the cursor starts the bottom
    // row; how many bytes that took, 0 for none.
    std::size_t write_lines_at_once(std::string_view bytes, std::size_t from);
    // The pen the parser writes with now.
    LinePen parser_pen() const;
    // Whether the bottom row holds nothing a line written over it would keep.
    bool bottom_row_empty() const;
    // Every line that leaves for the history goes through these: the storage
    // for the next line (a full ring's oldest), and the line's arrival.
    std::vector<Cell> history_storage();
    void push_history(std::vector<Cell>&& line, bool wrapped);
    // What the parser answers to `request`, which the program never sees.
    std::string ask_parser(std::string_view request);
    void keep_margins_inside();

    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    VTermState* m_state = nullptr;
    int m_rows;
    int m_columns;
    std::size_t m_history_limit;
    // Oldest first.
    std::deque<std::vector<Cell>> m_history;
    // Whether each history line, and each row of the screen, goes on in the
    // next: the program wrote past its end. The other screen's marks are
    // kept while the alternate screen shows.
    std::deque<bool> m_history_wraps;
    std::vector<bool> m_row_wraps;
    std::vector<bool> m_other_row_wraps;
    // The cells a narrower screen cut off the end of a row, from column
    // `from` on; they move, leave for the history and are swapped with the
    // row's wrap mark, and go when the program writes to the row.
    struct RowEnd {
        int from = 0;
        std::vector<Cell> cells;
    };
    std::vector<RowEnd> m_row_ends;
    std::vector<RowEnd> m_other_row_ends;
    std::vector<RowEnd> m_popped_ends;
    // The parser redraws the whole screen as it resizes it, which is no
    // program's writing.
    bool m_resizing = false;
    // The last character written and where its cells end; row -1 once it
    // left the screen for the history.
    struct LastGlyph {
        int row = 0;
        int column = 0;
        int end_column = 0;
    };
    std::optional<LastGlyph> m_last_glyph;
    // Lines pushed into the history, and taken back, since the last move of
    // rows or during a resize.
    int m_pushed = 0;
    std::vector<bool> m_popped_wraps;
    // Lines that left the ring at its front, for absolute line numbers.
    std::int64_t m_dropped = 0;
    int m_display_offset = 0;
    bool m_cursor_visible = true;
    bool m_alternate = false;
    std::optional<Selection> m_selection;
    TerminalModes m_modes;
    std::vector<std::optional<Rgb>> m_program_colors;
    std::string m_replies;
    std::optional<std::string> m_title;
    // The start note's text as the first written line holds it.
    std::optional<std::string> m_start_note;
    // In front of the parser: it must never see what it mishandles.
    SequenceGuard m_guard;
    // What the guard passed, parsed up to `m_parsed`.
    std::string m_guarded;
    std::size_t m_parsed = 0;
    FaintScanner m_faint;
    std::vector<FaintMark> m_faint_marks;
    std::string m_lines_at_once;
    struct FoundLine {
        std::size_t begin = 0;
        // Its first colour sequence's pen in `m_pen_turns`.
        std::size_t first_turn = 0;
        // Its cells, one a printable byte.
        std::size_t width = 0;
        // The screen's rows it takes: a line wider than the screen wraps.
        std::size_t rows = 1;
    };
    // The pen a colour sequence among those lines leaves, just past it, and
    // whether it left faint on or off.
    struct PenTurn {
        enum class Faint : std::uint8_t { Untouched, On, Off };
        std::size_t end = 0;
        Cell look;
        // A blank of this pen is trimmed from a line's end.
        bool blank = false;
        Faint faint = Faint::Untouched;
    };
    std::vector<FoundLine> m_lines_found;
    std::vector<PenTurn> m_pen_turns;
    // One passing line's cells before they are cut into the rows it took,
    // and where each of its pens starts among them with whether that pen's
    // spaces are blanks the history may trim.
    std::vector<Cell> m_passing_cells;
    std::vector<std::pair<std::size_t, bool>> m_passing_pens;
    struct Callbacks;
    std::unique_ptr<Callbacks> m_callbacks;

public:
    // The characters of the cells that hold more than one, each kept once:
    // a cell keeps only its number, so it stays 16 bytes. Past
    // `max_clusters` distinct ones, a new one keeps its base alone.
    struct Clusters {
        static constexpr std::size_t max_clusters = 65536;
        std::vector<std::u32string> texts;
        std::unordered_map<std::u32string, std::uint32_t> numbers;
        std::optional<std::uint32_t> number_of(std::u32string text);
    };

private:
    // Reading a cell of the screen may meet a new cluster.
    mutable Clusters m_clusters;
};

}  // namespace terminal
