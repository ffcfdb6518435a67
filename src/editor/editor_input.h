#pragma once

// The editor's input: its commands (what its actions, typing and the input
// method do to the buffer and the view state), the pointer gestures, and the
// handlers the element carries.

#include <memory>
#include <string_view>

#include "editor/code_editor.h"
#include "gui/text_input/text_client.h"

namespace editor {

// Typed text and the input method's events for one editor.
class EditorTextClient final : public gui::TextClient {
public:
    EditorTextClient(runtime::WeakEntity<CodeEditor> editor) : m_editor(std::move(editor)) {}
    void type_text(const std::string& text, gui::Window& window, runtime::App& app) override;
    void input_method_event(const gui::InputMethodInput& input, gui::Window& window, runtime::App& app) override;
    QRectF caret_rect() const override;
    gui::SurroundingText surrounding_text() const override;
    void set_app(runtime::App* app) { m_app = app; }

private:
    runtime::WeakEntity<CodeEditor> m_editor;
    runtime::App* m_app = nullptr;
};

std::shared_ptr<EditorTextClient> make_text_client(runtime::WeakEntity<CodeEditor> editor, runtime::App* app);

// Typing at every selection; nothing while the editor refuses edits.
void type_into(CodeEditor& editor, std::string_view text, gui::Window& window, runtime::Context<CodeEditor>& cx);

// Gives the element its actions, keys, pointer handlers and drops.
void attach_input(gui::Element& element, CodeEditor& editor, runtime::Context<CodeEditor>& cx);

}  // namespace editor
