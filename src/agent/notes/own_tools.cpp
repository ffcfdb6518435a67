/*
 * Recognises calls to Quillmarch's own tools and sorts their names into sets. is_own_tool_call
 * takes the tool's name from the call's title, or failing that from the raw input, and asks the
 * caller's set about it. The other functions judge a bare name: two by exact match,
 * allowed_own_tool by prefix.
 */
#include "agent/notes/own_tools.h"

#include <string>

#include "agent/connection/unicode_text.h"
#include "base/text.h"

namespace agent {

bool allowed_own_tool(std::string_view name) {
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    static constexpr std::string_view allowed[] = {
        "browser_",   "device_",    "test_expect", "test_list",  "test_run",      "test_record", "test_save",
        "run_list",   "ports_list", "studio_get",  "studio_edit", "studio_undo",  "studio_list", "deck_guide",
        "deck_look",  "deck_comments", "deck_import", "board_guide", "board_look"};
    static constexpr std::string_view refused[] = {"browser_evaluate", "device_install", "device_start_emulator",
                                                   "device_shell"};
    bool listed = false;
    for (std::string_view prefix : allowed)
        if (name.starts_with(prefix)) listed = true;
    if (!listed) return false;
    // Broad prefixes such as "device_" also let these names in, so they are taken out afterwards:
    // "device_shell" is listed above and still gets no. An empty name matches no prefix and has
    // already been turned down.
    for (std::string_view prefix : refused)
        if (name.starts_with(prefix)) return false;
    return true;
}

bool deck_tool_name(std::string_view name) {
    return name == "deck_look" || name == "deck_list" || name == "deck_guide" || name == "deck_import" ||
           name == "deck_comments";
}

bool board_tool_name(std::string_view name) {
    return name == "board_look" || name == "board_list" || name == "board_guide";
}

bool is_own_tool_call(ToolKind kind, std::string_view title, const std::optional<base::Json>& raw_input,
                      OwnToolSet set) {
    // These kinds are turned down first, whatever the title or input claims.
    if (kind == ToolKind::Edit || kind == ToolKind::Delete || kind == ToolKind::Move || kind == ToolKind::Execute)
        return false;
    const std::string normal = text::to_lower(base::trim_unicode_space(title));
    const std::string_view t = normal;
    const auto test = [&](std::string_view candidate) {
        return set(text::replace_all(candidate, " ", "_"));
    };
    // The shortest marker, "quillmarch.", has 11 bytes. "Deck Look (Quillmarch)" is lowercased,
    // loses its suffix and reaches the set as "deck_look".
    if (t.size() >= 11) {
        for (std::string_view prefix : {"mcp__quillmarch__", "quillmarch.", "quillmarch::"})
            if (t.size() > prefix.size() && t.starts_with(prefix) && test(t.substr(prefix.size()))) return true;
        constexpr std::string_view server_suffix = " (quillmarch)";
        if (t.size() > server_suffix.size() && t.ends_with(server_suffix) &&
            test(t.substr(0, t.size() - server_suffix.size())))
            return true;
        constexpr std::string_view dot_suffix = " \xC2\xB7 quillmarch";
        if (t.ends_with(dot_suffix)) {
            std::string_view before = base::trim_unicode_space(t.substr(0, t.size() - dot_suffix.size()));
            if (!before.empty() && test(before)) return true;
        }
    }
    if (raw_input && raw_input->is_object()) {
        // Reached only when no title form matched. A single key besides these three means the
        // input is not a plain server-and-tool wrapper, so its "tool" value is not taken as a
        // name. Here the name goes to the set as written, without lowercasing.
        for (const auto& [key, value] : raw_input->items())
            if (key != "tool" && key != "server" && key != "arguments") return false;
        auto server = base::json_string(*raw_input, "server");
        auto tool = base::json_string(*raw_input, "tool");
        if (server == "quillmarch" && tool && set(*tool)) return true;
    }
    return false;
}

}  // namespace agent
