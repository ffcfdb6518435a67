#pragma once

// The changes panel as drawn: the commit box and the toolbar on top, then
// the unstaged files as a list or a folder tree with their keep, discard
// and open controls, the new files in a section of their own, and beside
// the list (a wide panel) or under it the review of every changed file, the
// list keeping a height the user can drag: each with its viewed tick,
// keep and undo, and in a file of several hunks each hunk's keep and
// discard after its last line. The model (`repo::ChangesPanel`) keeps the truth; this view
// keeps what only its drawing needs: the rows built from the model's
// listing, the collapsed folders and the list's scroll. The model's notices
// show in the window the view was drawn in last.

#include <memory>
#include <utility>

#include "git/working_diff.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "kit/diff/patch_sections.h"
#include "kit/resizable.h"
#include "repo/change_tree.h"
#include "repo/changes_panel.h"
#include "repo_views/commit_box_view.h"
#include "repo_views/conflict_page.h"
#include "repo_views/explanation_view.h"
#include "repo_views/file_parts.h"
#include "repo_views/history_page.h"
#include "repo_views/notices.h"
#include "repo_views/stash_page.h"
#include "runtime/app.h"

namespace repo_views {

// The one choice between the list and the tree, for every panel of the
// program; a panel shows a flip when it builds its rows next.
struct ChangesLayout {
    bool as_tree = false;
};
bool view_as_tree(const runtime::App& app);
void set_view_as_tree(runtime::App& app, bool as_tree);

struct ChangesPanelView {
    static runtime::Entity<ChangesPanelView> create(runtime::App& app, runtime::Entity<repo::ChangesPanel> panel);

    runtime::Entity<repo::ChangesPanel> panel;
    runtime::Entity<CommitBoxView> commit_box;
    gui::ListState list;
    repo::ChangeRows rows;
    // The listing the rows were built from.
    std::shared_ptr<const git::WorkingDiff> rows_of;
    bool rows_as_tree = false;
    // Set from the panel's measured width at every draw.
    bool compact_toolbar = false;
    // Changed files' folders by path, new files' by "new:" and the path.
    repo::CollapsedFolders collapsed;
    DrawnIn drawn;
    // The pages of the model's history and stashes, made when first drawn.
    std::optional<runtime::Entity<HistoryPage>> history_page;
    std::optional<runtime::Entity<StashPage>> stash_page;
    // The page of the resolver the model has open.
    std::optional<runtime::Entity<ConflictPage>> conflict_page;
    // The screen's views of the changes' explanation and of the open commit's.
    std::optional<runtime::Entity<ExplanationView>> explanation;
    std::optional<runtime::Entity<ExplanationView>> commit_explanation;
    // The review of every changed file: its virtual list, whose items are
    // each file's header and the parts of its diff (`review_items`, planned
    // from the listing, the new file shown and the layout in
    // `review_planned`), the rows made so far, side by side or not, the
    // change stepped to last (a file and a hunk in it) and the list's
    // choice it was brought to.
    gui::ListState review_list;
    FileItems review_items;
    struct ReviewPlan {
        std::shared_ptr<const git::WorkingDiff> listing;
        std::optional<git::DiffFile> new_file;
        bool split = false;
        friend bool operator==(const ReviewPlan&, const ReviewPlan&) = default;
    };
    std::optional<ReviewPlan> review_planned;
    std::shared_ptr<FileRowsCache> review_rows = std::make_shared<FileRowsCache>();
    // The sizes the user dragged the list to, beside the review and above it.
    runtime::Entity<kit::ResizableState> review_sizes;
    runtime::Entity<kit::ResizableState> review_stack_sizes;
    bool review_split = false;
    std::size_t review_at = 0;
    std::size_t review_hunk = 0;
    // A change stepped to whose part was not laid out yet: it is scrolled
    // to once the part has been.
    std::optional<std::pair<std::size_t, std::size_t>> pending_change;
    int pending_frames = 0;
    std::optional<std::string> review_scrolled_to;
    // The branch comparison's files cut into sections in the background,
    // drawn as a virtual list, with the comparison they were cut from.
    std::shared_ptr<const repo::BranchChanges> sections_of;
    std::shared_ptr<const std::vector<kit::PatchSection>> branch_sections;
    gui::ListState branch_list;
    runtime::Task<void> sections_task;
    runtime::Subscription panel_observation;
    runtime::Subscription notices;

    // Builds the rows again from the model, keeping the list's measured
    // heights when the rows stayed the same and its scroll place otherwise.
    void rebuild_rows(const runtime::App& app);
    void toggle_folder(std::string key, runtime::Context<ChangesPanelView>& cx);
    void toggle_view_as_tree(runtime::Context<ChangesPanelView>& cx);

    // Cuts a new comparison's files into sections in the background.
    void cut_branch_sections(runtime::Context<ChangesPanelView>& cx);
    // Plans the review's items again when the files it shows or its layout
    // changed, keeping the file at the top in view.
    void sync_review(const runtime::App& app);
    // The review's first item of a file, or of the part where a hunk's header is.
    std::size_t review_item_of(const runtime::App& app, std::size_t file, std::size_t hunk);
    // Moves the review `by` changes on, a change being a hunk (a file
    // without hunks is one), staying within them.
    void step_change(runtime::Context<ChangesPanelView>& cx, int by, const gui::Window& window);
    // Scrolls to the pending change when its part was laid out in the last frame; false when not.
    bool scroll_to_change(const runtime::App& app, const gui::Window& window, std::size_t item, std::size_t hunk);
    // None takes the Explanation tab away.
    void set_explanation(runtime::Context<ChangesPanelView>& cx, std::optional<runtime::Entity<ExplanationView>> view);
    // The history offers the view beside the commit it explains; `show`
    // brings it to the front. Without a history it is let go.
    void show_commit_explanation(runtime::Context<ChangesPanelView>& cx, runtime::Entity<ExplanationView> view,
                                 bool show);

    gui::Element render(gui::Window& window, runtime::Context<ChangesPanelView>& cx);
};

// A file's header or a part of its diff in the review, as its list draws it.
gui::Element render_review_item(gui::Window& window, runtime::App& app, const runtime::Entity<ChangesPanelView>& view,
                                std::size_t item);

// One section of the branch comparison's files, as its list draws it.
gui::Element render_branch_section(gui::Window& window, runtime::App& app,
                                   const runtime::Entity<ChangesPanelView>& view, std::size_t item);

// One row of the list, as the list draws it.
gui::Element render_change_row(gui::Window& window, runtime::App& app, const runtime::Entity<ChangesPanelView>& view,
                               std::size_t row);

}  // namespace repo_views
