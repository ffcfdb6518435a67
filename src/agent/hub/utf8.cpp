/*
 * Copies well-formed sequences whole and steps one byte past a bad spot, so three bytes that begin
 * no sequence become three replacement characters.
 */
#include "agent/hub/utf8.h"

#include "base/utf8.h"

namespace agent {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = base::utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\uFFFD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace agent
