// What stands above the changes panel's list: the row of the four views'
// tabs, the operation under way, the toolbar and the notes bar.

#include "repo_views/changes_panel_parts.h"

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "repo_views/busy.h"
#include "ui/file_icons.h"
#include "ui/pill_tabs.h"
#include "ui/tip.h"

namespace repo_views::changes {

// A small outlined button with text, for the bars above the list. Unlike row_action it does not
// stop the click from travelling on, so inside a clickable element it would set off that element's
// handler too.
gui::Element bar_button(gui::Window& window, std::string id, std::string label, std::optional<std::string> tip,
                        std::function<void(App&)> act) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::move(label)).xsmall().outline();
    if (tip) button.tooltip(std::move(*tip));
    return button.on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window&, App& a) { act(a); }).build();
}

namespace {

// Shown only while there are notes: their number, clearing them, and
// handing them to the chat in front.
std::optional<gui::Element> notes_bar(gui::Window& window, App& app, const ChangesPanel& model,
                                      WeakEntity<ChangesPanel> panel) {
    // With no notes the result is empty and top_rows adds nothing, so the bar leaves no gap. The
    // count also picks the wording: 1 review note, 3 review notes.
    const std::size_t n = model.notes.size();
    if (n == 0) return std::nullopt;
    // One note from a review among several of the user's own is enough to change the button to Fix
    // with agent. Only the label depends on this; the click sends the notes in the same way.
    const bool any_from_review =
        std::ranges::any_of(model.notes, [](const repo::ReviewNote& note) { return note.from_review; });
    return gui::div()
        .id("notes-bar")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .mx(gui::rem(0.5))
        .mb(gui::rem(0.25))
        .px(gui::rem(0.5))
        .py(gui::rem(0.25))
        .rounded(gui::rem(0.375))
        .bg(kit::color(app, "muted.background"))
        .text_xs()
        .child(gui::svg("icons/message-square.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "muted.foreground")))
        .child(gui::div()
                   .id("notes-count")
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .child(fmt::format("{} review note{}", n, n == 1 ? "" : "s")))
        .child(bar_button(
            window, "clear-notes", "Clear", std::nullopt,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.clear_notes(cx); }); }))
        .child(bar_button(window, "send-notes", any_from_review ? "Fix with agent" : "Send to chat",
                          "Give every note to the chat in front, as one message", [panel](App& a) {
                              panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.send_notes(cx); });
                          }));
}

// Builds the summary text first and then the buttons, some of which depend on what the summary
// found. The actions go to the panel model, apart from the list or tree switch, which belongs to
// the view.
gui::Element toolbar(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                     const Entity<ChangesPanelView>& self) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const git::WorkingDiff* listing = model.changes();
    const bool held = busy(model, app);
    std::string summary;
    bool anything = false;
    // Without a listing the summary stays empty and anything stays false. The review and explain
    // buttons are then missing, while the view switch and refresh still appear.
    if (listing) {
        repo::LineCounts counts;
        // Line totals come from the changed files alone, whereas the number of changes includes
        // the new files. Two files with +3 −1 and +4 −0 and one new file read as 3 changed, +7 −1.
        for (const git::DiffFile& file : listing->files) {
            const repo::LineCounts one = repo::line_counts(file);
            counts.added += one.added;
            counts.removed += one.removed;
        }
        const std::size_t changed = listing->files.size() + listing->untracked.size();
        anything = changed > 0;
        summary = fmt::format("{} changed \u00b7 +{} \u2212{}", changed, counts.added, counts.removed);
        // Staged files are called kept here, in line with the Keep items of the row menus. This
        // part and the viewed part are added only when their number is above zero.
        if (listing->staged_count > 0) summary += fmt::format(" \u00b7 {} kept", listing->staged_count);
        if (!model.viewed.empty()) summary += fmt::format(" \u00b7 {} viewed", model.viewed.size());
    }
    const bool tree = view_as_tree(app);
    // Shared by the toolbar's buttons. An empty label makes the button icon-only, which is how the
    // compact form and the two buttons at the end are drawn. It uses window by reference and is
    // called just within this function.
    auto control = [&](std::string id, QString icon, std::optional<std::string> label, std::string tip, bool disabled,
                       std::function<void(App&)> act) {
        kit::Button button = kit::button(window, std::move(id));
        button.icon(std::move(icon)).ghost().xsmall().tooltip(std::move(tip)).disabled(disabled);
        if (label)
            button.label(std::move(*label));
        else
            button.icon_only();
        return button.on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window&, App& a) { act(a); })
            .build();
    };
    gui::Element bar =
        gui::div()
            .id("changes-toolbar")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .text_xs()
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("changes-summary").flex_1().min_w(gui::px(0)).truncate().child(summary));
    // A compact toolbar shows icons alone, and their tooltips say what they are.
    const bool compact = view.compact_toolbar;
    const std::string reviewer = model.reviewer_name.empty() ? std::string("An agent") : model.reviewer_name;
    if (anything)
        bar.child(control(
            "review-changes", "icons/sparkles.svg", compact ? std::nullopt : std::optional<std::string>("Review"),
            ui::wrap_tip_text(fmt::format("{}{} reviews these changes before you push; what it "
                                          "finds is listed here and noted on the lines",
                                          compact ? "Review: " : "", reviewer)),
            false,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.request_review(cx); }); }));
    // Needs explanation_attached as well as a change to explain, so this button can be missing
    // while Review is shown.
    if (anything && model.explanation_attached)
        bar.child(control("explain-changes", "icons/message-square.svg",
                          compact ? std::nullopt : std::optional<std::string>("Explain"),
                          ui::wrap_tip_text(fmt::format("{}{} tells you in plain words what these changes do, "
                                                        "how it worked before and why, before you commit",
                                                        compact ? "Explain: " : "", reviewer)),
                          false, [panel](App& a) {
                              panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.request_explanation(cx); });
                          }));
    // Does not depend on anything: after the last change is discarded the list is empty, and that
    // is just when undoing must still be possible. It is greyed out while the panel is busy, like
    // the discard buttons on the rows.
    if (!model.undo_stack.empty())
        bar.child(control(
            "undo-discard", "icons/undo-2.svg", compact ? std::nullopt : std::optional<std::string>("Undo discard"),
            "Undo discard", held,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.undo_discard(cx); }); }));
    // Icon and tooltip show the view a click leads to, not the current one: in tree form the
    // button shows the list icon and says View as List.
    bar.child(control("changes-view-as", tree ? "icons/list.svg" : "icons/list-tree.svg", std::nullopt,
                      tree ? "View as List" : "View as Tree", false, [weak = self.downgrade()](App& a) {
                          (void)weak.update(a, [](ChangesPanelView& v, auto& cx) { v.toggle_view_as_tree(cx); });
                      }));
    bar.child(control("refresh-changes", "icons/refresh-cw.svg", std::nullopt, "Refresh", false, [panel](App& a) {
                  panel.update_if_live(a, [](ChangesPanel& p, auto& cx) {
                      // Set before refresh is called, so that the flag is already in place when
                      // the refresh starts. Keep the two in this order.
                      p.own_change = true;
                      p.refresh(cx);
                  });
              }).label("Refresh changes"));
    return bar;
}

// A merge, rebase, cherry-pick or revert under way, or conflicted files.
std::optional<gui::Element> operation_bar(gui::Window& window, App& app, const runtime::Entity<repo::Repo>& repo,
                                          WeakEntity<ChangesPanel> panel) {
    // Works from the repository's state and not from the panel's listing, so the bar can appear
    // even when there is no listing to show.
    const repo::Repo& state = repo.read(app);
    const std::optional<std::string>& operation = state.in_progress;
    // A status that has not been read counts as no conflicts. The list is copied, so the rest of
    // the function works on a fixed set of paths.
    const std::vector<std::string> conflicted = state.status ? state.status->conflicted : std::vector<std::string>{};
    const std::size_t n = conflicted.size();
    // Either one is enough for the bar: an operation may have no conflicts left, and conflicted
    // files may be there without an operation.
    if (!operation && n == 0) return std::nullopt;
    const std::string plural = n == 1 ? "" : "s";
    std::string message;
    // Conflicts come first, since they must be settled before the operation can be finished. A
    // merge with two of them reads 2 conflicted files in this merge; with none left the text asks
    // for a commit; without an operation only the number is given.
    if (operation && n > 0)
        message = fmt::format("{} conflicted file{} in this {}", n, plural, *operation);
    else if (operation)
        message = fmt::format("A {} is in progress. Commit to finish it.", *operation);
    else
        message = fmt::format("{} conflicted file{}", n, plural);
    const QColor tint = kit::color(app, "warning.background");
    QColor border = tint;
    // The alpha is multiplied and not set, so a theme colour that is already see-through keeps its
    // proportion. An alpha of 0.5 becomes 0.3 for the border and 0.04 for the fill. The tint
    // itself stays as it is for the icon and the Resolve text.
    border.setAlphaF(border.alphaF() * 0.6f);
    QColor fill = tint;
    fill.setAlphaF(fill.alphaF() * 0.08f);
    gui::Element line =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .child(gui::svg("icons/triangle-alert.svg").size(gui::rem(0.875)).flex_none().text_color(tint))
            .child(gui::div().id("operation-message").flex_1().min_w(gui::px(0)).text_sm().child(message));
    // Without an operation there is nothing to abort, so the bar then lists just the files. The
    // click goes straight to the repository and not through the panel, and the button follows the
    // repository's own busy state.
    if (operation)
        line.child(kit::button(window, "abort-operation")
                       .label("Abort")
                       .xsmall()
                       .disabled(state.busy.has_value())
                       .on_click([weak = repo.downgrade()](const gui::ClickEvent&, gui::Window&, App& a) {
                           (void)weak.update(a, [](repo::Repo& r, auto& cx) { r.abort_operation(cx); });
                       })
                       .build());
    gui::Element box = gui::div()
                           .id("operation-bar")
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .mx(gui::rem(0.5))
                           .my(gui::rem(0.25))
                           .p(gui::rem(0.5))
                           .rounded(gui::rem(0.375))
                           .border(1)
                           .border_color(border)
                           .bg(fill)
                           .child(std::move(line));
    // Adds one clickable line per conflicted file below the message. With no conflicts the loop
    // does not run and the bar is a single line.
    for (std::size_t i = 0; i < n; ++i) {
        // A copy for the click handler, which runs long after the local list has gone.
        const std::string path = conflicted[i];
        box.child(gui::div()
                      .id(fmt::format("conflict-file-{}", i))
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.375))
                      .pl(gui::rem(1.375))
                      .rounded(gui::rem(0.25))
                      .cursor_pointer()
                      .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                      .text_xs()
                      .on_click([panel, path](const gui::ClickEvent&, gui::Window&, App& a) {
                          panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.open_conflict(cx, path); });
                      })
                      .child(ui::file_icon(repo::split_file_path(path).first, 14.0f).flex_none())
                      .child(gui::div()
                                 .id("conflict-file-path")
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .truncate()
                                 .font_family(mono_family(app))
                                 .child(path))
                      .child(gui::div().flex_none().font_medium().text_color(tint).child("Resolve")));
    }
    return box;
}

}  // namespace

// Fixes the order from top to bottom: commit box, busy line, operation bar, toolbar, notes bar.
// The busy line, the operation bar and the notes bar are added only when they have something to
// show. The block does not shrink, so the list below it takes up the change in height.
gui::Element top_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                      const Entity<ChangesPanelView>& self) {
    gui::Element top = gui::div().id("changes-header").flex_col().flex_none().w_full().pb(gui::rem(0.25));
    // The commit box is a view of its own that is placed here, not rebuilt, so what it holds does
    // not depend on this function being run again.
    top.child(gui::view(view.commit_box).w_full());
    if (const auto& label = model.repo.read(app).busy) top.child(busy_line(window, "changes-busy", label));
    if (auto bar = operation_bar(window, app, model.repo, view.panel.downgrade())) top.child(std::move(*bar));
    top.child(toolbar(window, app, view, model, self));
    if (auto bar = notes_bar(window, app, model, view.panel.downgrade())) top.child(std::move(*bar));
    return top;
}

// Builds the row of tabs from a fixed table. The selected tab is read from the model and a click
// asks the model to change view, so the row keeps no state of its own.
gui::Element view_tabs(gui::Window& window, App& app, const ChangesPanel& model, WeakEntity<ChangesPanel> panel) {
    const git::WorkingDiff* listing = model.changes();
    // Counts changed and new files together, the same sum as in the toolbar's summary. Without a
    // listing it is 0, which leaves the number off the tab.
    const std::size_t count = listing ? listing->files.size() + listing->untracked.size() : 0;
    struct Tab {
        repo::ChangesView view;
        std::string name;
        QString icon;
    };
    const Tab tabs[] = {{repo::ChangesView::Changes, "Changes", "icons/git-compare.svg"},
                        {repo::ChangesView::Branch, "Branch", "icons/git-branch.svg"},
                        {repo::ChangesView::History, "History", "icons/clock.svg"},
                        {repo::ChangesView::Stashes, "Stashes", "icons/layers.svg"}};
    ui::PillTabs row{.id = "git-views", .tabs = {}};
    for (const Tab& tab : tabs) {
        // The Changes tab alone shows a number, and only when it is above zero: five files give
        // Changes 5, none give Changes. The key is made from this label and so changes with the
        // count, while name stays the same.
        const std::string label =
            tab.view == repo::ChangesView::Changes && count > 0 ? fmt::format("Changes {}", count) : tab.name;
        row.tabs.push_back(ui::PillTab{.icon = tab.icon,
                                       .key = "git-view-" + label,
                                       .label = label,
                                       .name = tab.name,
                                       .on_click =
                                           [panel, view = tab.view](const gui::ClickEvent&, gui::Window&, App& a) {
                                               // The handler captured its own copy of the tab's
                                               // view, because the table is local and has gone by
                                               // the time of a click.
                                               panel.update_if_live(
                                                   a, [&](ChangesPanel& p, auto& cx) { p.show_view(cx, view); });
                                           },
                                       .on_close = std::nullopt,
                                       .selected = model.view == tab.view});
    }
    return gui::div().flex_none().px(gui::rem(0.5)).pt(gui::rem(0.5)).child(row.render(window, app));
}

}  // namespace repo_views::changes
