#include "agent/thread/trailing_run.h"

#include <variant>

#include "base/text.h"

namespace agent {

bool joins_tool_group(const ThreadEntry& entry) {
    if (std::holds_alternative<ThoughtEntry>(entry) || std::holds_alternative<ToolCallEntry>(entry)) return true;
    if (const auto* message = std::get_if<AgentMessageEntry>(&entry)) return base::is_blank(message->text);
    return false;
}

std::optional<std::pair<std::size_t, std::size_t>> group_range(const std::vector<ThreadEntry>& entries,
                                                               std::size_t index) {
    if (index >= entries.size() || !joins_tool_group(entries[index])) return std::nullopt;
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

void TrailingRun::read_back(const std::vector<ThreadEntry>& entries) {
    m_end = entries.size();
    m_start = m_end;
    m_tools = 0;
    while (m_start > 0 && joins_tool_group(entries[m_start - 1])) {
        ++m_read;
        --m_start;
        if (std::holds_alternative<ToolCallEntry>(entries[m_start])) ++m_tools;
    }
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
    if (!joins_tool_group(added)) {
        m_start = m_end;
        m_tools = 0;
    } else if (std::holds_alternative<ToolCallEntry>(added)) {
        ++m_tools;
    }
}

void TrailingRun::changed(const std::vector<ThreadEntry>& entries, std::size_t index) {
    // Only a reply's text changes whether an entry is groupable.
    if (m_known && index >= m_start && index < entries.size() &&
        std::holds_alternative<AgentMessageEntry>(entries[index]))
        m_known = false;
}

void TrailingRun::sync(const std::vector<ThreadEntry>& entries) {
    if (!m_known || m_end != entries.size()) read_back(entries);
}

std::optional<std::pair<std::size_t, std::size_t>> TrailingRun::group(const std::vector<ThreadEntry>& entries,
                                                                      std::size_t index) const {
    if (!m_known || m_end != entries.size() || index < m_start || index >= m_end) return group_range(entries, index);
    if (m_tools < 2) return std::nullopt;
    return std::pair{m_start, m_end};
}

}  // namespace agent
