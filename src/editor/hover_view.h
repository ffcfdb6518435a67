#pragma once

// The hover card: what the language providers say about the text under the
// pointer, as a popover beside it.

#include "editor/code_editor.h"

namespace editor {

// Nothing while no hover is shown.
gui::Element hover_card(const CodeEditor& editor, runtime::Context<CodeEditor>& cx);

}  // namespace editor
