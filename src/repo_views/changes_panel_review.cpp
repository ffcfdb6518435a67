// The review of the changed files: its tabs, the findings, every changed
// file as one virtual list of diffs with their notes, viewed ticks and each
// hunk's keep and discard, and the attached explanation.

#include "repo_views/changes_panel_parts.h"

#include <fmt/format.h>

#include "base/text.h"
#include "gui/list_element.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "kit/tooltip.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/busy.h"
#include "repo_views/file_parts.h"
#include "repo_views/note_dialog.h"
#include "ui/pill_tabs.h"
#include "ui/tip.h"

namespace repo_views::changes {

// The tab to draw, which may differ from the stored choice. Findings falls back to Changes once
// the list is empty, and Explanation does so unless it is both attached and has a view to show.
// The stored choice is not touched here, so a tab whose content comes back is shown again without
// a new click.
repo::ReviewTab shown_tab(const ChangesPanel& model, const ChangesPanelView& view) {
    if (model.review_tab == repo::ReviewTab::Findings && !model.findings.empty()) return repo::ReviewTab::Findings;
    if (model.review_tab == repo::ReviewTab::Explanation && model.explanation_attached && view.explanation)
        return repo::ReviewTab::Explanation;
    return repo::ReviewTab::Changes;
}

// Builds the pill row and the fix button beside it. The conditions for offering a tab must stay
// the same as those in shown_tab, or the tab being shown could have no selected pill. With three
// findings and no explanation the row reads "Changes" and "Findings 3", and the button "Fix all 3
// with agent".
std::optional<gui::Element> review_tabs(gui::Window& window, App& app, const ChangesPanel& model,
                                        const ChangesPanelView& view) {
    std::vector<std::pair<repo::ReviewTab, std::string>> offered = {{repo::ReviewTab::Changes, "Changes"}};
    if (!model.findings.empty())
        offered.emplace_back(repo::ReviewTab::Findings, fmt::format("Findings {}", model.findings.size()));
    if (model.explanation_attached && view.explanation)
        offered.emplace_back(repo::ReviewTab::Explanation, "Explanation");
    // Changes is in the list from the start, so a size of one means there is nothing to choose
    // between and no row is drawn. The fix button is not lost by this, since a single finding
    // already makes the size two.
    if (offered.size() == 1) return std::nullopt;
    // The click handlers run after this draw has ended, so they hold a weak handle and go through
    // the panel again instead of keeping the model reference.
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const repo::ReviewTab shown = shown_tab(model, view);
    ui::PillTabs row{.id = "review-tabs", .tabs = {}};
    for (const auto& [tab, label] : offered)
        row.tabs.push_back(ui::PillTab{.icon = std::nullopt,
                                       .key = "review-tab-" + label,
                                       .label = label,
                                       .name = label,
                                       .on_click =
                                           [panel, tab](const gui::ClickEvent&, gui::Window&, App& a) {
                                               panel.update_if_live(
                                                   a, [&](ChangesPanel& p, auto& cx) { p.set_review_tab(cx, tab); });
                                           },
                                       .on_close = std::nullopt,
                                       .selected = tab == shown});
    gui::Element line = gui::div()
                            .id("review-reading")
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5))
                            .mx(gui::rem(0.5))
                            .mb(gui::rem(0.25))
                            .child(gui::div().flex_1().min_w(gui::px(0)).child(row.render(window, app)));
    const std::size_t n = model.findings.size();
    // The button depends on the findings alone, not on the tab shown, so it can also be used from
    // Changes or Explanation. Passing nullopt to fix_findings asks for all of them, where a card
    // in findings_list passes one key.
    if (n > 0)
        line.child(bar_button(
            window, "fix-findings", n == 1 ? std::string("Fix with agent") : fmt::format("Fix all {} with agent", n),
            "Give every finding to the chat in front, as one message", [panel](App& a) {
                panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.fix_findings(cx, std::nullopt); });
            }));
    return line;
}

// One card for each finding, or nothing when another tab is shown. Because shown_tab names
// Findings only while there are some, the loop below has at least one card to build.
std::optional<gui::Element> findings_list(gui::Window& window, App& app, const ChangesPanel& model,
                                          const ChangesPanelView& view) {
    if (shown_tab(model, view) != repo::ReviewTab::Findings) return std::nullopt;
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element list =
        gui::div().id("git-findings-list").flex_col().gap(gui::rem(0.375)).mx(gui::rem(0.5)).mb(gui::rem(0.25));
    for (const repo::ChangeFinding& finding : model.findings) {
        // Copied because the handlers below outlive the loop's reference. The ids in the card are
        // built from it too, so two findings with one key would share their ids.
        const std::string key = finding.key;
        // The text of the place button: "src/a.cpp:12" for a finding with a line, "src/a.cpp" for
        // one without. It stays empty when the finding names no file, and then the button is left
        // out.
        std::string place;
        if (!finding.path.empty())
            place = finding.line ? fmt::format("{}:{}", finding.path, *finding.line) : finding.path;
        // An exact, case-sensitive match: "critical" and "major" take the danger colour, and any
        // other text, an unknown severity included, takes the warning colour.
        const bool serious = finding.severity == "critical" || finding.severity == "major";
        gui::Element card =
            gui::div()
                .id("finding-" + key)
                .flex_col()
                .gap(gui::rem(0.25))
                .p(gui::rem(0.5))
                .rounded(gui::rem(0.375))
                .border(1)
                .border_color(kit::color(app, "border"))
                .text_xs()
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .child(gui::div()
                                      .flex_none()
                                      .font_bold()
                                      .text_color(kit::color(app, serious ? "danger.background" : "warning.background"))
                                      .child(fmt::format("{} \u00b7 {}", finding.key, finding.severity)))
                           .child(gui::div()
                                      .id("finding-title-" + key)
                                      .flex_1()
                                      .min_w(gui::px(0))
                                      .truncate()
                                      .font_medium()
                                      .child(finding.title)));
        if (!place.empty())
            card.child(
                gui::div()
                    .flex_row()
                    .items_center()
                    .min_w(gui::px(0))
                    .child(kit::button(window, "finding-place-" + key)
                               .label(place)
                               .ghost()
                               .xsmall()
                               .tooltip("Show it in the changes")
                               .on_click([panel, path = finding.path](const gui::ClickEvent&, gui::Window&, App& a) {
                                   // The card is on the Findings tab, so the tab has to change as
                                   // well as the selected file, or the file would be picked with
                                   // the findings still in front. Both happen in one update of the
                                   // panel. Only the path is handed over, not the line in the
                                   // label.
                                   panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) {
                                       p.set_review_tab(cx, repo::ReviewTab::Changes);
                                       p.select_file(cx, path);
                                   });
                               })
                               .build()));
        if (!finding.body.empty()) card.child(markdown_view(window, "finding-body-" + key, finding.body));
        // A blank text counts as no fix here, so the "How to fix it" heading does not stand over
        // nothing.
        if (!base::is_blank(finding.fix))
            card.child(gui::div()
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .child(gui::div().font_medium().text_color(muted).child("How to fix it"))
                           .child(markdown_view(window, "finding-fix-" + key, finding.fix)));
        card.child(gui::div()
                       .flex_row()
                       .gap(gui::rem(0.375))
                       .child(bar_button(window, "finding-fix-one-" + key, "Fix with agent", std::nullopt,
                                         [panel, key](App& a) {
                                             panel.update_if_live(
                                                 a, [&](ChangesPanel& p, auto& cx) { p.fix_findings(cx, key); });
                                         }))
                       .child(bar_button(window, "finding-dismiss-" + key, "Dismiss",
                                         "Not a problem: take it off the list", [panel, key](App& a) {
                                             panel.update_if_live(
                                                 a, [&](ChangesPanel& p, auto& cx) { p.dismiss_finding(cx, key); });
                                         })));
        list.child(std::move(card));
    }
    return list;
}

// Stacks the tab row over the findings. Either may be absent, and with neither the result is still
// an element, an empty column, so the caller needs no special case.
gui::Element reading_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model) {
    gui::Element rows = gui::div().id("changes-reading").flex_col().flex_none().w_full();
    if (auto tabs = review_tabs(window, app, model, view)) rows.child(std::move(*tabs));
    if (auto found = findings_list(window, app, model, view)) rows.child(std::move(*found));
    return rows;
}

namespace {

// A note under its line, with the control that takes it off.
gui::Element note_box(gui::Window& window, const App& app, WeakEntity<ChangesPanel> panel, std::size_t index,
                      const std::string& text) {
    // The index is the note's place in the whole of model.notes, not among the notes of one file
    // or line, because the remove button hands that same number to remove_note. It also keeps the
    // ids of the box and its button apart from those of other notes.
    return gui::div()
        .id(fmt::format("review-note-{}", index))
        .flex_row()
        .items_start()
        .gap(gui::rem(0.5))
        .flex_none()
        .mx(gui::rem(1.25))
        .my(gui::rem(0.25))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .rounded(gui::rem(0.375))
        .border(1)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "background"))
        .whitespace_normal()
        .child(gui::svg("icons/message-square.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "muted.foreground")))
        .child(gui::div().id("review-note-text").flex_1().min_w(gui::px(0)).text_sm().child(text))
        .child(row_action(window, fmt::format("remove-note-{}", index), "icons/close.svg", "Remove the note", false,
                          [panel, index](App& a) {
                              panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.remove_note(cx, index); });
                          }));
}

// A text button of the review's own controls, all of one style.
gui::Element review_button(gui::Window& window, std::string id, std::string label, std::optional<QString> icon,
                           std::string tip, bool disabled, std::function<void(App&)> act) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::move(label)).ghost().xsmall().tooltip(ui::wrap_tip_text(tip)).disabled(disabled);
    if (icon) button.icon(std::move(*icon));
    return button
        .on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window& w, App& a) {
            // Stops the click from going on to the elements around the button before the action
            // runs.
            w.stop_propagation();
            act(a);
        })
        .build();
}

// The last row of a hunk that is not the no-newline marker; none for a hunk of markers only.
std::optional<std::size_t> hunk_end_row(const kit::HunkView& hunk) {
    // Counts from the size down to 1 and reads r - 1, so the unsigned index cannot wrap below zero
    // and an empty hunk simply skips the loop. For the rows Context, Added, Note it passes over r
    // = 3 and returns 1, the index of the Added row.
    for (std::size_t r = hunk.rows.size(); r > 0; --r)
        if (hunk.rows[r - 1].kind != kit::RowKind::Note) return r - 1;
    return std::nullopt;
}

// A file's header in the review: the viewed tick and the file's own keep
// and undo, and what stands for a binary file's diff.
gui::Element review_head(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                         const git::DiffFile& file, bool new_file) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    // The two states act differently on Keep and Undo: a review that is behind leaves them out
    // altogether, while a busy panel still draws them but disabled.
    const bool behind = model.review_behind;
    const bool held = busy(model, app);
    const std::string path = file.path;
    gui::Element header =
        gui::div()
            .id("review-file-" + path)
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.5))
            .py(gui::rem(0.25))
            .bg(kit::color(app, "muted.background"))
            .child(
                gui::div()
                    .flex_none()
                    .tooltip(kit::tooltip(model.is_viewed(path) ? "Viewed. Changes made after this take the tick off."
                                                                : "Mark as viewed"))
                    .child(kit::checkbox(window, "review-viewed-" + path)
                               .checked(model.is_viewed(path))
                               .small()
                               .on_change([panel, path](bool on, gui::Window&, App& a) {
                                   // The new state comes from the checkbox and is set as given,
                                   // not flipped, so a repeated event for the same state asks for
                                   // the same result.
                                   panel.update_if_live(a,
                                                        [&](ChangesPanel& p, auto& cx) { p.set_viewed(cx, path, on); });
                               })
                               .build()))
            .child(gui::div()
                       .id("review-file-path")
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .font_family(mono_family(app))
                       .child(path))
            .child(line_counts_element(repo::line_counts(file), app));
    // A stale review offers neither control.
    if (!behind) {
        // Undo is for changed files without a conflict only. Keep, below, has no such condition
        // and is offered for new and conflicted files too.
        if (!new_file && !file.conflicted)
            header.child(review_button(
                window, "review-undo-" + path, "Undo", std::nullopt,
                "Discard this file's changes (Undo discard brings them back)", held, [panel, path](App& a) {
                    panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {path}); });
                }));
        header.child(
            review_button(window, "review-keep-" + path, "Keep", std::nullopt,
                          "Stage this file: it is ready to commit and leaves the changes", held, [panel, path](App& a) {
                              panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                          }));
    }
    gui::Element head = gui::div().flex_col().w_full().child(std::move(header));
    // The message is part of the head and not a row of the diff, so it shows with the file's first
    // list item and needs no hunks.
    if (file.binary)
        head.child(gui::div()
                       .id("change-diff-binary")
                       .p(gui::rem(0.5))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("A binary file: its changes are not shown."));
    return head;
}

// The drawn lines [from, to) of a file in the review (its hunks' headers,
// rows and more-lines notes, counted as `FileRows` counts them), with a
// note control on every line, the notes under their lines and, in a file of
// two hunks or more, each hunk's keep and discard after its last line.
// `file_index` is where the file's ids start.
gui::Element review_lines(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                          const git::DiffFile& file, std::size_t file_index, bool new_file, const FileRows& drawn,
                          std::size_t from, std::size_t to) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const bool held = busy(model, app);
    const std::string path = file.path;
    const std::vector<kit::HunkView>& hunks = drawn.hunks;
    // The extra pair of buttons follows the same rules as the file's Undo and also needs two
    // hunks. With a single hunk the file's own Keep and Undo already cover the same lines.
    const bool hunk_actions = !model.review_behind && !new_file && !file.conflicted && hunks.size() >= 2;

    auto hunk_block = [&, file_index](std::size_t h) {
        // One number for the file and hunk, used in element ids: file 3, hunk 2 gives 30002. It is
        // unique while a file has no more than 10000 hunks, since hunk 10000 of file 3 would be
        // 40000, the number of file 4's first hunk.
        const std::size_t key = file_index * 10000 + h;
        QColor fill = kit::color(app, "muted.background");
        // Halves whatever opacity the theme's colour has instead of setting a fixed one: 0.8
        // becomes 0.4.
        fill.setAlphaF(fill.alphaF() * 0.5f);
        return gui::div()
            .id(fmt::format("review-hunk-{}", key))
            .flex_row()
            .flex_none()
            .gap(gui::rem(0.5))
            .px(gui::rem(1.25))
            .py(gui::rem(0.25))
            .bg(fill)
            .child(review_button(window, fmt::format("keep-hunk-{}", key), "Keep these lines", "icons/check.svg",
                                 "Stage this part: it is ready to commit and leaves the changes", held,
                                 [panel, file_index, h](App& a) {
                                     // The panel finds the hunk by position, so file_index must be
                                     // the file's place in the listing being drawn. It is for the
                                     // files that get here, because hunk_actions is false for new
                                     // files, the ones whose index may be chosen differently. It
                                     // is false for a stale review as well.
                                     panel.update_if_live(
                                         a, [&](ChangesPanel& p, auto& cx) { p.stage_hunk(cx, file_index, h); });
                                 }))
            .child(review_button(window, fmt::format("discard-hunk-{}", key), "Discard these lines", "icons/undo-2.svg",
                                 "Take this part back out of the file (Undo discard brings it back)", held,
                                 [panel, file_index, h](App& a) {
                                     panel.update_if_live(
                                         a, [&](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, file_index, h); });
                                 }));
    };

    // The "+" that opens the note dialog on a line, shown while the pointer
    // is over that line; hover groups go by name in the whole window, so
    // each line has its own.
    auto with_note_control = [&](const std::string& key, const kit::DiffRow& shown, gui::Element row) {
        const bool removed = shown.kind == kit::RowKind::Removed;
        // A removed line exists only in the old file, so it takes its old number; other lines take
        // the new one. A context line that was 12 and is now 14 is noted as 14. The note dialog
        // gets the side along with the number, as 12 alone could mean either file.
        const std::optional<std::uint32_t> line = removed ? shown.old_line : shown.new_line;
        // The box with its fixed width is added to every row, with or without a button in it, so
        // that the text of marker rows starts at the same place as that of the numbered ones.
        gui::Element add = gui::div().flex_none().w(gui::rem(1.25)).flex_row().items_center().justify_center();
        const std::string group = "diff-line-" + key;
        if (shown.kind != kit::RowKind::Note && line) {
            add.child(
                kit::button(window, "add-note-" + key)
                    .icon("icons/plus.svg")
                    .icon_only()
                    .ghost()
                    .xsmall()
                    .tooltip("Add a note on this line")
                    .on_click([panel, path, line = *line, removed](const gui::ClickEvent&, gui::Window& w, App& a) {
                        // Start and end are the same line on the same side, which makes this a
                        // note on a single line.
                        open_note_dialog(w, a, panel,
                                         {.path = path,
                                          .start_line = line,
                                          .end_line = line,
                                          .start_on_new_side = !removed,
                                          .end_on_new_side = !removed});
                    })
                    .build()
                    .invisible()
                    .group_hover(group, gui::paint().visible()));
        }
        return gui::div().flex_row().flex_none().group(group).child(std::move(add)).child(std::move(row).grow());
    };
    // The notes that belong under a drawn line, in the order they were made.
    auto notes_under = [&](const kit::DiffRow& shown, gui::Element& out) {
        // Goes through all notes and skips those of other files instead of filtering first, so
        // that i remains the position in model.notes that note_box needs for removal.
        for (std::size_t i = 0; i < model.notes.size(); ++i) {
            const repo::ReviewNote& note = model.notes[i];
            if (note.path != path) continue;
            // A line of 0 is taken as 1, so such a note shows under the first line instead of
            // matching no row.
            const std::uint32_t line = std::max<std::uint32_t>(note.line, 1);
            const bool here = note.removed ? shown.kind == kit::RowKind::Removed && shown.old_line == line
                                           : shown.kind != kit::RowKind::Removed && shown.kind != kit::RowKind::Note &&
                                                 shown.new_line == line;
            if (here) out.child(note_box(window, app, panel, i, note.text));
        }
    };

    gui::Element rows = gui::div().flex_col().min_w(gui::full()).overflow_x_scroll();
    for (std::size_t h = 0; h < hunks.size(); ++h) {
        const kit::HunkView& hunk = hunks[h];
        // The part of this hunk that falls in [from, to), counted in pairs or in rows depending on
        // the mode. A hunk wholly outside gives nothing and is skipped; one cut by the edge of the
        // range is drawn in pieces by separate calls, which is why its header and its closing note
        // each have a flag.
        const std::optional<HunkStretch> stretch = hunk_stretch(drawn, h, view.review_split, from, to);
        if (!stretch) continue;
        if (stretch->header) {
            gui::Element header = kit::hunk_header_element(hunk.header, app);
            if (h != 0) header.border_t(1).border_color(kit::color(app, "border"));
            rows.child(std::move(header).id(fmt::format("review-hunk-head-{}", file_index * 10000 + h)));
        }
        const std::size_t first = stretch->first;
        const std::size_t past = stretch->past;
        const std::optional<std::size_t> last = hunk_end_row(hunk);
        if (view.review_split) {
            // Side by side: each side's line takes a note, the notes of
            // either side show under the pair, and each hunk closes with its
            // actions.
            std::size_t digits = 1;
            // The width comes from all rows of the hunk, not just those drawn in this call, so the
            // number columns line up across list items. If the highest number on either side is
            // 1204, both sides are four digits wide.
            for (const kit::DiffRow& row : hunk.rows)
                digits = std::max(digits,
                                  std::to_string(std::max(row.old_line.value_or(0), row.new_line.value_or(0))).size());
            // Null for a hunk of markers only; holds_end then fails for every pair, and the hunk
            // gets no buttons.
            const kit::DiffRow* last_row = last ? &hunk.rows[*last] : nullptr;
            for (std::size_t r = first; r < past; ++r) {
                // Here r counts pairs, not entries of hunk.rows, so it must not be used to index
                // the hunk's rows. The range fits because hunk_stretch was given the same split
                // flag.
                const kit::SplitRow& pair = drawn.split[h][r];
                auto wrap = [&](const kit::DiffRow& side, bool old_side, gui::Element line) {
                    // The side is part of the key, as each half has its own hover group and button
                    // id: pair 5 of hunk 30002 gives "30002-s5l" and "30002-s5r". The "s" keeps
                    // these apart from the unified keys, such as "30002-5".
                    return with_note_control(fmt::format("{}-s{}{}", file_index * 10000 + h, r, old_side ? "l" : "r"),
                                             side, std::move(line));
                };
                rows.child(kit::split_row_element(pair, digits, app, wrap));
                if (pair.left) notes_under(*pair.left, rows);
                // A context line stands on both sides, and its notes were already placed through
                // the left one. Without this check they would be drawn twice.
                if (pair.right && !(pair.left && pair.left->kind == kit::RowKind::Context))
                    notes_under(*pair.right, rows);
                const auto holds_end = [&](const std::optional<kit::DiffRow>& side) {
                    return last_row && side && side->kind == last_row->kind && side->old_line == last_row->old_line &&
                           side->new_line == last_row->new_line;
                };
                if (hunk_actions && (holds_end(pair.left) || holds_end(pair.right))) rows.child(hunk_block(h));
            }
        } else {
            for (std::size_t r = first; r < past; ++r) {
                const kit::DiffRow& row = hunk.rows[r];
                rows.child(with_note_control(fmt::format("{}-{}", file_index * 10000 + h, r), row,
                                             kit::diff_row_element(row, hunk.number_width, app)));
                notes_under(row, rows);
                // An empty optional equals no index, so a hunk of markers only gets no buttons. If
                // the rows are 0 to 5 and row 5 is the no-newline marker, last is 4 and the
                // buttons come after row 4, above the marker. They are drawn only by the call
                // whose range holds that row.
                if (hunk_actions && last == r) rows.child(hunk_block(h));
            }
        }
        if (stretch->more) rows.child(kit::more_lines_element(hunk.hidden_lines, app));
    }
    return rows;
}

}  // namespace

// The files in drawing order, each with a flag for a new one: the listing's files first, then at
// most one new file. List items refer to files by their position here, so the order matters. The
// entries point into the model, so the result is for use within one draw and must not be kept
// across a change to the panel.
ReviewFiles review_files(const ChangesPanel& model) {
    ReviewFiles shown;
    // Drawn from the listing the user last saw; controls act on the latest one.
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    if (!listing) return shown;
    for (const git::DiffFile& file : listing->files) shown.files.emplace_back(&file, false);
    // The path is compared with the selection so that a diff read for one new file does not show
    // once another file is selected.
    if (model.review_untracked && model.selected_path && model.review_untracked->path == *model.selected_path)
        shown.files.emplace_back(&*model.review_untracked, true);
    return shown;
}

// Builds the review column from top to bottom: the bar with the viewed count, the change steps and
// the mode pills, then the notice when the review is behind, then the virtual list. File contents
// are not built here; the list asks render_review_item for each item it needs.
gui::Element review_diff(gui::Window& window, App& app, const Entity<ChangesPanelView>& self,
                         const ChangesPanelView& view, const ChangesPanel& model) {
    const ReviewFiles shown = review_files(model);
    const git::WorkingDiff* listing = model.changes();
    // Counted from the latest listing, while the files drawn may come from an older one, so the
    // two can differ. Untracked files count although at most one is drawn: four changed and two
    // untracked files give "of 6". Without a listing the total is 0.
    const std::size_t total = listing ? listing->files.size() + listing->untracked.size() : 0;
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const WeakEntity<ChangesPanelView> weak = self.downgrade();
    const std::size_t count = shown.files.size();
    // Makes one of the two step buttons. The direction goes to step_change as -1 or 1, and both
    // buttons are disabled when no file is shown.
    auto step = [&](std::string id, QString icon, std::string tip, int by) {
        return kit::button(window, std::move(id))
            .icon(std::move(icon))
            .icon_only()
            .ghost()
            .xsmall()
            .tooltip(std::move(tip))
            .disabled(count == 0)
            .on_click([weak, by](const gui::ClickEvent&, gui::Window& w, App& a) {
                (void)weak.update(
                    a, [&](ChangesPanelView& v, Context<ChangesPanelView>& cx) { v.step_change(cx, by, w); });
            })
            .build();
    };
    ui::PillTabs mode{.id = "review-mode", .tabs = {}};
    for (const bool split : {false, true})
        mode.tabs.push_back(ui::PillTab{.icon = std::nullopt,
                                        .key = split ? "review-mode-split" : "review-mode-unified",
                                        .label = split ? "Split" : "Unified",
                                        .name = split ? "Split" : "Unified",
                                        .on_click =
                                            [weak, split](const gui::ClickEvent&, gui::Window&, App& a) {
                                                (void)weak.update(a, [&](ChangesPanelView& v, auto& cx) {
                                                    v.review_split = split;
                                                    // Pairing rows changes how tall the items are, so
                                                    // the measured heights of the whole list are dropped
                                                    // along with the mode. An empty list has no range to
                                                    // measure and is left alone; the notify that follows
                                                    // is needed in both cases to draw the new mode.
                                                    if (v.review_list.item_count() > 0)
                                                        v.review_list.remeasure({0, v.review_list.item_count()});
                                                    cx.notify();
                                                });
                                            },
                                        .on_close = std::nullopt,
                                        .selected = view.review_split == split});
    gui::Element column = gui::div()
                              .id("git-review")
                              .flex_col()
                              .flex_1()
                              .min_h(gui::px(0))
                              .border_t(1)
                              .border_color(kit::color(app, "border"))
                              .child(gui::div()
                                         .flex_row()
                                         .items_center()
                                         .gap(gui::rem(0.5))
                                         .px(gui::rem(0.5))
                                         .py(gui::rem(0.25))
                                         .text_xs()
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .child(gui::div()
                                                    .id("review-viewed-count")
                                                    .flex_1()
                                                    .min_w(gui::px(0))
                                                    .truncate()
                                                    .child(fmt::format("{} of {} viewed", model.viewed.size(), total)))
                                         .child(step("review-previous", "icons/chevron-up.svg", "Previous change", -1))
                                         .child(step("review-next", "icons/chevron-down.svg", "Next change", 1))
                                         .child(gui::div().flex_none().child(mode.render(window, app))));
    if (model.review_behind)
        column.child(gui::div()
                         .id("review-behind")
                         .flex_row()
                         .items_center()
                         .gap(gui::rem(0.5))
                         .px(gui::rem(0.5))
                         .py(gui::rem(0.25))
                         .text_xs()
                         .bg(kit::color(app, "muted.background"))
                         .child(gui::div().flex_1().child("The files changed since this was drawn."))
                         .child(bar_button(window, "review-catch-up", "Show them", std::nullopt, [panel](App& a) {
                             panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.redraw_review(cx); });
                         })));
    // Only what is on screen is drawn. A change stepped to whose part was
    // not laid out yet is scrolled to once the part has been.
    gui::Element list = gui::list(view.review_list, [self](std::size_t item, gui::Window& w, App& a) {
        // The item number is a position in the flat list of file parts, not a file index;
        // render_review_item turns it into a file and a part.
        return render_review_item(w, a, self, item);
    });
    // The layout hook is added only while a change is waiting to be scrolled to, so ordinary draws
    // ask for no extra frames.
    if (view.pending_change)
        list.on_layout([weak](const QRectF&, gui::Window& w, App& a) {
            (void)weak.update(a, [&](ChangesPanelView& v, Context<ChangesPanelView>&) {
                // Checked again because the hook runs after the draw that added it, and the wait
                // may have ended in between. Returning here also ends the chain of requested
                // frames.
                if (!v.pending_change) return;
                // The order of the two tests matters: the frame count goes down only when the
                // scroll did not succeed. With pending_frames at 2, the first failure leaves 1 and
                // the wait goes on, and the second leaves 0 and drops it. The limit keeps a change
                // that is never laid out from asking for frames for ever.
                if (v.scroll_to_change(a, w, v.pending_change->first, v.pending_change->second) ||
                    --v.pending_frames <= 0)
                    v.pending_change.reset();
                // Asked for after success as well as failure: the scroll needs a frame to show in,
                // and a failed try needs another layout to try again.
                w.request_frame();
            });
        });
    // With a minimum height of zero the list can shrink to the space left in the column and scroll
    // inside it, instead of growing to its content.
    return column.child(std::move(list).id("change-diff-rows").flex_1().min_h(gui::px(0)).pt(gui::rem(0.25)).text_xs());
}

// Places the explanation's own view in a scrolling area under a fixed border. It needs a view that
// exists, which is what shown_tab checks before it names the Explanation tab.
gui::Element explanation_part(const App& app, const Entity<ExplanationView>& view) {
    return gui::div()
        .id("git-explanation")
        .flex_col()
        .flex_1()
        .min_h(gui::px(0))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .child(
            gui::div().id("git-explanation-text").flex_1().min_h(gui::px(0)).overflow_scroll().child(gui::view(view)));
}

}  // namespace repo_views::changes

namespace repo_views {

using namespace changes;

// Draws one item of the review list. A file takes up consecutive items: part 0 is its head, and
// each later part is a slice of at most lines_per_part drawn lines, so a long diff is built only
// where it is asked for. The pieces are joined into one card by telling card_piece which is the
// first and which the last.
gui::Element render_review_item(gui::Window& window, App& app, const Entity<ChangesPanelView>& view, std::size_t item) {
    const ChangesPanelView& state = view.read(app);
    const ChangesPanel& model = state.panel.read(app);
    const ReviewFiles shown = review_files(model);
    const std::optional<FileItems::Place> place = state.review_items.place(item);
    // The item table and the file list are worked out separately, so an item may have no place or
    // name a file that is not there. An empty element is drawn then, instead of reading past the
    // end.
    if (!place || place->file >= shown.files.size()) return gui::div();
    const auto [file, new_file] = shown.files[place->file];
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    // The listing is picked by the same rule as in review_files, so this is the number of changed
    // files ahead of the new one. With five changed files at 0 to 4, the new file gets key 5, and
    // its hunk ids start at 50000.
    const std::size_t changed = listing ? listing->files.size() : 0;
    const std::size_t parts = state.review_items.counts()[place->file];
    // Parts count from 0, so in a file of three parts it is part 2 that closes the card. A file
    // with a head only has one part, which is both first and last.
    const bool last = place->part + 1 == parts;
    const std::string id = fmt::format("review-item-{}", item);
    const gui::Length inset = gui::rem(0.5);
    if (place->part == 0)
        return card_piece(app, id, true, last, review_head(window, app, state, model, *file, new_file), inset);
    // New files take keys past every changed file's.
    const std::size_t key = new_file ? std::max(changed, place->file) : place->file;
    // Looked up by the file's place in the list, not by the key made for ids. The shared pointer
    // keeps the rows alive while review_lines reads them by reference.
    const std::shared_ptr<const FileRows> drawn = state.review_rows->rows(place->file, *file, state.review_split);
    const std::size_t from = (place->part - 1) * lines_per_part;
    const std::size_t to = std::min(from + lines_per_part, drawn->length);
    return card_piece(app, id, false, last,
                      review_lines(window, app, state, model, *file, key, new_file, *drawn, from, to), inset);
}

}  // namespace repo_views
