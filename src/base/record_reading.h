#pragma once

// The wording of record reading failures and the walk that checks a record's
// shape, shared by every reader that answers in these forms: "missing field
// `…`", "duplicate field `…`", "unknown variant `…`, expected …", "invalid
// type: …, expected …", "invalid length …, expected …" and "invalid value: …,
// expected …". Built on walk_record, which finds the members.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"

namespace base {

enum class RecordErrorKind { Read };
constexpr std::string_view error_domain(RecordErrorKind) { return "record"; }

// How a value found in the wrong place is named in messages: "unit value",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"",
// "sequence", "map".
std::string describe_value(const Json& value);

std::unexpected<Error> record_error(std::string message);
std::unexpected<Error> missing_field(std::string_view key);
std::unexpected<Error> duplicate_field(std::string_view key);
std::unexpected<Error> invalid_type(const Json& found, std::string_view expected);
std::unexpected<Error> invalid_value(std::string_view found, std::string_view expected);
std::unexpected<Error> invalid_length(std::size_t length, std::string_view expected);
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::unexpected<Error> unknown_variant(std::string_view text, std::span<const std::string_view> names);

// The members of a record as its reader sees them: a JSON object (possibly
// one that also carries the tag member of an enclosing union, which the
// record must not see) or the elements of a JSON array from some index on
// (after the tag of the union).
struct RecordMembers {
    const Json* value = nullptr;
    // Object form: the member with this key is not part of the record.
    std::string_view skip_key;
    // Array form: the record's fields start at this element.
    std::size_t first = 0;

    static RecordMembers of(const Json& value) { return RecordMembers{&value, {}, 0}; }
};

// The shape of a record: its name in type errors ("struct Cost"), its keys in
// declared order (also the order of the array form), which keys are required,
// and what a too long array form is told it should have been.
struct RecordShape {
    std::string_view type;
    std::span<const std::string_view> keys;
    std::uint32_t required = 0;
    std::string_view too_long;
};

// Walks a record's members: in object form every member whose key is one of
// the shape's keys, in member order (other members are skipped unexamined); in
// array form the elements by position. `read(index, value)` reads one field and
// may fail. Afterwards a required key not met fails with "missing field" (in
// declared order), a required position past the end with "invalid length", and
// extra elements with "invalid length" and the shape's too-long text. Any other
// JSON value fails with an invalid-type error naming the shape. Gives the set
// of keys met, bit i for key i.
template <typename Read>
Result<std::uint32_t> walk_shape(const RecordShape& shape, const RecordMembers& members, Read&& read) {
    const Json& value = *members.value;
    const std::size_t count = shape.keys.size();
    const RecordWalk walked = QM_TRY(walk_record(
        value, shape.keys, [&](std::size_t index, const Json& field, std::size_t) { return read(index, field); },
        {.first = members.first, .skip_key = members.skip_key}));
    const auto met = static_cast<std::uint32_t>(walked.met);
    switch (walked.form) {
        case RecordForm::Object:
            if (auto missing = walked.first_missing(shape.required)) return missing_field(shape.keys[*missing]);
            return met;
        case RecordForm::Array:
            if (auto missing = walked.first_missing(shape.required))
                return invalid_length(*missing,
                                      fmt::format("{} with {} element{}", shape.type, count, count == 1 ? "" : "s"));
            if (walked.elements > count) return invalid_length(walked.elements, shape.too_long);
            return met;
        case RecordForm::Other:
            break;
    }
    return invalid_type(value, shape.type);
}

}  // namespace base
