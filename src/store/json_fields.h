#pragma once

// Strict readers of single JSON values for the store's JSON columns: each
// answers false when the value is not of its kind.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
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

// A JSON string with the standard escapes.
inline std::string quoted(const std::string& text) { return base::to_json_text(base::Json(text)); }

}  // namespace store::json_fields
