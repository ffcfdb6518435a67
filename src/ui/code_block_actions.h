#pragma once

// The bar of a code block in a Markdown view: the block's language as
// written and a button that copies the code. The Markdown views of agent
// replies and previews install it as their code-block hook.

#include <cstddef>
#include <string_view>

#include "gui/window.h"

namespace ui {

// `index` tells apart the copy buttons of a view's code blocks, which all
// carry the element id "copy-code".
gui::Element code_block_actions(std::string_view code, std::string_view language, gui::Window& window,
                                runtime::App& app, std::size_t index = 0);

}  // namespace ui
