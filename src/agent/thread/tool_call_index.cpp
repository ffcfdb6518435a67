/*
 * Remembers, for each tool call id, the position of the top-level entry that holds it. A lookup
 * first reads the entries added since the last one, then checks the remembered position against
 * the entry itself, and rereads everything once if the id is gone from there. The pointer in a
 * result points into the caller's vector, so it lasts only until that vector or the call's
 * children are moved.
 */
#include "agent/thread/tool_call_index.h"

#include <variant>

namespace agent {

void ToolCallIndex::read_from(const std::vector<ThreadEntry>& entries, std::size_t from) {
    for (std::size_t i = from; i < entries.size(); ++i) {
        ++m_read;
        const auto* call = std::get_if<ToolCallEntry>(&entries[i]);
        if (!call) continue;
        // Overwriting makes the later entry win: an id held by entries 3 and 7 ends at 7.
        m_where.insert_or_assign(call->tool.id, i);
        for (const ToolEntry& child : call->tool.children) m_where.insert_or_assign(child.id, i);
    }
    m_read_upto = entries.size();
}

std::optional<ToolCallIndex::Found> ToolCallIndex::at(std::vector<ThreadEntry>& entries, std::size_t index,
                                                      std::string_view id) {
    if (index >= entries.size()) return std::nullopt;
    auto* call = std::get_if<ToolCallEntry>(&entries[index]);
    if (!call) return std::nullopt;
    if (call->tool.id == id) return Found{index, &call->tool};
    for (ToolEntry& child : call->tool.children)
        if (child.id == id) return Found{index, &child};
    return std::nullopt;
}

std::optional<ToolCallIndex::Found> ToolCallIndex::find(std::vector<ThreadEntry>& entries, std::string_view id) {
    // A shorter vector may leave positions past its end, so the map is built anew from entry 0.
    if (entries.size() < m_read_upto) {
        m_where.clear();
        m_read_upto = 0;
    }
    read_from(entries, m_read_upto);
    const std::string key(id);
    auto where = m_where.find(key);
    if (where == m_where.end()) return std::nullopt;
    if (auto found = at(entries, where->second, id)) return found;
    // The entry changed under the index: it is read again whole.
    m_where.clear();
    read_from(entries, 0);
    where = m_where.find(key);
    if (where == m_where.end()) return std::nullopt;
    return at(entries, where->second, id);
}

void ToolCallIndex::add_child(std::string_view id, std::size_t index) {
    auto [where, added] = m_where.try_emplace(std::string(id), index);
    // The position only moves forward, so a later entry that already holds the id keeps it.
    if (!added && where->second < index) where->second = index;
}

}  // namespace agent
