/*
 * Turns one log line into a row of four columns (time, level, tag, message) and maps pointer
 * events on it back to byte offsets in the row's text. The font figures are measured first, then
 * each row cuts its columns into styled runs for word matches, the source link and the selection.
 * A layout shared by the row's mouse handlers records column ids and ranges, so a handler can find
 * the laid-out columns in the window's frame and pass a text position to the view. Offsets count
 * UTF-8 bytes from the start of the row's text, except inside a column's own piece.
 */
#include "device_log_views/row_element.h"

#include <algorithm>

#include <fmt/format.h>

#include "gui/frame.h"
#include "gui/text.h"
#include "gui/window.h"
#include "kit/theme.h"

namespace device_log_views {

namespace logcat = devices::logcat;

namespace {

// Both are in rems, and serve the measuring style as well as the drawn row, so the two must not
// drift apart. At a 16 px rem they give 12 px text on 20 px lines.
constexpr float text_rem = 0.75f;
constexpr float line_rem = 1.25f;

struct LevelColours {
    const char* letter;
    const char* line;  // nullptr: the inherited text colour
};

// Debug and Info leave the line colour null, so their tag and message keep the inherited colour
// and only the letter is tinted.
LevelColours level_colours(logcat::LogLevel level) {
    switch (level) {
        case logcat::LogLevel::Verbose:
            return {"muted.foreground", "muted.foreground"};
        case logcat::LogLevel::Debug:
            return {"muted.foreground", nullptr};
        case logcat::LogLevel::Info:
            return {"foreground", nullptr};
        case logcat::LogLevel::Warn:
            return {"warning.background", "warning.background"};
        case logcat::LogLevel::Error:
        case logcat::LogLevel::Fatal:
            return {"danger.background", "danger.background"};
    }
    // Reached only by a value outside the listed levels, which is then drawn like Info.
    return {"foreground", nullptr};
}

// Scales the existing alpha instead of replacing it: a colour at alpha 0.5 faded by 0.3 ends at
// 0.15.
QColor faded(QColor colour, float factor) {
    colour.setAlphaF(colour.alphaF() * factor);
    return colour;
}

gui::ResolvedTextStyle row_style(const RowLook& look, bool bold, bool wraps) {
    gui::ResolvedTextStyle style;
    style.family = look.family;
    style.size = text_rem * look.rem;
    style.line_height = line_rem * look.rem;
    style.weight = bold ? 700 : 400;
    style.white_space = wraps ? gui::WhiteSpace::Normal : gui::WhiteSpace::NoWrap;
    return style;
}

// Clips a row-text range to a column and moves it to the column's own offsets.
std::optional<ByteRange> within(ByteRange range, ByteRange column) {
    // A link at 40 to 52 in a column spanning 30 to 45 becomes 10 to 15. Ranges that merely touch,
    // or an empty one, give nullopt, so no zero-length mark comes out.
    const std::size_t start = std::max(range.start, column.start);
    const std::size_t end = std::min(range.end, column.end);
    if (start >= end) return std::nullopt;
    return ByteRange{start - column.start, end - column.start};
}

}  // namespace

RowLook row_look(const gui::Window& window, const runtime::App& app) {
    RowLook look;
    const auto& theme = kit::active_theme(app);
    look.family = theme.mono_font_family.empty() ? "monospace" : theme.mono_font_family;
    look.rem = window.rem_size();
    // Measured as the rows' texts are shaped, so that widths and hits agree with what is drawn.
    const gui::ShapedText zeros(QStringLiteral("0000000000"), {}, row_style(look, false, false), std::nullopt,
                                look.rem);
    // The average of ten digits. If shaping yields no width, 0.6 of the text size stands in, 7.2
    // px at a 16 px rem, so the advance stays above zero for a positive rem.
    const float advance = static_cast<float>(zeros.size().width()) / 10.0f;
    look.advance = advance > 0 ? advance : 0.6f * text_rem * look.rem;
    return look;
}

// The column must lie within the row text, since substr throws when its start is past the end.
// Selection and link arrive in row offsets and are shifted to the piece, while word matches are
// searched in the piece and need no shift.
std::vector<gui::TextRun> column_text(const std::string& row_text, ByteRange column,
                                      const std::optional<SelectedPart>& selected,
                                      const std::optional<SourceLink>& link, const std::vector<std::string>& words,
                                      bool mark_words, const runtime::App& app) {
    const std::string_view piece = std::string_view(row_text).substr(column.start, column.end - column.start);
    std::vector<ByteRange> word_marks;
    if (mark_words) word_marks = word_ranges(piece, words);
    std::optional<ByteRange> link_mark = link ? within(link->range, column) : std::nullopt;
    std::optional<ByteRange> selection_mark;
    // A wholly selected row gets its background from render_row, so no run is marked here.
    if (selected && !selected->whole) selection_mark = within(selected->range, column);

    // Cut the piece wherever a mark starts or ends; each cut takes every
    // property from the marks that cover it, the later ones winning.
    std::vector<std::size_t> cuts = {0, piece.size()};
    auto add = [&](const std::optional<ByteRange>& r) {
        if (!r) return;
        cuts.push_back(r->start);
        cuts.push_back(r->end);
    };
    for (const ByteRange& r : word_marks) add(r);
    add(link_mark);
    add(selection_mark);
    // Sorting and removing duplicates makes each neighbouring pair of cuts a non-empty run. For
    // ten bytes with a word at 2 to 5 and a selection at 4 to 8, the cuts are 0, 2, 4, 5, 8, 10,
    // and bytes 4 to 5 take the selection background.
    std::ranges::sort(cuts);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const QColor word_background = faded(kit::color(app, "warning.background"), 0.3f);
    const QColor link_colour = kit::color(app, "link");
    const QColor selection_background = kit::color(app, "selection.background");
    auto covers = [](const std::optional<ByteRange>& r, std::size_t at) { return r && r->start <= at && at < r->end; };

    std::vector<gui::TextRun> runs;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::size_t from = cuts[i];
        gui::TextRun run{.text = std::string(piece.substr(from, cuts[i + 1] - from)), .style = {}, .background = {}};
        // Testing the first byte is enough, because no mark starts or ends inside a run.
        if (std::ranges::any_of(word_marks, [&](const ByteRange& r) { return r.start <= from && from < r.end; })) {
            run.background = word_background;
        }
        if (covers(link_mark, from)) {
            run.style.color = link_colour;
            run.style.underline = true;
        }
        // Replaces only the background, so a selected link keeps its colour and underline.
        if (covers(selection_mark, from)) run.background = selection_background;
        runs.push_back(std::move(run));
    }
    // An empty column leaves the single cut 0 and hence no pair; one empty run still gives the
    // element something to shape.
    if (runs.empty()) runs.push_back(gui::TextRun{.text = {}, .style = {}, .background = {}});
    return runs;
}

// Walks the columns from left to right. A point in the gap before a column resolves to that
// column's start, and the message column takes whatever lies to its right. Columns with no node in
// the frame are skipped.
LogPosition RowLayout::position_at(QPointF point, const gui::Window& window) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const bool message = i + 1 == columns.size();
        const gui::FrameNode* node = window.frame().find(column.id);
        if (!node) continue;
        const QRectF box = node->content;
        if (point.x() < box.left()) return {row, column.range.start};
        if (point.x() <= box.right() || message) {
            if (!node->shaped) return {row, column.range.start};
            const QString& shown = node->shaped->shown_text();
            // The shaped text counts UTF-16 units but positions count UTF-8 bytes, so the prefix
            // is re-encoded to measure it: after "é" the offset is 1 unit but 2 bytes. The clamp
            // matters at the low end too, as QString::left returns the whole string for a negative
            // length.
            const int utf16 = std::clamp(node->shaped->offset_at(point - box.topLeft()), 0, int(shown.size()));
            const auto bytes = static_cast<std::size_t>(shown.left(utf16).toUtf8().size());
            // The tag column is truncated, so the shown text may differ from the row's; the cap
            // keeps the position inside the column.
            return {row, std::min(column.range.start + bytes, column.range.end)};
        }
    }
    // Only reached when the message column has no node and the point is right of the columns that
    // do.
    return {row, text.size()};
}

gui::Element render_row(std::size_t index, const RowContext& context, const RowLook& look, gui::Window&,
                        runtime::App& app) {
    if (index >= context.lines.size()) return gui::div();
    // Its own hold on the line, for the right click that may come after the
    // log has moved on.
    const SharedLine line = context.lines.share(index);
    // Numbering from the evicted count keeps a line's number steady as older ones go: index 3
    // after 500 evictions is row 503, and still 503 as index 1 after 502. Element ids and
    // selection positions rely on it.
    const std::uint64_t row = context.evicted + index;
    const logcat::RowText text = logcat::row_text(*line);
    const auto selected = selected_part(context.selection, row, text.text.size());
    const bool whole = selected && selected->whole;

    // Shared because the mouse handlers outlive this call and need the ranges, text and link as
    // they were drawn.
    auto layout = std::make_shared<RowLayout>();
    layout->text = text.text;
    static constexpr std::array<const char*, 4> column_names = {"time", "level", "tag", "message"};
    for (std::size_t i = 0; i < column_names.size(); ++i) {
        layout->columns[i].id = fmt::format("logcat-row-{}-{}", row, column_names[i]);
    }
    layout->columns[0].range = text.time_range;
    layout->columns[1].range = text.level_range;
    layout->columns[2].range = text.tag_range;
    layout->columns[3].range = text.message_range;
    // Only the message is searched; passing its start puts the link's range in row offsets, as the
    // clipping and the click test expect.
    layout->link = source_link(line->message(), text.message_range.start);
    layout->row = row;

    const LevelColours colours = level_colours(line->level);
    const std::vector<std::string> no_words;
    const std::vector<std::string>& words = context.words ? *context.words : no_words;
    // The id set here is the one position_at looks up, so dropping it would break hit testing.
    auto column = [&](std::size_t i, bool mark_words) {
        const ByteRange range = layout->columns[i].range;
        return gui::styled_text(column_text(text.text, range, selected, layout->link, words, mark_words, app))
            .id(layout->columns[i].id);
    };

    auto time = gui::div()
                    .w(gui::rem(5.375))
                    .flex_none()
                    .whitespace_nowrap()
                    .text_color(kit::color(app, "muted.foreground"))
                    .child(column(0, false));
    auto letter = gui::div()
                      .w(gui::rem(0.625))
                      .flex_none()
                      .font_bold()
                      .text_color(kit::color(app, colours.letter))
                      .child(column(1, false));
    auto tag = gui::div().w(gui::rem(9.375)).flex_none().truncate().child(column(2, true));
    auto message = gui::div().child(column(3, true));
    // Wrapped, the message starts from zero width and grows into the space left over, and the zero
    // minimum lets it shrink below its longest word. Unwrapped, it keeps its natural width and may
    // run past the row's edge.
    if (context.wrap) {
        message.grow().shrink().basis(gui::fraction(0)).min_w(gui::px(0));
    } else {
        message.flex_none().whitespace_nowrap();
    }
    if (colours.line) {
        tag.text_color(kit::color(app, colours.line));
        message.text_color(kit::color(app, colours.line));
    }

    const auto view = context.view;
    auto element =
        gui::div()
            .id(fmt::format("logcat-row-{}", row))
            .flex_row()
            .items_start()
            .w_full()
            .min_h(gui::rem(1.25))
            .px(gui::rem(0.5))
            .gap(gui::rem(0.5))
            .font_family(look.family)
            .text_size(gui::rem(text_rem))
            .line_height(gui::rem(line_rem))
            .on_mouse_down([view, layout, line](const gui::MouseDownEvent& event, gui::Window& w, runtime::App& a) {
                (void)view.update(a, [&](LogcatView& v, LogcatView::Cx& cx) {
                    if (event.button == gui::MouseButton::Left) {
                        v.press_row(layout->position_at(event.position, w), layout->text, event.click_count,
                                    event.modifiers.testFlag(Qt::ShiftModifier), w, cx);
                    } else if (event.button == gui::MouseButton::Right) {
                        v.secondary_press_row(line, layout->row, layout->text.size(), w, cx);
                    }
                });
            })
            .on_mouse_move([view, layout](const gui::MouseMoveEvent& event, gui::Window& w, runtime::App& a) {
                // Plain hovering must not extend a selection.
                if (event.pressed != gui::MouseButton::Left) return;
                (void)view.update(a, [&](LogcatView& v, LogcatView::Cx& cx) {
                    v.drag_row(layout->position_at(event.position, w), cx);
                });
            })
            .on_mouse_up([view, layout](const gui::MouseUpEvent& event, gui::Window& w, runtime::App& a) {
                if (event.button != gui::MouseButton::Left) return;
                const LogPosition at = layout->position_at(event.position, w);
                std::optional<view_event::OpenSource> link;
                // The end is exclusive: a link at 40 to 52 is hit from 40 to 51.
                if (layout->link && layout->link->range.start <= at.column && at.column < layout->link->range.end) {
                    link = view_event::OpenSource{layout->link->file, layout->link->qualifier, layout->link->line};
                }
                (void)view.update(a,
                                  [&](LogcatView& v, LogcatView::Cx& cx) { v.release_row(at, std::move(link), cx); });
            })
            .child(std::move(time))
            .child(std::move(letter))
            .child(std::move(tag))
            .child(std::move(message));
    // Painted on the row itself, so padding and gaps between columns are covered too.
    if (whole) element.bg(kit::color(app, "selection.background"));
    return element;
}

}  // namespace device_log_views
