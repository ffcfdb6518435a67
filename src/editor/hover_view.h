#pragma once

// The hover card: what the language providers say about the text under the
// pointer, as a popover beside it. Markdown is drawn as Markdown; a card
// larger than the window's room scrolls rather than running off its edge.

#include <cstddef>
#include <string>

#include "editor/code_editor.h"

namespace editor {

// Nothing while no hover is shown. `line_top` and `line_bottom` are the
// window's y of the hovered line, which the card opens below or above.
gui::Element hover_card(const CodeEditor& editor, float line_top, float line_bottom, gui::Window& window,
                        runtime::Context<CodeEditor>& cx);

// What a card holds of a provider's text: a few screens of its scrolling
// box, since a card is laid out whole and a server may describe a symbol in
// megabytes. Past it the text is cut at a line's end (or a character's),
// an open code block closed, and a last line says how much was left out.
inline constexpr std::size_t hover_text_limit = 16 * 1024;
std::string bounded_hover_text(std::string text, bool markdown);

// The hover's text drawn as Markdown, in the code colours of the grammars.
runtime::Entity<kit::markdown::MarkdownView> hover_markdown(std::string text, runtime::App& app);

}  // namespace editor
