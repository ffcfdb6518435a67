#pragma once

// The undo history of a buffer: transactions with the selections before and
// after them. Typing (or deleting) that follows the previous step of the same
// kind within a short pause, from where that step left the cursors, joins
// that step, so that one undo takes back a typed word or sentence.

#include <cstddef>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "runtime/clock.h"

namespace editor {

// One replacement, in the text as the steps before it in its transaction
// left it: `old_text` at `begin` became `new_text`.
struct EditStep {
    std::size_t begin = 0;
    std::string old_text;
    std::string new_text;
    friend bool operator==(const EditStep&, const EditStep&) = default;
};

enum class EditKind {
    // Never joins another step (commands, pastes, replacements).
    Other,
    Typing,
    Deleting,
};

struct Transaction {
    // Applied in order; undone in reverse order.
    std::vector<EditStep> steps;
    Selections before;
    Selections after;
    EditKind kind = EditKind::Other;
    // When the last step joined.
    runtime::Instant at{};
};

class History {
public:
    static constexpr runtime::Duration default_pause = std::chrono::seconds(1);
    explicit History(runtime::Duration pause = default_pause) : m_pause(pause) {}

    // Records a done transaction and drops what could be redone.
    void record(Transaction transaction);
    // The next step starts a new undo step whatever its kind.
    void break_group() { m_open = false; }

    bool can_undo() const { return !m_undo.empty(); }
    bool can_redo() const { return !m_redo.empty(); }
    // Moves the last step to the redo side and returns it; the caller applies
    // its inverse. Null when there is none.
    const Transaction* undo();
    // Moves the last undone step back and returns it; the caller applies it.
    const Transaction* redo();
    void clear();

    std::size_t undo_depth() const { return m_undo.size(); }
    std::size_t redo_depth() const { return m_redo.size(); }

private:
    runtime::Duration m_pause;
    std::vector<Transaction> m_undo;
    std::vector<Transaction> m_redo;
    // Whether the last recorded step may still be joined.
    bool m_open = false;
};

}  // namespace editor
