/*
 * Joins the tool families into one table, looks tools up in it and lists them as JSON, and gives
 * the families helpers for shaping requests and reading answers. The table is built on first use
 * and then only read. The readers check a value's type before taking it, so a missing member or
 * wrong shape yields an empty text, array, null pointer or JSON null instead of an exception.
 */
#include "mcp/catalogue.h"

#include <array>
#include <vector>

#include "mcp/schema.h"

namespace mcp {

using base::Json;

namespace {

// Families in the order agents see them.
std::vector<ToolDef> build_catalogue() {
    std::vector<ToolDef> all;
    for (auto family : {artifact_tools(), board_tools(), browser_tools(), chrome_tools(), deck_tools(), device_tools(),
                        run_tools(), studio_tools(), test_tools(), theme_tools(), todo_tools(), util_tools()})
        all.insert(all.end(), family.begin(), family.end());
    return all;
}

}  // namespace

std::span<const ToolDef> catalogue() {
    // Built once, on the first call, even when threads race for it. The vector never changes
    // afterwards, so spans and the pointers from `find_tool` stay valid.
    static const std::vector<ToolDef> all = build_catalogue();
    return all;
}

const ToolDef* find_tool(std::string_view name) {
    // A linear scan: if two families used one name, the earlier family's tool would win.
    for (const ToolDef& tool : catalogue())
        if (tool.name == name) return &tool;
    return nullptr;
}

Json tool_list_entries() {
    Json tools = Json::array();
    for (const ToolDef& tool : catalogue()) {
        Json entry = Json::object();
        entry["name"] = tool.name;
        entry["description"] = tool.description;
        entry["inputSchema"] = tool.input_schema();
        tools.push_back(std::move(entry));
    }
    return tools;
}

Json no_arguments_schema() { return schema::object_schema(Json::object()); }

Json with_project(Json arguments, std::int64_t project_id) {
    Json params = arguments.is_object() ? std::move(arguments) : Json::object();
    params["project_id"] = project_id;
    return params;
}

std::string answer_text(const Json& answer) { return schema::string_member(answer, "text"); }

Json image_contents(const Json& answer) {
    Json items = Json::array();
    const Json* images = schema::array_member(answer, "images");
    if (!images) return items;
    for (const Json& image : *images) {
        Json item = Json::object();
        item["type"] = "image";
        // An absent key, or an image that is no object, becomes null, so the result keeps one item
        // per element.
        auto copy = [&image](std::string_view key) -> Json {
            if (!image.is_object()) return nullptr;
            auto it = image.find(std::string(key));
            return it == image.end() ? Json(nullptr) : *it;
        };
        item["data"] = copy("data");
        item["mimeType"] = copy("mimeType");
        items.push_back(std::move(item));
    }
    return items;
}

namespace schema {

Json element_target_properties() {
    return props({
        {"ref", Prop("integer").about("The element's number from the latest chrome_snapshot (preferred).")},
        {"selector", Prop("string").about("A CSS selector.")},
        {"text", Prop("string").about("Text on the element (a button's or link's words).")},
    });
}

std::string string_member(const Json& answer, std::string_view key) {
    if (!answer.is_object()) return {};
    auto it = answer.find(std::string(key));
    if (it == answer.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Each line starts with its newline, so the result can be appended to a text as it is: ["a", 3,
// "b"] gives "\nNote: a\nNote: b".
std::string notes_lines(const Json& answer) {
    std::string out;
    const Json* notes = array_member(answer, "notes");
    if (!notes) return out;
    for (const Json& note : *notes)
        if (note.is_string()) out += "\nNote: " + note.get<std::string>();
    return out;
}

// The pointer reaches into `answer` and is good only while that lives unchanged.
const Json* array_member(const Json& answer, std::string_view key) {
    if (!answer.is_object()) return nullptr;
    auto it = answer.find(std::string(key));
    if (it == answer.end() || !it->is_array()) return nullptr;
    return &*it;
}

// A missing member and one holding null read the same.
std::string json_member_text(const Json& answer, std::string_view key) {
    if (!answer.is_object()) return "null";
    auto it = answer.find(std::string(key));
    if (it == answer.end()) return "null";
    return base::to_json_text(*it);
}

std::string joined_strings(const Json& answer, std::string_view key, std::string_view separator) {
    std::string out;
    const Json* list = array_member(answer, key);
    if (!list) return out;
    // Tracks whether a string was written, not the position: [1, "a", "b"] with ", " gives "a, b",
    // with no leading separator.
    bool first = true;
    for (const Json& item : *list) {
        if (!item.is_string()) continue;
        if (!first) out += separator;
        out += item.get_ref<const std::string&>();
        first = false;
    }
    return out;
}

}  // namespace schema

}  // namespace mcp
