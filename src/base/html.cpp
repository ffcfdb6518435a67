/*
 * Escapes text for HTML in a single pass over its bytes, so the ampersand of an entity just
 * written is not escaped again.
 */
#include "base/html.h"

namespace base {

std::string escape_html(std::string_view text) {
    std::string out;
    // Exact when nothing needs escaping; each entity grows the string beyond it.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace base
