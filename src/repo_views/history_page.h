#pragma once

// The history page of the changes panel: the commits as a virtual list,
// each row with its cell of graph lanes, the subject, the refs and who made
// it when, a button under the list for older commits, and the commit that
// was clicked opened below the list with its changed files. The model
// (`repo::HistoryView`) keeps the truth; the page keeps the list's scroll.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QColor>
#include <QPainter>

#include "git/log.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "kit/diff/patch_sections.h"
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
    // The open commit: its header, its files' sections and the note on the
    // files not shown, as one list whose sections are cut in the background.
    gui::ListState commit_list;
    std::string commit_list_of;
    std::string commit_header_key;
    std::shared_ptr<const std::vector<kit::PatchSection>> commit_sections;
    // The commit the sections are, or are being, cut for.
    std::string sections_of;
    runtime::Task<void> sections_task;

    gui::Element render(gui::Window& window, runtime::Context<HistoryPage>& cx);
    void cut_commit_sections(runtime::Context<HistoryPage>& cx);
    // The header, the sections once cut, and the note when files are left out.
    std::size_t commit_item_count(const runtime::App& app) const;
    gui::Element commit_view(gui::Window& window, runtime::Context<HistoryPage>& cx);
};

// One item of the open commit's list.
gui::Element render_commit_item(gui::Window& window, runtime::App& app, const runtime::Entity<HistoryPage>& page,
                                std::size_t item);

// One row of the list: a commit, or after the last one the button for more.
gui::Element render_history_row(gui::Window& window, runtime::App& app, const runtime::Entity<HistoryPage>& page,
                                std::size_t row);

}  // namespace repo_views
