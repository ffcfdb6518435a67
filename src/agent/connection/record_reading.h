#pragma once

// Strict reading of the records the chat hub stores: fields by key in the
// object form or by position in the array form, exact integer kinds, and
// enums given by name, position or as a one-key object. Failures are
// HubErrorKind::Unreadable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/connection/hub_error.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"

namespace agent::record_reading {

using base::Json;
using base::Result;

inline std::unexpected<base::Error> unreadable(std::string message) {
    return base::fail(HubErrorKind::Unreadable, std::move(message));
}

// The fields of one record: by key in the object form (keys the record does
// not know are ignored), by position in the array form.
class Fields {
public:
    static Result<Fields> of(const Json& value, std::span<const std::string_view> keys, std::string_view record,
                             std::size_t first = 0) {
        Fields fields(keys);
        const base::RecordWalk walked =
            QM_TRY(base::walk_record(value, keys,
                                     [&](std::size_t i, const Json& member, std::size_t) -> Result<void> {
                                         // The parser refuses repeated keys already; a value built
                                         // elsewhere may still hold one.
                                         if (fields.m_values[i])
                                             return unreadable(fmt::format("{} has \"{}\" twice", record, keys[i]));
                                         fields.m_values[i] = &member;
                                         return {};
                                     },
                                     {.first = first, .skip_key = {}}));
        switch (walked.form) {
            case base::RecordForm::Object:
                return fields;
            case base::RecordForm::Array:
                if (walked.elements > keys.size())
                    return unreadable(
                        fmt::format("{} has {} values, more than its {} fields", record, walked.elements, keys.size()));
                return fields;
            case base::RecordForm::Other:
                break;
        }
        return unreadable(fmt::format("{} is {}, not an object", record, base::json_kind_name(value)));
    }

    const Json* get(std::size_t i) const { return m_values[i]; }
    Result<const Json*> required(std::size_t i) const {
        if (!m_values[i]) return unreadable(fmt::format("\"{}\" is missing", m_keys[i]));
        return m_values[i];
    }
    std::string_view key(std::size_t i) const { return m_keys[i]; }

private:
    explicit Fields(std::span<const std::string_view> keys) : m_keys(keys), m_values(keys.size(), nullptr) {}
    std::span<const std::string_view> m_keys;
    std::vector<const Json*> m_values;
};

inline std::unexpected<base::Error> wrong_type(std::string_view key, const Json& value, std::string_view expected) {
    return unreadable(fmt::format("\"{}\" is {}, not {}", key, base::json_kind_name(value), expected));
}

inline Result<std::string> read_string(const Fields& f, std::size_t i) {
    const Json* v = QM_TRY(f.required(i));
    if (!v->is_string()) return wrong_type(f.key(i), *v, "a string");
    return v->get<std::string>();
}

// Missing or null: none.
inline Result<std::optional<std::string>> read_optional_string(const Fields& f, std::size_t i) {
    const Json* v = f.get(i);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong_type(f.key(i), *v, "a string or null");
    return std::optional<std::string>(v->get<std::string>());
}

inline Result<bool> read_bool(const Fields& f, std::size_t i) {
    const Json* v = QM_TRY(f.required(i));
    if (!v->is_boolean()) return wrong_type(f.key(i), *v, "a boolean");
    return v->get<bool>();
}

inline Result<std::uint64_t> read_u64(const Json& v, std::string_view key) {
    if (!v.is_number_unsigned()) return wrong_type(key, v, "an unsigned integer");
    return v.get<std::uint64_t>();
}

// Exact signed integers in [lo, hi]: the reader keeps non-negative integers
// as unsigned and negative ones as signed, floats apart.
inline Result<std::int64_t> read_signed(const Json& v, std::string_view key, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi)) return unreadable(fmt::format("\"{}\" is {}, out of range", key, u));
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        if (s < lo || s > hi) return unreadable(fmt::format("\"{}\" is {}, out of range", key, s));
        return s;
    }
    return wrong_type(key, v, "an integer");
}

// An enum given as its name, as its position in the list, or as an object
// whose one key is the name and whose value is null.
inline Result<std::size_t> read_enum(const Json& v, std::string_view key, std::span<const std::string_view> names) {
    auto by_name = [&](const std::string& text) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text) return i;
        return unreadable(fmt::format("\"{}\" names no known value: \"{}\"", key, text));
    };
    if (v.is_string()) return by_name(v.get_ref<const std::string&>());
    if (v.is_number_unsigned()) {
        auto index = v.get<std::uint64_t>();
        if (index >= names.size()) return unreadable(fmt::format("\"{}\" is {}, past the known values", key, index));
        return static_cast<std::size_t>(index);
    }
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return by_name(v.begin().key());
    return wrong_type(key, v, "a value name");
}

inline Result<std::vector<std::string>> read_string_list(const Json& v, std::string_view key) {
    if (!v.is_array()) return wrong_type(key, v, "an array");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_string()) return wrong_type(key, item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <typename T, typename Read>
Result<std::vector<T>> read_list(const Json& v, std::string_view key, Read&& read) {
    if (!v.is_array()) return wrong_type(key, v, "an array");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(QM_TRY(read(item)));
    return out;
}

}  // namespace agent::record_reading
