/*
 * Reduces a tool call's JSON arguments to text: one summary line, or a list of paths. Both readers
 * try a fixed list of key names in order and pass over values of the wrong kind. The summary
 * settles on its first usable key and flattens an array through join_string_items, while the path
 * reader gathers from every key it knows.
 */
#include "agent/cli_sessions/tool_summary.h"

#include <array>

#include "agent/cli_sessions/files.h"

namespace agent {

std::string join_string_items(const base::Json& items) {
    std::string out;
    if (!items.is_array()) return out;
    // A flag rather than a test of out: after a leading empty string the next item still gets its
    // space.
    bool first = true;
    for (const auto& item : items) {
        if (!item.is_string()) continue;
        if (!first) out += ' ';
        out += item.get_ref<const std::string&>();
        first = false;
    }
    return out;
}

std::string tool_call_summary(std::string_view name, const base::Json& arguments) {
    static constexpr std::array<std::string_view, 7> keys = {"command", "cmd", "file_path",  "path",
                                                             "pattern", "url", "description"};
    if (!arguments.is_object()) return std::string(name);
    for (std::string_view key : keys) {
        const base::Json* value = base::json_member(arguments, key);
        if (!value || (!value->is_string() && !value->is_array())) continue;
        std::string detail = value->is_string() ? value->get<std::string>() : join_string_items(*value);
        // An empty value ends the search as well: with command "" and path "a" the result is the
        // bare name.
        if (detail.empty()) return std::string(name);
        // A view into detail, which must stay unchanged until the return.
        std::string_view line = detail;
        if (std::size_t feed = line.find('\n'); feed != std::string_view::npos) {
            line = line.substr(0, feed);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        return std::string(name) + ": " + cli_files::first_chars(line, 160);
    }
    return std::string(name);
}

std::vector<std::string> tool_input_paths(const std::optional<base::Json>& input) {
    static constexpr std::array<std::string_view, 8> keys = {"path",          "file_path",     "filePath",  "abs_path",
                                                             "absolute_path", "notebook_path", "directory", "dir_path"};
    std::vector<std::string> paths;
    if (!input || !input->is_object()) return paths;
    for (std::string_view key : keys)
        if (auto value = base::json_string(*input, key)) paths.push_back(std::move(*value));
    if (const base::Json* list = base::json_array(*input, "paths"))
        for (const auto& item : *list)
            if (item.is_string()) paths.push_back(item.get<std::string>());
    return paths;
}

}  // namespace agent
