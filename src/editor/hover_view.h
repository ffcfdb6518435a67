#pragma once

// The hover card: what the language providers say about the text under the
// pointer, as a popover beside it. Markdown is drawn as Markdown; a card
// larger than the window's room scrolls rather than running off its edge.

#include "editor/code_editor.h"

namespace editor {

// Nothing while no hover is shown. `line_top` and `line_bottom` are the
// window's y of the hovered line, which the card opens below or above.
gui::Element hover_card(const CodeEditor& editor, float line_top, float line_bottom, gui::Window& window,
                        runtime::Context<CodeEditor>& cx);

// The hover's text drawn as Markdown, in the code colours of the grammars.
runtime::Entity<kit::markdown::MarkdownView> hover_markdown(std::string text, runtime::App& app);

}  // namespace editor
