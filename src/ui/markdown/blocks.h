#pragma once

// Long Markdown documents cut into the texts of their blocks, so that a
// preview lays out only the blocks in view and, when the document changes,
// measures again only the blocks that changed. Runs off the UI thread: a
// pure function of the text.
//
//   auto blocks = ui::split_into_blocks(*text);  // on the background executor

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "preview/markdown_blocks.h"

namespace ui {

// The top-level blocks of the text, a list's items one by one, as the
// Markdown parser places them. A text that nests too deeply or does not
// parse is one raw block.
preview::MarkdownBlocks split_markdown_blocks(std::string_view text);

// The texts a long document is drawn from, one text view each: the items of
// a list stay together, as do quotations that follow one another, and each
// text carries the link reference definitions it uses from elsewhere.
// Single line breaks are kept visible, as in a short document. Empty for a
// text of white space only.
std::vector<std::shared_ptr<const std::string>> split_into_blocks(std::string_view text);

}  // namespace ui
