/*
 * Shortens a tool-call title made of a name and JSON arguments to a verb and one subject, such as
 * a path or a command. The title's form is checked first, then the arguments come from the raw
 * input or from parsing the title, and the subject found in them is cut to one line of at most 120
 * characters. Without a subject the verb stands alone.
 */
#include "agent/notes/tool_label.h"

#include "agent/connection/unicode_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agent {

namespace {

// An array yields what its first element yields, so [{"path": "a.rs"}, {"path": "b.rs"}] gives
// "a.rs".
std::optional<std::string> yield_text(const base::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        if (value.empty()) return std::nullopt;
        return yield_text(value.front());
    }
    if (value.is_object()) {
        for (std::string_view key : {"path", "file_path", "file"})
            if (auto s = base::json_string(value, key)) return s;
    }
    return std::nullopt;
}

std::optional<std::string> subject_of(const base::Json& args) {
    if (!args.is_object()) return std::nullopt;
    // The order is the priority: with both "path" and "command" present, the path wins. A key
    // whose value yields no text falls through to the next.
    for (std::string_view key :
         {"path", "file_path", "filePath", "file", "paths", "files", "command", "commands", "pattern", "query", "url"})
        if (const base::Json* value = base::json_member(args, key))
            if (auto s = yield_text(*value)) return s;
    return std::nullopt;
}

}  // namespace

std::string tool_call_label(std::string_view title, ToolKind kind, const std::optional<base::Json>& raw_input) {
    std::size_t colon = title.find(": ");
    if (colon == std::string_view::npos) return std::string(title);
    std::string_view head = title.substr(0, colon);
    if (base::has_unicode_space(head)) return std::string(title);
    std::string_view rest = base::trim_unicode_space_start(title.substr(colon + 2));
    if (!rest.starts_with("{\"") && !rest.starts_with("[")) return std::string(title);

    std::optional<base::Json> parsed;
    const base::Json* args = nullptr;
    // Given raw input is used without parsing the title, so JSON cut short in the title still gets
    // a label.
    if (raw_input) {
        args = &*raw_input;
    } else {
        auto read = base::parse_json(rest);
        if (!read) return std::string(title);
        parsed = std::move(*read);
        args = &*parsed;
    }

    std::string verb;
    switch (kind) {
    case ToolKind::Read: verb = "Read"; break;
    case ToolKind::Edit: verb = "Edit"; break;
    case ToolKind::Delete: verb = "Delete"; break;
    case ToolKind::Move: verb = "Move"; break;
    case ToolKind::Search: verb = "Search"; break;
    case ToolKind::Execute: verb = "Run"; break;
    case ToolKind::Fetch: verb = "Fetch"; break;
    default: verb = text::replace_all(head, "_", " "); break;
    }

    std::optional<std::string> subject = subject_of(*args);
    if (!subject) return verb;
    std::string_view line = *subject;
    if (std::size_t nl = line.find('\n'); nl != std::string_view::npos) {
        line = line.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    std::string shown;
    // A long text with a slash keeps its end: 200 characters become an ellipsis and the last 119.
    // Other text keeps its first 120.
    if (base::utf8_char_count(line) > 120) {
        if (line.find_first_of("/\\") != std::string_view::npos) shown = "\xE2\x80\xA6" + std::string(base::last_chars(line, 119));
        else shown = std::string(base::first_chars(line, 120));
    } else {
        shown = std::string(line);
    }
    return verb + " " + shown;
}

}  // namespace agent
