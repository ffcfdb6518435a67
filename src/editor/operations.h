#pragma once

// The operations other components run on a code editor by name: each runs
// inside one update of the editor's entity and redraws it. Offsets are byte
// offsets into the text; the model clamps them as its operations say
// (buffer.h), and these add the view's part: focus, the caret's blink,
// scrolling and the refusal flags.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "editor/code_editor.h"

namespace editor {

using EditorContext = runtime::Context<CodeEditor>;

// Puts the cursor at (line, column) (the line limited to the last, the
// column to the line's length in characters), gives the editor the focus
// and restarts the blink; a line outside the rows shown is scrolled to the
// middle: offset = line × line height − half the view's height (never
// above the top).
void move_to_point(CodeEditor& editor, std::size_t line, std::size_t column, gui::Window& window, EditorContext& cx);
// Replaces the whole text; with a line, the cursor goes to its start.
void set_value(CodeEditor& editor, std::string_view text, std::optional<std::size_t> line, EditorContext& cx);
// One selection from `start` to `end`, the cursor at the end.
void select_range(CodeEditor& editor, std::size_t start, std::size_t end, EditorContext& cx);
// Replaces `range` by `text` and selects `selection`, through the refusal
// flags (read-only by choice, disabled), which are as before afterwards.
void replace_range(CodeEditor& editor, Range range, std::string_view text, Range selection, EditorContext& cx);
// A loaded document's text: with `keep`, the selection's offsets (clamped to
// the new length and moved back to a character boundary) and both scroll
// offsets stay.
void show_loaded_text(CodeEditor& editor, std::string_view text, bool keep, EditorContext& cx);
// The go-to-line prompt: the line limited to the document's line count,
// then the cursor and the centring of move_to_point.
void go_to_position(CodeEditor& editor, std::uint32_t line, std::uint32_t column, std::size_t line_count,
                    gui::Window& window, EditorContext& cx);
void go_to_line(CodeEditor& editor, std::size_t line, gui::Window& window, EditorContext& cx);
// Adds a selection unless one already covers the range; scrolls to its end.
void add_selection(CodeEditor& editor, std::size_t start, std::size_t end, gui::Window& window, EditorContext& cx);
// A line break followed by `text` in place of the main selection, or the
// deletion of a range; through the refusal flags, the cursor after it.
void insert_break_or_delete(CodeEditor& editor, std::variant<std::string, Range> what, EditorContext& cx);
void apply_preferences(CodeEditor& editor, const theme::EditorPreferences& preferences, EditorContext& cx);
// The keyboard focus and a fresh blink.
void focus_editor(CodeEditor& editor, gui::Window& window);

// min(offset, limit), moved back to the character boundary at or before it.
std::size_t clamp_offset(const Rope& text, std::size_t limit, std::size_t offset);

}  // namespace editor
