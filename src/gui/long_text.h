#pragma once

// The one door through which a text's lines are laid out, which is where
// Qt shapes it: the text leaf's texts and their pieces (text.h), the editor's
// lines and the pieces of its long lines (editor/line_layouts.h) and the text
// input's paragraphs (paragraph_layout.h) all come here. The leaf and the
// editor never hand in a text of more than about `long_text_units`: each cuts
// a longer one into pieces and lays out only the pieces in or near view, so
// what a frame shapes follows what it shows. The door counts what it lays
// out, so a test of either can say what a line of megabytes cost.

#include <cstdint>
#include <functional>

#include <QTextLayout>
#include <QTextLine>

namespace gui {

// Past this many UTF-16 units a text is laid out in pieces. The editor
// counts a line in UTF-8 bytes against it, which are never fewer.
inline constexpr int long_text_units = 4096;

// The characters one layout of a long text may shape: past them its pieces
// count with an estimate until they come into view.
inline constexpr int layout_budget_units = 64 * 1024;

struct LaidOutLines {
    int lines = 0;
    // The widest line's natural width.
    float widest = 0;
};

// Lays out every line of `layout` `width` wide in line boxes of
// `line_height`, the half-leading above and below as in CSS; `each` sees
// each line once it is placed.
LaidOutLines lay_out_lines(QTextLayout& layout, float width, float line_height,
                           const std::function<void(const QTextLine&)>& each = {});

// The UTF-16 units this thread has laid out, for tests of what a text costs.
std::uint64_t laid_out_units();

}  // namespace gui
