/*
 * Keeps running totals of changed files and lines for each turn, so that a lookup is a binary
 * search and not a walk. m_turns lists turns by start index, each with its sums and a use count
 * per path, while m_counted remembers what each entry added so that it can be subtracted later.
 * Every edit of the entries must be reported through appended, changed or replaced_from before
 * turn_of is asked, since turn_of only reads the kept sums.
 */
#include "agent/thread/turn_change_tally.h"

#include <algorithm>
#include <unordered_set>

namespace agent {

ChangeSummary tally_turn_changes(std::span<const ThreadEntry> entries) {
    ChangeSummary summary;
    std::unordered_set<std::string_view> paths;
    for (const ThreadEntry& entry : entries)
        visit_counted_diffs(entry, [&](const FileDiff& diff) {
            summary.added += diff.added;
            summary.removed += diff.removed;
            paths.insert(diff.path);
        });
    summary.files = paths.size();
    return summary;
}

TurnChangeTally::Turn& TurnChangeTally::turn_at(std::size_t index) {
    // The first turn that starts past the index comes right after the one holding it: with starts
    // 0, 4 and 9, index 6 finds 9 and steps back to 4. The turn at 0 is never removed, so there is
    // one to step back to.
    auto after = std::upper_bound(m_turns.begin(), m_turns.end(), index,
                                  [](std::size_t i, const Turn& turn) { return i < turn.start; });
    return *std::prev(after);
}

bool TurnChangeTally::starts_turn(std::size_t index) const {
    auto at = std::lower_bound(m_turns.begin(), m_turns.end(), index,
                               [](const Turn& turn, std::size_t i) { return turn.start < i; });
    return at != m_turns.end() && at->start == index;
}

void TurnChangeTally::count(const std::vector<ThreadEntry>& entries, std::size_t index) {
    Counted counted;
    visit_counted_diffs(entries[index], [&](const FileDiff& diff) {
        counted.added += diff.added;
        counted.removed += diff.removed;
        counted.paths.push_back(diff.path);
    });
    if (counted.paths.empty()) return;
    Turn& turn = turn_at(index);
    turn.summary.added += counted.added;
    turn.summary.removed += counted.removed;
    // Two diffs of one path raise its use count to 2 but the file count only once.
    for (const std::string& path : counted.paths)
        if (++turn.paths[path] == 1) ++turn.summary.files;
    m_counted.insert_or_assign(index, std::move(counted));
}

void TurnChangeTally::uncount(std::size_t index) {
    auto found = m_counted.find(index);
    if (found == m_counted.end()) return;
    // The turn is found by index again, so entries must be taken out while their turn is still in
    // m_turns.
    Turn& turn = turn_at(index);
    const Counted& counted = found->second;
    turn.summary.added -= counted.added;
    turn.summary.removed -= counted.removed;
    for (const std::string& path : counted.paths) {
        auto named = turn.paths.find(path);
        if (named == turn.paths.end()) continue;
        if (--named->second == 0) {
            turn.paths.erase(named);
            --turn.summary.files;
        }
    }
    m_counted.erase(found);
}

// Turns are dropped only after their entries are taken out. With starts 0, 3 and 7, reading from 6
// drops the turn at 7, whose user message is read again; reading from 7 keeps it.
void TurnChangeTally::read_from(const std::vector<ThreadEntry>& entries, std::size_t from) {
    // A start past m_end would leave a gap of entries never read.
    from = std::min(from, m_end);
    // Each entry from `from` on is taken out before it is read again.
    for (auto it = m_counted.lower_bound(from); it != m_counted.end();) {
        // uncount erases this map node, so the index is saved and the iterator moved on first.
        const std::size_t index = it->first;
        ++it;
        uncount(index);
    }
    // A turn starts after its user message: one after `from` went with it.
    while (m_turns.size() > 1 && m_turns.back().start > from) m_turns.pop_back();
    for (std::size_t i = from; i < entries.size(); ++i) {
        ++m_read;
        if (std::holds_alternative<UserMessage>(entries[i]))
            m_turns.push_back(Turn{.start = i + 1, .summary = {}, .paths = {}});
        else
            count(entries, i);
    }
    m_end = entries.size();
}

void TurnChangeTally::appended(const std::vector<ThreadEntry>& entries) {
    read_from(entries, std::min(m_end, entries.size()));
}

void TurnChangeTally::changed(const std::vector<ThreadEntry>& entries, std::size_t index) {
    if (index >= entries.size()) return;
    if (index >= m_end) {
        appended(entries);
        return;
    }
    // An entry that became or stopped being a user message moves where the
    // turns after it start: they are read again from it, once.
    if (std::holds_alternative<UserMessage>(entries[index]) != starts_turn(index + 1)) {
        read_from(entries, index);
        return;
    }
    ++m_read;
    // The old record must be subtracted first, because count overwrites it.
    uncount(index);
    count(entries, index);
}

void TurnChangeTally::replaced_from(const std::vector<ThreadEntry>& entries, std::size_t from) {
    read_from(entries, from);
}

TurnChangeCounts TurnChangeTally::turn_of(std::size_t index) const {
    if (starts_turn(index + 1)) return {.start = index + 1, .summary = {}};
    auto after = std::upper_bound(m_turns.begin(), m_turns.end(), index,
                                  [](std::size_t i, const Turn& turn) { return i < turn.start; });
    const Turn& turn = *std::prev(after);
    return {.start = turn.start, .summary = turn.summary};
}

}  // namespace agent
