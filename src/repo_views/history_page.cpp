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
#include "repo_views/file_history_view.h"
#include "ui/empty_state.h"
#include "ui/pill_tabs.h"
#include "ui/time_labels.h"

namespace repo_views {

using repo::HistoryView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

void paint_graph_cell(QPainter& painter, const QRectF& bounds, const git::GraphRow& row,
                      std::span<const QColor> palette, QColor halo) {
    if (palette.empty()) return;
    const auto x = [&](std::size_t lane) {
        return bounds.left() + lane_pitch * static_cast<float>(lane) + lane_pitch / 2 + 3;
    };
    const auto colour = [&](std::size_t lane) { return palette[lane % palette.size()]; };
    const qreal top = bounds.top();
    const qreal middle = bounds.top() + bounds.height() * 0.5;
    const qreal bottom = bounds.bottom();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto line = [&](std::size_t lane, QPointF from, QPointF to) {
        QPen pen(colour(lane));
        pen.setWidthF(1.6);
        painter.setPen(pen);
        painter.drawLine(from, to);
    };
    for (std::size_t k : row.passing) line(k, {x(k), top}, {x(k), bottom});
    if (row.incoming) line(row.column, {x(row.column), top}, {x(row.column), middle});
    for (std::size_t k : row.merging) line(k, {x(k), top}, {x(row.column), middle});
    for (std::size_t k : row.parents) line(k, {x(row.column), middle}, {x(k), bottom});
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(x(row.column), middle), 5.5, 5.5);
    painter.setBrush(colour(row.column));
    painter.drawEllipse(QPointF(x(row.column), middle), 4, 4);
    painter.restore();
}

namespace {

constexpr std::array<std::string_view, 5> lane_colours = {"info.background", "success.background", "warning.background",
                                                          "danger.background", "primary.background"};

std::string mono(const App& app) { return kit::active_theme(app).mono_font_family; }

gui::Element commit_row(gui::Window&, App& app, const HistoryView& model, WeakEntity<HistoryView> history,
                        std::size_t index) {
    const git::LogCommit& commit = model.commits[index];
    const git::GraphRow row = index < model.rows.size() ? model.rows[index] : git::GraphRow{};
    std::vector<QColor> palette;
    for (std::string_view name : lane_colours) palette.push_back(kit::color(app, name));
    const QColor halo = kit::color(app, "background");
    const QColor muted = kit::color(app, "muted.foreground");
    const float cell = lane_pitch * static_cast<float>(std::max<std::size_t>(row.width, 1)) + 6;
    gui::Element line =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .min_w(gui::px(0))
            .child(
                gui::div().id("history-subject").flex_1().min_w(gui::px(0)).truncate().text_sm().child(commit.subject));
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
                history.update_if_live(a, [&](HistoryView& h, auto& cx) { h.select(cx, index); });
            })
            .child(gui::canvas([row, palette, halo](QPainter& painter, const QRectF& bounds, const gui::Window&) {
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

gui::Element commit_view(gui::Window& window, App& app, const HistoryView& model, WeakEntity<HistoryView> history,
                         const std::optional<Entity<ExplanationView>>& reading_view) {
    const git::LogCommit* commit = model.open_commit();
    if (!commit) return gui::div();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element body = gui::div().flex_col().min_w(gui::full()).text_xs();
    body.child(gui::div()
                   .flex_col()
                   .gap(gui::rem(0.5))
                   .px(gui::rem(0.75))
                   .pt(gui::rem(0.75))
                   .pb(gui::rem(0.5))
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
                                             history.update_if_live(
                                                 a, [](HistoryView& h, auto& cx) { h.close_commit(cx); });
                                         })
                                         .build()))
                   .child(gui::div()
                              .id("commit-byline")
                              .text_xs()
                              .text_color(muted)
                              .child(fmt::format("{} \u00b7 {} <{}> \u00b7 {}", commit->hash, commit->author_name,
                                                 commit->author_email,
                                                 ui::relative_time_label(app.clock(), commit->author_time)))));
    const bool offered = model.reading_open() && reading_view;
    if (offered)
        body.child(gui::div().px(gui::rem(0.75)).pb(gui::rem(0.25)).child(reading_tabs(window, app, model, history)));
    if (offered && model.show_explanation) {
        body.child(gui::div().id("commit-explanation").child(gui::view(*reading_view)));
    } else if (model.diff && model.diff->hash == commit->hash) {
        const repo::CommitDiff& diff = *model.diff;
        if (diff.files.empty())
            body.child(gui::div()
                           .id("commit-no-changes")
                           .px(gui::rem(0.75))
                           .text_color(muted)
                           .child("This commit changes no file's content."));
        for (std::size_t f = 0; f < diff.files.size(); ++f) {
            const git::DiffFile& file = diff.files[f];
            const repo::LineCounts counts = repo::line_counts(file);
            gui::Element card =
                gui::div()
                    .id(fmt::format("commit-file-{}", f))
                    .flex_col()
                    .mx(gui::rem(0.75))
                    .mb(gui::rem(0.5))
                    .rounded(gui::rem(0.375))
                    .border(1)
                    .border_color(kit::color(app, "border"))
                    .overflow_hidden()
                    .child(
                        gui::div()
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5))
                            .px(gui::rem(0.5))
                            .py(gui::rem(0.25))
                            .bg(kit::color(app, "muted.background"))
                            .child(gui::div()
                                       .id("commit-file-path")
                                       .flex_1()
                                       .min_w(gui::px(0))
                                       .truncate()
                                       .font_family(mono(app))
                                       .child(file.path))
                            .child(kit::change_counts_label(counts.added, counts.removed, app).font_family(mono(app)))
                            .child(kit::button(window, fmt::format("commit-file-history-{}", f))
                                       .icon("icons/clock.svg")
                                       .icon_only()
                                       .ghost()
                                       .xsmall()
                                       .tooltip("This file's history")
                                       .on_click([top = diff.top_level, path = file.path](const gui::ClickEvent&,
                                                                                          gui::Window& w, App& a) {
                                           open_file_history(top, path, w, a);
                                       })
                                       .build()));
            if (file.binary) card.child(gui::div().p(gui::rem(0.5)).text_color(muted).child("A binary file."));
            std::vector<kit::HunkView> hunks;
            for (const git::DiffHunk& hunk : file.hunks) hunks.push_back(kit::hunk_view(hunk.header, hunk.lines));
            gui::Element rows = gui::div().flex_col().overflow_x_scroll();
            for (gui::Element& e : kit::hunk_elements(hunks, 0, app)) rows.child(std::move(e));
            body.child(std::move(card).child(std::move(rows)));
        }
        if (diff.total > diff.files.size()) {
            const std::size_t more = diff.total - diff.files.size();
            body.child(gui::div()
                           .id("commit-more-files")
                           .px(gui::rem(0.75))
                           .pt(gui::rem(0.5))
                           .pb(gui::rem(0.75))
                           .text_xs()
                           .text_color(muted)
                           .child(fmt::format("{} more file{} not shown.", more, more == 1 ? "" : "s")));
        }
    }
    return gui::div()
        .id("commit-view")
        .flex_col()
        .flex_1()
        .min_h(gui::px(0))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .child(gui::div().flex_1().min_h(gui::px(0)).overflow_scroll().child(std::move(body)));
}

}  // namespace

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
                         .reading_view = std::nullopt};
        page.notes_written = cx.template subscribe<repo::ReleaseNotesWritten>(
            history, [](HistoryPage& self, const repo::ReleaseNotesWritten& written, Context<HistoryPage>& cx) {
                if (gui::Window* window = self.drawn.window()) show_changelog(*window, cx.app(), written.answer);
            });
        page.history_observation = cx.observe(history, [](HistoryPage& self, Context<HistoryPage>& cx) {
            // Rows past the list's commits are the more button; every row has one height.
            const HistoryView& model = self.history.read(cx.app());
            const std::size_t count = model.commits.size() + (model.has_more ? 1 : 0);
            if (count != self.list.item_count())
                self.list.splice({0, self.list.item_count()}, count);
            else if (count > 0)
                self.list.remeasure({0, count});
            cx.notify();
        });
        return page;
    });
}

gui::Element HistoryPage::render(gui::Window& window, Context<HistoryPage>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const HistoryView& model = history.read(app);
    const WeakEntity<HistoryView> weak = history.downgrade();
    gui::Element root = gui::div().id("history-page").flex_col().size_full();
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
    if (model.loaded && model.commits.empty()) {
        const ui::EmptyState empty{.icon = QStringLiteral("icons/clock.svg"),
                                   .title = "No commits yet",
                                   .description = "Commits appear here once the first one is made.",
                                   .action = std::nullopt};
        return root.child(gui::div()
                              .id("history-empty")
                              .flex_1()
                              .flex_col()
                              .items_center()
                              .justify_center()
                              .child(empty.render(window, app)));
    }
    if (list.item_count() != model.commits.size() + (model.has_more ? 1 : 0))
        list.reset(model.commits.size() + (model.has_more ? 1 : 0));
    Entity<HistoryPage> self = cx.entity();
    root.child(
        gui::list(list, [self](std::size_t row, gui::Window& w, App& a) { return render_history_row(w, a, self, row); })
            .id("history-list")
            .flex_1()
            .min_h(gui::px(0)));
    if (model.open_commit()) root.child(commit_view(window, app, model, weak, reading_view));
    return root;
}

gui::Element render_history_row(gui::Window& window, App& app, const Entity<HistoryPage>& page, std::size_t row) {
    const HistoryView& model = page.read(app).history.read(app);
    const WeakEntity<HistoryView> history = page.read(app).history.downgrade();
    if (row < model.commits.size()) return commit_row(window, app, model, history, row);
    if (!model.has_more) return gui::div();
    return gui::div()
        .flex_row()
        .justify_center()
        .py(gui::rem(0.5))
        .child(kit::button(window, "history-more")
                   .label("Load more")
                   .xsmall()
                   .outline()
                   .on_click([history](const gui::ClickEvent&, gui::Window&, App& a) {
                       history.update_if_live(a, [](HistoryView& h, auto& cx) { h.load_more(cx); });
                   })
                   .build());
}

}  // namespace repo_views
