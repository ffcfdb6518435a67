/*
 * The view mirrors the repository's stash list and at most one opened stash diff into a flat list
 * of rows. Listing and diffing run in the background and come back through a weak update. Changes
 * to the list or the open diff then pass through `rebuild_rows`, which emits the difference
 * between old and new rows. Saving, applying, popping and dropping are handed to the `Repo`, whose
 * notification afterwards leads back to `refresh`.
 */
#include "repo/stash_view.h"

#include <algorithm>

namespace repo {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

Entity<StashView> StashView::create(App& app, Entity<Repo> repo) {
    return app.new_entity<StashView>([&](Context<StashView>& cx) {
        StashView view;
        view.repo_observation = cx.observe(repo, [](StashView& self, Context<StashView>& cx) { self.refresh(cx); });
        // One operation runs at a time: the first answer after a save is its own.
        view.repo_events =
            cx.subscribe<RepoEvent>(repo, [](StashView& self, const RepoEvent& event, Context<StashView>& cx) {
                // Events of other operations also arrive here; `saving` is set only while this
                // view's own stash is under way.
                if (!self.saving) return;
                const std::string sent = *std::exchange(self.saving, std::nullopt);
                // The text is cleared only if it is still what was sent, so words typed during the
                // save survive, as does the whole text after a failure.
                if (event.kind == RepoEvent::Kind::Done && self.description == sent) self.description.clear();
                cx.notify();
            });
        // `refresh` reads the path through `view.repo`, so the entity has to be in place first.
        // The rows are built before the list arrives, so that the view starts with its header and
        // empty row.
        view.repo = std::move(repo);
        view.rebuild_rows(cx);
        view.refresh(cx);
        return view;
    });
}

void StashView::refresh(Context<StashView>& cx) {
    task = cx.spawn([folder = repo.read(cx.app()).path](WeakEntity<StashView> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([folder] { return git::stash_list(folder); });
        base::Result<std::vector<git::StashEntry>> listed = co_await std::move(job);
        // A failed listing counts as an empty list.
        std::vector<git::StashEntry> list = listed ? std::move(*listed) : std::vector<git::StashEntry>();
        (void)weak.update(app, [&](StashView& view, Context<StashView>& cx) {
            // The `Repo` notifies for many reasons, and an unchanged list must not close the open
            // diff. A changed one does close it, because indexes shift: after a new stash, the old
            // entry 0 is entry 1 and `open_index` would point at the wrong one.
            if (list == view.stashes) return;
            view.stashes = std::move(list);
            view.open_diff.reset();
            view.open_items.reset();
            view.rebuild_rows(cx);
            cx.notify();
        });
    });
}

void StashView::toggle_stash(Context<StashView>& cx, std::uint64_t index) {
    if (open_diff && open_index == index) {
        open_diff.reset();
        open_items.reset();
        rebuild_rows(cx);
        cx.notify();
        return;
    }
    task = cx.spawn([folder = repo.read(cx.app()).path, index](WeakEntity<StashView> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([folder, index] {
            // When the stash cannot be shown, empty text is parsed instead, and the stash still
            // opens.
            return git::parse_unified_diff(git::stash_show(folder, index).value_or(std::string()));
        });
        std::vector<git::DiffFile> files = co_await std::move(job);
        (void)weak.update(app, [&](StashView& view, Context<StashView>& cx) {
            view.open_index = index;
            view.open_diff = std::move(files);
            // The new number makes item counts reported for an earlier diff recognisable as
            // outdated. Until a count for this one arrives, `open_items` is empty and no detail
            // rows are shown.
            ++view.open_generation;
            view.open_items.reset();
            view.rebuild_rows(cx);
            cx.notify();
        });
    });
}

void StashView::run_stash_action(Context<StashView>& cx, std::uint64_t index, StashAction action) {
    std::string hash;
    for (const git::StashEntry& entry : stashes) {
        if (entry.index == index) {
            hash = entry.hash;
            break;
        }
    }
    repo.update(cx.app(),
                [&](Repo& state, Context<Repo>& rcx) { state.stash_entry(rcx, action, index, std::move(hash)); });
}

void StashView::save(Context<StashView>& cx) {
    // A busy `Repo` would drop the stash silently, and `saving` would then be ended by some other
    // operation's event.
    if (saving || repo.read(cx.app()).busy) return;
    saving = description;
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) { state.stash(rcx, description); });
    cx.notify();
}

void StashView::rebuild_rows(Context<StashView>& cx) {
    const std::optional<std::size_t> items = open_diff ? open_items : std::nullopt;
    std::vector<StashRow> next = stash_rows(stashes, open_index, items);
    // The splice is worked out while `rows` still holds the old list, so it has to be emitted
    // before the assignment.
    cx.emit(row_splice(rows, next, items.has_value()));
    rows = std::move(next);
}

void StashView::set_open_items(Context<StashView>& cx, std::uint64_t generation, std::size_t count) {
    // A count is ignored when no diff is open, when it belongs to an earlier diff, or when it
    // changes nothing.
    if (!open_diff || generation != open_generation || open_items == count) return;
    open_items = count;
    rebuild_rows(cx);
    cx.notify();
}

std::vector<StashRow> stash_rows(const std::vector<git::StashEntry>& stashes, std::uint64_t open_index,
                                 std::optional<std::size_t> open_items) {
    std::vector<StashRow> rows{{StashRow::Kind::Header, 0}};
    if (stashes.empty()) rows.push_back({StashRow::Kind::Empty, 0});
    for (std::size_t place = 0; place < stashes.size(); ++place) {
        // The row carries the place in the vector, which need not equal the stash's own index; the
        // open stash is matched by the index. With stashes 0 and 1, index 1 open and two items,
        // the rows are Header, Stash 0, Stash 1, Item 0, Item 1, End.
        rows.push_back({StashRow::Kind::Stash, place});
        if (!open_items || stashes[place].index != open_index) continue;
        for (std::size_t item = 0; item < *open_items; ++item) rows.push_back({StashRow::Kind::Item, item});
        rows.push_back({StashRow::Kind::End, 0});
    }
    return rows;
}

RowsSpliced row_splice(const std::vector<StashRow>& old_rows, const std::vector<StashRow>& new_rows, bool diff_open) {
    // Header, Empty and End rows carry no number, so plain equality is the sameness test.
    std::size_t shorter = std::min(old_rows.size(), new_rows.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_rows[prefix] == new_rows[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The limit keeps the suffix from counting rows already in the prefix: for two equal lists the
    // prefix takes everything and the splice is empty.
    while (suffix < shorter - prefix &&
           old_rows[old_rows.size() - 1 - suffix] == new_rows[new_rows.size() - 1 - suffix])
        ++suffix;
    // Item rows hold only a number, so equal rows may stand for different content, and everything
    // from the first detail row on is replaced. If Header, Stash 0, Item 0, Item 1, End, Stash 1
    // gains an Item 2, the start moves back from 4 to 2, with 4 rows removed and 5 inserted.
    if (diff_open) {
        auto first_detail = [](const std::vector<StashRow>& rows) {
            auto found = std::find_if(rows.begin(), rows.end(), [](const StashRow& row) {
                return row.kind == StashRow::Kind::Item || row.kind == StashRow::Kind::End;
            });
            return static_cast<std::size_t>(found - rows.begin());
        };
        prefix = std::min({prefix, first_detail(old_rows), first_detail(new_rows)});
        suffix = 0;
    }
    return {
        .start = prefix, .removed = old_rows.size() - prefix - suffix, .inserted = new_rows.size() - prefix - suffix};
}

}  // namespace repo
