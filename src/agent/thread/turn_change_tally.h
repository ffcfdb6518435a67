#pragma once

// What each turn of a chat changed in files (the distinct paths, the lines
// added and removed), kept as entries come and change, so that the footer
// under a turn of many thousand calls costs what one does each time its row
// is drawn rather than a walk of the whole turn.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/records/thread_entry.h"

namespace agent {

struct ChangeSummary {
    // Distinct paths.
    std::uint64_t files = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    friend bool operator==(const ChangeSummary&, const ChangeSummary&) = default;
};

// Calls `visit` with each diff a turn counts of the entry: a tool call's own
// and those of its direct children (a child's children are its own business).
template <class Visit>
void visit_counted_diffs(const ThreadEntry& entry, Visit&& visit) {
    const auto* call = std::get_if<ToolCallEntry>(&entry);
    if (!call) return;
    for (const FileDiff& diff : call->tool.diffs) visit(diff);
    for (const ToolEntry& child : call->tool.children)
        for (const FileDiff& diff : child.diffs) visit(diff);
}

// By a walk.
ChangeSummary tally_turn_changes(std::span<const ThreadEntry> entries);

struct TurnChangeCounts {
    // The turn's first entry: the one after its user message.
    std::size_t start = 0;
    ChangeSummary summary;
    friend bool operator==(const TurnChangeCounts&, const TurnChangeCounts&) = default;
};

class TurnChangeTally {
public:
    // After entries were added at the end.
    void appended(const std::vector<ThreadEntry>& entries);
    // After the entry at `index` changed in place.
    void changed(const std::vector<ThreadEntry>& entries, std::size_t index);
    // After the entries from `from` on were replaced (all of them for 0).
    void replaced_from(const std::vector<ThreadEntry>& entries, std::size_t from);

    // What `tally_turn_changes` gives for the entries from the start of the
    // turn `index` is in up to the turn's last entry so far: the whole turn
    // when `index` closes it. A user message starts the turn after it, so at
    // one the turn is empty.
    TurnChangeCounts turn_of(std::size_t index) const;

    // How many entries were read to keep the counts, so that a test can see
    // the work stay in proportion to what is new.
    std::uint64_t entries_read() const { return m_read; }

private:
    struct Turn {
        std::size_t start = 0;
        ChangeSummary summary;
        // How many diffs of the turn name each path.
        std::unordered_map<std::string, std::size_t> paths;
    };
    // What an entry added to its turn's counts, to be taken out again when
    // it changes; entries without diffs have none.
    struct Counted {
        std::uint64_t added = 0;
        std::uint64_t removed = 0;
        std::vector<std::string> paths;
    };

    void read_from(const std::vector<ThreadEntry>& entries, std::size_t from);
    void count(const std::vector<ThreadEntry>& entries, std::size_t index);
    void uncount(std::size_t index);
    Turn& turn_at(std::size_t index);
    bool starts_turn(std::size_t index) const;

    // By start; the first always starts at 0.
    std::vector<Turn> m_turns{Turn{}};
    std::map<std::size_t, Counted> m_counted;
    // The entries read so far.
    std::size_t m_end = 0;
    std::uint64_t m_read = 0;
};

}  // namespace agent
