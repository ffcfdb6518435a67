#include "slides/page_text.h"

#include <QString>

#include "artifact_server/kinds.h"
#include "runtime/own_resources.h"

namespace slides {

namespace {

std::string replace_chars(std::string_view text, std::string_view amp, std::string_view lt, std::string_view gt) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += amp;
        else if (c == '<')
            out += lt;
        else if (c == '>')
            out += gt;
        else
            out += c;
    }
    return out;
}

}  // namespace

// The entities a title needs inside the title element.
std::string html_escape(std::string_view text) { return replace_chars(text, "&amp;", "&lt;", "&gt;"); }

// JSON inside a script element: no character of it may end or open markup,
// so a title holding "<!--<script>" or "</script>" stays a string.
std::string script_safe_json(std::string_view json) { return replace_chars(json, "\\u0026", "\\u003c", "\\u003e"); }

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
    return artifacts::fill_template(text, values);
}

std::string page_resource_text(std::string_view name) {
    return runtime::own_resource(":/quillmarch/slides/" + std::string(name)).value_or(std::string());
}

}  // namespace slides
