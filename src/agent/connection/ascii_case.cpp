/*
 * Changes only the bytes A to Z, so UTF-8 sequences and the length stay intact.
 */
#include "agent/connection/ascii_case.h"

namespace agent {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace agent
