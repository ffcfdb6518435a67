#pragma once

// The run of groupable entries at the end of a chat's entries (thoughts,
// tool calls, replies still blank), kept as entries are added, so that a
// turn of thousands of tool calls finds the group of its newest call without
// walking back through the calls before it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "agent/records/thread_entry.h"

namespace agent {

// An entry that joins the tool calls around it in one group.
bool joins_tool_group(const ThreadEntry& entry);
// Whether a call runs another agent: calls of its own, words of its own, a
// thought still going, or the tool that starts one.
bool is_subagent_call(const ToolEntry& tool);

// What a group's header says of its calls, kept as they come and change.
struct RunTally {
    // What a call does, for counting: its kind, or `subagent`.
    static constexpr int subagent = -1;
    static int key_of(const ToolEntry& tool);
    // Counts one more call of `tool`'s kind, in the order kinds first came.
    void count(const ToolEntry& tool) { count_kind(kinds, key_of(tool)); }
    static void count_kind(std::vector<std::pair<int, std::size_t>>& kinds, int key);
    // The calls by what they do, each the first time one came.
    std::vector<std::pair<int, std::size_t>> kinds;
    std::size_t failed = 0;
    // The entry of the last call still open.
    std::optional<std::size_t> running;
};
// The tally of the calls in [range.first, range.second), by a walk.
RunTally tally_run(const std::vector<ThreadEntry>& entries, std::pair<std::size_t, std::size_t> range);

// The maximal run of groupable entries (thoughts, tool calls, agent messages
// that are only white space) around the index, when it holds at least two
// tool calls.
std::optional<std::pair<std::size_t, std::size_t>> group_range(const std::vector<ThreadEntry>& entries,
                                                               std::size_t index);

class TrailingRun {
public:
    // After an entry was added at the end.
    void appended(const std::vector<ThreadEntry>& entries);
    // After the entry at `index` changed in place: a reply that was blank
    // may have text now, which ends the run there.
    void changed(const std::vector<ThreadEntry>& entries, std::size_t index);
    // Reads the run back when what is kept no longer answers for the entries.
    void sync(const std::vector<ThreadEntry>& entries);
    // What `group_range` gives for the index, from the run kept when the
    // index is in it and the run answers for the entries, else by a walk.
    std::optional<std::pair<std::size_t, std::size_t>> group(const std::vector<ThreadEntry>& entries,
                                                             std::size_t index) const;
    // The tool calls of the run kept.
    std::size_t tools() const { return m_tools; }
    // The tally of the run kept when `range` is it and it answers for the
    // entries: a header of thousands of calls costs what one does.
    std::optional<RunTally> tally(const std::vector<ThreadEntry>& entries,
                                  std::pair<std::size_t, std::size_t> range) const;
    // How many entries were read to keep the run, so that a test can see the
    // work stay in proportion to what is new.
    std::uint64_t entries_read() const { return m_read; }

private:
    void read_back(const std::vector<ThreadEntry>& entries);
    struct Call {
        bool tool = false;
        int key = 0;
        bool failed = false;
        bool open = false;
    };
    static Call call_of(const ThreadEntry& entry);
    // Its status in or out of the counts, and an entry added at the end.
    void count(std::size_t index, const Call& call, int sign);
    void add(std::size_t index, const Call& call);

    bool m_known = false;
    // [m_start, m_end) is the run, m_end the entries' count when it was kept.
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    std::size_t m_tools = 0;
    std::uint64_t m_read = 0;
    // Per entry of the run, what the tally counted of it.
    std::vector<Call> m_calls;
    std::vector<std::pair<int, std::size_t>> m_kinds;
    std::size_t m_failed = 0;
    std::set<std::size_t> m_open;
};

}  // namespace agent
