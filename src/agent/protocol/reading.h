#pragma once

// The reading rules every agent-protocol record follows, in one place: the
// texts of reading errors, the walk over a record's members in object or
// array form, strict and lenient value readers, and small enums given as a
// name or as a one-member object. Internal to the records' sources.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/protocol/common.h"
#include "base/json_record.h"
#include "base/record_reading.h"

namespace acp::detail {

// The wording of reading failures is the one of every record reader.
inline std::string describe(const Json& value) { return base::describe_value(value); }
std::unexpected<base::Error> fail_read(std::string message);
using base::invalid_length;
using base::invalid_type;
using base::invalid_value;
using base::missing_field;
using base::unknown_variant;
std::unexpected<base::Error> no_variant_matched(std::string_view type_name);

// An internally tagged union arrives as an object with a tag member, or as an
// array whose first element is the tag: its tag and the members its variant
// reads. `type_name` names the union in the message for any other value.
struct TaggedValue {
    const Json* tag = nullptr;
    Members members;
};
Result<TaggedValue> split_tagged(const Json& value, std::string_view tag_key, std::string_view type_name);

std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view text);

using Shape = base::RecordShape;

template <typename Read>
Result<std::uint32_t> walk(const Shape& shape, const Members& members, Read&& read) {
    return base::walk_shape(shape, members, std::forward<Read>(read));
}

// Strict readers: the value must be of the kind, or the record fails.
Result<std::string> read_string(const Json& value);
Result<SharedText> read_id(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<double> read_f64(const Json& value);
Result<bool> read_bool(const Json& value);
// "_meta" where null means none and anything but an object fails.
Result<Meta> read_meta(const Json& value);

// An agent may send a text of any length: `bounded_text` keeps at most
// `limit` bytes, cut where a character starts, and ends what it kept with a
// note of how many bytes were left out. The readers below read through it.
std::string bounded_text(std::string text, std::size_t limit);
Result<std::string> read_bounded_string(const Json& value, std::size_t limit);
std::optional<std::string> lenient_bounded_string(const Json& value, std::size_t limit);
// A path no longer than the system allows one to be; a longer one fails, as
// a cut path would name another file.
Result<std::string> read_path_text(const Json& value);

// Lenient readers: a value of another kind, null included, counts as absent.
std::optional<std::string> lenient_string(const Json& value);
Meta lenient_meta(const Json& value);
std::optional<std::int64_t> lenient_i64(const Json& value);
std::optional<std::uint32_t> lenient_u32(const Json& value);
// Raw JSON kept as received; only null counts as absent.
std::optional<Json> lenient_raw(const Json& value);

// A three-state text or object: null gives null, the kind gives the value,
// anything else gives not given.
ThreeState<std::string> three_state_string(const Json& value, std::size_t limit);
ThreeState<Json> three_state_object(const Json& value);

// What the value of a one-member object that names an enum value may be.
enum class UnitForm {
    NullOnly,
    NullOrEmptyObject,
};

// An enum without data given as its name, or as a one-member object whose key
// is the name and whose value is null (or an empty object, when allowed).
// Errors: "unknown variant", "invalid type: …, expected unit", "invalid value:
// map, expected map with a single key", "invalid type: …, expected string or map".
Result<std::size_t> read_unit_enum(const Json& value, std::span<const std::string_view> names, UnitForm form);
// True for null, or for an empty object when the form allows it.
bool is_unit(const Json& value, UnitForm form);

// A lenient list: the elements that read, in order, the others left out with
// their errors dropped; a value that is not an array gives nothing. An agent
// may send a list of any length, so at most `limit` elements are read;
// `left_out` gets how many came after them.
template <typename T, typename Read>
std::optional<std::vector<T>> lenient_list(const Json& value, std::size_t limit, Read&& read,
                                           std::size_t* left_out = nullptr) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> out;
    out.reserve(std::min(value.size(), limit));
    std::size_t seen = 0;
    for (const auto& element : value) {
        if (seen == limit) break;
        ++seen;
        if (auto item = read(element)) out.push_back(std::move(*item));
    }
    if (left_out) *left_out = value.size() - seen;
    return out;
}

// Writes "_meta" when present.
void write_meta(Json& object, const Meta& meta);

// Runs a reader and turns any exception into a reading failure, so that no
// exception leaves the component whatever the input.
template <typename F>
auto guarded(F&& reader) -> decltype(reader()) {
    try {
        return reader();
    } catch (const std::exception& e) {
        return fail_read(fmt::format("the value could not be read: {}", e.what()));
    } catch (...) {
        return fail_read("the value could not be read");
    }
}

// A record read member by member against its shape, with no exception let
// out; `fill` takes the record, each member's index and its value.
template <typename T, typename Fill>
Result<T> read_struct(const Shape& shape, const Json& value, Fill&& fill) {
    return guarded([&]() -> Result<T> {
        T out;
        auto walked = walk(shape, Members::of(value),
                           [&](std::size_t index, const Json& field) { return fill(out, index, field); });
        if (!walked) return std::unexpected(std::move(walked).error());
        return out;
    });
}

}  // namespace acp::detail
