/*
 * Builds the editor's element, paints its surface and turns pointer events into selections,
 * scrolling, folding and text drags. Pointer handlers reach the editor through a weak handle and
 * keep what a press began in its Gesture, which later moves follow and the release clears.
 * Painting changes no text: the canvas calls paint_editor, which gathers one EditorPaint and hands
 * it to the text and gutter painters. Positions come from the bounds and text area stored at
 * layout, so the popovers wait until a layout has happened. Painting and hit testing share the
 * same scroll offset, line tops and position bar geometry, and must be changed together.
 */
#include "editor/editor_element.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "base/log.h"
#include "editor/completion_view.h"
#include "editor/editor_actions.h"
#include "editor/editor_input.h"
#include "editor/hover_view.h"
#include "editor/operations.h"
#include "gui/short_text.h"
#include "kit/popover.h"
#include "kit/theme.h"

namespace editor {

namespace {

using Cx = runtime::Context<CodeEditor>;

struct Colors {
    QColor background;
    QColor foreground;
    QColor active_line;
    QColor line_number;
    QColor active_line_number;
    QColor gutter;
    QColor selection;
    QColor caret;
    QColor match;
    QColor muted;
    QColor thumb;
    QColor guide;
};

// The highlight style is asked first for the editor's own colors; each one it leaves unset, or all
// of them when the theme has no highlight style, falls back to a general theme key. Selection,
// caret, matches and the bar come from the general theme alone.
Colors colors_of(const runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    const theme::HighlightStyle* h = theme.highlight ? &*theme.highlight : nullptr;
    auto pick = [&](const std::optional<theme::Hsla> theme::HighlightStyle::*member, std::string_view key) {
        if (h && (h->*member)) return kit::qcolor(*(h->*member));
        return kit::color(app, key);
    };
    Colors c;
    c.background = pick(&theme::HighlightStyle::editor_background, "background");
    c.foreground = pick(&theme::HighlightStyle::editor_foreground, "foreground");
    c.active_line = pick(&theme::HighlightStyle::editor_active_line, "muted.background");
    c.line_number = pick(&theme::HighlightStyle::editor_line_number, "muted.foreground");
    c.active_line_number = pick(&theme::HighlightStyle::editor_active_line_number, "foreground");
    c.gutter = pick(&theme::HighlightStyle::editor_gutter_background, "background");
    c.selection = kit::color(app, "selection.background");
    c.caret = kit::color(app, "caret");
    c.match = kit::color(app, "base.yellow");
    // Translucent, so that the fill of the current line still shows under a match.
    c.match.setAlphaF(0.3f);
    c.muted = kit::color(app, "muted.foreground");
    c.thumb = kit::color(app, "scrollbar.thumb.background");
    // Derived from the line number color, keeping its own alpha in the product: an alpha of 0.8
    // becomes 0.2.
    c.guide = c.line_number;
    c.guide.setAlphaF(c.guide.alphaF() * 0.25f);
    return c;
}

QColor mark_color(ChangeMarkKind kind, const runtime::App& app) {
    switch (kind) {
        case ChangeMarkKind::Added:
            return kit::color(app, "base.green");
        case ChangeMarkKind::Modified:
            return kit::color(app, "base.blue");
        case ChangeMarkKind::Deleted:
            return kit::color(app, "base.red");
    }
    // Reached only by a kind without a case above; it is then drawn as a modification.
    return kit::color(app, "base.blue");
}

// A triangle pointing right (folded) or down (a block that can be folded)
// in a square of side `s` at `at`.
void paint_fold_marker(QPainter& p, QPointF at, double s, QColor color, bool folded = true) {
    QPainterPath path;
    if (folded) {
        path.moveTo(at.x() + s * 0.3, at.y() + s * 0.2);
        path.lineTo(at.x() + s * 0.75, at.y() + s * 0.5);
        path.lineTo(at.x() + s * 0.3, at.y() + s * 0.8);
    } else {
        path.moveTo(at.x() + s * 0.2, at.y() + s * 0.3);
        path.lineTo(at.x() + s * 0.8, at.y() + s * 0.3);
        path.lineTo(at.x() + s * 0.5, at.y() + s * 0.75);
    }
    path.closeSubpath();
    // Antialiasing is wanted for the slanted sides only; restore keeps it from the plain fills
    // painted afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, color);
    p.restore();
}

// A thin bar at the right edge that shows where the view is in the text,
// and moves it when dragged; none while all of the text fits.
struct PositionBar {
    QRectF thumb;
    // The scroll offset a thumb top at the track's bottom stands for.
    double max_scroll = 0;
    // How far the thumb's top can travel: the view's height less the thumb's, not the whole
    // height.
    double track = 0;
};
// The scroll range runs on past the last full page until one line height of text is left in view.
// With 1520 of text, a view of 500 and lines of 20, content is 2000, the thumb 125, max_scroll
// 1500 and track 375; a scroll of 750 puts the thumb 187.5 below the top. drag_position_bar does
// the reverse sum.
std::optional<PositionBar> position_bar(const CodeEditor& e, const QRectF& bounds) {
    const double lh = e.metrics().line_height;
    if (e.content_height() <= bounds.height() + 1) return std::nullopt;
    const double content = e.content_height() + bounds.height() - lh;
    // Long texts would shrink the thumb to nothing, so it stays at least 24 high. In a view lower
    // than that, track comes out negative, which drag_position_bar has to refuse.
    const double h = std::max(24.0, bounds.height() * bounds.height() / content);
    const double max_scroll = content - bounds.height();
    const double track = bounds.height() - h;
    const double top = bounds.top() + track * std::clamp(e.scroll_offset().y() / max_scroll, 0.0, 1.0);
    return PositionBar{QRectF(bounds.right() - 8, top, 8, h), max_scroll, track};
}

// What one paint of the editor reads, taken once for all its parts.
struct EditorPaint {
    // The reference members point into the editor and its buffer, so this value must not outlive
    // the paint call or be kept across a change of the text or the selections.
    const CodeEditor& e;
    QPainter& p;
    const runtime::App& app;
    Colors c;
    const Metrics& m;
    const Rope& text;
    double lh;
    QRectF area;
    QPointF scroll;
    // First and last line in view, both inclusive; last still has to be checked against the line
    // count, and lines between them may be hidden by folds.
    std::size_t first;
    std::size_t last;
    const Selections& selections;
    const Selection& primary;
    std::size_t head_line;
    bool caret_on;
    // Where the text's left edge is drawn, scrolled.
    double x0;
};

// The lines just outside the view are shaped ahead, so that a scroll by a
// few lines finds them ready; what is far from the view goes.
void shape_around_view(const EditorPaint& at) {
    const CodeEditor& e = at.e;
    const std::size_t over = CodeEditor::overdraw_lines;
    // The offsets are unsigned, so the subtraction is guarded near the top of the text.
    const std::size_t keep_from = at.first > over ? at.first - over : 0;
    const std::size_t keep_to = std::min(at.text.line_count(), at.last + over + 1);
    for (std::size_t line = keep_from; line < keep_to; ++line)
        if ((line < at.first || line > at.last) && !e.folds().is_hidden(line)) (void)e.shaped_line(line, at.app);
    e.lines().keep_only(keep_from > 2 * over ? keep_from - 2 * over : 0, keep_to + 2 * over);
}

// One line of the text area: current line, matches, selections, text,
// squiggles, fold pill, blocks, cursors.
void paint_text_line(const EditorPaint& at, std::size_t line) {
    const CodeEditor& e = at.e;
    QPainter& p = at.p;
    const runtime::App& app = at.app;
    const Colors& c = at.c;
    const Metrics& m = at.m;
    const Rope& text = at.text;
    const double lh = at.lh;
    const QRectF& area = at.area;
    const QPointF& scroll = at.scroll;
    const Selections& selections = at.selections;
    const Selection& primary = at.primary;
    const std::size_t head_line = at.head_line;
    const bool caret_on = at.caret_on;
    const double x0 = at.x0;
    const CodeEditor::Gesture& gesture = e.gesture();
    // Top of the line in window coordinates; pointer_down undoes this same sum to find a line from
    // a press in the gutter.
    const double y = area.top() - scroll.y() + e.line_top(line);
    const ShapedLine& shaped = e.shaped_line(line, app);
    const double rows_height = shaped.rows() * lh;
    const std::size_t ls = text.line_start(line);
    const std::size_t le = text.line_end(line);
    // Only a bare cursor marks its line; with text selected the selection is shown instead. The
    // fill starts 2 to the left of the text, as far as the clip set by paint_editor allows.
    if (line == head_line && primary.empty())
        p.fillRect(QRectF(area.left() - 2, y, area.width() + 2, rows_height), c.active_line);
    // Takes byte offsets counted from the line's start and fills one rectangle for each span,
    // since a wrapped range covers several rows. With past_end the last span grows by 0.6 of a
    // character, which shows that the line break is selected too and makes a selected empty line
    // visible if it has a span.
    auto fill_range = [&](std::size_t from, std::size_t to, bool past_end, QColor color) {
        const auto spans = shaped.spans(from, to);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            double w = spans[i].x1 - spans[i].x0;
            if (past_end && i + 1 == spans.size()) w += m.char_width * 0.6;
            p.fillRect(QRectF(x0 + spans[i].x0, y + spans[i].row * lh, std::max(w, 0.0), lh), color);
        }
    };
    // What shows of the line, row by row, in bytes: a long line may hold
    // a great many matches, diagnostics or cursors, and only those that
    // show are measured. The matches are in order, so those of each
    // visible row are found by halving.
    struct Shown {
        std::size_t from;
        std::size_t to;
    };
    std::vector<Shown> visible;
    for (int row = 0; row < shaped.rows(); ++row) {
        const double row_top = y + row * lh;
        if (row_top + lh < area.top() || row_top > area.bottom()) continue;
        // One character more on either side, so that those cut by the edge of the view count as
        // shown. The offsets are in the whole text, not in the line.
        visible.push_back({ls + shaped.byte_at_row(row, scroll.x() - m.char_width),
                           ls + shaped.byte_at_row(row, scroll.x() + area.width() + m.char_width)});
    }
    const auto in_view = [&](std::size_t from, std::size_t to) {
        // Both ends count, so an empty range lying right at the edge of a visible row is still
        // found.
        return std::any_of(visible.begin(), visible.end(),
                           [&](const Shown& s) { return from <= s.to && to >= s.from; });
    };
    const std::vector<Range>& matches = e.decorations().search_matches;
    for (const Shown& row : visible) {
        if (matches.empty()) break;
        // Skips the matches that end at or before the row's start. For a line starting at 60 and a
        // row showing 100 to 180, a match of 70 to 75 is skipped, one of 95 to 104 is filled as
        // line bytes 35 to 44, and the walk ends at the first match that begins beyond 180.
        auto it = std::partition_point(matches.begin(), matches.end(),
                                       [&](const Range& r) { return r.end <= std::max(row.from, ls); });
        for (; it != matches.end() && it->begin <= std::min(row.to, le); ++it)
            if (it->end > ls) fill_range(std::max(it->begin, ls) - ls, std::min(it->end, le) - ls, false, c.match);
    }
    // While an input method is composing text, the selections are not drawn.
    if (e.preedit().empty()) {
        for (const Selection& s : selections) {
            if (s.empty() || s.end() < ls || s.start() > le) continue;
            // A selection that ends at this line's first byte covers only the break before it, so
            // nothing is marked here.
            if (s.end() == ls && line > 0) continue;
            // A selection running on to the next line is taken to le + 1, so that it includes this
            // line's break.
            if (!in_view(s.start(), s.end() > le ? le + 1 : s.end())) continue;
            fill_range(std::max(s.start(), ls) - ls, std::min(s.end(), le) - ls, s.end() > le, c.selection);
        }
    }
    if (e.settings().indent_guides) {
        // A thin line at each indentation level the line's leading white space passes.
        const std::string& shown = shaped.text();
        std::size_t lead = 0;
        while (lead < shown.size() && (shown[lead] == ' ' || shown[lead] == '\t')) ++lead;
        // With tabs of 4 and characters 8 wide, step is 32. Eight leading spaces give an indent of
        // 64 and guides at 0 and 32; the 1 taken off indent keeps a guide from touching the text
        // at 64.
        const double step = m.char_width * double(std::max<std::size_t>(1, e.settings().tab_size));
        const double indent = shaped.caret_point(lead).x();
        // From the first level in view: a line of spaces may pass a great many.
        const double right = std::min(indent - 1, scroll.x() + area.width());
        // Starts on a multiple of step, at most two levels left of the view: scrolled by 100 with
        // a step of 32, it begins at 64 and not at 0.
        for (double x = std::floor(std::max(0.0, scroll.x() - step) / step) * step; x < right; x += step)
            p.fillRect(QRectF(x0 + x, y, 1, rows_height), c.guide);
    }
    p.setPen(c.foreground);
    // The text goes over the fills above; squiggles, the fold pill and carets go over the text.
    shaped.paint(p, QPointF(x0, y));
    for (const Diagnostic& d : e.decorations().diagnostics) {
        if (d.range.end < ls || d.range.begin > le || !in_view(d.range.begin, d.range.end)) continue;
        // A diagnostic may span several lines, so its range is cut to this line and made relative
        // to its start before it is measured.
        const auto spans = shaped.spans(std::max(d.range.begin, ls) - ls, std::min(d.range.end, le) - ls);
        for (const auto& span : spans)
            paint_squiggle(p, x0 + span.x0, x0 + span.x1, y + span.row * lh + lh - 4, severity_color(d.severity, app));
    }
    if (e.folds().fold_at(line)) {
        // The hidden lines stand as a pill after the text.
        const QRectF pill(x0 + shaped.width() + m.char_width, y + lh * 0.2, m.char_width * 3, lh * 0.6);
        // The pen, brush and antialiasing set for the pill must not reach the blocks and carets
        // that follow.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.active_line.lighter(130));
        p.drawRoundedRect(pill, lh * 0.2, lh * 0.2);
        p.setPen(c.muted);
        gui::draw_short_text(p, pill, Qt::AlignCenter, u"\u22ef");
        p.restore();
    }
    // A block takes the space right below the line's last row, across the whole text area and
    // without following the horizontal scroll.
    for (const InlineBlock& block : e.decorations().blocks)
        if (block.line == line && block.paint)
            block.paint(p, QRectF(area.left(), y + rows_height, area.width(), block.height));
    auto paint_caret = [&](std::size_t offset, bool primary_caret) {
        std::size_t column = offset - ls;
        // The text being composed is not in the buffer yet, so the main caret is moved past its
        // bytes: an offset of 12 in a line starting at 10, with 3 bytes composed, gives column 5.
        if (primary_caret && !e.preedit().empty()) column += e.preedit().size();
        const QPointF at = shaped.caret_point(column);
        p.fillRect(QRectF(x0 + at.x(), y + at.y() * lh, gui::Window::caret_width, lh), c.caret);
    };
    if (caret_on) {
        // The main caret is recognized by address, so primary has to refer to the element inside
        // selections; a copy would never match.
        for (const Selection& s : selections)
            if (s.head >= ls && s.head <= le && text.line_of(s.head) == line) paint_caret(s.head, &s == &primary);
    }
    // The drop position is shown steadily, whatever the blink of the ordinary carets.
    if (gesture.dragging_text && gesture.drop_at >= ls && gesture.drop_at <= le) paint_caret(gesture.drop_at, false);
}

// The gutter: change marks, line numbers, fold markers.
void paint_gutter(const EditorPaint& at, const QRectF& gutter) {
    const CodeEditor& e = at.e;
    QPainter& p = at.p;
    const Colors& c = at.c;
    const Metrics& m = at.m;
    const Rope& text = at.text;
    const double lh = at.lh;
    const QRectF& area = at.area;
    const QPointF& scroll = at.scroll;
    const std::size_t first = at.first;
    const std::size_t last = at.last;
    const std::size_t head_line = at.head_line;
    const runtime::App& app = at.app;
    p.save();
    // Intersected with the clip already set, so that numbers and marks stay within both the gutter
    // and the editor.
    p.setClipRect(gutter, Qt::IntersectClip);
    p.setFont(m.font);
    // Two character widths are left free at the right for the fold marker, which starts 0.4 in and
    // is 1.4 wide.
    const double numbers_right = gutter.right() - m.char_width * 2;
    for (std::size_t line = first; line <= last && line < text.line_count(); ++line) {
        if (e.folds().is_hidden(line)) continue;
        const double y = area.top() - scroll.y() + e.line_top(line);
        if (e.settings().line_numbers) {
            p.setPen(line == head_line ? c.active_line_number : c.line_number);
            const ShapedLine& number = e.lines().number(line);
            number.paint(p, QPointF(numbers_right - number.width(), y));
        }
        // Centered on the line's first row, so a wrapped line has its marker beside its number.
        const QPointF marker(numbers_right + m.char_width * 0.4, y + (lh - m.char_width * 1.4) / 2);
        if (e.folds().fold_at(line))
            paint_fold_marker(p, marker, m.char_width * 1.4, c.line_number);
        else if (e.fold_candidate_at(line))
            paint_fold_marker(p, marker, m.char_width * 1.4, c.line_number, false);
    }
    for (const ChangeMark& mark : e.decorations().change_marks) {
        if (mark.line < first || mark.line > last || e.folds().is_hidden(mark.line)) continue;
        const double y = area.top() - scroll.y() + e.line_top(mark.line);
        // A deletion has no line of its own left to mark, so it becomes a bar 3 high across the
        // line's top edge, starting 1 above it; the other kinds run the full height of the line.
        const double h = mark.kind == ChangeMarkKind::Deleted ? 3.0 : e.line_height_of(mark.line);
        p.fillRect(QRectF(gutter.left() + 1, mark.kind == ChangeMarkKind::Deleted ? y - 1 : y, 3, h),
                   mark_color(mark.kind, app));
    }
    p.restore();
}

}  // namespace

// Paints back to front: background, text, gutter, then the position bar over everything. The outer
// save and clip hold the whole paint within bounds; the inner pair holds the text to its area and
// is undone before the gutter, which lies outside it.
void paint_editor(const CodeEditor& e, QPainter& p, const QRectF& bounds, const gui::Window& window) {
    const runtime::App& app = window.app();
    const Metrics& m = e.metrics();
    const LayoutFacts& f = e.layout_facts();
    const Rope& text = e.text();
    // Before the first layout there is no stored text area, so it is worked out from the bounds
    // and the gutter's width.
    const QRectF area = f.laid_out ? f.text_area : bounds.adjusted(m.gutter_width, 0, 0, 0);
    const QPointF scroll = e.scroll_offset();
    const Selections& selections = e.buffer().selections();
    const EditorPaint at{.e = e,
                         .p = p,
                         .app = app,
                         .c = colors_of(app),
                         .m = m,
                         .text = text,
                         .lh = m.line_height,
                         .area = area,
                         .scroll = scroll,
                         .first = e.line_at_y(scroll.y()),
                         .last = e.line_at_y(scroll.y() + bounds.height()),
                         .selections = selections,
                         .primary = selections.primary(),
                         .head_line = text.line_of(selections.primary().head),
                         .caret_on = window.caret_shown(e.focus_handle()),
                         .x0 = area.left() - scroll.x()};
    const QRectF gutter(bounds.left(), bounds.top(), m.gutter_width, bounds.height());

    p.save();
    p.setClipRect(bounds, Qt::IntersectClip);
    p.fillRect(bounds, at.c.background);
    if (at.c.gutter != at.c.background) p.fillRect(gutter, at.c.gutter);
    // Runs before the lines are painted, and trims the shaped lines only well outside the view, so
    // those about to be drawn stay.
    shape_around_view(at);

    p.save();
    // The 2 at the left leave room for the start of the current line's fill.
    p.setClipRect(area.adjusted(-2, 0, 0, 0), Qt::IntersectClip);
    for (std::size_t line = at.first; line <= at.last && line < text.line_count(); ++line)
        if (!e.folds().is_hidden(line)) paint_text_line(at, line);
    // The placeholder gives way as soon as text is being composed, even though the buffer is still
    // empty.
    if (text.empty() && e.preedit().empty() && !e.settings().placeholder.empty()) {
        p.setPen(at.c.muted);
        p.setFont(m.font);
        gui::draw_short_text(p, QRectF(area.left(), area.top(), area.width(), at.lh), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(e.settings().placeholder));
    }
    p.restore();

    paint_gutter(at, gutter);

    // Drawn 4 wide in the middle of a thumb 8 wide; a press is tested against the full 8, which
    // makes it easier to hit.
    if (const auto bar = position_bar(e, bounds)) p.fillRect(bar->thumb.adjusted(2, 0, -2, 0), at.c.thumb);
    p.restore();
}

namespace {

void drag_position_bar(CodeEditor& e, double y, Cx& cx) {
    const LayoutFacts& f = e.layout_facts();
    const auto bar = position_bar(e, f.bounds);
    // The track must be positive: it is the upper bound of the clamp and the divisor below.
    if (!bar || !e.gesture().bar_grab || bar->track <= 0) return;
    // The grab distance keeps the held point of the thumb under the pointer. With a track of 375,
    // a max_scroll of 1500 and the view at 0, a thumb held 10 below its top and dragged to 197.5
    // has its top at 187.5 and scrolls to 750.
    const double top = std::clamp(y - *e.gesture().bar_grab - f.bounds.top(), 0.0, bar->track);
    e.set_scroll_offset(QPointF(e.scroll_offset().x(), top / bar->track * bar->max_scroll), cx);
}

// Decides what the press begins, first match first: position bar, fold marker, whole line from the
// gutter, definition, possible text drag, or a selection. Only the line and plain selection cases
// reach the common end; the others return before it, with the gesture set to just what the moves
// should do.
void pointer_down(CodeEditor& e, const gui::MouseDownEvent& ev, gui::Window& w, Cx& cx) {
    if (e.disabled()) return;
    e.focus(w);
    e.close_popovers(cx);
    e.take_changes(cx);
    auto& g = e.gesture();
    // Nothing of an earlier press may remain, or the moves could follow the wrong mode.
    g = CodeEditor::Gesture{};
    g.pressed_at = ev.position;
    const Rope& text = e.text();
    const LayoutFacts& f = e.layout_facts();
    // Tested before the text because the bar lies over it. Only x is compared, so a press above or
    // below the thumb counts as one on the track.
    if (const auto bar = f.laid_out ? position_bar(e, f.bounds) : std::nullopt;
        bar && ev.position.x() >= bar->thumb.left()) {
        // On the thumb it is held where it was taken; beside it the view
        // jumps so that the thumb's middle comes under the pointer.
        const double grab =
            bar->thumb.contains(ev.position) ? ev.position.y() - bar->thumb.top() : bar->thumb.height() / 2;
        g.bar_grab = grab;
        drag_position_bar(e, ev.position.y(), cx);
        return;
    }
    const bool shift = ev.modifiers.testFlag(Qt::ShiftModifier);
    if (ev.position.x() < f.text_area.left()) {
        // From the window to the scrolled text, the reverse of the sum by which the lines are
        // painted.
        const double y = ev.position.y() - f.text_area.top() + e.scroll_offset().y();
        const std::size_t line = e.line_at_y(y);
        // The strip holding the fold markers, a little wider than the marker itself. Where the
        // line has neither a fold nor a block to fold, the press goes on to select the line.
        if (ev.position.x() >= f.text_area.left() - e.metrics().char_width * 2.5) {
            if (e.folds().fold_at(line)) {
                e.folds().unfold(line);
                e.folds_changed(cx);
                return;
            }
            if (std::optional<Fold> candidate = e.fold_candidate_at(line)) {
                e.folds().fold(candidate->first, candidate->last);
                e.folds_changed(cx);
                return;
            }
        }
        g.granularity = Granularity::Line;
        // The whole line is kept as the origin, so a drag that follows extends from it line by
        // line.
        g.origin = unit_range_at(text, text.line_start(line), Granularity::Line);
        g.selecting = true;
        e.buffer().set_selections(Selections(Selection::span(g.origin.begin, g.origin.end)));
    } else {
        const std::size_t offset = e.offset_at(ev.position);
        // Only a plain Ctrl+click: with Alt or Shift, or as the second press of
        // a double click, the press keeps its selecting meaning.
        if (ev.modifiers.testFlag(Qt::ControlModifier) && !shift && !ev.modifiers.testFlag(Qt::AltModifier) &&
            ev.click_count == 1) {
            // selecting stays unset here, so moving with the button still down does not select
            // anything.
            e.buffer().set_selections(Selections(Selection::cursor(offset)));
            e.request_definition(offset, cx);
            cx.notify();
            return;
        }
        const Granularity granularity = ev.click_count >= 3   ? Granularity::Line
                                        : ev.click_count == 2 ? Granularity::Word
                                                              : Granularity::Character;
        const Selection& primary = e.buffer().selections().primary();
        // The selection is left as it is until the pointer moves or is released. Its end does not
        // count: with 10 to 20 selected, a press at 10 or 19 may start a drag, while one at 20
        // places the cursor.
        if (ev.click_count == 1 && !shift && !primary.empty() && offset >= primary.start() && offset < primary.end() &&
            !e.refuses_edits()) {
            // Perhaps a drag of the selected text: decided by the move.
            g.maybe_text_drag = true;
            return;
        }
        g.granularity = granularity;
        Selection selection;
        if (shift) {
            // Shift keeps the old anchor as an empty origin, so both this press and later moves
            // extend from it: with the anchor at 5, the origin is 5 to 5 wherever the press lands.
            g.origin = {primary.anchor, primary.anchor};
            selection = drag_selection(text, g.origin, offset, granularity);
        } else {
            g.origin = unit_range_at(text, offset, granularity);
            selection = granularity == Granularity::Character ? Selection::cursor(offset)
                                                              : Selection::span(g.origin.begin, g.origin.end);
        }
        g.selecting = true;
        // Alt adds to the selections there are; without it the new one replaces them all.
        if (ev.modifiers.testFlag(Qt::AltModifier)) {
            add_selection(e, selection.anchor, selection.head, w, cx);
        } else {
            e.buffer().set_selections(Selections(selection));
        }
    }
    // What is typed after the press is undone apart from what was typed before it.
    e.buffer().break_undo_group();
    e.reveal_cursor();
    w.restart_caret_blink();
    cx.notify();
}

// Follows the mode pointer_down chose. With no left button held the move only serves the hover; a
// held button with no mode set does nothing.
void pointer_move(CodeEditor& e, const gui::MouseMoveEvent& ev, gui::Window& w, Cx& cx) {
    auto& g = e.gesture();
    if (ev.pressed != gui::MouseButton::Left) {
        e.pointer_moved(ev.position, cx);
        return;
    }
    if (g.bar_grab) {
        drag_position_bar(e, ev.position.y(), cx);
        return;
    }
    if (g.maybe_text_drag) {
        const QPointF d = ev.position - g.pressed_at;
        // Small shakes of the hand do not start a drag. Once the threshold has been passed the
        // drag stays on, even if the pointer comes back to where it was pressed.
        if (!g.dragging_text && std::hypot(d.x(), d.y()) < gui::Window::drag_threshold) return;
        g.dragging_text = true;
        g.drop_at = e.offset_at(ev.position);
        cx.notify();
        return;
    }
    if (!g.selecting) return;
    const std::size_t offset = e.offset_at(ev.position);
    // A copy, changed and then set as a whole. Only the main selection follows the pointer, and
    // the others keep their place and order.
    Selections all = e.buffer().selections();
    // Worked out anew from the fixed origin on each move, so going back over the start turns the
    // selection round without adding up errors.
    const Selection next = drag_selection(e.text(), g.origin, offset, g.granularity);
    if (all.size() > 1) {
        std::vector<Selection> items = all.all();
        items[all.primary_index()] = next;
        e.buffer().set_selections(Selections(std::move(items), all.primary_index()));
    } else {
        e.buffer().set_selections(Selections(next));
    }
    e.reveal_cursor();
    w.restart_caret_blink();
    cx.notify();
}

void pointer_up(CodeEditor& e, const gui::MouseUpEvent& ev, gui::Window& w, Cx& cx) {
    // Copied before it is cleared: the editor's gesture is over at once, whatever the branches
    // below do or however they return.
    auto g = e.gesture();
    e.gesture() = CodeEditor::Gesture{};
    if (g.dragging_text) {
        const Range from = e.buffer().selections().primary().range();
        const std::size_t to = g.drop_at;
        // A drop inside the dragged text or at either of its ends would change nothing, so it is
        // left out and the selection stays.
        if (to < from.begin || to > from.end) {
            const std::string moved = e.text().slice(from.begin, from.end);
            // Both splices use offsets of the text before the edit, but the new selection needs
            // those after it. Moving 10 to 14 to offset 30 removes 4 bytes ahead of the drop, so
            // the text begins at 26; moved to offset 3, it begins at 3.
            const std::size_t begin = to < from.begin ? to : to - moved.size();
            auto done = e.buffer().edit({Splice{from, ""}, Splice{{to, to}, moved}},
                                        Selections(Selection::span(begin, begin + moved.size())));
            if (!done) QM_DEBUG("The dragged text was not moved: {}", done.error().message());
        }
    } else if (g.maybe_text_drag) {
        // The press fell in the selection but never became a drag, so it now acts as a plain click
        // and places the cursor.
        e.buffer().set_selections(Selections(Selection::cursor(e.offset_at(ev.position))));
    } else {
        // Selecting and bar drags were applied as they happened, so the release has nothing left
        // to do.
        return;
    }
    e.take_changes(cx);
    e.reveal_cursor();
    w.restart_caret_blink();
    cx.notify();
}

}  // namespace

gui::Element editor_element(CodeEditor& e, gui::Window& window, Cx& cx) {
    // The handlers may be called after the editor is gone; a weak handle does not keep it alive,
    // and every handler goes through it.
    const auto weak = cx.weak_entity();
    runtime::App* app = &cx.app();
    gui::Element root = gui::div()
                            .id("code-editor")
                            .relative()
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .overflow_hidden()
                            .cursor(Qt::IBeamCursor)
                            .role(gui::AccessRole::TextInput)
                            .label("Code editor")
                            .key_context(key_context_name);
    // A disabled editor takes neither the focus nor text input; pointer_down turns presses away by
    // itself.
    if (!e.disabled()) root.track_focus(e.focus_handle()).text_client(e.text_client());
    root.on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx&) { e.laid_out(bounds); });
    });
    root.on_mouse_down([weak](const gui::MouseDownEvent& ev, gui::Window& w, runtime::App& app) {
        if (ev.button != gui::MouseButton::Left) return;
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) { pointer_down(e, ev, w, cx); });
    });
    root.on_mouse_move([weak](const gui::MouseMoveEvent& ev, gui::Window& w, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) { pointer_move(e, ev, w, cx); });
    });
    root.on_mouse_up([weak](const gui::MouseUpEvent& ev, gui::Window& w, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) { pointer_up(e, ev, w, cx); });
    });
    // The hover card is drawn inside this element, so the pointer in the card
    // still counts as here; leaving both, to another part of the window or
    // out of it, closes the card, which no move over the text would.
    root.on_hover([weak](bool hovered, gui::Window&, runtime::App& app) {
        if (!hovered) (void)weak.update(app, [](CodeEditor& e, Cx& cx) { e.pointer_left(cx); });
    });
    root.on_scroll_wheel([weak](const gui::ScrollWheelEvent& ev, gui::Window&, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) {
            QPointF delta = ev.delta;
            // Shift turns a plain vertical wheel sideways; a device that already reports a
            // horizontal part keeps its delta as it is.
            if (ev.modifiers.testFlag(Qt::ShiftModifier) && delta.x() == 0) delta = QPointF(delta.y(), 0);
            e.close_popovers(cx);
            // The offset grows as the content moves up, hence the minus: a delta of -30 scrolls 30
            // further down.
            e.set_scroll_offset(e.scroll_offset() - delta, cx);
        });
    });
    root.on_drop<DraggedText>([weak](const DraggedText& dropped, gui::Window& w, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) {
            if (e.refuses_edits()) return;
            // The cursor goes to the drop point first, replacing all selections, so that the text
            // is typed in there and overwrites nothing that was selected.
            e.buffer().set_selections(Selections(Selection::cursor(e.offset_at(w.mouse_position()))));
            type_into(e, dropped.text, w, cx);
        });
    });
    attach_input(root, e, cx);

    // The editor is read when the canvas is painted, not when the element is built, so the paint
    // shows its state at that time.
    root.child(gui::canvas([weak, app](QPainter& painter, const QRectF& bounds, const gui::Window& w) {
                   (void)weak.read_with(*app, [&](const CodeEditor& e) { paint_editor(e, painter, bounds, w); });
               })
                   .id("code-editor-surface")
                   .flex_1()
                   .w_full()
                   .min_h(gui::px(0)));

    // The popovers hang from a point at the cursor (or the pointer, for a hover).
    const LayoutFacts& f = e.layout_facts();
    // Takes a point in window coordinates and makes it relative to the root, which the absolute
    // position counts from. The box of 1 by 1 is only there for the popup to hang from.
    auto anchor_at = [&](QPointF at, gui::Element content) {
        return gui::div()
            .absolute()
            .left(gui::px(float(at.x() - f.bounds.left())))
            .top(gui::px(float(at.y() - f.bounds.top())))
            .w(gui::px(1))
            .h(gui::px(1))
            .child(kit::popup(kit::Anchor::TopLeft, 2, std::move(content)));
    };
    if (f.laid_out) {
        const QRectF caret = e.caret_rect(e.buffer().selections().primary().head);
        // Completions win over code actions, so at most one list is shown. A list that is not
        // empty also means completion() is set, which the next line relies on; hanging it from the
        // word's start keeps it in place while the word is typed.
        if (gui::Element list = completion_list(e, cx))
            root.child(anchor_at(e.caret_rect(e.completion()->word_start).bottomLeft(), std::move(list)));
        else if (gui::Element actions = code_action_list(e, cx))
            root.child(anchor_at(caret.bottomLeft(), std::move(actions)));
        // The hover hangs from the hovered line: below it, or above it when
        // there is no room below, never over it.
        if (e.hover()) {
            // Unlike the lists, the anchor box has the full height of the line, so that the card
            // can clear it on either side. Its left comes from the pointer, its top from the line.
            const QRectF line = e.caret_rect(e.hover()->offset);
            if (gui::Element card = hover_card(e, float(line.top()), float(line.bottom()), window, cx))
                root.child(gui::div()
                               .absolute()
                               .left(gui::px(float(e.hover()->at.x() - f.bounds.left())))
                               .top(gui::px(float(line.top() - f.bounds.top())))
                               .w(gui::px(1))
                               .h(gui::px(float(line.height())))
                               .child(kit::popup(kit::Anchor::TopLeft, 2, std::move(card))));
        }
    }
    return root;
}

}  // namespace editor
