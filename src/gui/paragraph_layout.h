#pragma once

// A text shaped one paragraph (one line of the text) at a time, for texts
// that change a little at a time: the text input. Bringing it to a new text
// shapes again only the paragraphs whose text or formats changed, so typing
// into a long text costs one paragraph, not the whole text. Offsets are
// UTF-16 positions in the whole text, the line breaks counting one each, as
// in ShapedText.
//
// A paragraph longer than `long_text_units` is laid out in segments, each
// over a window of a few thousand characters (gui/long_text.h): wrapped, a
// segment starts where a row of the whole paragraph starts and keeps the
// rows its window breaks as one layout of the paragraph would; unwrapped,
// the segments stand side by side on the paragraph's one row. Past a budget
// of shaping an update leaves the rest in stretches counted with an
// estimate of their rows (or width), broken once they are drawn or asked
// about; a stretch broken before the rows above it starts a row of its own,
// and the rows above run on into it once they are broken. An edit keeps the
// segments whose windows lie before it, so a key typed into a paragraph of
// megabytes lays out a window or two, and only the segments drawn lately
// keep their layouts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include "gui/shared_text.h"
#include "gui/style.h"
#include "gui/text.h"

class QPainter;

namespace gui {

class ParagraphLayout {
public:
    ParagraphLayout() = default;
    ParagraphLayout(const ParagraphLayout&) = delete;
    ParagraphLayout& operator=(const ParagraphLayout&) = delete;

    // `runs` are in UTF-16 positions of the whole text. `wrap_width`
    // absent (or a style that does not wrap): each paragraph is one line as
    // long as it is. Layouts of one text at several widths share its
    // version; the UTF-8 form makes one from the version shown until now.
    void update(std::shared_ptr<const SharedText> text, const std::vector<ShapedRun>& runs,
                const ResolvedTextStyle& style, std::optional<float> wrap_width, float rem_size);
    void update(std::string_view text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                std::optional<float> wrap_width, float rem_size);

    QSizeF size() const { return m_size; }
    int line_count() const { return m_first_line.empty() ? 1 : std::max(1, m_first_line.back()); }
    float line_height() const { return m_style.line_height; }
    std::size_t paragraph_count() const { return m_paragraphs.size(); }
    // How many segments (a short paragraph is one) the last update shaped,
    // and how many are shaped now. A text of more paragraphs than this is
    // shaped where it is drawn or asked about; until then its lines are
    // counted from the font's average advance (exactly, where it does not
    // wrap). An update shapes no more than `eager_units` characters.
    static constexpr std::size_t eager_paragraphs = 100;
    static constexpr int eager_units = layout_budget_units / 4;
    std::size_t reshaped() const { return m_reshaped; }
    std::size_t shaped_count() const;
    // How many segments hold a layout now, for tests of what is kept.
    std::size_t layouts_held() const { return m_held; }
    // Shapes the lines of `offset` and `rows` lines above and below it, so
    // that moving from there, or a view of those rows, finds them as they
    // are and no line above them moves once they are drawn.
    void shape_around(int offset, int rows = 1) const;

    // The UTF-16 offset nearest to a point relative to the text's origin.
    int offset_at(QPointF point) const;
    // Where the caret before `offset` stands, relative to the origin.
    QRectF caret_rect(int offset) const;
    // The visual line that shows `offset`, and a caret's x there.
    int line_of(int offset) const;
    double cursor_x(int offset) const;
    // The offset on a visual line nearest to x.
    int offset_at_line(int line, double x) const;
    // Where a caret stands at the start and at the end of a visual line.
    std::pair<int, int> line_span(int line) const;
    // Between byte offsets into the UTF-8 text and UTF-16 positions, in the
    // time of one paragraph rather than of the whole text.
    int utf16_of(std::size_t byte_offset) const;
    std::size_t byte_of(int utf16_offset) const;

    // Draws the lines that the painter's clip lets through at `origin`,
    // highlighting [selection_start, selection_end).
    void paint(QPainter& painter, QPointF origin, QColor color, int selection_start = -1, int selection_end = -1,
               QColor selection_color = QColor(0, 120, 215, 90)) const;

private:
    struct Segment {
        // UTF-16 positions in the paragraph: the text its rows hold, and the
        // end of the window it is laid out over.
        int start = 0;
        int end = 0;
        int window_end = 0;
        // Its first row in the paragraph (wrapped), or its x on the one row.
        int first_line = 0;
        double x = 0;
        // Exact once broken (laid out); until then estimated.
        int lines = 1;
        float widest = 0;
        double advance = 0;  // unwrapped: its width, trailing spaces counted
        bool broken = false;
        // While shaped: a layout of [start, window_end).
        mutable std::unique_ptr<QTextLayout> layout;
        mutable std::uint64_t used = 0;
    };
    struct Paragraph {
        std::shared_ptr<const SharedText::Paragraph> body;
        int units() const { return body->units(); }
        QList<QTextLayout::FormatRange> formats;
        std::vector<Segment> segments;
        int lines = 1;
        float widest = 0;
    };
    struct Place {
        std::size_t paragraph = 0;
        std::size_t segment = 0;
    };

    // The segments of a paragraph from `from` until `until` (its end when
    // none), as stretches not broken yet, each counted with an estimate.
    void leave_unbroken(Paragraph& paragraph, int from, std::optional<int> until = std::nullopt) const;
    void estimate(Segment& segment) const;
    // A paragraph's segments that an edit lets it keep: those before the
    // edit as they are, those after it as stretches moved by what it added.
    void keep_segments(Paragraph& paragraph, Paragraph& prior) const;
    // Breaks the stretch `index` into segments, running on into the ones
    // after it until a row starts where one started before.
    void break_segment(Paragraph& paragraph, std::size_t index) const;
    // The segment's layout, laid out again if it gave it up.
    const QTextLayout& layout_of(const Paragraph& paragraph, const Segment& segment) const;
    std::unique_ptr<QTextLayout> lay_out(const Paragraph& paragraph, int start, int window_end) const;
    // Gives up the layouts drawn least lately, past what is held.
    void trim() const;
    // The rows and widths of a paragraph, and the lines and size of all,
    // after a segment was broken.
    void recount_paragraph(Paragraph& paragraph) const;
    void recount() const;
    // The segment of a paragraph-local offset, broken now.
    std::size_t segment_of(const Paragraph& paragraph, int local) const;
    Place broken_at_offset(int offset) const;
    // The broken segment that shows a visual line; unwrapped, the one under x.
    Place broken_at_line(int line, double x) const;
    // The paragraph that holds a UTF-16 offset, and the one with a visual line.
    std::size_t paragraph_of_offset(int offset) const;
    std::size_t paragraph_of_line(int line) const;

    // Shaping on demand changes these from const queries: they are the
    // cache of what the text looks like, not what it is.
    mutable std::vector<Paragraph> m_paragraphs;
    // Per paragraph, and one more at the end: the first visual line and the
    // first UTF-16 offset.
    mutable std::vector<int> m_first_line;
    std::vector<int> m_first_offset;
    std::vector<std::size_t> m_first_byte;
    // The text and runs of the last update, which an unchanged frame
    // compares against and goes no further.
    std::shared_ptr<const SharedText> m_text;
    std::vector<QTextLayout::FormatRange> m_formats;
    ResolvedTextStyle m_style;
    std::optional<float> m_width;
    float m_rem = 0;
    bool m_wraps = false;
    bool m_shaped_once = false;
    mutable QSizeF m_size;
    std::size_t m_reshaped = 0;
    // Rows (or width) per character of what was broken, for the estimates.
    mutable double m_broken_units = 0;
    mutable double m_broken_measure = 0;
    float m_advance = 0;
    mutable std::uint64_t m_clock = 0;
    mutable std::size_t m_held = 0;
};

}  // namespace gui
