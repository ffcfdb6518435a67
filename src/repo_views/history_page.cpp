/*
 * Draws the commit history as a list with a branch graph, and below it the open commit with its
 * diff or its explanation. Clicks go to the history model through weak handles; its notification
 * then sizes the commit list, has the open commit's diff cut into sections in the background, and
 * asks for a redraw. Both lists draw their items by index, so the code that counts items and the
 * code that draws them must agree on what each index means. Diffs and sections are matched to the
 * open commit by hash, because they can arrive after another commit was opened.
 */
#include "repo_views/history_page.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <QPainterPath>
#include <QPen>

#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "repo/change_tree.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/diff_list_item.h"
#include "repo_views/file_history_view.h"
#include "ui/pill_tabs.h"
#include "ui/time_labels.h"

namespace repo_views {

using repo::HistoryView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

// Draws one row's share of the graph. Lines run between the cell's top edge, its middle and its
// bottom edge, and a lane's x depends on its number alone, so the pieces of neighbouring rows meet
// at their common edge. A margin or gap between rows would break the lines.
void paint_graph_cell(QPainter& painter, const QRectF& bounds, const git::GraphRow& row,
                      std::span<const QColor> palette, QColor halo) {
    // `colour` takes a remainder by the palette's size, which must not be zero.
    if (palette.empty()) return;
    const auto x = [&](std::size_t lane) {
        // The middle of a lane, after a margin of 3. `commit_row` makes the cell 6 wider than its
        // lanes, which leaves the same margin on the right; the two numbers have to change
        // together.
        return bounds.left() + lane_pitch * static_cast<float>(lane) + lane_pitch / 2 + 3;
    };
    // Lanes past the palette's end start over: with five colours, lane 5 looks like lane 0.
    const auto colour = [&](std::size_t lane) { return palette[lane % palette.size()]; };
    const qreal top = bounds.top();
    const qreal middle = bounds.top() + bounds.height() * 0.5;
    const qreal bottom = bounds.bottom();
    // The painter belongs to the caller, so the pen, brush and render hint set here are undone by
    // the `restore` at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto line = [&](std::size_t lane, QPointF from, QPointF to) {
        QPen pen(colour(lane));
        pen.setWidthF(1.6);
        painter.setPen(pen);
        painter.drawLine(from, to);
    };
    // Lanes that have nothing to do with this commit go straight through from edge to edge.
    for (std::size_t k : row.passing) line(k, {x(k), top}, {x(k), bottom});
    // Without an incoming line the commit's own lane begins at its dot.
    if (row.incoming) line(row.column, {x(row.column), top}, {x(row.column), middle});
    // Merging lanes come in from the top edge and end at the dot; parents leave the dot for their
    // lane at the bottom edge. Each line has the colour of the other lane, not the commit's, so it
    // matches that lane's piece in the next cell. A parent in the commit's own column gives a
    // straight line down.
    for (std::size_t k : row.merging) line(k, {x(k), top}, {x(row.column), middle});
    for (std::size_t k : row.parents) line(k, {x(row.column), middle}, {x(k), bottom});
    painter.setPen(Qt::NoPen);
    // The disc in the halo colour goes over the line ends and under the dot. With radii of 5.5 and
    // 4 it leaves a ring of 1.5 that sets the dot off from the lines, so both must be drawn after
    // them.
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(x(row.column), middle), 5.5, 5.5);
    painter.setBrush(colour(row.column));
    painter.drawEllipse(QPointF(x(row.column), middle), 4, 4);
    painter.restore();
}

namespace {

// Theme colour names, looked up anew for each row drawn, in lane order. Their number decides after
// how many lanes the colours repeat.
constexpr std::array<std::string_view, 5> lane_colours = {"info.background", "success.background", "warning.background",
                                                          "danger.background", "primary.background"};

// `index` must be within the model's commits; `render_history_row` checks that before it calls.
gui::Element commit_row(gui::Window&, App& app, const HistoryView& model, WeakEntity<HistoryView> history,
                        std::size_t index) {
    const git::LogCommit& commit = model.commits[index];
    // The graph may cover fewer commits than the list holds; a commit beyond it is drawn with a
    // default row.
    const git::GraphRow row = index < model.rows.size() ? model.rows[index] : git::GraphRow{};
    std::vector<QColor> palette;
    for (std::string_view name : lane_colours) palette.push_back(kit::color(app, name));
    const QColor halo = kit::color(app, "background");
    const QColor muted = kit::color(app, "muted.foreground");
    // Room for at least one lane, so that a row of width 0 still has a place for its dot. A width
    // of 2 gives two pitches plus the margins of 3 on either side.
    const float cell = lane_pitch * static_cast<float>(std::max<std::size_t>(row.width, 1)) + 6;
    gui::Element line =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .min_w(gui::px(0))
            .child(
                gui::div().id("history-subject").flex_1().min_w(gui::px(0)).truncate().text_sm().child(commit.subject));
    // The labels keep their full width while the subject, which may shrink to nothing, is cut
    // short to make room for them.
    for (const std::string& ref : commit.refs)
        line.child(gui::div()
                       .id("history-ref")
                       .flex_none()
                       .px(gui::rem(0.375))
                       .rounded(gui::rem(0.25))
                       .bg(kit::color(app, "muted.background"))
                       .text_xs()
                       .child(ref));
    const bool selected = model.selected == index;
    // The height is fixed, whatever the subject or the number of refs. The graph needs this too:
    // the cell is stretched to the row's height, and its lines go from edge to edge.
    gui::Element element =
        gui::div()
            .id(fmt::format("history-row-{}", index))
            .flex_row()
            .items_stretch()
            .h(gui::rem(2.5))
            .pr(gui::rem(0.75))
            .cursor_pointer()
            .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
            .on_click([history, index](const gui::ClickEvent&, gui::Window&, App& a) {
                // The handler keeps the index, not the commit, so `select` takes it as a place in
                // the model's list at the time of the click.
                history.update_if_live(a, [&](HistoryView& h, auto& cx) { h.select(cx, index); });
            })
            .child(gui::canvas([row, palette, halo](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                       // The callback owns copies of the row, palette and halo, since it paints
                       // after this function's locals are gone.
                       paint_graph_cell(painter, bounds, row, palette, halo);
                   })
                       .flex_none()
                       .w(gui::px(cell)))
            .child(gui::div()
                       .flex_col()
                       .justify_center()
                       .flex_1()
                       .min_w(gui::px(0))
                       .child(std::move(line))
                       .child(gui::div()
                                  .id("history-byline")
                                  .truncate()
                                  .text_xs()
                                  .text_color(muted)
                                  .child(fmt::format("{} \u00b7 {} \u00b7 {}", commit.hash.substr(0, 7),
                                                     commit.author_name,
                                                     ui::relative_time_label(app.clock(), commit.author_time)))));
    if (selected) element.bg(kit::color(app, "list.active.background"));
    return element;
}

// The open commit: its subject with the close button, who made it when, and its files.
gui::Element reading_tabs(gui::Window& window, App& app, const HistoryView& model, WeakEntity<HistoryView> history) {
    // The tab's place is its meaning: 0 is the changes and 1 the explanation. The same number goes
    // to `set_reading_tab` and decides which tab is marked as selected, so the order of the labels
    // can't be changed alone.
    ui::PillTabs row{.id = "commit-reading", .tabs = {}};
    const std::array<std::string, 2> labels = {"Changes", "Explanation"};
    for (std::size_t i = 0; i < labels.size(); ++i)
        row.tabs.push_back(ui::PillTab{.icon = std::nullopt,
                                       .key = "commit-reading-" + labels[i],
                                       .label = labels[i],
                                       .name = labels[i],
                                       .on_click =
                                           [history, i](const gui::ClickEvent&, gui::Window&, App& a) {
                                               history.update_if_live(
                                                   a, [&](HistoryView& h, auto& cx) { h.set_reading_tab(cx, i); });
                                           },
                                       .on_close = std::nullopt,
                                       .selected = (i == 1) == model.show_explanation});
    return row.render(window, app);
}

// The open commit's subject with the close button, who made it when, and
// the tabs while it has an explanation to offer.
gui::Element commit_header(gui::Window& window, App& app, const HistoryView& model, WeakEntity<HistoryView> history,
                           bool offered) {
    // The header is also drawn from list callbacks, so a commit that has been closed gives an
    // empty element here.
    const git::LogCommit* commit = model.open_commit();
    if (!commit) return gui::div();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element header =
        gui::div()
            .flex_col()
            .gap(gui::rem(0.5))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(gui::div()
                                  .id("commit-subject")
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .text_sm()
                                  .font_semibold()
                                  .child(commit->subject))
                       .child(kit::button(window, "close-commit")
                                  .icon("icons/close.svg")
                                  .icon_only()
                                  .ghost()
                                  .xsmall()
                                  .tooltip("Close commit")
                                  .on_click([history](const gui::ClickEvent&, gui::Window&, App& a) {
                                      history.update_if_live(a, [](HistoryView& h, auto& cx) { h.close_commit(cx); });
                                  })
                                  .build()))
            .child(gui::div()
                       .id("commit-byline")
                       .truncate()
                       .text_xs()
                       .text_color(muted)
                       .child(fmt::format("{} \u00b7 {} <{}> \u00b7 {}", commit->hash, commit->author_name,
                                          commit->author_email,
                                          ui::relative_time_label(app.clock(), commit->author_time))));
    if (offered) header.child(reading_tabs(window, app, model, history));
    // While the explanation is shown, the notes about the diff's state are left out. When none is
    // offered the changes count as shown, whatever `show_explanation` says.
    const bool reading = offered && model.show_explanation;
    // The model can still hold the diff of the commit opened before. If A's diff is there while B
    // is open, the hashes differ and the header says that B's changes are loading, not that B has
    // none.
    const bool diff_read = model.diff && model.diff->hash == commit->hash;
    // An empty list of files means something only once the diff is known to be this commit's.
    if (!reading && diff_read && model.diff->files.empty())
        header.child(gui::div().id("commit-no-changes").text_xs().child("No file changes."));
    if (!reading && !diff_read)
        header.child(gui::div().id("commit-loading").text_xs().text_color(muted).child("Loading changes\u2026"));
    return gui::div()
        .flex_col()
        .w_full()
        .px(gui::rem(0.75))
        .pt(gui::rem(0.75))
        .pb(gui::rem(0.5))
        .child(std::move(header));
}

}  // namespace

// Both lists start with no items; the first notification or render gives them their counts. The
// subscriptions are stored in the page and their callbacks get the page passed in, so they need no
// handle to it.
Entity<HistoryPage> HistoryPage::create(App& app, Entity<HistoryView> history) {
    return app.new_entity<HistoryPage>([&](Context<HistoryPage>& cx) {
        HistoryPage page{.history = history,
                         .list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                    .follow = gui::ListFollow::None,
                                                    .overdraw = 800,
                                                    .estimated_item_height = 40,
                                                    .overdraw_after_first_frame = false}),
                         .drawn = {},
                         .history_observation = {},
                         .notes_written = {},
                         .reading_view = std::nullopt,
                         .commit_list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                           .follow = gui::ListFollow::None,
                                                           .overdraw = 800,
                                                           .estimated_item_height = 120,
                                                           .overdraw_after_first_frame = false}),
                         .commit_list_of = {},
                         .commit_header_key = {},
                         .commit_sections = {},
                         .sections_of = {},
                         .sections_task = {}};
        page.notes_written = cx.template subscribe<repo::ReleaseNotesWritten>(
            history, [](HistoryPage& self, const repo::ReleaseNotesWritten& written, Context<HistoryPage>& cx) {
                // The window is the one the last render noted in `drawn`. Without one there is
                // nowhere to open the changelog, and the answer is not shown.
                if (gui::Window* window = self.drawn.window()) show_changelog(*window, cx.app(), written.answer);
            });
        page.history_observation = cx.observe(history, [](HistoryPage& self, Context<HistoryPage>& cx) {
            // Rows past the list's commits are the more button; every row has one height.
            const HistoryView& model = self.history.read(cx.app());
            // With 50 commits and more to load the count is 51, and index 50 is the button.
            // `render` and `render_history_row` follow the same rule.
            const std::size_t count = model.commits.size() + (model.has_more ? 1 : 0);
            // A new count replaces all items. With the same count the rows may still show other
            // commits, as after a switch of branches, so they are measured again; an empty list
            // has no range to measure.
            if (count != self.list.item_count())
                self.list.splice({0, self.list.item_count()}, count);
            else if (count > 0)
                self.list.remeasure({0, count});
            // Done on the model's notification and not in `render`, so drawing alone doesn't start
            // background work.
            self.cut_commit_sections(cx);
            cx.notify();
        });
        return page;
    });
}

gui::Element HistoryPage::render(gui::Window& window, Context<HistoryPage>& cx) {
    // Notes the window for the release notes, whose event arrives outside of any render and brings
    // no window along.
    drawn.drawn_in(window);
    App& app = cx.app();
    const HistoryView& model = history.read(app);
    // The handlers below outlive this call, so they take a weak handle and not the `model`
    // reference.
    const WeakEntity<HistoryView> weak = history.downgrade();
    gui::Element root = gui::div().id("history-page").flex_col().size_full();
    // The top bar: the count on the left, then the changelog button and the branch switch. The
    // count says "shown" while older commits remain, as the number is then not the total. The
    // button is there only when the model has a writer, and is disabled while it writes.
    root.child(gui::div()
                   .flex_row()
                   .items_center()
                   .px(gui::rem(0.75))
                   .py(gui::rem(0.375))
                   .text_xs()
                   .child(gui::div()
                              .flex_1()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(model.loaded ? fmt::format("{} commit{}{}", model.commits.size(),
                                                                model.commits.size() == 1 ? "" : "s",
                                                                model.has_more ? " shown" : "")
                                                  : std::string("Reading the history\u2026")))
                   .child(model.writer ? kit::button(window, "write-changelog")
                                             .label(model.writing ? "Writing\u2026" : "Write changelog")
                                             .xsmall()
                                             .ghost()
                                             .icon("icons/sparkles.svg")
                                             .disabled(model.writing)
                                             .tooltip("An agent writes release notes from the commits since the "
                                                      "last tag")
                                             .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                                                 weak.update_if_live(
                                                     a, [](HistoryView& h, auto& cx) { h.write_release_notes(cx); });
                                             })
                                             .build()
                                       : gui::div())
                   .child(kit::switch_(window, "history-all")
                              .label("All branches")
                              .checked(model.all_branches)
                              .small()
                              .on_change([weak](bool on, gui::Window&, App& a) {
                                  weak.update_if_live(a, [&](HistoryView& h, auto& cx) { h.set_all_branches(cx, on); });
                              })
                              .build()));
    // Asked only once the history is loaded, since before that an empty list just means that
    // nothing has been read. It returns early, so neither the list nor an open commit is drawn.
    if (model.loaded && model.commits.empty())
        return root.child(gui::div()
                              .id("history-empty")
                              .px(gui::rem(0.75))
                              .py(gui::rem(0.5))
                              .text_sm()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child("No commits yet."));
    // Catches a count that no notification has passed on, such as the first render of a page made
    // over a history that was already loaded: the list still has 0 items then.
    if (list.item_count() != model.commits.size() + (model.has_more ? 1 : 0))
        list.reset(model.commits.size() + (model.has_more ? 1 : 0));
    // The row callback gets the entity and reads the page again for each row, so it holds no
    // reference to the model's present state.
    Entity<HistoryPage> self = cx.entity();
    root.child(
        gui::list(list, [self](std::size_t row, gui::Window& w, App& a) { return render_history_row(w, a, self, row); })
            .id("history-list")
            .flex_1()
            .min_h(gui::px(0)));
    // `commit_view` uses the open commit without a check, so this condition must stay. Both the
    // list and the view may grow, and they share the height.
    if (model.open_commit()) root.child(commit_view(window, cx));
    return root;
}

// Starts cutting the model's diff into sections away from the main thread. Until the result is in,
// `commit_sections` is empty and the commit's list has its header as the one item.
void HistoryPage::cut_commit_sections(Context<HistoryPage>& cx) {
    const HistoryView& model = history.read(cx.app());
    // Sections of an earlier diff may stay behind here; they are not drawn for another commit,
    // since users of them compare `sections_of` with the open commit's hash.
    if (!model.diff) return;
    // The model notifies for many reasons, and a diff that has its sections already is not cut
    // again. The hash alone is not enough, as it is set before the sections arrive.
    if (sections_of == model.diff->hash && commit_sections) return;
    // Set before the task starts, because the task compares its own hash with this one when it
    // comes back.
    sections_of = model.diff->hash;
    commit_sections.reset();
    // The task takes copies of the hash and the files, so the model can replace its diff while the
    // cutting runs. The task is kept in the page along with the result it fills.
    sections_task = cx.spawn([hash = model.diff->hash, files = model.diff->files](WeakEntity<HistoryPage> weak,
                                                                                  App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto cutting = a.background().spawn(
            [files] { return std::make_shared<const std::vector<kit::PatchSection>>(kit::patch_sections(files)); });
        // Only the cutting runs in the background; the page is changed after this wait, through a
        // weak handle that allows for the page being gone by then.
        std::shared_ptr<const std::vector<kit::PatchSection>> cut = co_await std::move(cutting);
        (void)weak.update(a, [&](HistoryPage& page, Context<HistoryPage>& pcx) {
            // Another diff may have taken this one's place during the wait. The late sections are
            // then dropped, as they would be shown under the wrong commit.
            if (page.sections_of != hash) return;
            page.commit_sections = std::move(cut);
            pcx.notify();
        });
    });
}

// The items are the header, the sections, and a note when the diff names more files than it holds.
// With 12 sections and 300 of 320 files there are 1 + 12 + 1 = 14: item 0 is the header, 1 to 12
// the sections, 13 the note.
std::size_t HistoryPage::commit_item_count(const App& app) const {
    const HistoryView& model = history.read(app);
    const git::LogCommit* open = model.open_commit();
    if (!open) return 0;
    // The same test as in `render_commit_item`. The two must change together, or the list would
    // count items that are drawn empty or leave out some that could be drawn.
    if (!model.diff || model.diff->hash != open->hash || !commit_sections || sections_of != open->hash) return 1;
    return 1 + commit_sections->size() + (model.diff->total > model.diff->files.size() ? 1 : 0);
}

// Needs an open commit. It draws either the explanation as one scrolled column or the changes as a
// list, and brings the list's count and heights up to date before handing it over.
gui::Element HistoryPage::commit_view(gui::Window& window, Context<HistoryPage>& cx) {
    App& app = cx.app();
    const HistoryView& model = history.read(app);
    // The model must have a reading open and the page must have a view for it; with only one of
    // them there are no tabs and the changes are shown.
    const bool offered = model.reading_open() && reading_view;
    gui::Element view = gui::div()
                            .id("commit-detail")
                            .flex_col()
                            .flex_1()
                            .min_h(gui::px(0))
                            .border_t(1)
                            .border_color(kit::color(app, "border"));
    // The header scrolls along with the text here. The list of changes is not touched, so its
    // state is still there when the reader goes back to that tab.
    if (offered && model.show_explanation)
        return view.child(gui::div()
                              .flex_1()
                              .min_h(gui::px(0))
                              .overflow_scroll()
                              .child(gui::div()
                                         .flex_col()
                                         .min_w(gui::full())
                                         .child(commit_header(window, app, model, history.downgrade(), offered))
                                         .child(gui::div().id("commit-explanation").child(gui::view(*reading_view)))));
    // The header's height follows what it shows; the sections keep theirs.
    const std::size_t count = commit_item_count(app);
    // Made of what can change the header's height for the same commit: the row of tabs, and the
    // loading or no-changes line, which depend on the diff's hash and number of files.
    const std::string header_key =
        fmt::format("{}|{}|{}|{}", model.open_commit()->hash, offered, model.diff ? model.diff->hash : "",
                    model.diff ? model.diff->files.size() : 0);
    // The count alone can't tell two commits apart: both have one item while their diffs load, and
    // later their sections may be equal in number. So the hash is compared too.
    if (commit_list.item_count() != count || commit_list_of != model.open_commit()->hash) {
        commit_list.reset(count);
        commit_list_of = model.open_commit()->hash;
    } else if (header_key != commit_header_key) {
        // Only item 0 is measured again; the heights known for the sections stay valid.
        commit_list.remeasure({0, 1});
    }
    // Stored after a reset as well, otherwise the next render would measure the header again
    // without need.
    commit_header_key = header_key;
    Entity<HistoryPage> self = cx.entity();
    return view.child(gui::list(commit_list, [self](std::size_t item, gui::Window& w,
                                                    App& a) { return render_commit_item(w, a, self, item); })
                          .id("commit-items")
                          .flex_1()
                          .min_h(gui::px(0)));
}

// Draws one item of the list that `commit_item_count` counted. The state is read afresh, so each
// condition is checked again here, and an index that no longer fits gives an empty element.
gui::Element render_commit_item(gui::Window& window, App& app, const Entity<HistoryPage>& page, std::size_t item) {
    const HistoryPage& state = page.read(app);
    const HistoryView& model = state.history.read(app);
    const git::LogCommit* open = model.open_commit();
    if (!open) return gui::div();
    // The header needs no diff, so it comes before the test for one and can be seen while the
    // changes load. `offered` is worked out as in `commit_view`.
    if (item == 0)
        return commit_header(window, app, model, state.history.downgrade(), model.reading_open() && state.reading_view);
    if (!model.diff || model.diff->hash != open->hash || !state.commit_sections || state.sections_of != open->hash)
        return gui::div();
    const repo::CommitDiff& diff = *model.diff;
    const std::vector<kit::PatchSection>& sections = *state.commit_sections;
    const bool more = diff.total > diff.files.size();
    // Item 0 is the header, so item 1 is section 0 and the last section is item `sections.size()`.
    if (item <= sections.size()) {
        // The pointer to the files is good only as long as the model keeps this diff. The click
        // handler runs later and so holds copies of the folder and the path instead.
        auto history_button = [top = diff.top_level, files = &diff.files](std::size_t file, gui::Window& w, App&) {
            const std::string path = file < files->size() ? (*files)[file].path : std::string();
            return kit::button(w, fmt::format("commit-file-history-{}", file))
                .icon("icons/clock.svg")
                .icon_only()
                .ghost()
                .xsmall()
                .tooltip("This file's history")
                .on_click([top, path](const gui::ClickEvent&, gui::Window& cw, App& a) {
                    open_file_history(top, path, cw, a);
                })
                .build();
        };
        // The room at the bottom belongs to whatever ends the list: the last section, or the note
        // when there is one, which brings its own.
        const bool last = item == sections.size();
        return gui::div()
            .flex_col()
            .w_full()
            .px(gui::rem(0.75))
            .pb(gui::rem(last && !more ? 0.75f : 0.0f))
            .child(render_diff_list_item(sections, "commit", item - 1, window, app, history_button));
    }
    // The note has exactly one index, right after the last section; any other that gets this far
    // draws nothing.
    if (!more || item != sections.size() + 1) return gui::div();
    // `more` has been checked, so the total is the larger number and the unsigned difference can't
    // wrap. With 300 of 320 files it is 20; a rest of 1 drops the plural's "s".
    const std::size_t rest = diff.total - diff.files.size();
    return gui::div()
        .id("commit-more-files")
        .px(gui::rem(0.75))
        .pt(gui::rem(0.5))
        .pb(gui::rem(0.75))
        .text_xs()
        .text_color(kit::color(app, "muted.foreground"))
        .child(fmt::format("{} more file{} not shown.", rest, rest == 1 ? "" : "s"));
}

// Indexes below the number of commits are commits, and the one after them is the button for older
// ones.
gui::Element render_history_row(gui::Window& window, App& app, const Entity<HistoryPage>& page, std::size_t row) {
    const HistoryView& model = page.read(app).history.read(app);
    const WeakEntity<HistoryView> history = page.read(app).history.downgrade();
    if (row < model.commits.size()) return commit_row(window, app, model, history, row);
    // Without more to load there is no button, so an index past the commits draws nothing.
    if (!model.has_more) return gui::div();
    return gui::div()
        .flex_row()
        .justify_center()
        .py(gui::rem(0.5))
        .child(kit::button(window, "history-more")
                   .label("Load older commits")
                   .xsmall()
                   .outline()
                   .on_click([history](const gui::ClickEvent&, gui::Window&, App& a) {
                       // The older commits are not added to the list here. They reach it through
                       // the model's notification, where the new count replaces the items.
                       history.update_if_live(a, [](HistoryView& h, auto& cx) { h.load_more(cx); });
                   })
                   .build());
}

}  // namespace repo_views
