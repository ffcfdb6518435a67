/*
 * Builds the gui elements of a diff out of rows that were prepared beforehand. A row is put
 * together from its gutter cells, its sign and its text, and the theme colour of its kind, faded
 * to several strengths, tints the parts. The hunk functions string headers, rows and the caller's
 * own elements into one flat list. The side-by-side view first pairs rows by runs, then draws each
 * half with the same row builder, without that builder's gutter.
 */
#include "kit/diff/diff_view.h"

#include <fmt/format.h>

#include "kit/theme.h"

namespace kit {

namespace {

// Scales the alpha the colour already has instead of setting it, so a translucent theme colour
// stays in proportion: alpha 0.5 with factor 0.12 gives 0.06.
QColor faded(QColor colour, float factor) {
    colour.setAlphaF(colour.alphaF() * factor);
    return colour;
}

// Must give a colour for added and removed rows, since `diff_row_element` dereferences it for
// those two kinds. Context and note rows have none and are drawn without a background.
std::optional<QColor> row_colour(RowKind kind, const runtime::App& app) {
    if (kind == RowKind::Added) return color(app, "success.background");
    if (kind == RowKind::Removed) return color(app, "danger.background");
    return std::nullopt;
}

const std::string& mono(const runtime::App& app) { return active_theme(app).mono_font_family; }

// Cuts the text into runs, plain and highlighted by turns, which together hold each byte once. For
// "let x = 2;" with the range [8, 10) these are "let x = " plain and "2;" highlighted, with no
// tail.
gui::Element row_text(const DiffRow& row, std::optional<QColor> tint) {
    gui::Element cell = gui::div().flex_none().pr(gui::rem(1)).selectable();
    // An empty line is drawn as one space, so that its cell still has text to lay out.
    if (!tint || row.changed.empty()) return cell.child(gui::text(row.text.empty() ? std::string(" ") : row.text));
    std::vector<gui::TextRun> runs;
    std::size_t at = 0;
    // Lies over the row's own background of the same tint at 0.12, so changed words stand out from
    // the rest of the line.
    const QColor strong = faded(*tint, 0.32f);
    for (const ByteRange& range : row.changed) {
        // A range past the text never reaches the layout.
        if (range.end > row.text.size() || range.start < at || range.start >= range.end) continue;
        if (range.start > at)
            runs.push_back({.text = row.text.substr(at, range.start - at), .style = {}, .background = {}});
        runs.push_back(
            {.text = row.text.substr(range.start, range.end - range.start), .style = {}, .background = strong});
        // `at` only moves forward, and a skipped range leaves it where it was, so the bytes of
        // that range are drawn in the next plain run instead of being lost.
        at = range.end;
    }
    if (at < row.text.size()) runs.push_back({.text = row.text.substr(at), .style = {}, .background = {}});
    return cell.child(gui::styled_text(std::move(runs)));
}

}  // namespace

// Three digits give (22.2 + 10) / 16 = 2.0125 rem. The width depends on the digit count alone, so
// rows given the same count line up.
float number_cell_width(std::size_t digits) { return (7.4f * static_cast<float>(digits) + 10.0f) / 16.0f; }

// The cell keeps its width and tint without a number, as on the old side of an added row, so the
// columns after it do not shift.
gui::Element line_number_cell(float width, std::optional<QColor> tint, std::optional<std::uint32_t> number,
                              const runtime::App& app) {
    gui::Element cell = gui::div()
                            .flex_none()
                            .w(gui::rem(width))
                            .pr(gui::rem(0.375))
                            .justify_end()
                            .text_right()
                            .text_color(color(app, "muted.foreground"));
    if (tint) cell.bg(faded(*tint, 0.1f));
    if (number) cell.child(fmt::format("{}", *number));
    return cell;
}

// With `digits` 0 both number cells are left out; the split view relies on this, as each of its
// halves shows one number of its own.
gui::Element diff_row_element(const DiffRow& row, std::size_t digits, const runtime::App& app) {
    const std::optional<QColor> tint = row_colour(row.kind, app);
    gui::Element element = gui::div().flex_row().items_stretch().flex_none().whitespace_nowrap().font_family(mono(app));
    switch (row.kind) {
        case RowKind::Context:
            element.text_color(faded(color(app, "foreground"), 0.78f));
            break;
        case RowKind::Added:
        case RowKind::Removed:
            element.text_color(color(app, "foreground")).bg(faded(*tint, 0.12f));
            break;
        case RowKind::Note:
            element.text_color(color(app, "muted.foreground")).italic();
            break;
    }
    if (digits > 0) {
        const float width = number_cell_width(digits);
        element.child(line_number_cell(width, tint, row.old_line, app));
        element.child(line_number_cell(width, tint, row.new_line, app));
    }
    // Every row gets the sign cell, empty for context and notes, so all texts begin at the same
    // column.
    gui::Element sign = gui::div().flex_none().w(gui::rem(1.25)).justify_center().text_center();
    if (tint) sign.text_color(*tint);
    if (row.kind == RowKind::Added) sign.child("+");
    if (row.kind == RowKind::Removed) sign.child("\u2212");
    element.child(std::move(sign));
    element.child(row_text(row, row.kind == RowKind::Added || row.kind == RowKind::Removed ? tint : std::nullopt));
    return element;
}

gui::Element hunk_header_element(std::string_view header, const runtime::App& app) {
    return gui::div()
        .flex_none()
        .py(gui::rem(0.125))
        .px(gui::rem(0.5))
        .whitespace_nowrap()
        .font_family(mono(app))
        .bg(faded(color(app, "muted.background"), 0.6f))
        .text_color(color(app, "muted.foreground"))
        .child(std::string(header));
}

gui::Element more_lines_element(std::size_t hidden, const runtime::App& app) {
    return gui::div()
        .py(gui::rem(0.25))
        .px(gui::rem(0.75))
        .text_color(color(app, "muted.foreground"))
        .child(fmt::format("\u2026 {} more lines", hidden));
}

std::vector<gui::Element> hunk_row_elements(std::string_view header, std::span<const std::string> lines,
                                            const runtime::App& app) {
    // Only the numbers are taken from the header here; its strip is not among the returned
    // elements. The rows are made anew on each call, so the default word cache is kept.
    const HunkView view = hunk_view(std::string(header), lines);
    std::vector<gui::Element> out;
    out.reserve(view.rows.size() + 1);
    for (const DiffRow& row : view.rows) out.push_back(diff_row_element(row, view.number_width, app));
    if (view.hidden_lines != 0) out.push_back(more_lines_element(view.hidden_lines, app));
    return out;
}

// The hooks are optional and get `h` counted within `hunks`; `first_hunk` matters only for the
// border. Since `blocks` may append any number of elements, a position in the result does not tell
// which row it holds.
std::vector<gui::Element> hunk_elements(std::span<const HunkView> hunks, std::size_t first_hunk,
                                        const runtime::App& app, const HunkOptions& options) {
    std::vector<gui::Element> out;
    for (std::size_t h = 0; h < hunks.size(); ++h) {
        const HunkView& hunk = hunks[h];
        gui::Element header = hunk_header_element(hunk.header, app);
        if (options.header_parts) {
            // An empty result keeps the plain strip. Otherwise the strip grows to fill the line
            // and pushes the caller's parts to its end.
            if (auto parts = options.header_parts(h, hunk)) {
                header = gui::div()
                             .flex_row()
                             .items_center()
                             .flex_none()
                             .bg(faded(color(app, "muted.background"), 0.6f))
                             .child(std::move(header).grow())
                             .child(std::move(*parts));
            }
        }
        // Border and id are set after the wrapping, so they belong to the whole strip, parts
        // included. A section that begins at its file's second hunk has `first_hunk` 1 and so gets
        // a border even at `h` 0.
        if (h + first_hunk != 0) header.border_t(1).border_color(color(app, "border"));
        if (options.header_id) header.id(options.header_id(h));
        out.push_back(std::move(header));
        for (std::size_t r = 0; r < hunk.rows.size(); ++r) {
            gui::Element row = diff_row_element(hunk.rows[r], hunk.number_width, app);
            if (options.row_wrap) row = options.row_wrap(h, r, hunk.rows[r], std::move(row));
            out.push_back(std::move(row));
            if (options.blocks) options.blocks(h, r, hunk.rows[r], out);
        }
        if (hunk.hidden_lines != 0) out.push_back(more_lines_element(hunk.hidden_lines, app));
    }
    return out;
}

// When both counts are zero the label is an element without children.
gui::Element change_counts_label(std::size_t added, std::size_t removed, const runtime::App& app) {
    gui::Element label = gui::div().flex_row().items_center().gap(gui::rem(0.375)).flex_none();
    if (added != 0)
        label.child(gui::div().text_color(color(app, "success.background")).child(fmt::format("+{}", added)));
    if (removed != 0)
        label.child(gui::div().text_color(color(app, "danger.background")).child(fmt::format("\u2212{}", removed)));
    return label;
}

// Two removed rows, one added and one context row become three lines: removed with added, removed
// with an empty right side, and the context row on both sides.
std::vector<SplitRow> split_rows(std::span<const DiffRow> rows) {
    std::vector<SplitRow> out;
    std::size_t at = 0;
    while (at < rows.size()) {
        const DiffRow& row = rows[at];
        if (row.kind == RowKind::Removed) {
            std::size_t removed = 0;
            while (at + removed < rows.size() && rows[at + removed].kind == RowKind::Removed) ++removed;
            // Counted from the end of the removed run, so a note or context row between the two
            // runs keeps them from sharing lines.
            std::size_t added = 0;
            while (at + removed + added < rows.size() && rows[at + removed + added].kind == RowKind::Added) ++added;
            // The longer run decides the number of lines; the shorter side stays empty on the
            // rest.
            for (std::size_t k = 0; k < std::max(removed, added); ++k) {
                SplitRow line;
                if (k < removed) line.left = rows[at + k];
                if (k < added) line.right = rows[at + removed + k];
                out.push_back(std::move(line));
            }
            at += removed + added;
        } else if (row.kind == RowKind::Added) {
            // Reached only by added rows that do not directly follow a removed run.
            out.push_back({.left = std::nullopt, .right = row});
            ++at;
        } else {
            // Both sides hold the full row; `split_row_element` later picks the old number for the
            // left and the new one for the right.
            out.push_back({.left = row, .right = row});
            ++at;
        }
    }
    return out;
}

gui::Element split_row_element(const SplitRow& row, std::size_t digits, const runtime::App& app,
                               const SplitSideWrap& wrap) {
    const auto half = [&](const std::optional<DiffRow>& side, bool old_side) {
        // The zero minimum width lets a half shrink below the width of a long line, whose end is
        // then clipped.
        gui::Element cell = gui::div().flex_1().min_w(gui::px(0)).overflow_hidden();
        if (!side) return cell.bg(faded(color(app, "muted.background"), 0.3f));
        gui::Element inner = diff_row_element(*side, 0, app);
        // Wrapped before the number cell is added, so what the caller makes covers the sign and
        // the text but not the gutter.
        if (wrap) inner = wrap(*side, old_side, std::move(inner));
        if (digits > 0) {
            const std::optional<std::uint32_t> number = old_side ? side->old_line : side->new_line;
            // The number cell sits outside the row element that sets the monospace font, so it
            // needs the font set again.
            cell.child(gui::div()
                           .flex_row()
                           .items_stretch()
                           .flex_1()
                           .child(line_number_cell(number_cell_width(digits), row_colour(side->kind, app), number, app)
                                      .font_family(mono(app)))
                           .child(std::move(inner).grow()));
            return cell;
        }
        return cell.child(std::move(inner).grow());
    };
    return gui::div()
        .flex_row()
        .items_stretch()
        .w_full()
        .child(half(row.left, true))
        .child(gui::div().flex_none().w(gui::px(1)).bg(color(app, "border")))
        .child(half(row.right, false));
}

}  // namespace kit
