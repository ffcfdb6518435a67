/*
 * Drives a search over one editor's text from a query box and turns the results into editor state.
 * Typing, stepping, replacing and toggling case all change m_search through the editing functions
 * and then go through show_in_editor, which hands over the match ranges and moves the selection.
 * Matches are offsets into the text they were found in, so the text is read afresh from the editor
 * for each operation. The query box holds the query, and m_state.query is a copy refreshed from it
 * before use.
 */
#include "documents/file_view/find_bar.h"

#include <utility>
#include <vector>

namespace documents {

using runtime::App;

bool editor_editable(const editor::CodeEditor& editor) { return !editor.refuses_edits(); }

FindBar::FindBar() : m_query(one_line_input("Find")), m_replacement(one_line_input("Replace with")) {}

void FindBar::open(bool replace, gui::Window* window, const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    const editor::CodeEditor& e = editor.read(app);
    const editor::Range selected = e.buffer().selections().primary().range();
    const std::string selection_text = e.text().to_string().substr(selected.begin, selected.end - selected.begin);
    // The box's text goes into the state first, so open_find_bar starts from the last query; what
    // it leaves there is written back to the box before search reads the box again.
    m_state.query = m_query.text();
    editing::open_find_bar(m_state, selection_text, replace);
    if (m_state.query != m_query.text()) m_query.model().set_text(m_state.query);
    m_query.model().select_all();
    if (window) m_query.focus_handle().focus(*window);
    // A fresh search each time the bar opens: the current match starts from
    // where the cursor is now.
    m_search.query.clear();
    search(editor, app);
}

void FindBar::close(gui::Window* window, const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    editing::close_find_bar(m_state);
    m_search.active = false;
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        // An empty list takes the highlights away. The query box is left alone, so the next open
        // starts from the same text.
        e.set_search_matches({}, ecx);
        if (window) e.focus(*window);
        ecx.notify();
    });
}

void FindBar::search(const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    m_state.query = m_query.text();
    const editor::CodeEditor& e = editor.read(app);
    const std::string text = e.text().to_string();
    const std::string before = m_search.query;
    const bool case_before = m_search.match_case;
    editing::run_find_search(m_search, text, m_state.query, m_state.match_case, e.buffer().selections().primary().head);
    // Only a new query or case choice moves the selection. Searching again with the same ones
    // still refreshes the highlights but leaves the cursor where it is.
    const bool changed = before != m_search.query || case_before != m_search.match_case;
    std::optional<editing::FindMatch> current;
    if (changed && !m_search.matches.empty()) current = m_search.matches[m_search.current];
    show_in_editor(editor, current, app);
}

void FindBar::step(bool forward, const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    const std::string text = editor.read(app).text().to_string();
    // For a match from 10 to 14, a forward step selects 10 to 14 and a backward one 14 to 10. With
    // no match, the selection stays and just the ranges are handed over.
    auto match = editing::step_find(m_search, text, forward);
    // Going back leaves the cursor at the match's start.
    if (match && !forward) std::swap(match->begin, match->end);
    show_in_editor(editor, match, app);
}

void FindBar::replace(bool all, const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    if (!editor_editable(editor.read(app))) return;
    const std::string text = editor.read(app).text().to_string();
    const std::string replacement = m_replacement.text();
    if (all) {
        auto replaced = editing::replace_all_matches(m_search, text, replacement);
        if (!replaced) return;
        // One replacement of the whole text: a single undo step.
        editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
            (void)e.buffer().replace_range(editor::Range{0, text.size()}, *replaced, editor::Range{0, 0});
            e.take_changes(ecx);
            e.set_scroll_offset(QPointF(0, 0), ecx);
            ecx.notify();
        });
        // The old matches are offsets into the replaced text, so the search runs over the new one
        // before anything is highlighted.
        editing::refresh_find_search(m_search, *replaced);
        // Nothing is selected here: the cursor stays at the start of the text, in line with the
        // scroll offset set above.
        show_in_editor(editor, std::nullopt, app);
        return;
    }
    auto replaced = editing::replace_current_match(m_search, text, replacement);
    if (!replaced) return;
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        // The cursor goes behind the inserted text: a match from 10 to 14 replaced by six bytes
        // leaves it at 16.
        const std::size_t end = replaced->replaced.begin + replacement.size();
        (void)e.buffer().replace_range(editor::Range{replaced->replaced.begin, replaced->replaced.end}, replacement,
                                       editor::Range{end, end});
        e.take_changes(ecx);
        ecx.notify();
    });
    std::optional<editing::FindMatch> next;
    // No refresh happens on this path, so it relies on replace_current_match having left m_search
    // matching the edited text, with current a valid index whenever there are matches.
    if (!m_search.matches.empty()) next = m_search.matches[m_search.current];
    show_in_editor(editor, next, app);
}

void FindBar::toggle_match_case(const runtime::Entity<editor::CodeEditor>& editor, App& app) {
    m_state.match_case = !m_state.match_case;
    search(editor, app);
}

void FindBar::show_in_editor(const runtime::Entity<editor::CodeEditor>& editor,
                             std::optional<editing::FindMatch> select, App& app) const {
    std::vector<editor::Range> ranges;
    ranges.reserve(m_search.matches.size());
    for (const editing::FindMatch& m : m_search.matches) ranges.push_back({m.begin, m.end});
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        e.set_search_matches(std::move(ranges), ecx);
        if (select) {
            // The selection must move before reveal_cursor, which scrolls to wherever the cursor
            // is by then.
            e.buffer().select_range(select->begin, select->end);
            e.reveal_cursor();
        }
        ecx.notify();
    });
}

gui::TextInput one_line_input(std::string placeholder) {
    return gui::TextInput({.mode = gui::InputMode::SingleLine,
                           .placeholder = std::move(placeholder),
                           .rows = {1, 1},
                           .enter = gui::EnterKey::Submits,
                           .newlines = gui::NewlinePolicy::Fold});
}

}  // namespace documents
