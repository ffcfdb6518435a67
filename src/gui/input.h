#pragma once

// The text input element over the editing model: single or multi-line,
// wrapping, a placeholder, rows that grow between a minimum and a maximum,
// selection, word and line movement, undo and redo, the clipboard, and the
// input method's pre-edit and commit through the host widget.
//
//   // In the view, made once and kept:
//   gui::TextInput composer({.mode = gui::InputMode::MultiLine, .placeholder = "Ask anything",
//                            .rows = {1, 8}, .enter = gui::EnterKey::Submits,
//                            .keeping = gui::kept_under("chat.unsent.{chat id}")});
//   composer.on_event([weak](gui::TextInputEvent e, const std::string& text, Window&, App& app) { ... });
//   // In render:
//   div().child(gui::text_input(composer).id("composer").w_full())
//
// Its keys are actions bound in the "TextInput" context (default_key_bindings),
// so a view can take one first with capture_action, as the composer's
// mention menu does with MoveUp and Enter.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/element.h"
#include "gui/keys/keys.h"
#include "gui/paragraph_layout.h"
#include "gui/text.h"
#include "gui/text_input/model.h"
#include "gui/text_input/rows.h"

namespace gui {

#define QM_GUI_INPUT_ACTION(Type, description) QM_ACTION(text_input, Type, description)

QM_GUI_INPUT_ACTION(MoveLeft, "Move the cursor one character left.");
QM_GUI_INPUT_ACTION(MoveRight, "Move the cursor one character right.");
QM_GUI_INPUT_ACTION(MoveUp, "Move the cursor up a line.");
QM_GUI_INPUT_ACTION(MoveDown, "Move the cursor down a line.");
QM_GUI_INPUT_ACTION(WordLeft, "Move the cursor to the start of the word.");
QM_GUI_INPUT_ACTION(WordRight, "Move the cursor to the end of the word.");
QM_GUI_INPUT_ACTION(LineStart, "Move the cursor to the start of the line.");
QM_GUI_INPUT_ACTION(LineEnd, "Move the cursor to the end of the line.");
QM_GUI_INPUT_ACTION(DocumentStart, "Move the cursor to the start of the text.");
QM_GUI_INPUT_ACTION(DocumentEnd, "Move the cursor to the end of the text.");
QM_GUI_INPUT_ACTION(SelectLeft, "Extend the selection one character left.");
QM_GUI_INPUT_ACTION(SelectRight, "Extend the selection one character right.");
QM_GUI_INPUT_ACTION(SelectUp, "Extend the selection up a line.");
QM_GUI_INPUT_ACTION(SelectDown, "Extend the selection down a line.");
QM_GUI_INPUT_ACTION(SelectWordLeft, "Extend the selection to the start of the word.");
QM_GUI_INPUT_ACTION(SelectWordRight, "Extend the selection to the end of the word.");
QM_GUI_INPUT_ACTION(SelectLineStart, "Extend the selection to the start of the line.");
QM_GUI_INPUT_ACTION(SelectLineEnd, "Extend the selection to the end of the line.");
QM_GUI_INPUT_ACTION(SelectAll, "Select the whole text.");
QM_GUI_INPUT_ACTION(Backspace, "Delete the character before the cursor.");
QM_GUI_INPUT_ACTION(Delete, "Delete the character after the cursor.");
QM_GUI_INPUT_ACTION(DeleteWordLeft, "Delete the word before the cursor.");
QM_GUI_INPUT_ACTION(DeleteWordRight, "Delete the word after the cursor.");
QM_GUI_INPUT_ACTION(Enter, "Submit the text, or start a new line where Enter does that.");
QM_GUI_INPUT_ACTION(Newline, "Start a new line.");
QM_GUI_INPUT_ACTION(Indent, "Indent, or move on from the input.");
QM_GUI_INPUT_ACTION(Outdent, "Outdent, or move back from the input.");
QM_GUI_INPUT_ACTION(Escape, "Leave what the input is doing.");
QM_GUI_INPUT_ACTION(Copy, "Copy the selected text.");
QM_GUI_INPUT_ACTION(Cut, "Cut the selected text.");
QM_GUI_INPUT_ACTION(Paste, "Paste the clipboard's text.");
QM_GUI_INPUT_ACTION(Undo, "Undo the last edit.");
QM_GUI_INPUT_ACTION(Redo, "Redo the edit last undone.");

#undef QM_GUI_INPUT_ACTION

// The framework's own bindings: the text input's keys in the "TextInput"
// context. The program adds them to its keymap before its own.
std::vector<KeyBinding> default_key_bindings();

enum class EnterKey : std::uint8_t {
    // Enter submits; Shift+Enter starts a new line (in a multi-line input).
    Submits,
    // Enter starts a new line; nothing submits by key.
    NewLine,
};

// Where what the user types into an input outlives the program's end (a
// quit, a signal, a crash), said where the input is made: the key its form
// keeps it under through the typed-text keeper (store/kept_typing.h), or why
// it is not kept. Text composed at length is what a user loses, so a
// multi-line input that says neither is a programmer error (see TextInput).
struct TypedKeeping {
    enum class Kind : std::uint8_t { Unsaid, Kept, NotKept };
    Kind kind = Kind::Unsaid;
    // The key, as "chat.unsent.{chat id}", or the reason.
    std::string words;
};
inline TypedKeeping kept_under(std::string key) { return {TypedKeeping::Kind::Kept, std::move(key)}; }
inline TypedKeeping not_kept(std::string reason) { return {TypedKeeping::Kind::NotKept, std::move(reason)}; }

struct TextInputOptions {
    InputMode mode = InputMode::SingleLine;
    std::string placeholder;
    RowLimits rows{1, 1};
    EnterKey enter = EnterKey::Submits;
    NewlinePolicy newlines = NewlinePolicy::Fold;
    // A password: shown and read out as "*", never copied.
    bool masked = false;
    // Said by every multi-line input.
    TypedKeeping keeping = {};
};

using TextInputHandler = std::function<void(TextInputEvent, const std::string& text, Window&, runtime::App&)>;

// What a text input element keeps between frames; the view holds it.
struct TextInputRender {
    explicit TextInputRender(const TextInputOptions& options);
    TextInputOptions options;
    TextInputModel model;
    FocusHandle focus;
    TextInputHandler handler;
    // How far the text is moved up and to the left to keep the cursor in view.
    float scroll_y = 0;
    float scroll_x = 0;
    std::size_t line_count = 1;
    // The shaping drawn in the last frame, which Up, Down and clicks read.
    std::shared_ptr<const ParagraphLayout> shaped;
    // Runs an edit with the model's events going to the handler.
    void edit(Window& window, runtime::App& app, const std::function<void(TextInputModel&)>& fn);
    // The shaping of what the input shows now at a width (none: unbounded),
    // brought up to date from the one of an earlier frame.
    std::shared_ptr<const ParagraphLayout> layout_at(const ResolvedTextStyle& style, std::optional<float> width,
                                                     float rem_size);
    // The value as the input holds it to show it, which a keeper of it may
    // take to another thread instead of a copy; none while the input shows
    // something else (a pre-edit, the placeholder, a mask).
    std::shared_ptr<const SharedText> value_text();

private:
    // What the input shows, made once for every width it is laid out at,
    // again only when the model's display moved on.
    const std::shared_ptr<const SharedText>& shown_text();
    std::shared_ptr<const SharedText> m_shown;
    // The value's text revision the shown text holds, when it holds the value.
    std::optional<std::uint64_t> m_shown_value;
    std::vector<ShapedRun> m_shown_runs;
    std::uint64_t m_shown_revision = 0;
    // A wrapping input is measured at more than one width in a frame; each
    // keeps its shaping, the least recently used one giving way.
    struct WidthLayout {
        std::optional<float> width;
        std::shared_ptr<ParagraphLayout> layout;
    };
    std::vector<WidthLayout> m_layouts;
};

// A handle: copies share one input. A multi-line input made without its
// `keeping` said is refused by QM_ASSERT (debug builds abort), so that no
// new form holding composed text forgets to keep it.
class TextInput {
public:
    explicit TextInput(TextInputOptions options = {});
    TextInputModel& model() const { return m_state->model; }
    const std::string& text() const { return m_state->model.text(); }
    const FocusHandle& focus_handle() const { return m_state->focus; }
    void on_event(TextInputHandler handler) const { m_state->handler = std::move(handler); }
    const std::shared_ptr<TextInputRender>& state() const { return m_state; }

private:
    std::shared_ptr<TextInputRender> m_state;
};

Element text_input(const TextInput& input);

}  // namespace gui
