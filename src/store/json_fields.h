#pragma once

// Strict readers of the fields of the store's JSON columns, over the base's
// typed value readers: a value of another kind reads as none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/json_record.h"

namespace store::json_fields {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// The value as a field of type T: a text, a boolean, an exact integer, a
// float (from any number), an optional one (null is none) or a list of one.
template <typename T>
std::optional<T> field_value(const base::Json& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return base::string_value(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return base::bool_value(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return base::i64_value(v);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return base::u64_value(v);
    } else if constexpr (std::is_same_v<T, float>) {
        auto d = base::f64_value(v);
        if (!d) return std::nullopt;
        return static_cast<float>(*d);
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) return T();
        auto inner = field_value<typename T::value_type>(v);
        if (!inner) return std::nullopt;
        return T(std::move(*inner));
    } else {
        static_assert(IsVector<T>::value, "no reader for this field type");
        if (!v.is_array()) return std::nullopt;
        T out;
        out.reserve(v.size());
        for (const auto& element : v) {
            auto item = field_value<typename T::value_type>(element);
            if (!item) return std::nullopt;
            out.push_back(std::move(*item));
        }
        return out;
    }
}

// Reads the text of a record whose unknown members are skipped whatever their
// value, but whose own members may not be given twice: a repeated key only
// counts at the top level, so a skipped value may repeat keys inside it.
inline std::optional<base::Json> read_record_document(std::string_view text) {
    auto doc = base::parse_json_document(text, {.max_depth = 4096, .refuse_duplicate_keys = false});
    if (!doc || doc->has_repeated_key()) return std::nullopt;
    return std::move(doc->value);
}

// Reads a record given as an object or as an array of its fields in the
// order of `keys`; `with_field(record, index, use)` calls `use` with the
// record's field of that index and gives back its answer. None when a field
// is not of its type, the value is neither an object nor an array, or the
// array form is longer than the record.
template <typename Record, typename WithField>
std::optional<Record> read_record(const base::Json& value, std::span<const std::string_view> keys,
                                  WithField&& with_field) {
    Record record{};
    auto walked = base::walk_record(value, keys, [&](std::size_t i, const base::Json& field, std::size_t) {
        const bool read = with_field(record, i, [&](auto& member) {
            auto got = field_value<std::decay_t<decltype(member)>>(field);
            if (got) member = std::move(*got);
            return got.has_value();
        });
        return read ? base::Result<void>() : base::fail("A field of the record is not of its type.");
    });
    if (!walked || walked->form == base::RecordForm::Other) return std::nullopt;
    if (walked->form == base::RecordForm::Array && walked->elements > keys.size()) return std::nullopt;
    return record;
}

}  // namespace store::json_fields
