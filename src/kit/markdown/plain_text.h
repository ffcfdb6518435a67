#pragma once

// The plain form of the parser library's tree, for `to_plain` in parse.cpp,
// which runs the parse under its budget and calls this before the tree is
// freed. Private to the Markdown area: nothing above the kit sees the
// library's types.

#include <string>

struct cmark_node;

namespace kit::markdown::detail {

std::string plain_text_of(cmark_node* document);

}  // namespace kit::markdown::detail
