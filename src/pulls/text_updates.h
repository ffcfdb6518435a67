#pragma once

// How the pull-request screens add text to a multi-line input: as a new
// paragraph after one empty line, or alone when the input holds only white
// space. The current text is never trimmed.

#include <string>
#include <string_view>

namespace pulls {

std::string appended_paragraph(std::string_view current, std::string_view text);

}  // namespace pulls
