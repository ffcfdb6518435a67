#pragma once

// The stash page's model: the stash list, reloaded in the background on
// every change of the `Repo`, one stash opened to show its diff, and the
// flat list of rows the list element draws. The drawing cuts the open diff
// into items and says how many there are; until then the open stash shows
// no rows under it. Changing
// operations go to the `Repo`. Every rebuild of the rows is emitted as the
// splice that tells the list element which rows were replaced, so it keeps
// the heights it measured outside that range.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/diff.h"
#include "git/stash.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo {

struct StashRow {
    enum class Kind : std::uint8_t { Header, Empty, Stash, Item, End };
    Kind kind = Kind::Header;
    // The stash's place in the list, or the item's place in the open diff.
    std::size_t number = 0;
    friend bool operator==(const StashRow&, const StashRow&) = default;
};

// Rows [start, start + removed) of the old list became `inserted` new rows.
struct RowsSpliced {
    std::size_t start = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    friend bool operator==(const RowsSpliced&, const RowsSpliced&) = default;
};

struct StashView {
    static runtime::Entity<StashView> create(runtime::App& app, runtime::Entity<Repo> repo);

    runtime::Entity<Repo> repo;
    std::vector<git::StashEntry> stashes;
    std::vector<StashRow> rows;
    std::uint64_t open_index = 0;
    std::optional<std::vector<git::DiffFile>> open_diff;
    // Counts the diffs opened, so that items cut from an older one are refused.
    std::uint64_t open_generation = 0;
    std::optional<std::size_t> open_items;
    // The one running load, of the list or of a stash's diff.
    runtime::Task<void> task;
    // The description of the next stash.
    std::string description;
    // The description of the stash being saved: the box keeps it until git
    // has made the stash.
    std::optional<std::string> saving;
    runtime::Subscription repo_observation;
    runtime::Subscription repo_events;

    void refresh(runtime::Context<StashView>& cx);
    // Closes the open stash, or loads and opens this one.
    void toggle_stash(runtime::Context<StashView>& cx, std::uint64_t index);
    void run_stash_action(runtime::Context<StashView>& cx, std::uint64_t index, StashAction action);
    void save(runtime::Context<StashView>& cx);
    void rebuild_rows(runtime::Context<StashView>& cx);
    // The open diff of that generation was cut into `count` items.
    void set_open_items(runtime::Context<StashView>& cx, std::uint64_t generation, std::size_t count);
};

// The rows for `stashes` with `open_items` items under the stash at `open_index`.
std::vector<StashRow> stash_rows(const std::vector<git::StashEntry>& stashes, std::uint64_t open_index,
                                 std::optional<std::size_t> open_items);
// The range of rows that changed from `old_rows` to `new_rows`; with a diff
// open, every row from the first item or end row on counts as changed.
RowsSpliced row_splice(const std::vector<StashRow>& old_rows, const std::vector<StashRow>& new_rows, bool diff_open);

}  // namespace repo
