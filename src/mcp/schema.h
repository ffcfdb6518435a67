#pragma once

// Builders for the tools' argument schemas and the helpers their result
// texts share. Members keep the order in which they are set.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "mcp/catalogue.h"

namespace mcp::schema {

using base::Json;

// One property: "type" first, then "enum" or "items", then "description".
class Prop {
public:
    explicit Prop(std::string_view type) { m_json["type"] = type; }
    // A property with no "type", so that any value passes.
    static Prop any() { return Prop(); }
    Prop&& one_of(std::initializer_list<std::string_view> values) && {
        Json list = Json::array();
        for (std::string_view v : values) list.push_back(v);
        m_json["enum"] = std::move(list);
        return std::move(*this);
    }
    Prop&& items(Json item) && {
        m_json["items"] = std::move(item);
        return std::move(*this);
    }
    Prop&& properties(Json props) && {
        m_json["properties"] = std::move(props);
        return std::move(*this);
    }
    Prop&& about(std::string_view description) && {
        m_json["description"] = description;
        return std::move(*this);
    }
    operator Json() && { return std::move(m_json); }

private:
    Prop() : m_json(Json::object()) {}
    Json m_json;
};

inline Json type_only(std::string_view type) { return Prop(type); }

// One member of a properties object. Its value is moved out when the
// object is built, so that a listing copies no schema.
struct Member {
    Member(std::string_view member_name, Json member_value) : name(member_name), value(std::move(member_value)) {}
    std::string_view name;
    mutable Json value;
};

// An object whose members come in the order given.
inline Json props(std::initializer_list<Member> members) {
    Json out = Json::object();
    for (const Member& member : members) out[std::string(member.name)] = std::move(member.value);
    return out;
}

inline Json names(std::initializer_list<std::string_view> list) {
    Json out = Json::array();
    for (std::string_view n : list) out.push_back(n);
    return out;
}

// "type", "properties".
inline Json object_schema(Json properties) {
    Json out = Json::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    return out;
}
// "type", "required", "properties".
inline Json required_first(Json required, Json properties) {
    Json out = Json::object();
    out["type"] = "object";
    out["required"] = std::move(required);
    out["properties"] = std::move(properties);
    return out;
}
// "type", "properties", "required".
inline Json required_last(Json properties, Json required) {
    Json out = Json::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    out["required"] = std::move(required);
    return out;
}

// Each member of `extra` put into `base`: a name it holds keeps its place.
inline Json merge_properties(Json base, Json extra) {
    if (!base.is_object() || !extra.is_object()) return base;
    for (auto& [name, value] : extra.items()) base[name] = std::move(value);
    return base;
}

// ref, selector and text naming one element of a Chrome page.
Json element_target_properties();
// The one required key, shared by the two browsers' key presses.
Json press_schema();
// The one required expression, shared by the two browsers' scripts.
Json evaluate_schema();

// Call shapes.
inline ControlCall project_scoped(std::string_view method, Json arguments, std::int64_t project_id) {
    return {method, with_project(std::move(arguments), project_id)};
}

// Readers that never fail: a member counts only on an object and with the
// expected type.
std::string string_member(const Json& answer, std::string_view key);
const Json* array_member(const Json& answer, std::string_view key);
// The answer's notes (the sign-in note, loading, console errors, failed
// requests), each on a line of its own after a newline; both browsers' page
// tools end with them.
std::string notes_lines(const Json& answer);
// Compact JSON of the member, "null" when it is missing.
std::string json_member_text(const Json& answer, std::string_view key);
// The string elements of an array member, joined.
std::string joined_strings(const Json& answer, std::string_view key, std::string_view separator);

}  // namespace mcp::schema

// Declares a ToolDef's builders compactly; each is a captureless lambda.
#define QM_MCP_PROJECT(method)                                                                \
    [](base::Json arguments, std::int64_t project_id, std::string_view) -> mcp::ControlCall { \
        return mcp::schema::project_scoped(method, std::move(arguments), project_id);         \
    }
#define QM_MCP_UNCHANGED(method)                                                   \
    [](base::Json arguments, std::int64_t, std::string_view) -> mcp::ControlCall { \
        return {method, std::move(arguments)};                                     \
    }
#define QM_MCP_EMPTY(method) \
    [](base::Json, std::int64_t, std::string_view) -> mcp::ControlCall { return {method, base::Json::object()}; }
