/*
 * Joins new text to an input's current text, trimming only the copy it tests for emptiness.
 */
#include "pulls/text_updates.h"

#include <fmt/format.h>

#include "base/text.h"

namespace pulls {

std::string appended_paragraph(std::string_view current, std::string_view text) {
    if (base::trim_unicode_space(current).empty()) return std::string(text);
    return fmt::format("{}\n\n{}", current, text);
}

}  // namespace pulls
