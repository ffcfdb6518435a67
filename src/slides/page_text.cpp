/*
 * Escapes titles itself and leaves template filling and embedded files to shared helpers.
 */
#include "slides/page_text.h"

#include <QString>

#include "artifact_server/kinds.h"
#include "runtime/own_resources.h"

namespace slides {

// The entities a title needs inside the title element.
std::string html_escape(std::string_view text) {
    // The source is read once, so the ampersand of an added entity is not escaped again. Quotes
    // stay as they are.
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
    return artifacts::fill_template(text, values);
}

std::string page_resource_text(std::string_view name) {
    // A missing resource and an empty one look the same to the caller.
    return runtime::own_resource(":/quillmarch/slides/" + std::string(name)).value_or(std::string());
}

}  // namespace slides
