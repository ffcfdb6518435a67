#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace base {

// Every stored or exchanged record keeps its members in the order written.
using Json = nlohmann::ordered_json;

enum class JsonErrorKind { Syntax, TooDeep, DuplicateKey, TrailingCharacters };
constexpr std::string_view error_domain(JsonErrorKind) { return "json"; }

struct JsonReadOptions {
    // Containers may nest this deep; one more level is refused.
    int max_depth = 128;
    bool refuse_duplicate_keys = false;
};

// Reads one JSON document that may be followed only by white space. Integers
// without a sign become unsigned, negative ones signed, everything else a
// double; errors name the line and column (1-based) of the fault, e.g.
// "expected value at line 1 column 1".
[[nodiscard]] Result<Json> parse_json(std::string_view text, const JsonReadOptions& options = {});

// Compact text, as stored and sent. Invalid UTF-8 in strings is replaced
// rather than thrown; a non-finite float becomes null.
std::string to_json_text(const Json& value);
// Two-space indented text, for files people read.
std::string to_json_text_pretty(const Json& value);

// Lenient readers for control-method parameters: a member of the wrong type
// counts as absent.
std::optional<std::string> json_string(const Json& object, std::string_view key);
std::optional<bool> json_bool(const Json& object, std::string_view key);
std::optional<std::uint64_t> json_u64(const Json& object, std::string_view key);
std::optional<std::int64_t> json_i64(const Json& object, std::string_view key);
std::optional<double> json_f64(const Json& object, std::string_view key);
const Json* json_member(const Json& object, std::string_view key);
const Json* json_object(const Json& object, std::string_view key);
const Json* json_array(const Json& object, std::string_view key);

// The name of a value's kind as it appears in messages ("a string", "null").
std::string_view json_kind_name(const Json& value);

}  // namespace base
