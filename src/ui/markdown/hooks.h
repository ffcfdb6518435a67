#pragma once

// The hooks the shared widgets give the kit's Markdown views: each code
// block gets its language and a copy button, and pictures load only through
// the safe picture sources (https and data links).

#include "kit/markdown/view.h"

namespace ui {

// The code-block and picture hooks; the caller adds its own link handler.
kit::markdown::Hooks markdown_hooks();

gui::Element markdown_code_block(const kit::markdown::CodeBlock& block, gui::Window& window, runtime::App& app);
std::optional<gui::Element> markdown_picture(const kit::markdown::Picture& picture, gui::Window& window,
                                             runtime::App& app);

}  // namespace ui
