#pragma once

// Where each tool call of a chat's entries stands, by its id, so that an
// update finds its call without walking the transcript: a turn of many
// thousand calls costs each update the same. The entries only grow and a
// call keeps its id, so the index reads only the entries added since it
// last looked; one found changed under it (a call sent again without its
// children) makes it read them all again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/records/thread_entry.h"

namespace agent {

class ToolCallIndex {
public:
    struct Found {
        // The top-level call's entry.
        std::size_t index = 0;
        ToolEntry* tool = nullptr;
    };
    // The call of the id, a top-level one or a child of one; the latest
    // entry's when several hold it, as a walk from the end would find.
    std::optional<Found> find(std::vector<ThreadEntry>& entries, std::string_view id);
    // A child call that was added to the top-level call at `index`.
    void add_child(std::string_view id, std::size_t index);
    // How many entries the index has read in all, so that a test can see the
    // work stay in proportion to what is new.
    std::uint64_t entries_read() const { return m_read; }

private:
    void read_from(const std::vector<ThreadEntry>& entries, std::size_t from);
    static std::optional<Found> at(std::vector<ThreadEntry>& entries, std::size_t index, std::string_view id);

    std::unordered_map<std::string, std::size_t> m_where;
    std::size_t m_read_upto = 0;
    std::uint64_t m_read = 0;
};

}  // namespace agent
