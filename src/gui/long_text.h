#pragma once

// The one door through which a text's lines are laid out, which is where
// Qt shapes it: the text leaf's texts and their pieces (text.h), the editor's
// lines and the pieces of its long lines (editor/line_layouts.h) and the text
// input's paragraphs and their segments (paragraph_layout.h) all come here.
// None of them hands in a text of much more than `long_text_units`: each cuts
// a longer one into pieces and lays out only the pieces in or near view, so
// what a frame shapes follows what it shows. The door counts what it lays
// out, so a test of any of them can say what a line of megabytes cost.

#include <cstdint>
#include <functional>

#include <QStringView>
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

// Where a piece of a long text that starts at `start` ends, about `room`
// units on: after the last line break in it, else after a space in its
// second half, else at a grapheme boundary found within a little more than
// `room`, so that the cut does not depend on where the text happens to end.
// `feeds` false: the text holds no line break to look for.
int piece_end(QStringView text, int start, int room, bool feeds = true);

// Of the lines of `layout`, laid out over a window of a long wrapped text
// that starts where one of the text's rows starts, how many break as one
// layout of the whole text breaks them: all when the window reaches the
// text's end; else those that end well before the window does, whose
// breaks and shaping nothing past the window can change. At least one line
// is dropped then, as its end may be only where the window ended.
int rows_as_whole(const QTextLayout& layout, bool reaches_end);

// The UTF-16 units this thread has laid out, for tests of what a text costs.
std::uint64_t laid_out_units();

}  // namespace gui
