/*
 * Draws a repository's changes panel and keeps its lists in step with a shared panel model. An
 * observer on the model rebuilds the change rows and the review items at each notification; render
 * checks them again and then picks a state message, another page, or the list beside the review.
 * Each list object knows just a count, so the data behind it and that count have to change
 * together. The review is cut into items, a file's first item followed by parts of its lines, and
 * choosing a file or stepping between hunks is turned into an item number, which needs counts made
 * current by sync_review.
 */
#include "repo_views/changes_panel_view.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "gui/measure.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/resizable.h"
#include "kit/theme.h"
#include "repo_views/changes_panel_parts.h"
#include "repo_views/history_page.h"
#include "repo_views/stash_page.h"
#include "ui/empty_state.h"

namespace repo_views {

using namespace changes;

// The choice is app-wide. Until it has been set once there is no global to read, and the answer is
// false, the flat list.
bool view_as_tree(const App& app) {
    const auto* layout = app.try_global<ChangesLayout>();
    return layout && layout->as_tree;
}

// This just replaces the global and rebuilds nothing. A view notices the new value at its next
// render, where rows_as_tree is compared with it.
void set_view_as_tree(App& app, bool as_tree) { app.set_global(ChangesLayout{.as_tree = as_tree}); }

namespace changes {

bool busy(const ChangesPanel& model, const App& app) { return model.repo.read(app).busy.has_value(); }

// Shared by the states that have nothing to list. The strings are taken by value and moved on, the
// id to the outer box and the rest to the empty state, which gets no action button here.
gui::Element state_message(gui::Window& window, App& app, std::string id, std::string title,
                           std::optional<std::string> description, QString icon) {
    const ui::EmptyState empty{.icon = std::move(icon),
                               .title = std::move(title),
                               .description = std::move(description),
                               .action = std::nullopt};
    return gui::div()
        .id(std::move(id))
        .flex_1()
        .flex_col()
        .items_center()
        .justify_center()
        .p(gui::rem(1))
        .child(empty.render(window, app));
}

}  // namespace changes

// Builds the commit box first, then the view around it, then the observer and the subscription.
// Both lists of the changes page start with a count of 0; the rebuild at the end fills the change
// rows, while the review waits for sync_review.
Entity<ChangesPanelView> ChangesPanelView::create(App& app, Entity<ChangesPanel> panel) {
    return app.new_entity<ChangesPanelView>([&](Context<ChangesPanelView>& cx) {
        const ChangesPanel& model = panel.read(app);
        // The commit box writes its message with the panel's agent.
        auto box = repo::CommitBox::create(app, model.repo);
        // The writer and the message store are copied into the lambda. The store is optional:
        // without one, keep_message_in is not called.
        box.update(app, [runner = model.agent_runner, keep = model.message_keep](repo::CommitBox& b,
                                                                                 Context<repo::CommitBox>& bcx) {
            b.set_writer(runner);
            if (keep) b.keep_message_in(bcx, *keep);
        });
        ChangesPanelView view{.panel = panel,
                              .commit_box = CommitBoxView::create(app, box),
                              .list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                         .follow = gui::ListFollow::None,
                                                         .overdraw = 800,
                                                         .estimated_item_height = 28,
                                                         .overdraw_after_first_frame = false}),
                              .rows = {},
                              .rows_of = {},
                              .rows_as_tree = false,
                              .compact_toolbar = false,
                              .collapsed = {},
                              .drawn = {},
                              .history_page = std::nullopt,
                              .stash_page = std::nullopt,
                              .conflict_page = std::nullopt,
                              .explanation = std::nullopt,
                              .commit_explanation = std::nullopt,
                              .review_list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                                .follow = gui::ListFollow::None,
                                                                .overdraw = 400,
                                                                .estimated_item_height = 200,
                                                                .overdraw_after_first_frame = false}),
                              .review_items = {},
                              .review_planned = std::nullopt,
                              .review_rows = std::make_shared<FileRowsCache>(),
                              .review_sizes = app.new_entity<kit::ResizableState>(),
                              .review_stack_sizes = app.new_entity<kit::ResizableState>(),
                              .review_split = false,
                              .review_at = 0,
                              .review_hunk = 0,
                              .pending_change = std::nullopt,
                              .pending_frames = 0,
                              .review_scrolled_to = std::nullopt,
                              .sections_of = {},
                              .branch_sections = {},
                              .branch_list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                                .follow = gui::ListFollow::None,
                                                                .overdraw = 800,
                                                                .estimated_item_height = 240,
                                                                .overdraw_after_first_frame = false}),
                              .sections_task = {},
                              .panel_observation = {},
                              .notices = {}};
        // The order matters: rows first, so that the header check below sees the new count, and
        // the review plan before its items are measured again.
        view.panel_observation = cx.observe(panel, [](ChangesPanelView& self, Context<ChangesPanelView>& cx) {
            self.rebuild_rows(cx.app());
            // An agent handed over after the view was made reaches the box at the next change.
            const auto& runner = self.panel.read(cx.app()).agent_runner;
            runtime::Entity<repo::CommitBox> box = self.commit_box.read(cx.app()).box;
            // The writer is compared first, so that an ordinary change of the model does not set
            // it again and notify the box each time.
            if (box.read(cx.app()).writer != runner)
                box.update(cx.app(), [&](repo::CommitBox& b, Context<repo::CommitBox>& bcx) {
                    b.set_writer(runner);
                    bcx.notify();
                });
            // The header holds the commit box and the toolbar, which follow the model.
            if (self.list.item_count() > 0) self.list.remeasure({0, 1});
            // A file's notes, ticks and hunks follow it too.
            self.sync_review(cx.app());
            // sync_review returns early when files and layout are the same, yet notes or ticks may
            // have changed an item's height. Measuring all items again covers that case.
            if (self.review_list.item_count() > 0) self.review_list.remeasure({0, self.review_list.item_count()});
            cx.notify();
        });
        view.notices = cx.template subscribe<repo::Notice>(
            panel, [](ChangesPanelView& self, const repo::Notice& notice, Context<ChangesPanelView>&) {
                // A notice can arrive before the first render, when no window has been recorded.
                // It is then not shown.
                if (gui::Window* window = self.drawn.window()) show_notice(*window, notice);
            });
        // The observer runs on later changes of the panel, so the rows for the present state are
        // made here.
        view.rebuild_rows(app);
        return view;
    });
}

// Turns the model's listing into rows and swaps them in without losing the scroll position. With
// no listing the rows become empty. rows_of and rows_as_tree record what the rows were made from,
// which render compares to see whether they are out of date.
void ChangesPanelView::rebuild_rows(const App& app) {
    const ChangesPanel& model = panel.read(app);
    const git::WorkingDiff* listing = model.changes();
    const bool as_tree = view_as_tree(app);
    repo::ChangeRows next;
    if (listing) next = repo::build_change_rows(listing->files, !listing->untracked.empty(), as_tree, collapsed);
    rows_of = listing ? model.state.changes : nullptr;
    rows_as_tree = as_tree;
    // Equal rows keep the list's count and position. The tree is still replaced, and the rows are
    // measured again, since what they draw can differ even when the rows compare equal.
    if (next.rows == rows.rows) {
        rows.tree = std::move(next.tree);
        if (list.item_count() > 0) list.remeasure({0, list.item_count()});
        return;
    }
    // The anchor has to be read before the reset below. If row 40 was at the top and 12 rows
    // remain, the list goes to row 11 with no offset; if 60 remain, it returns to row 40 at the
    // same offset.
    const gui::ListOffset top = list.scroll_anchor();
    const std::size_t count = next.rows.size();
    rows = std::move(next);
    list.reset(count);
    // With no rows there is nothing to scroll to, and count - 1 below would wrap around to a huge
    // index.
    if (count == 0) return;
    if (top.item < count)
        list.scroll_to(top);
    else
        list.scroll_to({.item = count - 1, .offset_in_item = 0});
}

void ChangesPanelView::toggle_folder(std::string key, Context<ChangesPanelView>& cx) {
    // erase reports whether the key was there: a collapsed folder is opened by the erase itself,
    // and an open one falls through to the insert. The key is moved only in the second case.
    if (!collapsed.erase(key)) collapsed.insert(std::move(key));
    rebuild_rows(cx.app());
    if (list.item_count() > 0) list.remeasure({0, list.item_count()});
    cx.notify();
}

// Flips the app-wide choice, not one of this view's own. The rows here are rebuilt at once.
void ChangesPanelView::toggle_view_as_tree(Context<ChangesPanelView>& cx) {
    set_view_as_tree(cx.app(), !view_as_tree(cx.app()));
    rebuild_rows(cx.app());
    cx.notify();
}

namespace {

// Where a review item's ids start: new files take keys past every changed file's.
std::size_t review_key(const ChangesPanel& model, std::size_t item, bool new_file) {
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    const std::size_t changed = listing ? listing->files.size() : 0;
    return new_file ? std::max(changed, item) : item;
}

}  // namespace

// Maps a file and hunk to an item of the review list. Hunk 0, a file that is not shown and a hunk
// past the known starts all give the file's first item. The rows are asked for in the current
// layout, because a hunk starts at different rows in split and unified form.
std::size_t ChangesPanelView::review_item_of(const App& app, std::size_t file, std::size_t hunk) {
    const std::size_t first = review_items.first_item(file);
    const ReviewFiles shown = review_files(panel.read(app));
    if (hunk == 0 || file >= shown.files.size()) return first;
    const std::shared_ptr<const FileRows> drawn = review_rows->rows(file, *shown.files[file].first, review_split);
    if (hunk >= drawn->starts.size()) return first;
    // The 1 skips the file's first item. If that is item 10 and the hunk starts two and a half
    // parts into the rows, the result is 10 + 1 + 2 = 13. The cap keeps it inside the file: when
    // the next file starts at 13, the answer is 12.
    return std::min(first + 1 + drawn->starts[hunk] / lines_per_part, review_items.first_item(file + 1) - 1);
}

// Returns false when the hunk's place cannot be measured yet, because its part or its head is not
// in the window's frame. The caller then has to bring the part into view and try again.
bool ChangesPanelView::scroll_to_change(const App& app, const gui::Window& window, std::size_t item, std::size_t hunk) {
    const std::size_t at = review_item_of(app, item, hunk);
    if (hunk == 0) {
        review_list.scroll_to({.item = at, .offset_in_item = 0});
        return true;
    }
    const ReviewFiles shown = review_files(panel.read(app));
    // A file that is gone counts as done, so that the caller does not wait for something that will
    // not be drawn.
    if (item >= shown.files.size()) return true;
    // File key 3 and hunk 2 give 30002. Keys stay distinct while hunk indexes are below 10000, and
    // they have to be built the same way where the hunk heads are drawn, or the lookup below finds
    // nothing.
    const std::size_t key = review_key(panel.read(app), item, shown.files[item].second) * 10000 + hunk;
    const gui::FrameNode* part = window.frame().find(fmt::format("review-item-{}", at));
    const gui::FrameNode* head = window.frame().find(fmt::format("review-hunk-head-{}", key));
    if (!part || !head) return false;
    // The difference of the two tops does not depend on how far the list is scrolled: a part at
    // 120 and a head at 420 give an offset of 300 into the item.
    review_list.scroll_to({.item = at, .offset_in_item = static_cast<float>(head->bounds.top() - part->bounds.top())});
    return true;
}

// Lays all hunks of all shown files in one row of (file, hunk) pairs and moves along it by the
// given number of places, negative for backwards.
void ChangesPanelView::step_change(Context<ChangesPanelView>& cx, int by, const gui::Window& window) {
    const ReviewFiles shown = review_files(panel.read(cx.app()));
    std::vector<std::pair<std::size_t, std::size_t>> changes;
    for (std::size_t i = 0; i < shown.files.size(); ++i) {
        // A file without hunks still gets one stop. Files with 2, 0 and 3 hunks give (0,0), (0,1),
        // (1,0), (2,0), (2,1), (2,2), so one step on from (0,1) lands on (1,0).
        const std::size_t hunks = std::max<std::size_t>(shown.files[i].first->hunks.size(), 1);
        for (std::size_t h = 0; h < hunks; ++h) changes.emplace_back(i, h);
    }
    if (changes.empty()) return;
    // The pairs were added in ascending order, which the binary search needs. If the current pair
    // no longer exists, the search finds the next one after it, and that is where the step lands
    // without adding the distance: from (0,4), with file 0 cut down to 2 hunks, it goes to (1,0).
    const auto here = std::ranges::lower_bound(changes, std::pair{review_at, review_hunk});
    auto at = static_cast<std::ptrdiff_t>(here - changes.begin());
    // Past the last change (its file went away) counts as the last one.
    if (here == changes.end() || *here != std::pair{review_at, review_hunk})
        at = std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(changes.size()) - 1);
    else
        at += by;
    // Steps past either end stay on the first or last change; there is no wrapping around.
    at = std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(changes.size()) - 1);
    std::tie(review_at, review_hunk) = changes[static_cast<std::size_t>(at)];
    // A scroll still waiting from an earlier step is dropped, or it could pull the list back to
    // the old hunk.
    pending_change.reset();
    if (!scroll_to_change(cx.app(), window, review_at, review_hunk)) {
        // Its part first; the hunk once the part has been laid out.
        review_list.scroll_to({.item = review_item_of(cx.app(), review_at, review_hunk), .offset_in_item = 0});
        pending_change = std::pair{review_at, review_hunk};
        pending_frames = 3;
    }
    cx.notify();
}

// Called each time the branch page is drawn, so it must be cheap when nothing is new: it goes on
// only for a loaded comparison whose changes differ from those last taken.
void ChangesPanelView::cut_branch_sections(Context<ChangesPanelView>& cx) {
    const repo::BranchCompare& compare = panel.read(cx.app()).branch_compare;
    if (compare.kind != repo::BranchCompare::Kind::Loaded || compare.changes == sections_of) return;
    // Recorded before the work starts, so that the next frame does not start the same cut again.
    // The old sections are dropped at once and are not shown under the new comparison.
    sections_of = compare.changes;
    branch_sections.reset();
    sections_task =
        cx.spawn([changes = compare.changes](WeakEntity<ChangesPanelView> weak, App& a) -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            auto cutting = a.background().spawn([changes] {
                return std::make_shared<const std::vector<kit::PatchSection>>(kit::patch_sections(changes->files));
            });
            std::shared_ptr<const std::vector<kit::PatchSection>> cut = co_await std::move(cutting);
            (void)weak.update(a, [&](ChangesPanelView& v, Context<ChangesPanelView>& vcx) {
                // Another comparison may have been taken while this one was being cut. Its
                // sections_of differs, and this late result is thrown away. Otherwise the list's
                // count and the sections are set in the same update, so that they agree.
                if (v.sections_of != changes) return;
                v.branch_list.reset(cut->size());
                v.branch_sections = std::move(cut);
                vcx.notify();
            });
        });
}

// Works out how many items each shown file needs and puts the reader back where they were. The
// plan holds all that the counts depend on, the listing, the new file and the layout, so an equal
// plan means there is nothing to do and the call is cheap enough for each render.
void ChangesPanelView::sync_review(const App& app) {
    const ChangesPanel& model = panel.read(app);
    const ReviewFiles shown = review_files(model);
    ReviewPlan plan{.listing = model.review_drawn ? model.review_drawn : model.state.changes,
                    .new_file = std::nullopt,
                    .split = review_split};
    // A new file, when one is shown, is taken to be the last entry. Its diff is stored in the plan
    // by value, so that a changed diff makes the plan differ.
    if (!shown.files.empty() && shown.files.back().second) plan.new_file = *shown.files.back().first;
    if (review_planned == plan) return;
    // The file at the top before, by its path, and the part of it shown.
    std::optional<std::pair<std::string, std::size_t>> top;
    // Anchor and place must be read while the old plan and the old counts are in force; both are
    // overwritten further down. A path is kept instead of an index, since files can move within
    // the listing.
    const gui::ListOffset anchor = review_list.scroll_anchor();
    if (review_planned) {
        const std::optional<FileItems::Place> place = review_items.place(anchor.item);
        const git::WorkingDiff* before = review_planned->listing.get();
        if (place && before && place->file < before->files.size())
            top = std::pair{before->files[place->file].path, place->part};
        else if (place && review_planned->new_file)
            top = std::pair{review_planned->new_file->path, place->part};
    }
    std::vector<std::size_t> counts;
    counts.reserve(shown.files.size());
    for (const auto& [file, new_file] : shown.files) {
        const DiffLength length = diff_length(*file);
        const std::size_t lines = review_split ? length.split : length.unified;
        // A file whose diff has no lines takes one item. One whose lines make 3 parts takes 4, the
        // first item and then the parts.
        counts.push_back(lines == 0 ? 1 : 1 + diff_parts(lines));
    }
    const bool same_files =
        review_planned && review_planned->listing == plan.listing && review_planned->new_file == plan.new_file;
    // Changing just the layout keeps the cached rows, because they are asked for with the layout
    // as an argument. Other files at the same indexes would get the wrong rows, so the cache is
    // emptied for them.
    if (!same_files) review_rows->clear();
    review_planned = std::move(plan);
    review_items.assign(std::move(counts));
    review_list.reset(review_items.item_count());
    if (!top) return;
    for (std::size_t i = 0; i < shown.files.size(); ++i) {
        if (shown.files[i].first->path != top->first) continue;
        // If part 3 was at the top and the file now has 5 items, the same part and offset are
        // restored. If it has 2, the file's first item is shown instead.
        const std::size_t parts = review_items.counts()[i];
        if (top->second < parts)
            review_list.scroll_to(
                {.item = review_items.first_item(i) + top->second, .offset_in_item = anchor.offset_in_item});
        else
            review_list.scroll_to({.item = review_items.first_item(i), .offset_in_item = 0});
        return;
    }
    // The file at the top is gone, so the list stays near the same item number: from item 30 with
    // 20 items left it goes to item 19.
    if (review_items.item_count() > 0)
        review_list.scroll_to({.item = std::min(anchor.item, review_items.item_count() - 1), .offset_in_item = 0});
}

// Passing no view takes the explanation away. The model is told whether one is attached, and the
// commit's explanation is cleared along with it.
void ChangesPanelView::set_explanation(Context<ChangesPanelView>& cx, std::optional<Entity<ExplanationView>> view) {
    explanation = std::move(view);
    const bool attached = explanation.has_value();
    panel.update(cx.app(),
                 [&](ChangesPanel& p, Context<ChangesPanel>& pcx) { p.set_explanation_attached(pcx, attached); });
    if (!attached) commit_explanation.reset();
    // The history page holds its own copy of the commit's explanation, so each change here has to
    // be handed on. A page not made yet receives it when other_page creates it.
    if (history_page)
        history_page->update(cx.app(),
                             [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = commit_explanation; });
    cx.notify();
}

// Does nothing without a history or when the explanation has no subject, since the subject's hash
// tells the history which commit is meant. The show flag is passed on to the history and does not
// affect whether the explanation is kept.
void ChangesPanelView::show_commit_explanation(Context<ChangesPanelView>& cx, Entity<ExplanationView> view, bool show) {
    const auto& history = panel.read(cx.app()).history;
    const ExplanationSubject& subject = view.read(cx.app()).subject;
    if (!history || !subject) return;
    commit_explanation = view;
    history->update(cx.app(), [&](repo::HistoryView& h, Context<repo::HistoryView>& hcx) {
        h.set_reading(hcx, subject->hash, show);
    });
    if (history_page)
        history_page->update(cx.app(),
                             [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = commit_explanation; });
    cx.notify();
}

namespace {

// An empty folder where a drive is not mounted says nothing of the
// repository on the drive.
gui::Element not_mounted_state(gui::Window& window, App& app, const ChangesPanel& model,
                               const runtime::WeakEntity<ChangesPanel>& weak) {
    // A mount made by hand is the user's to make again: nothing is offered.
    std::optional<gui::Element> again;
    if (model.state.mounts_again)
        again = kit::button(window, "mount-drive-again")
                    .label(model.mounting ? "Mounting\u2026" : "Mount again")
                    .small()
                    .disabled(model.mounting)
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                        (void)weak.update(a, [](ChangesPanel& p, auto& pcx) { p.mount_again(pcx); });
                    })
                    .build();
    const ui::EmptyState empty{.icon = QStringLiteral("icons/circle-alert.svg"),
                               .title = model.state.headline,
                               .description = model.state.outlook,
                               .action = std::move(again)};
    return gui::div()
        .id("changes-not-mounted")
        .flex_1()
        .flex_col()
        .items_center()
        .justify_center()
        .p(gui::rem(1))
        .child(empty.render(window, app));
}

// The page of a view other than the changes (the history, the stashes,
// the branch) or of the conflict being resolved, when one is shown.
std::optional<gui::Element> other_page(ChangesPanelView& view, const ChangesPanel& model, gui::Window& window,
                                       Context<ChangesPanelView>& cx) {
    App& app = cx.app();
    // The chosen view comes first and the conflict second. A history or stash view whose model is
    // not there falls through to the conflict, and an empty result tells render to go on with the
    // changes.
    switch (model.view) {
        case repo::ChangesView::History:
            if (model.history) {
                // The page is made at its first showing and then kept, so that switching away and
                // back does not build it anew.
                if (!view.history_page) {
                    view.history_page = HistoryPage::create(app, *model.history);
                    view.history_page->update(
                        app, [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = view.commit_explanation; });
                }
                return gui::view(*view.history_page).flex_1().min_h(gui::px(0));
            }
            break;
        case repo::ChangesView::Stashes:
            if (model.stashes) {
                if (!view.stash_page) view.stash_page = StashPage::create(app, *model.stashes);
                return gui::view(*view.stash_page).flex_1().min_h(gui::px(0));
            }
            break;
        case repo::ChangesView::Branch:
            view.cut_branch_sections(cx);
            return branch_view(window, app, view, model, cx.entity());
        case repo::ChangesView::Changes:
            break;
    }
    if (model.conflict) {
        // The page belongs to one conflict. It is reused while that conflict stays the same and
        // replaced when the model moves on to another.
        if (!view.conflict_page || view.conflict_page->read(app).conflict != *model.conflict)
            view.conflict_page = ConflictPage::create(app, *model.conflict);
        return gui::view(*view.conflict_page).flex_1().min_h(gui::px(0));
    }
    // Reached with no conflict left, so the finished page is let go.
    view.conflict_page.reset();
    return std::nullopt;
}

// The list keeps a height of its own beside or above the review, which
// takes the rest; a long list scrolls instead of shrinking to a few rows.
// Until the panel's width is known the list stands alone.
gui::Element list_with_review(gui::Element changes_list, gui::Element review, std::optional<float> at_16,
                              const ChangesPanelView& view, gui::Window& window, App& app) {
    if (!at_16) {
        changes_list.flex_1().min_h(gui::px(0));
        return changes_list;
    }
    changes_list.size_full();
    // Side by side from 720 px at a 16-pixel rem, stacked below that. Each arrangement has its own
    // id and size state, so that a width dragged in one is not taken for a height in the other. At
    // that rem the list starts 340 px wide, between 260 and 520, or 300 px high with a minimum of
    // 140 and no maximum.
    const bool wide = *at_16 >= 720.0f;
    gui::Element group =
        kit::ResizablePanelGroup{
            .id = wide ? "git-review-split" : "git-review-stack",
            .axis = wide ? kit::Axis::Horizontal : kit::Axis::Vertical,
            .panels = {{.id = "git-review-list",
                        .content = std::move(changes_list),
                        .initial = wide ? gui::rem(21.25) : gui::rem(18.75),
                        .min = wide ? gui::rem(16.25) : gui::rem(8.75),
                        .max = wide ? std::optional<gui::Length>(gui::rem(32.5)) : std::nullopt},
                       {.id = "git-review-pane",
                        .content = std::move(review),
                        .initial = std::nullopt,
                        .min = gui::px(0),
                        .max = std::nullopt}},
            .state = wide ? view.review_sizes : view.review_stack_sizes,
        }
            .render(window, app);
    group.flex_1().min_h(gui::px(0));
    return group;
}

// The review's tabs head its pane; the findings and the explanation take
// the diff's place.
gui::Element review_pane(gui::Window& window, App& app, const ChangesPanel& model, ChangesPanelView& view,
                         std::optional<gui::Element> part) {
    gui::Element column = gui::div().id("git-review-reading").flex_col().size_full().min_h(gui::px(0));
    if (auto tabs = review_tabs(window, app, model, view)) column.child(std::move(*tabs));
    // Findings win over a part that was passed in. With neither, the pane shows its tabs alone.
    if (auto found = findings_list(window, app, model, view))
        column.child(gui::div()
                         .id("git-findings")
                         .flex_col()
                         .flex_1()
                         .min_h(gui::px(0))
                         .overflow_y_scroll()
                         .border_t(1)
                         .border_color(kit::color(app, "border"))
                         .pt(gui::rem(0.5))
                         .child(std::move(*found)));
    else if (part)
        column.child(std::move(*part));
    return column;
}

// A file chosen in the list is brought into view once it is drawn (a new
// file's diff is read after the choice).
void scroll_review_to_choice(ChangesPanelView& view, const ChangesPanel& model, const App& app) {
    // Once a choice has been scrolled to, later frames leave the list alone and the reader can
    // scroll freely. A chosen file that is not among the shown ones leaves review_scrolled_to as
    // it was, so the next frame tries again.
    if (model.selected_path == view.review_scrolled_to) return;
    // Forgetting the last path lets the same file be chosen again after the choice was cleared,
    // and scrolled to once more.
    if (!model.selected_path) view.review_scrolled_to.reset();
    const ReviewFiles shown = review_files(model);
    for (std::size_t i = 0; model.selected_path && i < shown.files.size(); ++i)
        if (shown.files[i].first->path == *model.selected_path) {
            view.review_scrolled_to = model.selected_path;
            view.review_at = i;
            view.review_hunk = 0;
            // The counts must fit the files shown now before first_item is asked for. The sync may
            // also restore an older scroll position, so the scroll to the choice comes after it.
            view.sync_review(app);
            view.review_list.scroll_to({.item = view.review_items.first_item(i), .offset_in_item = 0});
        }
}

}  // namespace

// Goes from the general to the particular: states without a repository to show, then the tabs,
// then another page, then the loading and failed states, and last the changes themselves. Each
// step returns early, so what follows can rely on it.
gui::Element ChangesPanelView::render(gui::Window& window, Context<ChangesPanelView>& cx) {
    // Records the window, which the notice subscription made in create needs to show anything.
    drawn.drawn_in(window);
    App& app = cx.app();
    const ChangesPanel& model = panel.read(app);
    Entity<ChangesPanelView> self = cx.entity();
    gui::Element root = gui::div()
                            .id("changes-panel")
                            .flex_col()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    // The toolbar is compact when the panel is wide (720 px and more at a
    // 16-pixel rem) or narrow (below 400 px), and not before it is measured.
    auto [width, probe] =
        gui::measure_width(fmt::format("changes-panel-width-{}", static_cast<std::uint64_t>(self.entity_id())), window);
    root.relative().child(std::move(probe));
    // Scales the width to a 16-pixel rem, so that the limits follow the text size: 900 px at a rem
    // of 20 counts as 720.
    const std::optional<float> at_16 = width ? std::optional<float>(*width / window.rem_size() * 16.0f) : std::nullopt;
    const bool compact = at_16 && (*at_16 >= 720.0f || *at_16 < 400.0f);
    if (compact != compact_toolbar) {
        compact_toolbar = compact;
        // The toolbar sits in the list's first row, so that row alone is measured again, and just
        // when the form has changed.
        if (list.item_count() > 0) list.remeasure({0, 1});
    }
    if (model.state.kind == StateKind::NotARepository)
        return root.child(state_message(window, app, "changes-not-repository", "Not a git repository",
                                        "Reviewing changes needs git. Run `git init` in the project folder to "
                                        "start."));
    if (model.state.kind == StateKind::NotMounted)
        return root.child(not_mounted_state(window, app, model, panel.downgrade()));
    root.child(view_tabs(window, app, model, panel.downgrade()));
    // Asked before the loading and failed states are looked at, so the other pages can be read
    // while the changes are not available.
    if (std::optional<gui::Element> page = other_page(*this, model, window, cx)) return root.child(std::move(*page));
    switch (model.state.kind) {
        case StateKind::Loading:
            return root.child(state_message(window, app, "changes-loading", "Reading changes\u2026", std::nullopt));
        case StateKind::Failed:
            return root.child(state_message(
                window, app, "changes-failed",
                model.state.headline.empty() ? "Could not read changes" : model.state.headline,
                model.state.error == model.state.headline ? std::nullopt : std::optional(model.state.error),
                QStringLiteral("icons/circle-alert.svg")));
        // The first two have already returned above. Loaded is what goes on, and it has to come
        // with a listing, which is dereferenced next.
        case StateKind::NotARepository:
        case StateKind::NotMounted:
        case StateKind::Loaded:
            break;
    }
    const git::WorkingDiff& listing = *model.changes();
    // Catches what the observer cannot see, such as the tree choice being changed through the
    // global, before the rows are drawn.
    if (rows_of != model.state.changes || rows_as_tree != view_as_tree(app) || rows.rows.empty()) rebuild_rows(app);
    if (listing.files.empty() && listing.untracked.empty()) {
        // The commit box stays, so that what is kept can be committed.
        root.child(top_rows(window, app, *this, model, self));
        root.child(reading_rows(window, app, *this, model));
        // shown_tab must answer Explanation only while an explanation is set, as it is
        // dereferenced here and again below.
        if (shown_tab(model, *this) == repo::ReviewTab::Explanation)
            return root.child(explanation_part(app, *explanation));
        return root.child(state_message(window, app, "changes-empty", "No changes",
                                        listing.staged_count > 0
                                            ? "Everything is kept (staged). Commit when ready."
                                            : "Edits made by you or an agent appear here for review."));
    }
    root.child(top_rows(window, app, *this, model, self));
    // Rows are drawn on demand by index, which is why the list's count has to match the rows held
    // by the view.
    gui::Element changes_list = gui::list(list, [self](std::size_t row, gui::Window& w, App& a) {
                                    return render_change_row(w, a, self, row);
                                }).id("changes-list");
    std::optional<gui::Element> part;
    switch (shown_tab(model, *this)) {
        case repo::ReviewTab::Explanation:
            part = explanation_part(app, *explanation);
            break;
        // Nothing is passed for this tab; review_pane asks for the findings itself.
        case repo::ReviewTab::Findings:
            break;
        case repo::ReviewTab::Changes:
            scroll_review_to_choice(*this, model, app);
            // The call before this one syncs only when it finds a new choice to scroll to. This
            // one covers the other frames and returns at once if the plan is unchanged.
            sync_review(app);
            part = review_diff(window, app, self, *this, model);
            break;
    }
    root.child(list_with_review(std::move(changes_list), review_pane(window, app, model, *this, std::move(part)), at_16,
                                *this, window, app));
    return root;
}

}  // namespace repo_views
