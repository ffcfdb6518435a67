#pragma once

// How the PowerPoint writers read the measured deck: a key only in an
// object; a number as a finite real, else the fallback; a text, else empty;
// a flag only when it is JSON true; a list, else empty.

#include <string>
#include <string_view>

#include "base/json.h"

namespace slides::measured {

inline const base::Json* member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

inline bool finite_number(const base::Json* value) {
    if (!value || !value->is_number()) return false;
    const double v = value->get<double>();
    return v == v && v - v == 0;
}

inline double number(const base::Json& value, std::string_view key, double fallback = 0) {
    const base::Json* v = member(value, key);
    return finite_number(v) ? v->get<double>() : fallback;
}

inline std::string text(const base::Json& value, std::string_view key) {
    const base::Json* v = member(value, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

inline bool flag(const base::Json& value, std::string_view key) {
    const base::Json* v = member(value, key);
    return v && v->is_boolean() && v->get<bool>();
}

inline const base::Json& list(const base::Json& value, std::string_view key) {
    static const base::Json empty = base::Json::array();
    const base::Json* v = member(value, key);
    return v && v->is_array() ? *v : empty;
}

}  // namespace slides::measured
