#pragma once

// Trimming that decodes only the characters at the ends of a text, for the
// large texts the prompts quote and the answers carry; the same result as
// base::trim_unicode_space.

#include <string_view>

#include "base/text.h"
#include "base/utf8.h"

namespace review {

inline std::string_view trim_ends(std::string_view text) {
    text = base::trim_unicode_space_start(text);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && base::is_utf8_continuation(text, start)) --start;
        const auto last = base::decode_utf8(text, start);
        if (start + last.length != text.size() || !base::is_unicode_space(last.code_point)) break;
        text = text.substr(0, start);
    }
    return text;
}

}  // namespace review
