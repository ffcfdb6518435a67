#pragma once

// The value readers of the UI test records, worded like every record reader
// ("invalid type: string \"a\", expected i64"). Internal to the component.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_reading.h"
#include "uitest/test_case.h"

namespace uitest::detail {

// A letter or a digit in the Unicode sense: alphabetic, or of a number category.
bool is_letter_or_digit(char32_t c);

base::Result<std::string> read_string(const Json& value);
// A string, or null for none.
base::Result<std::optional<std::string>> read_optional_string(const Json& value);
base::Result<bool> read_bool(const Json& value);
base::Result<double> read_f64(const Json& value);
base::Result<std::int64_t> read_i64(const Json& value);
// An unsigned integer; `name` is the type the messages name ("u64", "usize").
base::Result<std::uint64_t> read_u64(const Json& value, std::string_view name = "u64");
base::Result<std::uint32_t> read_u32(const Json& value);
// Four unsigned 32-bit numbers.
base::Result<Area> read_area(const Json& value);
base::Result<std::vector<Area>> read_areas(const Json& value);
// Two signed 64-bit numbers, or null for none.
base::Result<std::optional<ScreenSize>> read_screen(const Json& value);
// Two unsigned 32-bit numbers, or null for none.
base::Result<std::optional<std::array<std::uint32_t, 2>>> read_size(const Json& value);

// A tag of a union: a string naming one of `names`.
base::Result<std::size_t> read_tag(const Json& value, std::span<const std::string_view> names);

// A list of records read one by one; the first failure fails the list.
template <typename T, typename Read>
base::Result<std::vector<T>> read_list(const Json& value, Read&& read) {
    if (!value.is_array()) return base::invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(QM_TRY(read(element)));
    return out;
}

// A record of its own object: each member the shape names is handed to
// `fill(record, index, value)`; anything but an object fails.
template <typename T, typename Fill>
base::Result<T> read_object(const base::RecordShape& shape, const Json& value, Fill&& fill) {
    if (!value.is_object()) return base::invalid_type(value, shape.type);
    T out{};
    QM_TRY(base::walk_shape(shape, base::RecordMembers::of(value),
                            [&](std::size_t index, const Json& member) { return fill(out, index, member); }));
    return out;
}

Json area_json(const Area& area);
Json areas_json(const std::vector<Area>& areas);
template <typename T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace uitest::detail
