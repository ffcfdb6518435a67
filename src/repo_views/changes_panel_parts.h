#pragma once

// The pieces of the changes panel's drawing that its files share.
// `changes_panel_top.cpp` draws what stands above the list,
// `changes_panel_rows.cpp` the list's rows, `changes_panel_review.cpp` the
// review of the changed files and `changes_panel_branch.cpp` the branch
// comparison; `changes_panel_view.cpp` puts them together.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "git/diff.h"
#include "gui/window.h"
#include "repo/changes_panel.h"
#include "repo_views/changes_panel_view.h"
#include "repo_views/explanation_view.h"
#include "runtime/app.h"

namespace repo_views::changes {

using repo::ChangeRow;
using repo::ChangesPanel;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;
using StateKind = repo::ChangesState::Kind;

// Whether the repository is running an operation, which the controls wait for.
bool busy(const ChangesPanel& model, const App& app);

// A centred notice in place of the list or the review.
gui::Element state_message(gui::Window& window, App& app, std::string id, std::string title,
                           std::optional<std::string> description,
                           QString icon = QStringLiteral("icons/git-compare.svg"));

// A small outlined button of the bars above and inside the review.
gui::Element bar_button(gui::Window& window, std::string id, std::string label, std::optional<std::string> tip,
                        std::function<void(App&)> act);

// What stands above the list and does not scroll with it: the commit box,
// the operation in progress and the toolbar, then the notes.
gui::Element top_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                      const Entity<ChangesPanelView>& self);
// The row of tabs that chooses among the changes, the branch, the history and the stashes.
gui::Element view_tabs(gui::Window& window, App& app, const ChangesPanel& model, WeakEntity<ChangesPanel> panel);

// An icon button of a row; its click stops at it, so the row is not selected.
gui::Element row_action(gui::Window& window, std::string id, QString icon, std::string tip, bool disabled,
                        std::function<void(App&)> act);
gui::Element line_counts_element(const repo::LineCounts& counts, const App& app);

// The part of the review in front: a tab with nothing to show gives way to Changes.
repo::ReviewTab shown_tab(const ChangesPanel& model, const ChangesPanelView& view);
// Changes, the findings while there are any and the explanation while one is
// attached; no row while Changes would be alone.
std::optional<gui::Element> review_tabs(gui::Window& window, App& app, const ChangesPanel& model,
                                        const ChangesPanelView& view);
// An agent's findings on the changes, each with its own fix and dismiss.
std::optional<gui::Element> findings_list(gui::Window& window, App& app, const ChangesPanel& model,
                                          const ChangesPanelView& view);
// The review's tabs and, while its tab is in front, the findings.
gui::Element reading_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model);
// The files the review shows, in order: every changed file, then the new file chosen in the list.
struct ReviewFiles {
    std::vector<std::pair<const git::DiffFile*, bool>> files;
};
ReviewFiles review_files(const ChangesPanel& model);
// Every changed file as one reviewable diff, with how many are viewed, the
// steps from file to file and the unified or split layout.
gui::Element review_diff(gui::Window& window, App& app, const Entity<ChangesPanelView>& self,
                         const ChangesPanelView& view, const ChangesPanel& model);
// The attached explanation in place of the open file's diff.
gui::Element explanation_part(const App& app, const Entity<ExplanationView>& view);

// What the current branch changes against the default branch, file by file.
gui::Element branch_view(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                         const Entity<ChangesPanelView>& self);

}  // namespace repo_views::changes
