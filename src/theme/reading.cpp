/*
 * Turns parsed JSON values into plain C++ values for the theme readers and words the error when a
 * value does not fit. Each read function tests the JSON type before fetching, and returns the
 * value or an error. The error builders take their wording from base::record_words and end in
 * format_error, so all of them carry ThemeErrorKind::Format. Nothing is stored between calls, so
 * their order does not matter.
 */
#include "theme/reading.h"

#include <limits>

#include <fmt/format.h>

#include "base/record_words.h"

namespace theme::reading {

std::string unexpected(const base::Json& value) {
    switch (value.type()) {
        case base::Json::value_t::null:
            return "null";
        case base::Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // Unsigned and signed integers are separate JSON types; fetching each in its own type
        // keeps values above the int64 range from printing as negative.
        case base::Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case base::Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case base::Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        case base::Json::value_t::string:
            // The JSON text brings its own quotes and escapes, so no backticks are added: the
            // value dark reads as string "dark".
            return fmt::format("string {}", base::to_json_text(value));
        case base::Json::value_t::array:
            return "sequence";
        case base::Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

base::Error format_error(std::string message) { return base::Error(ThemeErrorKind::Format, std::move(message)); }

base::Error invalid_type(const base::Json& found, std::string_view expected) {
    return format_error(base::record_words::invalid_type(unexpected(found), expected));
}

base::Error invalid_value(std::string_view found, std::string_view expected) {
    return format_error(base::record_words::invalid_value(found, expected));
}

base::Error invalid_length(std::size_t length, std::string_view expected) {
    return format_error(base::record_words::invalid_length(length, expected));
}

base::Error too_long(std::size_t length) { return invalid_length(length, "fewer elements in array"); }

base::Error duplicate_field(std::string_view key) { return format_error(base::record_words::duplicate_field(key)); }

base::Error missing_field(std::string_view key) { return format_error(base::record_words::missing_field(key)); }

base::Error unknown_variant(std::string_view name, std::string_view expected) {
    return format_error(base::record_words::unknown_variant(name, expected));
}

base::JsonReadOptions json_options() { return {.max_depth = 127, .refuse_duplicate_keys = false}; }

base::Result<std::string> read_variant(const base::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        // Refuses an empty object as well as one of several members, so begin() below always has a
        // member to point at.
        if (value.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
        // Read through a named iterator: a binding to the items() proxy's
        // element outlives the proxy it points into.
        auto member = value.begin();
        // The error names the inner value, not the object: {"italic": 1} is reported as integer
        // `1` where a unit variant was expected.
        if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit variant"));
        return member.key();
    }
    return std::unexpected(invalid_type(value, "string or map"));
}

base::Result<float> read_f32(const base::Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
    // The nearest float; magnitudes beyond its range become infinite rather
    // than an undefined conversion.
    double number = value.get<double>();
    // 1e39 becomes infinity here, so a caller that needs a finite size must check for it. A NaN
    // fails both comparisons and stays NaN through the cast.
    if (number > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (number < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

base::Result<bool> read_bool(const base::Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

base::Result<std::string> read_string(const base::Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

base::Result<std::uint64_t> read_u64(const base::Json& value) {
    // The unsigned test has to come first, because is_number_integer() is true for unsigned values
    // too. What reaches the second test is signed: -700 is an invalid value, while 1.5 or "1" is
    // an invalid type.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        return std::unexpected(invalid_value(fmt::format("integer `{}`", value.get<std::int64_t>()), "u64"));
    }
    return std::unexpected(invalid_type(value, "u64"));
}

}  // namespace theme::reading
