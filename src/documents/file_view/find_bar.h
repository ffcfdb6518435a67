#pragma once

// The find-and-replace bar of one document. It keeps the bar's state, its
// two inputs and the search over the editor's text, hands the matches to
// the editor as a decoration layer and moves the editor's selection to the
// current match; the document draws it above the editor while it is open.

#include <optional>
#include <string>

#include "editing/find_bar.h"
#include "editor/code_editor.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace documents {

class FindBar {
public:
    FindBar();

    const editing::FindBarState& state() const { return m_state; }
    const editing::FindSearch& search_state() const { return m_search; }
    bool visible() const { return m_state.visible; }
    const gui::TextInput& query_input() const { return m_query; }
    const gui::TextInput& replace_input() const { return m_replacement; }

    // Shows the bar, seeded from the editor's primary selection, with the
    // query's whole text selected and focused, and searches.
    void open(bool replace, gui::Window* window, const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    // Hides the bar and the editor's matches; the editor takes the focus back.
    void close(gui::Window* window, const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    // Hands the query and the case choice to the search.
    void search(const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    void step(bool forward, const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    // Does nothing unless the editor takes edits.
    void replace(bool all, const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    void toggle_match_case(const runtime::Entity<editor::CodeEditor>& editor, runtime::App& app);
    void toggle_replacing() { m_state.replacing = !m_state.replacing; }

private:
    // Shows the matches and the current one in the editor.
    void show_in_editor(const runtime::Entity<editor::CodeEditor>& editor, std::optional<editing::FindMatch> select,
                        runtime::App& app) const;

    editing::FindBarState m_state;
    editing::FindSearch m_search;
    gui::TextInput m_query;
    gui::TextInput m_replacement;
};

// The editor neither refuses edits nor is disabled.
bool editor_editable(const editor::CodeEditor& editor);

// The one-line input of the documents' find and go-to fields: Enter submits,
// pasted line breaks fold into the line.
gui::TextInput one_line_input(std::string placeholder);

}  // namespace documents
