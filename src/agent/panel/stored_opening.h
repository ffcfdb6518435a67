#pragma once

// The stored chat a panel is reading to show: its id and title, the reading's task
// (the newest one; another chat shown replaces it) and the entry to bring
// to the top once it is shown.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/task.h"

namespace agent {

class StoredChatOpening {
public:
    void begin(std::int64_t chat_id, std::string title) {
        m_scroll_after.reset();
        m_chat = chat_id;
        m_title = std::move(title);
    }
    void set_task(runtime::Task<void> task) { m_task = std::move(task); }
    // A chat shown now wins over one still being read.
    void cancel() {
        m_scroll_after.reset();
        if (!m_chat) return;
        m_chat.reset();
        m_task.reset();
    }
    // While a chat is being read, a scroll waits for it; whether it does.
    bool defer_scroll(std::size_t index) {
        if (!m_chat) return false;
        m_scroll_after = index;
        return true;
    }
    // The reading ended; the scroll that waited for it, if it succeeded.
    std::optional<std::size_t> finish(bool succeeded) {
        m_chat.reset();
        std::optional<std::size_t> scroll = std::exchange(m_scroll_after, std::nullopt);
        if (!succeeded) return std::nullopt;
        return scroll;
    }
    const std::optional<std::int64_t>& chat() const { return m_chat; }
    // The title of the chat being read, for the header meanwhile.
    const std::string& title() const { return m_title; }

private:
    std::optional<std::int64_t> m_chat;
    std::string m_title;
    runtime::Task<void> m_task;
    std::optional<std::size_t> m_scroll_after;
};

}  // namespace agent
