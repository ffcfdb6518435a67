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

struct TopLevelKey {
    std::string name;
    // Where its opening quote stands in the text.
    std::size_t at = 0;
};

// The keys of a text that read as a JSON object, in the order written,
// repeats kept. Answers none if a key does not read (it always does for a
// text that read).
inline std::optional<std::vector<TopLevelKey>> top_level_keys(std::string_view text) {
    // A plain scan finds them: a string right after the opening brace or a
    // comma at depth one.
    std::vector<TopLevelKey> keys;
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
                keys.push_back({key->get<std::string>(), i});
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
    return keys;
}

// Reads the text of a record whose unknown members are skipped whatever their
// value, but whose own members may not be given twice: a repeated key only
// counts at the top level, so a skipped value may repeat keys inside it.
inline std::optional<base::Json> read_record_document(std::string_view text) {
    auto value = base::parse_json(text, {.max_depth = 4096, .refuse_duplicate_keys = false});
    if (!value) return std::nullopt;
    if (!value->is_object()) return std::move(*value);
    auto keys = top_level_keys(text);
    if (!keys) return std::nullopt;
    for (std::size_t i = 0; i < keys->size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if ((*keys)[j].name == (*keys)[i].name) return std::nullopt;
    return std::move(*value);
}

// A JSON string with the standard escapes.
inline std::string quoted(const std::string& text) { return base::to_json_text(base::Json(text)); }

}  // namespace store::json_fields
