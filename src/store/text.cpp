/*
 * Walks the text one sequence at a time and stops at the first position where none is valid.
 */
#include "store/text.h"

#include "base/utf8.h"

namespace store {

std::optional<std::size_t> invalid_utf8_at(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = base::utf8_sequence_length(s, i);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

}  // namespace store
