#include "editor/hover_view.h"

#include "kit/popover.h"
#include "kit/theme.h"

namespace editor {

gui::Element hover_card(const CodeEditor& editor, runtime::Context<CodeEditor>& cx) {
    const auto& hover = editor.hover();
    if (!hover) return {};
    return kit::popover_frame(cx.app())
        .id("hover")
        .p(gui::rem(0.5f))
        .max_w(gui::rem(30))
        .text_sm()
        .occlude()
        .child(gui::div().child(hover->text));
}

}  // namespace editor
