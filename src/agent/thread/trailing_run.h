#pragma once

// The run of groupable entries at the end of a chat's entries (thoughts,
// tool calls, replies still blank), kept as entries are added, so that a
// turn of thousands of tool calls finds the group of its newest call without
// walking back through the calls before it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "agent/records/thread_entry.h"

namespace agent {

// An entry that joins the tool calls around it in one group.
bool joins_tool_group(const ThreadEntry& entry);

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
    // How many entries were read to keep the run, so that a test can see the
    // work stay in proportion to what is new.
    std::uint64_t entries_read() const { return m_read; }

private:
    void read_back(const std::vector<ThreadEntry>& entries);

    bool m_known = false;
    // [m_start, m_end) is the run, m_end the entries' count when it was kept.
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    std::size_t m_tools = 0;
    std::uint64_t m_read = 0;
};

}  // namespace agent
