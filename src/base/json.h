#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where one member of the outermost object, or one element of the outermost
// array, stands in the text it was read from: byte offsets, each end just
// past its last byte.
struct JsonMemberAt {
    std::string key;            // empty for an array element
    std::size_t key_begin = 0;  // the key's opening quote
    std::size_t key_end = 0;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

// A document read with the places of its outermost members, for messages
// that point into the text and for records that tell a repeated key of their
// own from one inside a value they skip.
struct JsonDocument {
    Json value;
    // Every member in the order written, a repeated key each time.
    std::vector<JsonMemberAt> members;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    // The text read; it must outlive the document for member_value.
    std::string_view text;

    bool has_repeated_key() const;
    // The value of members[ordinal], the one written there even when its key
    // is repeated.
    [[nodiscard]] Result<Json> member_value(std::size_t ordinal) const;
};
[[nodiscard]] Result<JsonDocument> parse_json_document(std::string_view text, const JsonReadOptions& options = {});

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

// What a one-letter escape of a JSON string stands for ('n' for a line
// feed); none for 'u' and for letters that are no escape.
std::optional<char> json_short_escape(char letter);

// The name of a value's kind as it appears in messages ("a string", "null").
std::string_view json_kind_name(const Json& value);

}  // namespace base
