/*
 * Finds the group of neighbouring entries around a tool call and tallies its calls, in two ways
 * that must agree. The free functions walk the entries on each call; TrailingRun keeps the same
 * answers for the run at the end of the entries. It is told of each entry appended or changed, and
 * a change it can't apply in place clears m_known. From then on its const queries walk or answer
 * nothing, until sync or the next append reads the run back.
 */
#include "agent/thread/trailing_run.h"

#include <algorithm>
#include <variant>

#include "base/text.h"

namespace agent {

bool joins_tool_group(const ThreadEntry& entry) {
    if (std::holds_alternative<ThoughtEntry>(entry) || std::holds_alternative<ToolCallEntry>(entry)) return true;
    if (const auto* message = std::get_if<AgentMessageEntry>(&entry)) return base::is_blank(message->text);
    return false;
}

bool is_subagent_call(const ToolEntry& tool) {
    const bool open = tool.status == ToolStatus::Pending || tool.status == ToolStatus::Running;
    return !tool.children.empty() || !tool.agent_text.empty() || (tool.kind == ToolKind::Think && open) ||
           tool.title == "spawnAgent";
}

// Subagent is -1 and is tested first, so a call that runs another agent is not counted under its
// own kind.
int RunTally::key_of(const ToolEntry& tool) { return is_subagent_call(tool) ? subagent : int(tool.kind); }

void RunTally::count_kind(std::vector<std::pair<int, std::size_t>>& kinds, int key) {
    auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == key; });
    if (found == kinds.end())
        kinds.emplace_back(key, 1);
    else
        ++found->second;
}

RunTally tally_run(const std::vector<ThreadEntry>& entries, std::pair<std::size_t, std::size_t> range) {
    RunTally tally;
    for (std::size_t i = range.first; i < range.second && i < entries.size(); ++i) {
        const auto* call = std::get_if<ToolCallEntry>(&entries[i]);
        if (!call) continue;
        tally.count(call->tool);
        if (call->tool.status == ToolStatus::Failed) ++tally.failed;
        // The walk goes forward, so the last open call overwrites earlier ones.
        if (call->tool.status == ToolStatus::Pending || call->tool.status == ToolStatus::Running) tally.running = i;
    }
    return tally;
}

std::optional<std::pair<std::size_t, std::size_t>> group_range(const std::vector<ThreadEntry>& entries,
                                                               std::size_t index) {
    if (index >= entries.size() || !joins_tool_group(entries[index])) return std::nullopt;
    // Widens both ways from the index. With text at entry 4, calls at 5 and 7, a thought at 6 and
    // text at 8, any index from 5 to 7 gives [5, 8).
    std::size_t start = index;
    while (start > 0 && joins_tool_group(entries[start - 1])) --start;
    std::size_t end = index + 1;
    while (end < entries.size() && joins_tool_group(entries[end])) ++end;
    std::size_t tools = 0;
    for (std::size_t i = start; i < end; ++i)
        if (std::holds_alternative<ToolCallEntry>(entries[i])) ++tools;
    if (tools < 2) return std::nullopt;
    return std::pair{start, end};
}

TrailingRun::Call TrailingRun::call_of(const ThreadEntry& entry) {
    const auto* call = std::get_if<ToolCallEntry>(&entry);
    if (!call) return {};
    const ToolStatus status = call->tool.status;
    return {true, RunTally::key_of(call->tool), status == ToolStatus::Failed,
            status == ToolStatus::Pending || status == ToolStatus::Running};
}

// Takes a call's status into the counts with sign 1 and out with -1. The kinds are left alone,
// since a status change that keeps the key doesn't alter them.
void TrailingRun::count(std::size_t index, const Call& call, int sign) {
    if (!call.tool) return;
    if (call.failed) m_failed = sign > 0 ? m_failed + 1 : m_failed - 1;
    if (call.open) {
        if (sign > 0)
            m_open.insert(index);
        else
            m_open.erase(index);
    }
}

void TrailingRun::add(std::size_t index, const Call& call) {
    // Thoughts and blank replies get a slot too, so that m_calls[index - m_start] is the entry at
    // index.
    m_calls.push_back(call);
    if (!call.tool) return;
    RunTally::count_kind(m_kinds, call.key);
    count(index, call, 1);
}

void TrailingRun::read_back(const std::vector<ThreadEntry>& entries) {
    m_end = entries.size();
    m_start = m_end;
    m_tools = 0;
    while (m_start > 0 && joins_tool_group(entries[m_start - 1])) {
        ++m_read;
        --m_start;
        if (std::holds_alternative<ToolCallEntry>(entries[m_start])) ++m_tools;
    }
    // All counts are emptied before the entries are added again, front to back, which restores the
    // order in which kinds first came.
    m_calls.clear();
    m_kinds.clear();
    m_failed = 0;
    m_open.clear();
    for (std::size_t i = m_start; i < m_end; ++i) add(i, call_of(entries[i]));
    m_known = true;
}

void TrailingRun::appended(const std::vector<ThreadEntry>& entries) {
    if (entries.empty()) return;
    // Only the entry added is new to a run that was kept up to it.
    if (!m_known || m_end + 1 != entries.size()) {
        read_back(entries);
        return;
    }
    ++m_read;
    const ThreadEntry& added = entries.back();
    m_end = entries.size();
    // An entry that can't join leaves an empty run starting after it: with 9 entries, m_start and
    // m_end are both 9.
    if (!joins_tool_group(added)) {
        m_start = m_end;
        m_tools = 0;
        m_calls.clear();
        m_kinds.clear();
        m_failed = 0;
        m_open.clear();
        return;
    }
    if (std::holds_alternative<ToolCallEntry>(added)) ++m_tools;
    add(m_end - 1, call_of(added));
}

void TrailingRun::changed(const std::vector<ThreadEntry>& entries, std::size_t index) {
    // A run already marked unknown stays so, and entries before m_start have no slot in m_calls.
    if (!m_known || index < m_start || index >= m_end || index >= entries.size()) return;
    // Only a reply's text changes whether an entry is groupable.
    if (std::holds_alternative<AgentMessageEntry>(entries[index])) {
        m_known = false;
        return;
    }
    Call& kept = m_calls[index - m_start];
    const Call now = call_of(entries[index]);
    // A call that now does something else may change the order of the
    // kinds: the run is read again, once. Else only its status counts anew.
    if (now.tool != kept.tool || now.key != kept.key) {
        // A Think call that finishes without children or text of its own can land here, as its key
        // goes from subagent to its kind.
        m_known = false;
        return;
    }
    // The old status must leave the counts before the slot is overwritten. When the call at 12
    // goes from running to failed, 12 leaves m_open and m_failed rises by one.
    count(index, kept, -1);
    kept = now;
    count(index, kept, 1);
}

std::optional<RunTally> TrailingRun::tally(const std::vector<ThreadEntry>& entries,
                                           std::pair<std::size_t, std::size_t> range) const {
    if (!m_known || m_end != entries.size() || range != std::pair{m_start, m_end}) return std::nullopt;
    RunTally out;
    out.kinds = m_kinds;
    out.failed = m_failed;
    // The set is ordered, so its last element is the highest open index, the one tally_run would
    // end with.
    if (!m_open.empty()) out.running = *m_open.rbegin();
    return out;
}

void TrailingRun::sync(const std::vector<ThreadEntry>& entries) {
    if (!m_known || m_end != entries.size()) read_back(entries);
}

std::optional<std::pair<std::size_t, std::size_t>> TrailingRun::group(const std::vector<ThreadEntry>& entries,
                                                                      std::size_t index) const {
    // An index in an earlier group, or a run that is out of date, is answered by the walk.
    if (!m_known || m_end != entries.size() || index < m_start || index >= m_end) return group_range(entries, index);
    if (m_tools < 2) return std::nullopt;
    return std::pair{m_start, m_end};
}

}  // namespace agent
