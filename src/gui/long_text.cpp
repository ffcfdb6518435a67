#include "gui/long_text.h"

#include <algorithm>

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

std::uint64_t laid_out_units() { return laid_out; }

}  // namespace gui
