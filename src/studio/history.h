#pragma once

// The undo and redo history of one studio document. It keeps whole copies
// of the edit; the marks' large payloads are shared between the copies, so
// a step costs what it changed.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/clock.h"

namespace studio {

// Records with the same label less than this far apart are one step.
inline constexpr std::chrono::milliseconds merge_window{1200};
inline constexpr std::size_t history_most_steps = 200;

template <typename E>
class EditHistory {
public:
    explicit EditHistory(std::shared_ptr<const runtime::Clock> clock, E edit = {})
        : m_clock(std::move(clock)), m_edit(std::move(edit)) {}

    const E& edit() const { return m_edit; }

    // Makes `next` the edit; the one before stays for undo unless this record
    // follows one of the same label within the merge window.
    void record(std::string_view label, E next) {
        E old = std::exchange(m_edit, std::move(next));
        const runtime::Instant now = m_clock->now();
        const bool joins = m_last_time && label == m_last_label &&
                           std::max(now - *m_last_time, runtime::Duration::zero()) < merge_window;
        if (!joins) {
            m_undo.push_back(std::move(old));
            if (m_undo.size() > history_most_steps) m_undo.pop_front();
        }
        m_last_label = label;
        m_last_time = now;
        m_redo.clear();
    }

    // One step back; whether there was one. The next record starts a step
    // of its own either way.
    bool undo() {
        m_last_time.reset();
        if (m_undo.empty()) return false;
        m_redo.push_back(std::exchange(m_edit, std::move(m_undo.back())));
        m_undo.pop_back();
        return true;
    }

    bool redo() {
        m_last_time.reset();
        if (m_redo.empty()) return false;
        m_undo.push_back(std::exchange(m_edit, std::move(m_redo.back())));
        m_redo.pop_back();
        return true;
    }

    bool can_undo() const { return !m_undo.empty(); }
    bool can_redo() const { return !m_redo.empty(); }
    std::size_t undo_steps() const { return m_undo.size(); }
    // The label of the newest record.
    std::string_view last_label() const { return m_last_label; }
    void break_merge() { m_last_time.reset(); }
    void clear() {
        m_undo.clear();
        m_redo.clear();
        m_last_time.reset();
    }
    // Starts again from `edit` with nothing to undo, as after reading a
    // file that now holds the result.
    void reset(E edit = {}) {
        clear();
        m_edit = std::move(edit);
    }

private:
    std::shared_ptr<const runtime::Clock> m_clock;
    E m_edit;
    std::deque<E> m_undo;
    std::deque<E> m_redo;
    std::string m_last_label;
    std::optional<runtime::Instant> m_last_time;
};

}  // namespace studio
