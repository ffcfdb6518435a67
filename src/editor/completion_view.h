#pragma once

// The completion list and the code actions list, drawn as popovers hung
// from the cursor. The keys stay with the editor (Up, Down, Enter, Tab,
// Escape); a click on an entry takes it.

#include "editor/code_editor.h"

namespace editor {

// Nothing when no list is shown or no entry matches.
gui::Element completion_list(const CodeEditor& editor, runtime::Context<CodeEditor>& cx);
gui::Element code_action_list(const CodeEditor& editor, runtime::Context<CodeEditor>& cx);

}  // namespace editor
