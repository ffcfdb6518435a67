/*
 * Fills the kit's hook table with two functions: one draws a code block, the other resolves a
 * picture's address to a state and draws that.
 */
#include "ui/markdown/hooks.h"

#include "ui/code_block_actions.h"
#include "ui/images_safe/sources.h"

namespace ui {

kit::markdown::Hooks markdown_hooks() {
    kit::markdown::Hooks hooks;
    hooks.code_block = &markdown_code_block;
    hooks.picture = &markdown_picture;
    return hooks;
}

gui::Element markdown_code_block(const kit::markdown::CodeBlock& block, gui::Window& window, runtime::App& app) {
    return code_block_actions(block.code, block.language, window, app, block.index);
}

std::optional<gui::Element> markdown_picture(const kit::markdown::Picture& picture, gui::Window& window,
                                             runtime::App& app) {
    const PictureState state = markdown_image_source(picture.url)(window, app);
    // A failed picture with alt text gives no element; one without is drawn in its error state.
    if (std::holds_alternative<base::Error>(state) && !picture.alt.empty()) return std::nullopt;
    return picture_element(state).max_w(gui::full());
}

}  // namespace ui
