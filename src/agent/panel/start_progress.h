#pragma once

// A chat being got ready before its agent can start (its folder prepared,
// say): the step shown, the text given with it, since when it runs, the
// ticker that draws the elapsed time again every second, and the
// preparation's own task. Present exactly while a start is under way.

#include <optional>
#include <string>
#include <utility>

#include "agent/hub/chats.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace agent {

class StartProgress {
public:
    // Begins (or begins again) a start; what the workspace's chats show of it.
    // An empty text counts as none.
    StartingChat begin(std::optional<std::string> text, std::string step, runtime::Instant now,
                       std::string_view untitled) {
        if (text && text->empty()) text.reset();
        m_step = std::move(step);
        m_text = std::move(text);
        m_since = now;
        return StartingChat{.title = m_text.value_or(std::string(untitled)), .step = *m_step, .since = *m_since};
    }
    // Replacing the ticker stops the earlier one.
    void set_ticker(runtime::Task<void> ticker) { m_ticker = std::move(ticker); }
    void set_task(runtime::Task<void> task) { m_task = std::move(task); }
    // Ends the start under way; whether there was one. The preparation's
    // task is left to finish: its end is what ended the start.
    bool end() {
        if (!m_step) return false;
        m_step.reset();
        m_text.reset();
        m_since.reset();
        m_ticker.reset();
        return true;
    }
    // Whether the workspace's chats show this start (and not a later one).
    bool shown_as(const StartingChat& starting) const {
        return m_step && starting.step == *m_step && starting.since == m_since;
    }

    const std::optional<std::string>& step() const { return m_step; }
    const std::optional<std::string>& text() const { return m_text; }
    const std::optional<runtime::Instant>& since() const { return m_since; }

private:
    std::optional<std::string> m_step;
    std::optional<std::string> m_text;
    std::optional<runtime::Instant> m_since;
    runtime::Task<void> m_ticker;
    std::optional<runtime::Task<void>> m_task;
};

}  // namespace agent
