#pragma once

// The bar of a code block in a Markdown view: the block's language as
// written and a button that copies the code. The Markdown views of agent
// replies and previews install it as their code-block hook.

#include <string_view>

#include "gui/window.h"

namespace ui {

gui::Element code_block_actions(std::string_view code, std::string_view language, gui::Window& window,
                                runtime::App& app);

}  // namespace ui
