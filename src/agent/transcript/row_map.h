#pragma once

// Which entries of a chat each row of its transcript list draws. A run of
// tool calls folded under its header is one row, however many calls it
// holds, so a call added to it or changed in it costs one row's work; every
// other entry, and each entry of a run shown open, is a row of its own.
//
// The map follows the thread's entry-level changes and answers each with the
// row operations the list takes (`RowChange`). It reads only what a change
// touched: the run at the end is kept as entries come, so an append or an
// update in a turn of many thousand calls reads one entry and no walk.
//
//   TranscriptRowMap rows;
//   rows.reset(entries);
//   const RowChange change = rows.appended(entries, entries.size(), entries.size() - 1);
//   ... splice, then remeasure the scroll model's rows ...

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/thread_entry.h"

namespace agent {

// What a change of the entries does to the rows: rows [start, old_end)
// became `count` new unmeasured rows, then rows [remeasure_start,
// remeasure_end) (numbered after the splice) are measured again.
struct RowChange {
    struct Splice {
        std::size_t start = 0;
        std::size_t old_end = 0;
        std::size_t count = 0;
        bool operator==(const Splice&) const = default;
    };
    std::optional<Splice> splice;
    std::size_t remeasure_start = 0;
    std::size_t remeasure_end = 0;
    bool operator==(const RowChange&) const = default;
};

class TranscriptRowMap {
public:
    // A run of groupable entries holding at least two tool calls, opened and
    // closed by its first call's id.
    struct Run {
        std::size_t first = 0;
        std::size_t end = 0;
        std::string key;
    };

    // Every row again from the entries, the runs kept open as they are.
    void reset(const std::vector<ThreadEntry>& entries);

    // The thread's changes (`TranscriptChange`), read against its entries as
    // they are when the change is taken: later entries may be there already.
    RowChange appended(const std::vector<ThreadEntry>& entries, std::size_t count, std::size_t remeasure_from);
    RowChange changed(const std::vector<ThreadEntry>& entries, std::size_t start, std::size_t end);
    RowChange replaced(const std::vector<ThreadEntry>& entries, std::size_t start, std::size_t old_end,
                       std::size_t added);

    // Whether closed runs fold into one row (the normal view mode). Every
    // row changes when it does.
    RowChange set_folding(bool fold);
    // Opens or closes the run holding the entry; none outside a run.
    std::optional<RowChange> toggle_run(std::size_t entry);
    // Opens the run holding the entry; nothing when it is open or none.
    RowChange open_run(std::size_t entry);

    bool folding() const { return m_fold; }
    // The runs shown open, by the id of each run's first tool call.
    const std::set<std::string>& open_runs() const { return m_open; }
    std::size_t row_count() const { return m_starts.size(); }
    // The entries the map has rows for.
    std::size_t entry_count() const { return m_covered; }
    // The row drawing the entry; the last row past the end.
    std::size_t row_of(std::size_t entry) const;
    // The entries [first, end) of the row; empty past the end.
    std::pair<std::size_t, std::size_t> entries_of(std::size_t row) const;
    // The run holding the entry, open or folded.
    std::optional<Run> run_at(std::size_t entry) const;
    bool folded(const Run& run) const { return folds(run); }

private:
    using Runs = std::vector<Run>;
    Runs::const_iterator holding(std::size_t entry) const;
    // The first run starting at or after the entry.
    Runs::iterator run_from(std::size_t entry);
    bool folds(const Run& run) const { return m_fold && !m_open.contains(run.key); }
    // Finds the runs of [from, to) again by reading those entries, `from`
    // the start of a groupable stretch; `to` at the end also sets the
    // stretch the next entry may join.
    void read_runs(const std::vector<ThreadEntry>& entries, std::size_t from, std::size_t to);
    // Rows [row of `from`, row of `old_to`) give way to the rows of entries
    // [from, new_to); `from` starts a row.
    RowChange::Splice rows_again(std::size_t from, std::size_t old_to, std::size_t new_to);
    // The rows of every run opened or closed by `key`.
    RowChange::Splice keyed_rows_again(const std::string& key);
    void add_row(std::size_t entry) { m_starts.push_back(entry); }

    bool m_fold = true;
    std::set<std::string> m_open;
    // The runs in the order of their entries: they come at the end, and a
    // split or a replaced tail changes the last few.
    Runs m_runs;
    // The first entry of each row.
    std::vector<std::size_t> m_starts;
    std::size_t m_covered = 0;
    // The groupable stretch at the end: where it starts, its calls and the
    // first call's id.
    std::size_t m_tail_start = 0;
    std::size_t m_tail_tools = 0;
    std::string m_tail_key;
};

}  // namespace agent
