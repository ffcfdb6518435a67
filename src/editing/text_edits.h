#pragma once

// Carrying out a language server's text edits, and telling whether two paths
// name one file (so that an edit of an open file goes to its editor).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace editing {

// A place in a text as the language-server protocol counts it: a 0-based
// line and a column in UTF-16 code units.
struct TextPosition {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

struct TextEdit {
    TextPosition start;
    TextPosition end;
    std::string new_text;
};

// The byte offset of a position: a column inside a surrogate pair or past
// its line's content lands on the next character boundary or the line's end;
// a line past the last one on the text's end.
std::size_t offset_of(std::string_view text, TextPosition position);

// The text with every edit made, latest start first (equal starts in list
// order); an end before its start deletes nothing.
std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

// The text with every edit made, each edit's positions read on `text` as
// given (not on the text the edits before it made), as the protocol means
// them; inserts at one place go in list order. Edits whose ranges overlap
// are refused: no order of them is right.
base::Result<std::string> apply_edits_to(std::string_view text, const std::vector<TextEdit>& edits);

// Equal component by component ("/" and "\" both separate, "." and repeated
// separators ignored), or else once both are made canonical; a path that
// cannot be made canonical names no file that the other names.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace editing
