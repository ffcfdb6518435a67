#pragma once

// Strict readers of single JSON values for the store's JSON columns: each
// answers false when the value is not of its kind.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace store::json_fields {

inline bool read(const base::Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

inline bool read(const base::Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

inline bool read(const base::Json& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    return false;
}

inline bool read(const base::Json& v, std::uint64_t& out) {
    if (!v.is_number_unsigned()) return false;
    out = v.get<std::uint64_t>();
    return true;
}

inline bool read(const base::Json& v, float& out) {
    if (!v.is_number()) return false;
    out = static_cast<float>(v.get<double>());
    return true;
}

template <typename T>
bool read(const base::Json& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!read(v, value)) return false;
    out = std::move(value);
    return true;
}

template <typename T>
bool read(const base::Json& v, std::vector<T>& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& element : v) {
        T value{};
        if (!read(element, value)) return false;
        out.push_back(std::move(value));
    }
    return true;
}

// Reads the text of a record whose unknown members are skipped whatever their
// value, but whose own members may not be given twice: a repeated key only
// counts at the top level, so a skipped value may repeat keys inside it.
inline std::optional<base::Json> read_record_document(std::string_view text) {
    auto value = base::parse_json(text, {.max_depth = 4096, .refuse_duplicate_keys = false});
    if (!value) return std::nullopt;
    if (!value->is_object()) return std::move(*value);
    // The text read as JSON, so a plain scan finds its top-level keys: a
    // string right after the opening brace or a comma at depth one.
    std::vector<std::string> keys;
    int depth = 0;
    bool key_next = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (depth == 1 && key_next) {
                auto key = base::parse_json(text.substr(i, end - i + 1));
                if (!key || !key->is_string()) return std::nullopt;
                std::string name = key->get<std::string>();
                for (const auto& seen : keys)
                    if (seen == name) return std::nullopt;
                keys.push_back(std::move(name));
                key_next = false;
            }
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            key_next = depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            key_next = true;
        }
    }
    return std::move(*value);
}

// A JSON string with the standard escapes.
inline std::string quoted(const std::string& text) { return base::to_json_text(base::Json(text)); }

}  // namespace store::json_fields
