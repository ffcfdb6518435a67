#pragma once

// The shaping of an editor's lines, one QTextLayout a line, kept between
// frames. Only the lines a frame draws (and its overdraw) are shaped; a
// line's shaping is dropped when an edit touches it and filed under its new
// row when an edit above moves it. A kept shaping is used only while the
// line's bytes and style runs are what it was shaped from, so a shaping that
// survived by mistake can never be drawn for another text.
//
// A line longer than `ShapedLine::long_line_bytes` is cut into pieces of
// about a kilobyte, at places no shaping joins across (between two ASCII
// characters, best after a tab or a space; else at a grapheme boundary),
// each measured once and shaped again only while it shows. An edit measures
// again only the pieces it changed, so a key on a line of megabytes costs
// what it costs on a short one, and the line keeps a few kilobytes of shaping
// rather than hundreds of megabytes. Past the text leaf's budget of shaping
// (gui/long_text.h) a piece counts with an estimate of its width until it is
// first shaped, when the pieces after it move by what the measure changed;
// a line past the budget shaped afresh measures only a first screen of it,
// whose rate the rest counts at. The pieces keep the line's own tab
// stops and its direction. Under soft wrap the line is broken into rows as
// one layout of it would break them, and each row is a piece, shaped only
// while it shows; past the budget of shaping the rest is counted in
// stretches of estimated rows, broken as far as they are reached. An edit breaks
// again only the rows from the one before it to the first that starts where
// a row started before (or a stretch not broken yet).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include "editor/rope.h"
#include "gui/long_text.h"
#include "kit/highlight.h"

namespace editor {

// One shaped line. Byte offsets count from the line's start.
class ShapedLine {
public:
    // Longer lines are shaped in pieces, only the pieces that show.
    static constexpr std::size_t long_line_bytes = std::size_t(gui::long_text_units);

    // `raw` is the font's raw form, for the lines that need no shaping
    // beyond one glyph a character (printable ASCII and tabs, coloured runs
    // only, no wrap); an invalid one shapes every line with QTextLayout.
    // `previous`, the shaping of the same row before an edit, lends a long
    // line the measures of the pieces the edit left alone.
    // What a text and the text of `previous` share, when its owner knows it
    // from the edits between them: then `previous` may have given its text up.
    struct Shared {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t previous_size = 0;
    };
    ShapedLine(std::string text, std::vector<kit::StyledRun> runs, const QFont& font, const QRawFont& raw,
               float tab_width, std::optional<float> wrap_width, float line_height, float rem_size,
               const ShapedLine* previous = nullptr, std::optional<Shared> shared = std::nullopt);
    ~ShapedLine();

    const std::string& text() const { return m_text; }
    const std::vector<kit::StyledRun>& runs() const { return m_runs; }
    // Whether the line was laid out a glyph a character rather than shaped.
    bool is_plain() const { return m_plain != nullptr; }
    // Visual lines (more than one when soft wrap broke it).
    int rows() const { return m_rows; }
    float width() const { return m_width; }
    float line_height() const { return m_line_height; }
    // The text version its owner last found it to match, so that a long line
    // is compared with the text once a version rather than at every call.
    std::uint64_t checked_version() const { return m_checked_version; }
    void set_checked_version(std::uint64_t version) const { m_checked_version = version; }
    // For tests of a long line: its pieces, and how many times one was shaped.
    std::size_t pieces() const;
    std::size_t piece_shapings() const;
    // The caret before `byte`: x, and the visual row it stands on.
    QPointF caret_point(std::size_t byte) const;
    int visual_row_of(std::size_t byte) const;
    // The byte nearest to a point relative to the line's top left.
    std::size_t byte_at(QPointF point) const;
    // The byte nearest to x on a visual row.
    std::size_t byte_at_row(int row, double x) const;
    // Where a visual row starts and ends, in bytes.
    std::pair<std::size_t, std::size_t> row_span(int row) const;
    // How wide a visual row is, white space at its end left out.
    double row_width(int row) const;
    // The x range of [from, to) on each visual row it covers: {row, x0, x1}.
    struct Span {
        int row;
        double x0;
        double x1;
    };
    std::vector<Span> spans(std::size_t from, std::size_t to) const;

    // Paints the line; a long one only where the painter's clip lets it show.
    void paint(QPainter& painter, QPointF origin) const;

private:
    struct Options {
        QFont font;
        QRawFont raw;
        float tab_width = 0;
        std::optional<float> wrap_width;
        float line_height = 0;
        float rem_size = 16;
        // A piece's tabs stop where the line's do: the x its start stands at,
        // modulo the tab width, and the line's direction.
        double tab_phase = 0;
        Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
    };
    struct Pieces;
    ShapedLine(std::string text, std::vector<kit::StyledRun> runs, const Options& options);
    void shape_whole(const Options& options);
    void cut_into_pieces(const Options& options, const ShapedLine* previous, std::optional<Shared> shared);
    // Under soft wrap the pieces are the line's rows, and past the layout's
    // budget stretches not broken yet, each counted as the rows its bytes
    // make at the rate the broken rows made them, and broken into rows once
    // something asks about them (a paint, a caret, a click), only as far as
    // the row asked about.
    void wrap_into_rows(const Pieces* old, std::optional<Shared> shared);
    static constexpr std::size_t unbroken_bytes = 1024;
    // A line no longer than the budget is broken whole. A longer one shaped
    // afresh breaks no more than a first screen's rows, which also give the
    // rate the rest is counted at; an edit breaks on until its rows meet
    // those before it, up to the budget. Unwrapped, such a line measures a
    // first screen's pieces and counts the rest at their rate.
    static constexpr std::size_t first_screen_bytes = 2 * 1024;
    static constexpr std::size_t wrap_budget_bytes = std::size_t(gui::layout_budget_units) / 8;
    void leave_unbroken(std::size_t from, std::size_t to);
    int unbroken_rows(std::size_t begin, std::size_t end) const;
    // Breaks the stretch at `index` from its start until the row that holds
    // `byte`, or the row numbered `row`, is broken; what is left of it stays
    // a stretch, and rows that reach its end run on into what follows.
    static constexpr std::size_t any_byte = ~std::size_t{0};
    static constexpr int any_row = -1;
    void break_unbroken(std::size_t index, std::size_t byte, int row) const;
    void renumber_rows(std::size_t from) const;
    friend class LineLayouts;
    // The piece that holds `byte` (the one that starts there at a boundary),
    // the piece under x on a row, and a piece as shaped now.
    std::size_t piece_of(std::size_t byte) const;
    std::size_t piece_at(int row, double x) const;
    std::size_t listed_piece_at(int row, double x) const;
    const ShapedLine& piece(std::size_t index) const;
    // A piece that counted with an estimate takes its measured width, and
    // the pieces after it move by the difference.
    void settle(std::size_t index, double width) const;
    int utf16_of(std::size_t byte) const;
    std::size_t byte_of(int utf16) const;

    std::string m_text;
    std::vector<kit::StyledRun> m_runs;
    std::vector<int> m_utf16;  // for every byte boundary, and the end
    std::unique_ptr<QTextLayout> m_layout;
    // A line of one glyph a character: its glyphs, the x of every place
    // between characters, and where each colour starts (an invalid colour is
    // the painter's).
    struct Plain {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        std::vector<double> x;
        std::vector<std::pair<int, QColor>> colours;
        // One glyph run a colour, made once.
        std::vector<QGlyphRun> runs;
        double baseline = 0;
    };
    std::unique_ptr<Plain> m_plain;
    bool shape_plain(const QRawFont& raw, float tab_width, float line_height, double tab_phase);
    std::unique_ptr<Pieces> m_pieces;
    mutable std::uint64_t m_checked_version = ~std::uint64_t{0};
    // Under soft wrap it changes as stretches not broken yet are broken.
    mutable int m_rows = 1;
    // Grows or shrinks as pieces that counted with estimates are measured.
    mutable float m_width = 0;
    float m_line_height = 0;
};

class LineLayouts {
public:
    struct Font {
        QFont font;
        float tab_width = 0;
        float line_height = 0;
        float rem_size = 16;
        std::optional<float> wrap_width;
        friend bool operator==(const Font&, const Font&) = default;
    };
    // A new font, tab width or wrap width drops every shaping.
    void set_font(const Font& font);
    const Font& font() const { return m_font; }

    // The shaping of `row` for this text and these runs, shaped now when
    // none is kept for them.
    const ShapedLine& line(std::size_t row, std::string text, std::vector<kit::StyledRun> runs);
    // The same for [begin, end) of `text`, read in place: a long line an
    // edit changed takes its bytes by patching its text before the edit
    // where the edits went, rather than by a copy of megabytes.
    const ShapedLine& line(std::size_t row, const Rope& text, std::size_t begin, std::size_t end,
                           std::vector<kit::StyledRun> runs);
    // Whether [begin, end) of the text holds exactly `bytes`, read in place.
    static bool holds_bytes(const Rope& text, std::size_t begin, std::size_t end, std::string_view bytes);
    // Whether two lists of style runs shape alike.
    static bool same_runs(const std::vector<kit::StyledRun>& a, const std::vector<kit::StyledRun>& b);
    // The kept shaping of a row, if any, whatever it was shaped from.
    const ShapedLine* kept(std::size_t row) const;

    // An edit replaced rows [first, old_end) by [first, new_end): their
    // shapings go, those below move by the difference. An edit inside one
    // row may say where, in bytes from the row's start: it replaced
    // [from, old_to) by [from, new_to).
    struct InRow {
        std::size_t from = 0;
        std::size_t old_to = 0;
        std::size_t new_to = 0;
    };
    void edited(std::size_t first, std::size_t old_end, std::size_t new_end, std::optional<InRow> in_row = {});
    void clear() {
        m_lines.clear();
        m_before_edit.clear();
    }
    // Drops the shapings of rows outside [first, end).
    void keep_only(std::size_t first, std::size_t end);

    // A line's number (from 1) laid out once, for the gutter.
    const ShapedLine& number(std::size_t line);

    std::size_t size() const { return m_lines.size(); }
    // How many lines were shaped, for tests of the cache.
    std::size_t shapings() const { return m_shapings; }

private:
    Font m_font;
    QRawFont m_raw;
    std::unordered_map<std::size_t, std::unique_ptr<ShapedLine>> m_lines;
    std::unordered_map<std::size_t, std::unique_ptr<ShapedLine>> m_numbers;
    // The long lines an edit changed, by row, until they are shaped again
    // from them: never drawn, only lent their pieces' measures and their
    // text, with what the row still shares with it (none when unknown).
    struct BeforeEdit {
        std::unique_ptr<ShapedLine> line;
        std::optional<ShapedLine::Shared> shared;
        std::size_t size = 0;
    };
    std::unordered_map<std::size_t, BeforeEdit> m_before_edit;
    std::size_t m_shapings = 0;
};

}  // namespace editor
