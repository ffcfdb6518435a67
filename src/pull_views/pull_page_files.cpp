// The Files tab: its toolbar, and each file's header and the parts of its
// diff as the items of a virtual list, with threads, drafts and the line
// composer under their rows.

#include "pull_views/pull_page_parts.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "pull_views/pull_menus.h"
#include "pulls/files_tab.h"
#include "repo_views/file_parts.h"
#include "ui/file_icons.h"
#include "ui/tip.h"

namespace pull_views::page {

namespace {

// Counts the lines of the parsed patch, hunk by hunk, for the button of a long diff. Counting
// there rather than in the drawn rows keeps the number the same whether the diff is set to one
// column or side by side.
std::size_t raw_lines(const git::DiffFile& diff) {
    std::size_t total = 0;
    for (const git::DiffHunk& hunk : diff.hunks) total += hunk.lines.size();
    return total;
}

// A renamed file reads as the old path, an arrow and the new one. A previous name equal to the
// present one counts as no rename, so a path is not shown pointing at itself.
std::string shown_path(const github::PullFile& file) {
    if (file.previous_filename && *file.previous_filename != file.filename)
        return *file.previous_filename + " \u2192 " + file.filename;
    return file.filename;
}

// Builds the bar at the top of a file's card. The index goes into each id, which keeps the
// checkbox, path and menu of one file apart from those of the next, and it is also how the
// callbacks name the file to the view.
gui::Element file_header(gui::Window& window, App& app, const ViewHandle& handle, std::size_t index,
                         const github::PullFile& file, bool read, std::size_t cards) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element head =
        gui::div()
            .id(fmt::format("file-header-{}", index))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.5))
            .py(gui::rem(0.375))
            .bg(kit::color(app, "muted.background"))
            .child(kit::checkbox(window, fmt::format("file-viewed-{}", index))
                       .checked(read)
                       .on_change([handle, index](bool on, gui::Window&, App& a) {
                           // The callback runs long after this function has returned, so it holds
                           // the handle and the index by value and goes through update_if_live,
                           // which covers a view that has closed meanwhile.
                           handle.update_if_live(a, [&](PullView& v, auto& cx) { v.set_viewed(cx, index, on); });
                       })
                       .build()
                       .tooltip("Read: fold it, until it changes"))
            .child(ui::file_icon(file.filename, 14))
            .child(gui::div()
                       .id(fmt::format("file-path-{}", index))
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .when(read, [&](gui::Element& e) { e.text_color(muted); })
                       .child(shown_path(file)));
    // A folded file draws no thread or draft cards, so this count is the only sign of them. The
    // caller passes 0 for an unread file, and a read one with no comments gets no label either.
    if (read && cards > 0)
        head.child(gui::div()
                       .id(fmt::format("file-comments-{}", index))
                       .text_xs()
                       .text_color(muted)
                       .child(cards == 1 ? std::string("1 comment") : fmt::format("{} comments", cards)));
    const std::string more = fmt::format("file-more-{}", index);
    return head.child(kit::change_counts_label(file.additions, file.deletions, app).text_xs())
        .child(kit::dropdown_menu(
            more, kit::icon_button(window, more, "icons/ellipsis.svg").xsmall().build().label("More for this file"),
            [handle, index, path = file.filename](kit::PopupMenu menu, gui::Window&, auto&) {
                // The path was copied into the callback because `file` is a reference into the
                // view's list, which can be replaced before the menu is opened.
                return file_menu(path, index, handle, std::move(menu));
            },
            window, app, kit::Anchor::TopRight));
}

bool draft_range(const pulls::Draft& draft) { return draft.start && *draft.start < draft.line; }

// Here `index` is the draft's position in the view's drafts, not a file's index. Edit and Delete
// pass it back to the view, so a caller must hand over the position in the full list and not a
// count within one file.
gui::Element draft_card(gui::Window& window, App& app, const ViewHandle& handle, std::size_t index,
                        const pulls::Draft& draft) {
    return gui::div()
        .id(fmt::format("draft-{}", index))
        .flex_col()
        .gap(gui::rem(0.25))
        .p(gui::rem(0.5))
        .set(kit::bordered_look(app))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::div().flex_1().child(fmt::format("Your comment on line{} {} \u00b7 not sent yet",
                                                                draft_range(draft) ? "s" : "",
                                                                pulls::draft_lines_label(draft))))
                   .child(kit::button(window, fmt::format("draft-edit-{}", index))
                              .label("Edit")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [index](PullView& v, auto& cx) { v.edit_draft(cx, index); })))
                   .child(kit::button(window, fmt::format("draft-drop-{}", index))
                              .label("Delete")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [index](PullView& v, auto& cx) { v.drop_draft(cx, index); }))))
        .child(gui::div().id(fmt::format("draft-body-{}", index)).child(draft.body));
}

// Draws the box for a new or edited line comment. `view_text` is the view's copy of what is typed
// and decides which buttons work, the field itself comes from `page`, and `lines_text` is the text
// of the picked lines.
gui::Element line_composer(gui::Window& window, App& app, const ViewHandle& handle, const pulls::LineComposer& composer,
                           const std::string& view_text, const PullPage& page, const std::string& lines_text) {
    const std::string lines = composer.start < composer.end ? fmt::format("Lines {}-{}", composer.start, composer.end)
                                                            : fmt::format("Line {}", composer.end);
    // Text made only of spaces or line breaks counts as blank too, and it disables both "Ask an
    // agent" and the button that adds or saves the comment.
    const bool blank = base::trim_unicode_space(view_text).empty();
    // Clicking the button takes the user away from the text, so focus goes to the box once the
    // view has put the lines in it, and the suggestion can be edited right away. The focus handle
    // is copied now because `page` is only a reference for this draw.
    auto suggest = [handle, box = page.line_comment.focus_handle()](const gui::ClickEvent&, gui::Window& w, App& a) {
        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.suggest_lines(cx); });
        w.focus(box);
    };
    return gui::div()
        .id("line-composer")
        .flex_col()
        .gap(gui::rem(0.375))
        .capture_key_down([handle](gui::KeyDownEvent& event, gui::Window&, App& a) {
            // The key is looked at in the capture phase, before the text area gets it, and stopped
            // there; otherwise the area could also act on the same Enter. Other keys return early
            // and reach the area as usual.
            if (event.keystroke().to_string() != "ctrl-enter") return;
            event.stop_propagation();
            handle.update_if_live(a, [](PullView& v, auto& cx) { v.save_composer(cx); });
        })
        .child(gui::div()
                   .id("line-composer-lines")
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(fmt::format("{} \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it", lines)))
        .child(kit::text_area(window, "line-composer-text", page.line_comment).small())
        .child(gui::div()
                   .flex_row()
                   .justify_end()
                   .gap(gui::rem(0.375))
                   .when(!lines_text.empty(),
                         [&](gui::Element& e) {
                             // Offered only when there is text for the picked lines, since a
                             // suggestion starts out as a copy of them for the user to edit.
                             e.child(kit::button(window, "line-suggest")
                                         .label("Suggest a change")
                                         .icon("icons/pencil.svg")
                                         .ghost()
                                         .xsmall()
                                         .tooltip(ui::wrap_tip_text("Puts these lines in the box as a suggestion: edit "
                                                                    "them, and the author can take the change "
                                                                    "with one click"))
                                         .on_click(suggest));
                         })
                   .child(kit::button(window, "line-ask")
                              .label("Ask an agent")
                              .icon("icons/sparkles.svg")
                              .ghost()
                              .xsmall()
                              .disabled(blank)
                              .tooltip("Sends what you typed to the chat as a question about these lines")
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.ask_composer(cx); })))
                   .child(kit::button(window, "line-cancel")
                              .label("Cancel")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.close_composer(cx); })))
                   .child(kit::button(window, "line-add")
                              .label(composer.draft ? "Save" : "Add comment")
                              .primary()
                              .xsmall()
                              .disabled(blank)
                              .tooltip("Kept here until you finish the review")
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.save_composer(cx); }))));
}

// Fixes the side inset for the pieces of a file's card. One card is spread over several list
// items: the header passes `first`, the final part passes `last`, and a file with a header alone
// passes both, so exactly one item should claim each end.
gui::Element card_piece(const App& app, std::string id, bool first, bool last, gui::Element content) {
    return repo_views::card_piece(app, std::move(id), first, last, std::move(content), gui::rem(0.75));
}

// Matches on the path alone, so a draft written on another commit is counted as well, although the
// diff leaves such a draft out. The cast is there because count_if returns a signed number.
std::size_t drafts_on(const PullView& view, const std::string& path) {
    return static_cast<std::size_t>(
        std::count_if(view.drafts.begin(), view.drafts.end(), [&](const pulls::Draft& d) { return d.path == path; }));
}

// A file's header, with what stands in for its diff when none is drawn:
// nothing once it is read, the reason there is none, or the button of a
// long one.
gui::Element file_head_item(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                            std::size_t index, bool only) {
    // Neither list is checked here. file_item has already made sure that the pull is loaded and
    // that the index is inside both lists, and any other caller would have to do the same.
    const github::PullFile& file = view.current_files()[index];
    const std::optional<git::DiffFile>& diff = view.current_diffs()[index];
    const bool read = view.is_viewed(file);
    // Threads are counted, not their replies: two threads with five replies between them and one
    // draft make 3. The work is skipped for an unread file, whose header shows no count.
    const std::size_t cards =
        read ? pulls::comment_threads(view.pull->line_comments, file.filename).size() + drafts_on(view, file.filename)
             : 0;
    gui::Element head =
        gui::div().flex_col().w_full().child(file_header(window, app, handle, index, file, read, cards));
    // `only` means that no diff parts follow this item, so it also closes the card. A read file
    // needs nothing under its header, and an unread one with parts has its rows in the items after
    // this.
    if (read || !only) return card_piece(app, fmt::format("file-{}", index), true, only, std::move(head));
    // What is left is an unread file with no parts. Either there is no diff at all, and its status
    // is shown, as in "renamed (no diff shown)", or there is one whose rows are held back until
    // the button is pressed.
    if (!diff) {
        head.child(gui::div()
                       .id(fmt::format("file-no-diff-{}", index))
                       .p(gui::rem(0.5))
                       .text_sm()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(fmt::format("{} (no diff shown)", file.status)));
    } else {
        head.child(gui::div()
                       .p(gui::rem(0.5))
                       .child(kit::button(window, fmt::format("show-diff-{}", index))
                                  .label(fmt::format("Show diff ({} lines)", raw_lines(*diff)))
                                  .small()
                                  .on_click(on_view(handle,
                                                    [index](PullView& v, auto& cx) { v.show_long_diff(cx, index); }))));
    }
    return card_piece(app, fmt::format("file-{}", index), true, true, std::move(head));
}

// The rows a thread's cards go under on one drawn line: side by side, the
// old side only where it was removed or stands alone.
std::vector<const kit::DiffRow*> card_sides(const kit::SplitRow& pair) {
    // For an unchanged line both sides show the same line, so taking just the right one keeps its
    // cards from appearing twice. A removed line beside an added one gives both, the old first.
    // The pointers lead into `pair` and are good only as long as it lives.
    std::vector<const kit::DiffRow*> sides;
    if (pair.left && (!pair.right || pair.left->kind == kit::RowKind::Removed)) sides.push_back(&*pair.left);
    if (pair.right) sides.push_back(&*pair.right);
    return sides;
}

// The drawn line each thread shows under: the first whose row it is
// anchored on, wherever the file's parts were cut; none for a thread on
// lines no longer in the diff.
std::vector<std::optional<std::size_t>> thread_homes(const repo_views::FileRows& rows,
                                                     const std::vector<pulls::CommentThread>& threads, bool split) {
    // One slot per thread, in the order of `threads`, so both are read with the same index. A slot
    // that is still empty at the end marks a thread that no row matched.
    std::vector<std::optional<std::size_t>> homes(threads.size());
    if (threads.empty()) return homes;
    // Tests a row against the threads that have no home yet. The check on the slot makes the first
    // match final: without it a later matching row would move the thread further down.
    const auto visit = [&](const kit::DiffRow& row, std::size_t line) {
        for (std::size_t t = 0; t < threads.size(); ++t)
            if (!homes[t] &&
                pulls::anchored_on(*threads[t].root, row.kind == kit::RowKind::Removed, row.old_line, row.new_line))
                homes[t] = line;
    };
    for (std::size_t h = 0; h < rows.hunks.size(); ++h) {
        // A hunk's start is the drawn line of its header, so its rows begin one below: with a
        // start of 40 the first row is on 41 and the third on 43. file_part_item numbers its rows
        // by the same sum, and the two must agree or threads vanish from the diff.
        std::size_t line = rows.starts[h] + 1;
        if (split) {
            // The two sides of a pair share one drawn line, so the number moves on only after both
            // have been visited.
            for (const kit::SplitRow& pair : rows.split[h]) {
                for (const kit::DiffRow* side : card_sides(pair)) visit(*side, line);
                ++line;
            }
        } else {
            for (const kit::DiffRow& row : rows.hunks[h].rows) visit(row, line++);
        }
    }
    return homes;
}

// Part `part` (from 1) of a file's diff: its stretch of drawn lines with
// what belongs under each row, and after the last, the threads on lines
// no longer in the diff.
gui::Element file_part_item(gui::Window& window, App& app, const PullPage& page, std::size_t index, std::size_t part,
                            bool last) {
    const PullView& view = page.model.read(app);
    const ViewHandle handle = page.model.downgrade();
    const std::optional<git::DiffFile>& diff = view.current_diffs()[index];
    // Part 0 is the header, drawn by file_head_item. Turning it away here also keeps the unsigned
    // `part - 1` below from wrapping round to a huge number.
    if (!diff || part == 0) return gui::div();
    const github::PullFile& file = view.current_files()[index];
    const bool split = view.files_split;
    // Holding the shared pointer keeps these rows alive for the whole call. The same `split` has
    // to go to the rows, the homes and the stretches, because row positions count pairs side by
    // side and single rows in one column.
    const std::shared_ptr<const repo_views::FileRows> drawn = page.file_rows->rows(index, *diff, split);
    const std::vector<pulls::CommentThread> threads = pulls::comment_threads(view.pull->line_comments, file.filename);
    // Worked out over the whole file, not just this part, so the parts agree on where a thread
    // belongs, and the last one knows which threads found no row in any of them.
    const std::vector<std::optional<std::size_t>> homes = thread_homes(*drawn, threads, split);
    // The stretch runs from `from` up to but not including `to`. If a part held 100 lines, part 3
    // of a diff of 250 would cover 200 up to 250, the end being cut to the length.
    const std::size_t from = (part - 1) * repo_views::lines_per_part;
    const std::size_t to = std::min(from + repo_views::lines_per_part, drawn->length);

    const bool composer_here = view.composer && view.composer->path == file.filename;
    // The text of the lines the box is open on, for the line menu's copy
    // and the suggestion: from the patch itself, so tabs stay tabs.
    const std::string picked_text =
        composer_here
            ? fmt::format("{}",
                          fmt::join(view.lines_of_range(file.filename, view.composer->start, view.composer->end), "\n"))
            : std::string();
    // Sets the look of prose again for what goes under a row: larger text than the rows around it,
    // and lines that wrap.
    auto card = [](gui::Element inner) {
        return gui::div()
            .w_full()
            .flex_col()
            .px(gui::rem(0.5))
            .py(gui::rem(0.375))
            .text_sm()
            .whitespace_normal()
            .child(std::move(inner));
    };
    // Adds what belongs under one row: threads, then drafts, then the composer. `at` is the drawn
    // line of the row, counted over the whole file.
    auto cards = [&](const kit::DiffRow& row, std::size_t at, gui::Element& out) {
        const bool removed = row.kind == kit::RowKind::Removed;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            const pulls::CommentThread& thread = threads[t];
            // Both tests are needed. The home keeps a thread from repeating under a later row that
            // also matches, and the anchor picks the right side when a removed and an added row
            // share one drawn line.
            if (homes[t] != at || !pulls::anchored_on(*thread.root, removed, row.old_line, row.new_line)) continue;
            out.child(card(line_thread(window, app, handle, view, page, *thread.root, thread.replies)));
        }
        // Drafts and the composer are placed by line number on the new side, which a removed row
        // does not have. Only threads can stand under such a row.
        if (!row.new_line) return;
        const std::uint64_t line = *row.new_line;
        for (std::size_t d = 0; d < view.drafts.size(); ++d) {
            const pulls::Draft& draft = view.drafts[d];
            if (draft.path != file.filename || draft.line != line) continue;
            // The draft being edited is already in the composer, so its card is left out. A
            // composer for a new comment holds no draft number and therefore hides none.
            if (composer_here && view.composer->draft == d) continue;
            // Written on another commit, its line number may name another
            // line here: it is shown above the files instead.
            if (!draft.commit.empty() && draft.commit != view.pull->pull.head.sha) continue;
            out.child(card(draft_card(window, app, handle, d, draft)));
        }
        // Hidden while the lines are being picked, so the rows under the
        // pointer stay put.
        if (composer_here && view.composer->end == line && !view.selecting)
            out.child(card(line_composer(window, app, handle, *view.composer, view.composer_text, page, picked_text)));
    };
    // Wraps a drawn row so that it can be clicked and dragged over to pick lines. A row with no
    // line on the new side comes back as it was, since a selection is made of new-side numbers.
    auto line_row = [&](std::size_t h, std::size_t r, const kit::DiffRow& row, gui::Element shown) {
        if (!row.new_line) return shown;
        const std::uint64_t line = *row.new_line;
        const bool picked = composer_here && view.composer->start <= line && line <= view.composer->end;
        gui::Element target =
            gui::div()
                .id(fmt::format("line-{}-{}-{}", index, h, r))
                .flex_row()
                .flex_none()
                .cursor_pointer()
                .when(picked, [&](gui::Element& e) { e.bg(kit::color(app, "list.active.background")); })
                .on_mouse_down(
                    [handle, path = file.filename, line](const gui::MouseDownEvent& event, gui::Window& w, App& a) {
                        // Other buttons leave the selection alone, so a right click on picked
                        // lines opens their menu without first picking a single line anew.
                        if (event.button != gui::MouseButton::Left) return;
                        // A drag over the rows picks lines, not their text.
                        w.text_selection().clear();
                        // With Shift held the view is asked to extend the selection to this line
                        // instead of starting a new one.
                        const bool extend = event.modifiers.testFlag(Qt::ShiftModifier);
                        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.pick_line(cx, path, line, extend); });
                    })
                .on_mouse_move(
                    [handle, path = file.filename, line](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
                        // Moves without the left button held are plain hovering and must not
                        // change the selection.
                        if (event.pressed != gui::MouseButton::Left) return;
                        w.text_selection().clear();
                        // The pressed row hears the moves too once the pointer
                        // left it; the row under the pointer is the one that counts.
                        w.stop_propagation();
                        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.drag_over_line(cx, path, line); });
                    })
                .child(std::move(shown).grow());
        // Only the selected lines have a menu: one per selection, not per row.
        if (!picked) return target;
        LineMenuState lines{.path = file.filename,
                            .first = view.composer->start,
                            .last = view.composer->end,
                            .text = picked_text,
                            .view = handle};
        return kit::context_menu(
                   fmt::format("context-menu-{}-{}-{}", index, h, r), std::move(target.w_full()),
                   [lines = std::move(lines)](kit::PopupMenu menu, gui::Window&, auto&) {
                       return line_menu(lines, std::move(menu));
                   },
                   window, app)
            .w_full();
    };

    gui::Element rows = gui::div().flex_col().w_full().text_xs();
    for (std::size_t h = 0; h < drawn->hunks.size(); ++h) {
        const kit::HunkView& hunk = drawn->hunks[h];
        const std::size_t start = drawn->starts[h];
        // Gives the piece of this hunk that falls inside the part, as positions within the hunk,
        // or nothing when the hunk lies wholly in other parts. A long hunk can therefore be spread
        // over several list items.
        const std::optional<repo_views::HunkStretch> stretch = repo_views::hunk_stretch(*drawn, h, split, from, to);
        if (!stretch) continue;
        // The header is drawn only in the part that holds its line, so the rest of a hunk cut
        // between two parts goes on without repeating it.
        if (stretch->header) {
            gui::Element header = kit::hunk_header_element(hunk.header, app);
            // The first hunk follows the file's own header and needs no line above it; the others
            // are set off from the hunk before.
            if (h != 0) header.border_t(1).border_color(kit::color(app, "border"));
            rows.child(std::move(header));
        }
        for (std::size_t r = stretch->first; r < stretch->past; ++r) {
            const std::size_t at = start + 1 + r;
            if (split) {
                const kit::SplitRow& pair = drawn->split[h][r];
                // Lines are picked on the new side, as in one column.
                rows.child(kit::split_row_element(
                    pair, hunk.number_width, app, [&](const kit::DiffRow& side, bool old_side, gui::Element shown) {
                        // The old side goes through untouched, so clicks on it pick nothing, even
                        // where the line is unchanged and the new side beside it can be picked.
                        return old_side ? std::move(shown) : line_row(h, r, side, std::move(shown));
                    }));
                // Cards are added after the pair as full-width children, so a thread on either
                // side lies under both columns.
                for (const kit::DiffRow* side : card_sides(pair)) cards(*side, at, rows);
            } else {
                const kit::DiffRow& row = hunk.rows[r];
                rows.child(line_row(h, r, row, kit::diff_row_element(row, hunk.number_width, app)));
                cards(row, at, rows);
            }
        }
        if (stretch->more) rows.child(kit::more_lines_element(hunk.hidden_lines, app));
    }
    // Each part scrolls sideways by itself. Only the rows and their cards are inside the scrolling
    // box; the leftover threads below are added to `content`, outside it, and stay put.
    gui::Element content = gui::div().flex_col().w_full().child(
        gui::div().id(fmt::format("file-diff-{}-{}", index, part)).w_full().overflow_x_scroll().child(std::move(rows)));

    // What no row showed: a comment on lines no longer in the diff.
    if (last) {
        // Built up first and attached only if a thread went into it, so a file without such
        // threads shows no empty strip with a border.
        gui::Element rest = gui::div()
                                .flex_col()
                                .gap(gui::rem(0.375))
                                .p(gui::rem(0.5))
                                .border_t(1)
                                .border_color(kit::color(app, "border"));
        bool any_rest = false;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            if (homes[t]) continue;
            any_rest = true;
            // The closing `true` is passed only here and not for threads under a row, which lets
            // line_thread tell a thread without a home from one beside its line.
            rest.child(line_thread(window, app, handle, view, page, *threads[t].root, threads[t].replies, true));
        }
        if (any_rest) content.child(std::move(rest));
    }
    // Never the first piece, since the header item always comes before the parts; `last` closes
    // the card.
    return card_piece(app, fmt::format("file-{}-part-{}", index, part), false, last, std::move(content));
}

}  // namespace

// Returns a notice only when the pull request counts more changed files than were loaded. The
// early return also keeps the unsigned subtraction from wrapping. With 3200 changed and 3000
// listed, the notice says that the other 200 are not shown.
std::optional<gui::Element> files_not_listed(App& app, const LoadedPull& loaded) {
    const std::uint64_t listed = loaded.files.size();
    if (loaded.pull.changed_files <= listed) return std::nullopt;
    return gui::div()
        .id("files-not-listed")
        .flex_none()
        .px(gui::rem(0.75))
        .py(gui::rem(0.25))
        .text_xs()
        .whitespace_normal()
        .text_color(kit::color(app, "muted.foreground"))
        .child(fmt::format("GitHub lists the first {} of the {} changed files: the other {} are not shown here.",
                           listed, loaded.pull.changed_files, loaded.pull.changed_files - listed));
}

// Shows the drafts that have no row to stand under, so that they can still be read, edited or
// deleted. Which ones these are is decided by the view; with none there is no block at all.
std::optional<gui::Element> unplaced_drafts(gui::Window& window, App& app, const ViewHandle& handle,
                                            const PullView& view) {
    const std::vector<std::size_t> unplaced = view.unplaced_drafts();
    if (unplaced.empty()) return std::nullopt;
    gui::Element block =
        gui::div()
            .id("files-unplaced")
            .flex_col()
            .flex_none()
            .gap(gui::rem(0.375))
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .child(gui::div()
                       .id("files-unplaced-caption")
                       .text_xs()
                       .whitespace_normal()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(unplaced.size() == 1 ? std::string("Your comment below is on no line shown now: it was "
                                                                 "written before the pull request changed, or its "
                                                                 "line is gone.")
                                                   : fmt::format("Your {} comments below are on no line shown now: "
                                                                 "they were written before the pull request "
                                                                 "changed, or their lines are gone.",
                                                                 unplaced.size())));
    // `d` is a position in the view's full list of drafts, which is what the buttons of draft_card
    // need; a running count of this block would edit or delete the wrong one.
    for (const std::size_t d : unplaced) {
        const pulls::Draft& draft = view.drafts[d];
        std::string where = fmt::format("{}:{}", draft.path, pulls::draft_lines_label(draft));
        // The first 8 characters are enough to recognize a commit. A draft that carries no commit
        // gets only its path and lines.
        if (!draft.commit.empty()) where += fmt::format(" \u00b7 written on {}", draft.commit.substr(0, 8));
        block.child(gui::div()
                        .flex_col()
                        .gap(gui::rem(0.125))
                        .child(gui::div()
                                   .id(fmt::format("draft-where-{}", d))
                                   .text_xs()
                                   .text_color(kit::color(app, "muted.foreground"))
                                   .child(std::move(where)))
                        .child(draft_card(window, app, handle, d, draft)));
    }
    return block;
}

// Draws one item of the virtual list: the position is turned into a file and a part, and part 0
// becomes the header while the others become stretches of the diff.
gui::Element file_item(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t item) {
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    const std::optional<repo_views::FileItems::Place> place = page.file_items.place(item);
    // The functions below index both lists without checking, so an item that no longer fits the
    // loaded data stops here and draws as an empty element.
    if (!view.pull || !place || place->file >= view.current_files().size() ||
        place->file >= view.current_diffs().size())
        return gui::div();
    // The count includes the header. With 4 items a file has the header and parts 1 to 3, and part
    // 3 is the last because 3 + 1 is 4; with 1 item the header stands alone.
    const std::size_t parts = page.file_items.counts()[place->file];
    if (place->part == 0) return file_head_item(window, app, page.model.downgrade(), view, place->file, parts == 1);
    return file_part_item(window, app, page, place->file, place->part, place->part + 1 == parts);
}

gui::Element files_toolbar(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                           const LoadedPull&) {
    std::size_t read = 0;
    std::vector<JumpEntry> entries;
    const std::vector<github::PullFile>& listed = view.current_files();
    // Loading counts as on, so the button looks pressed as soon as the comparison is asked for and
    // not only when it arrives.
    const bool since_on =
        view.since.stage == pulls::SinceState::Stage::Loading || view.since.stage == pulls::SinceState::Stage::Shown;
    const std::optional<std::string> since_base = view.since_base(app);
    entries.reserve(listed.size());
    // One pass gives both the number of files read and the entries of the jump menu. An entry
    // keeps the file's position in the current list, so it holds only for the list it was made
    // from.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const github::PullFile& file = listed[i];
        const bool is_read = view.is_viewed(file);
        read += is_read ? 1 : 0;
        entries.push_back({.label = fmt::format("{}  +{} \u2212{}", file.filename, file.additions, file.deletions),
                           .index = i,
                           .read = is_read});
    }
    return gui::div()
        .id("files-toolbar")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.375))
        .text_sm()
        .child(kit::dropdown_menu(
            "files-jump",
            kit::button(window, "files-jump")
                .label(fmt::format("{} of {} read", read, listed.size()))
                .icon("icons/files.svg")
                .ghost()
                .xsmall()
                .tooltip("Go to a file"),
            [handle, entries = std::move(entries)](kit::PopupMenu menu, gui::Window&, auto&) {
                // The callback owns the entries and does not use them up, so the menu can be built
                // from them more than once.
                return files_jump_menu(entries, handle, std::move(menu));
            },
            window, app))
        .when(!view.drafts.empty(),
              [&](gui::Element& e) {
                  // Counts the drafts of all files together, also those that have no line in the
                  // diff shown now.
                  e.child(gui::div()
                              .id("files-drafts")
                              .text_xs()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(view.drafts.size() == 1
                                         ? std::string("1 comment of yours waits to be sent")
                                         : fmt::format("{} comments of yours wait to be sent", view.drafts.size())));
              })
        .child(gui::div().flex_1())
        .when(view.since.stage == pulls::SinceState::Stage::Loading,
              [&](gui::Element& e) { e.child(kit::spinner(window, "files-since-spinner").small()); })
        .when(view.since.stage == pulls::SinceState::Stage::Failed,
              [&](gui::Element& e) {
                  e.child(gui::div()
                              .id("files-since-failed")
                              .text_xs()
                              .truncate()
                              .text_color(kit::color(app, "danger.background"))
                              .child(view.since.failure));
              })
        .when(since_on || since_base.has_value(),
              [&](gui::Element& e) {
                  // The button is there when a base is known, but also whenever the mode is on, so
                  // that it can be switched off even if the base is gone. The base is copied into
                  // the click handler as it was at this draw.
                  e.child(kit::button(window, "files-since")
                              .label("Since your review")
                              .ghost()
                              .xsmall()
                              .selected(since_on)
                              .tooltip("Only what the author changed after the commit your last review read")
                              .on_click(on_view(
                                  handle, [since_base](PullView& v, auto& cx) { v.toggle_since(cx, since_base); })));
              })
        .child(kit::button(window, "files-split")
                   .label("Side by side")
                   .icon("icons/columns-2.svg")
                   .ghost()
                   .xsmall()
                   .selected(view.files_split)
                   .tooltip(view.files_split ? "Side by side. Click for one column."
                                             : "One column. Click for the old and the new side by side.")
                   .on_click(on_view(handle, [](PullView& v, auto& cx) { v.toggle_split(cx); })))
        .when(!view.drafts.empty(), [&](gui::Element& e) {
            // While the view is busy its own message takes the place of the count and the button
            // is disabled, so the same drafts are not sent by a second click. Otherwise one draft
            // reads "Send 1 comment" and three read "Send 3 comments".
            const std::size_t n = view.drafts.size();
            e.child(kit::button(window, "files-send")
                        .label(view.busy ? *view.busy
                               : n == 1  ? std::string("Send 1 comment")
                                         : fmt::format("Send {} comments", n))
                        .primary()
                        .xsmall()
                        .disabled(view.busy.has_value())
                        .tooltip("Sends the unsent comments to GitHub as one review")
                        .on_click(on_view(handle, [](PullView& v, auto& cx) { v.send_drafts(cx); })));
        });
}

}  // namespace pull_views::page
