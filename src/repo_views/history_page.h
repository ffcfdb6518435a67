#pragma once

// The history page of the changes panel: the commits as a virtual list,
// each row with its cell of graph lanes, the subject, the refs and who made
// it when, a button under the list for older commits, and the commit that
// was clicked opened below the list with its changed files. The model
// (`repo::HistoryView`) keeps the truth; the page keeps the list's scroll.

#include <cstddef>
#include <span>

#include <QColor>
#include <QPainter>

#include "git/log.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "repo/history_view.h"
#include "repo_views/explanation_view.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace repo_views {

// Lanes are this far apart, in pixels.
inline constexpr float lane_pitch = 14.0f;

// Paints one row's lanes and its commit's dot into `bounds`: lane k in
// `palette[k % size]`, the dot on a halo of `halo`. The palette is not empty.
void paint_graph_cell(QPainter& painter, const QRectF& bounds, const git::GraphRow& row,
                      std::span<const QColor> palette, QColor halo);

struct HistoryPage {
    static runtime::Entity<HistoryPage> create(runtime::App& app, runtime::Entity<repo::HistoryView> history);

    runtime::Entity<repo::HistoryView> history;
    gui::ListState list;
    // The release notes show in the window the page was drawn in last.
    DrawnIn drawn;
    runtime::Subscription history_observation;
    runtime::Subscription notes_written;
    // The explanation of the commit the model's reading names, as handed in.
    std::optional<runtime::Entity<ExplanationView>> reading_view;

    gui::Element render(gui::Window& window, runtime::Context<HistoryPage>& cx);
};

// One row of the list: a commit, or after the last one the button for more.
gui::Element render_history_row(gui::Window& window, runtime::App& app, const runtime::Entity<HistoryPage>& page,
                                std::size_t row);

}  // namespace repo_views
