#pragma once

// Texts with the selection written into them, so that a table row reads as
// the document before and after: "|" is the cursor, "[" and "]" enclose a
// selection. The same rows run again with every line feed made CR LF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "editing/line_commands.h"

namespace editing::testing {

struct Marked {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
};

inline Marked parse_marked(std::string_view marked) {
    Marked out;
    for (const char c : marked) {
        if (c == '|') {
            out.start = out.end = out.text.size();
        } else if (c == '[') {
            out.start = out.text.size();
        } else if (c == ']') {
            out.end = out.text.size();
        } else {
            out.text += c;
        }
    }
    return out;
}

inline std::string mark(std::string_view text, std::size_t start, std::size_t end) {
    std::string out;
    out.append(text.substr(0, start));
    if (start == end) return out.append("|").append(text.substr(start));
    out.append("[").append(text.substr(start, end - start)).append("]");
    return out.append(text.substr(end));
}

// The document after an edit, with its new selection marked.
inline std::string applied(std::string_view text, const std::optional<LineEdit>& edit) {
    if (!edit) return "(none)";
    std::string out(text);
    out.replace(edit->range_start, edit->range_end - edit->range_start, edit->text);
    return mark(out, edit->selection_start, edit->selection_end);
}

inline std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace editing::testing
