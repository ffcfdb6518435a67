#include "agent/transcript/row_map.h"

#include <algorithm>
#include <variant>

#include "agent/thread/trailing_run.h"
#include "base/text.h"

namespace agent {
namespace {

// Entries a later change took away read as ending every run.
bool joins_at(const std::vector<ThreadEntry>& entries, std::size_t index) {
    return index < entries.size() && joins_tool_group(entries[index]);
}

const ToolCallEntry* call_at(const std::vector<ThreadEntry>& entries, std::size_t index) {
    return index < entries.size() ? std::get_if<ToolCallEntry>(&entries[index]) : nullptr;
}

}  // namespace

void TranscriptRowMap::reset(const std::vector<ThreadEntry>& entries) {
    m_covered = entries.size();
    m_runs.clear();
    read_runs(entries, 0, m_covered);
    m_starts.clear();
    (void)rows_again(0, 0, m_covered);
}

void TranscriptRowMap::read_runs(const std::vector<ThreadEntry>& entries, std::size_t from, std::size_t to) {
    const auto first = run_from(from);
    const auto at = m_runs.erase(first, std::find_if(first, m_runs.end(), [&](const Run& r) { return r.first >= to; }));
    Runs found;
    if (to == m_covered) {
        m_tail_start = to;
        m_tail_tools = 0;
        m_tail_key.clear();
    }
    std::size_t i = from;
    while (i < to) {
        if (!joins_at(entries, i)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t tools = 0;
        std::string key;
        for (; i < to && joins_at(entries, i); ++i) {
            if (const ToolCallEntry* call = call_at(entries, i)) {
                if (tools++ == 0) key = call->tool.id;
            }
        }
        if (tools >= 2) found.push_back(Run{start, i, key});
        if (i == to && to == m_covered) {
            m_tail_start = start;
            m_tail_tools = tools;
            m_tail_key = std::move(key);
        }
    }
    m_runs.insert(at, std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

RowChange::Splice TranscriptRowMap::rows_again(std::size_t from, std::size_t old_to, std::size_t new_to) {
    const auto first = std::lower_bound(m_starts.begin(), m_starts.end(), from);
    const auto last = std::lower_bound(first, m_starts.end(), old_to);
    const auto start = static_cast<std::size_t>(first - m_starts.begin());
    const auto old_end = static_cast<std::size_t>(last - m_starts.begin());
    std::vector<std::size_t> rows;
    auto run = run_from(from);
    for (std::size_t i = from; i < new_to;) {
        rows.push_back(i);
        while (run != m_runs.end() && run->first < i) ++run;
        i = run != m_runs.end() && run->first == i && folds(*run) ? std::clamp(run->end, i + 1, new_to) : i + 1;
    }
    // The rows before `from` keep their place; a tail change touches only
    // the end of the vector.
    m_starts.erase(m_starts.begin() + std::ptrdiff_t(start), m_starts.begin() + std::ptrdiff_t(old_end));
    m_starts.insert(m_starts.begin() + std::ptrdiff_t(start), rows.begin(), rows.end());
    return {start, old_end, rows.size()};
}

RowChange TranscriptRowMap::appended(const std::vector<ThreadEntry>& entries, std::size_t count,
                                     std::size_t remeasure_from) {
    if (count <= m_covered) return {};
    // Rows that missed an append are read again from where they were.
    if (count != m_covered + 1) return replaced(entries, m_covered, m_covered, count - m_covered);
    const std::size_t index = m_covered;
    const std::size_t before = m_starts.size();
    m_covered = index + 1;
    // The rows the thread measures again (the one that stopped being the
    // last), from the new one back.
    const auto from_row = [&](std::size_t entry) { return before == 0 ? 0 : row_of(std::min(entry, index - 1)); };
    const auto own_row = [&](std::size_t first_remeasured) {
        const std::size_t from = from_row(first_remeasured);
        add_row(index);
        return RowChange{RowChange::Splice{before, before, 1}, from, before};
    };
    if (!joins_at(entries, index)) {
        m_tail_start = m_covered;
        m_tail_tools = 0;
        m_tail_key.clear();
        return own_row(remeasure_from);
    }
    if (const ToolCallEntry* call = call_at(entries, index)) {
        if (m_tail_tools++ == 0) m_tail_key = call->tool.id;
    }
    if (m_tail_tools < 2) return own_row(remeasure_from);
    // Every other run ends before the stretch at the end starts.
    const bool formed = m_runs.empty() || m_runs.back().first != m_tail_start;
    if (formed) m_runs.push_back(Run{m_tail_start, m_covered, m_tail_key});
    Run& run = m_runs.back();
    run.end = m_covered;
    if (folds(run)) {
        // Formed by its second call, the run's rows fold into one; after
        // that the run's row is the last one and only it changes.
        if (formed) return RowChange{rows_again(m_tail_start, index, m_covered), 0, 0};
        return RowChange{std::nullopt, before - 1, before};
    }
    // An open run draws its header over its first row, and every row of a
    // run just formed is drawn indented under it.
    return own_row(formed ? m_tail_start : remeasure_from);
}

RowChange TranscriptRowMap::changed(const std::vector<ThreadEntry>& entries, std::size_t start, std::size_t end) {
    end = std::min(end, m_covered);
    if (start >= end) return {};
    // A blank reply in a run that got text ends the run there: the stretch
    // it was in is read again, once.
    std::optional<std::pair<std::size_t, std::size_t>> again;
    const auto widen = [&](std::size_t from, std::size_t to) {
        again = again ? std::pair{std::min(again->first, from), std::max(again->second, to)} : std::pair{from, to};
    };
    for (std::size_t i = start; i < end && i < entries.size(); ++i) {
        const auto* reply = std::get_if<AgentMessageEntry>(&entries[i]);
        if (!reply || base::is_blank(reply->text)) continue;
        if (const auto run = holding(i); run != m_runs.end()) widen(run->first, run->end);
        if (i >= m_tail_start) widen(m_tail_start, m_covered);
    }
    RowChange out;
    if (again) {
        read_runs(entries, again->first, again->second);
        out.splice = rows_again(again->first, again->second, again->second);
    }
    out.remeasure_start = row_of(start);
    out.remeasure_end = row_of(end - 1) + 1;
    return out;
}

RowChange TranscriptRowMap::replaced(const std::vector<ThreadEntry>& entries, std::size_t start,
                                     std::size_t /*old_end*/, std::size_t added) {
    start = std::min(start, m_covered);
    // The stretch reaching the first new entry from before may join it.
    std::size_t from = start;
    while (from > 0 && joins_at(entries, from - 1)) --from;
    const std::size_t old_covered = m_covered;
    m_covered = start + added;
    m_runs.erase(run_from(from), m_runs.end());
    read_runs(entries, from, m_covered);
    return RowChange{rows_again(from, old_covered, m_covered), 0, 0};
}

RowChange TranscriptRowMap::set_folding(bool fold) {
    if (fold == m_fold) return {};
    m_fold = fold;
    const std::size_t old_rows = m_starts.size();
    m_starts.clear();
    RowChange::Splice splice = rows_again(0, 0, m_covered);
    splice.old_end = old_rows;
    return RowChange{splice, 0, 0};
}

std::optional<RowChange> TranscriptRowMap::toggle_run(std::size_t entry) {
    const auto run = holding(entry);
    if (run == m_runs.end()) return std::nullopt;
    std::string key = run->key;
    if (!m_open.erase(key)) m_open.insert(key);
    return RowChange{keyed_rows_again(key), 0, 0};
}

RowChange TranscriptRowMap::open_run(std::size_t entry) {
    const auto run = holding(entry);
    if (run == m_runs.end() || !m_open.insert(run->key).second) return {};
    return RowChange{keyed_rows_again(run->key), 0, 0};
}

RowChange::Splice TranscriptRowMap::keyed_rows_again(const std::string& key) {
    // A call id sent again in a later run opens that run too: the rows are
    // made again from the first run of the key to the end of the last.
    std::optional<std::pair<std::size_t, std::size_t>> span;
    for (const Run& run : m_runs)
        if (run.key == key) span = std::pair{span ? span->first : run.first, run.end};
    return rows_again(span->first, span->second, span->second);
}

TranscriptRowMap::Runs::const_iterator TranscriptRowMap::holding(std::size_t entry) const {
    auto run = std::upper_bound(m_runs.begin(), m_runs.end(), entry,
                                [](std::size_t at, const Run& r) { return at < r.first; });
    if (run == m_runs.begin()) return m_runs.end();
    --run;
    return entry < run->end ? run : m_runs.end();
}

TranscriptRowMap::Runs::iterator TranscriptRowMap::run_from(std::size_t entry) {
    return std::lower_bound(m_runs.begin(), m_runs.end(), entry,
                            [](const Run& r, std::size_t at) { return r.first < at; });
}

std::size_t TranscriptRowMap::row_of(std::size_t entry) const {
    if (m_starts.empty()) return 0;
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), entry);
    return after == m_starts.begin() ? 0 : static_cast<std::size_t>(after - m_starts.begin()) - 1;
}

std::pair<std::size_t, std::size_t> TranscriptRowMap::entries_of(std::size_t row) const {
    if (row >= m_starts.size()) return {m_covered, m_covered};
    return {m_starts[row], row + 1 < m_starts.size() ? m_starts[row + 1] : m_covered};
}

std::optional<TranscriptRowMap::Run> TranscriptRowMap::run_at(std::size_t entry) const {
    const auto run = holding(entry);
    if (run == m_runs.end()) return std::nullopt;
    return *run;
}

}  // namespace agent
