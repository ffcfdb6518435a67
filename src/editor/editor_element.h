#pragma once

// The element of a code editor: a surface that lays out only the lines in
// view (and a few beyond), paints the gutter (line numbers, change marks,
// fold markers), the current line, selections, search matches, the
// text with its styles, diagnostics, inline blocks and the cursors, and
// hangs the completion, code action and hover popovers from the cursor.

#include "editor/code_editor.h"

class QPainter;

namespace editor {

gui::Element editor_element(CodeEditor& editor, gui::Window& window, runtime::Context<CodeEditor>& cx);

// Paints the editor into `bounds` as of its last layout.
void paint_editor(const CodeEditor& editor, QPainter& painter, const QRectF& bounds, const gui::Window& window);

}  // namespace editor
