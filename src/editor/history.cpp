/*
 * Moves transactions between an undo and a redo stack, joining runs of typing or deleting into the
 * top undo entry.
 */
#include "editor/history.h"

namespace editor {

void History::record(Transaction transaction) {
    m_redo.clear();
    if (m_open && !m_undo.empty()) {
        Transaction& last = m_undo.back();
        // last.at moves with each join, so the pause runs from the latest step: with one second,
        // steps at 0, 0.8 and 1.6 s can share an entry.
        const bool joins = transaction.kind != EditKind::Other && transaction.kind == last.kind &&
                           transaction.at - last.at < m_pause && transaction.before == last.after;
        if (joins) {
            last.steps.insert(last.steps.end(), std::make_move_iterator(transaction.steps.begin()),
                              std::make_move_iterator(transaction.steps.end()));
            last.after = std::move(transaction.after);
            last.at = transaction.at;
            return;
        }
    }
    m_undo.push_back(std::move(transaction));
    m_open = true;
}

const Transaction* History::undo() {
    if (m_undo.empty()) return nullptr;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    m_open = false;
    // Points into the vector, so it holds only until m_redo next changes.
    return &m_redo.back();
}

const Transaction* History::redo() {
    if (m_redo.empty()) return nullptr;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    m_open = false;
    return &m_undo.back();
}

void History::clear() {
    m_undo.clear();
    m_redo.clear();
    m_open = false;
}

}  // namespace editor
