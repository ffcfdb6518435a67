#pragma once

// An element that keeps and edits a text of its own (the code editor) and
// takes from the window what a focused text input takes: typed characters,
// the input method's pre-edit and commit, and the input method's questions
// about the caret and the text around it. The element gives one with
// `Element::text_client`; the window's caret blinks while it has the focus.

#include <string>

#include <QRectF>

#include "gui/text_input/model.h"

namespace runtime {
class App;
}

namespace gui {

class Window;

class TextClient {
public:
    virtual ~TextClient() = default;
    // Text typed while the element has the focus, as UTF-8.
    virtual void type_text(const std::string& text, Window& window, runtime::App& app) = 0;
    virtual void input_method_event(const InputMethodInput& input, Window& window, runtime::App& app) = 0;
    // Where the caret is, in window coordinates, for the input method's window.
    virtual QRectF caret_rect() const = 0;
    virtual SurroundingText surrounding_text() const = 0;
    virtual bool multi_line() const { return true; }
};

}  // namespace gui
