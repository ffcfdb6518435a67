#include "gui/long_text.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace gui {

namespace {

// Per thread, so that a test reads what its own window laid out.
thread_local std::uint64_t laid_out = 0;

}  // namespace

LaidOutLines lay_out_lines(QTextLayout& layout, float width, float line_height,
                           const std::function<void(const QTextLine&)>& each) {
    laid_out += std::uint64_t(layout.text().size());
    LaidOutLines out;
    float y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + (line_height - float(line.height())) / 2));
        y += line_height;
        out.widest = std::max(out.widest, float(line.naturalTextWidth()));
        ++out.lines;
        if (each) each(line);
    }
    layout.endLayout();
    return out;
}

int piece_end(QStringView text, int start, int room, bool feeds) {
    const int size = int(text.size());
    if (size - start <= room) return size;
    const QStringView window = text.mid(start, room);
    if (feeds)
        if (const qsizetype feed = window.lastIndexOf(u'\n'); feed >= 0) return start + int(feed) + 1;
    // The last space or tab in the window's second half.
    for (int at = room - 1; at >= room / 2; --at)
        if (window[at] == u' ' || window[at] == u'\t') return start + at + 1;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData() + start,
                                  std::min(room + 16, size - start));
    graphemes.setPosition(room);
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    const int at = int(graphemes.position());
    return at > 0 ? start + at : start + room;
}

int rows_as_whole(const QTextLayout& layout, bool reaches_end) {
    const int lines = layout.lineCount();
    if (reaches_end) return lines;
    // A break looks at the characters after it, and a cluster at the
    // window's end may be shaped otherwise than in the whole text.
    constexpr int margin = 64;
    const int window = int(layout.text().size());
    int kept = lines - 1;
    while (kept > 0) {
        const QTextLine last = layout.lineAt(kept - 1);
        if (last.textStart() + last.textLength() <= window - margin) break;
        --kept;
    }
    return kept;
}

std::uint64_t laid_out_units() { return laid_out; }

}  // namespace gui
