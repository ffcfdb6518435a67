/*
 * Reads single JSON values into typed ones, failing with a message that names the expected type
 * instead of converting loosely. The narrower readers build on the wider ones: read_u32 checks the
 * range after read_u64, and areas, sizes and screens go through read_fixed. The two writers at the
 * end give areas the array shape that read_area and read_areas take back.
 */
#include "uitest/record_values.h"

#include <limits>

#include <fmt/format.h>

namespace uitest::detail {

namespace {

// Reads an array of exactly `n` elements, worded as a fixed-size sequence.
template <typename E, std::size_t N, typename Read>
base::Result<std::array<E, N>> read_fixed(const Json& value, std::string_view expected, Read&& read) {
    // A short array fails before any element is read, a long one only after the first N passed.
    // Five numbers for an area thus fail as too long, unless one of the first four is bad, which
    // is then what gets reported.
    if (!value.is_array()) return base::invalid_type(value, expected);
    if (value.size() < N) return base::invalid_length(value.size(), expected);
    std::array<E, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = QM_TRY(read(value[i]));
    if (value.size() > N) return base::invalid_length(value.size(), fmt::format("{} elements in sequence", N));
    return out;
}

}  // namespace

base::Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return base::invalid_type(value, "a string");
    return value.get_ref<const std::string&>();
}

base::Result<std::optional<std::string>> read_optional_string(const Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    return std::optional<std::string>(QM_TRY(read_string(value)));
}

base::Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return base::invalid_type(value, "a boolean");
    return value.get<bool>();
}

base::Result<double> read_f64(const Json& value) {
    // Whole numbers pass too, so 1 reads as 1.0.
    if (!value.is_number()) return base::invalid_type(value, "f64");
    return value.get<double>();
}

base::Result<std::int64_t> read_i64(const Json& value) {
    // The JSON library keeps unsigned numbers as a type of their own, so they are checked against
    // the signed maximum before the cast: 9223372036854775808 is refused here instead of turning
    // negative.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return base::invalid_value(fmt::format("integer `{}`", n), "i64");
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return base::invalid_type(value, "i64");
}

base::Result<std::uint64_t> read_u64(const Json& value, std::string_view name) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Unsigned values have already returned, so this catches signed ones such as -1 and reports a
    // bad value, not a wrong type.
    if (value.is_number_integer())
        return base::invalid_value(fmt::format("integer `{}`", value.get<std::int64_t>()), name);
    return base::invalid_type(value, name);
}

base::Result<std::uint32_t> read_u32(const Json& value) {
    const std::uint64_t n = QM_TRY(read_u64(value, "u32"));
    // 4294967295 is the largest value that passes; without this check the cast would drop the
    // upper bits.
    if (n > std::numeric_limits<std::uint32_t>::max())
        return base::invalid_value(fmt::format("integer `{}`", n), "u32");
    return static_cast<std::uint32_t>(n);
}

base::Result<Area> read_area(const Json& value) {
    return read_fixed<std::uint32_t, 4>(value, "an array of length 4", read_u32);
}

base::Result<std::vector<Area>> read_areas(const Json& value) { return read_list<Area>(value, read_area); }

base::Result<std::optional<std::array<std::uint32_t, 2>>> read_size(const Json& value) {
    if (value.is_null()) return std::optional<std::array<std::uint32_t, 2>>();
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    return std::optional(QM_TRY((read_fixed<std::uint32_t, 2>(value, "a tuple of size 2", read_u32))));
}

base::Result<std::optional<ScreenSize>> read_screen(const Json& value) {
    if (value.is_null()) return std::optional<ScreenSize>();
    return std::optional(QM_TRY((read_fixed<std::int64_t, 2>(value, "a tuple of size 2", read_i64))));
}

// Gives the position in `names`, which callers cast or branch on, so the order of their lists
// matters. The match is exact, including case.
base::Result<std::size_t> read_tag(const Json& value, std::span<const std::string_view> names) {
    if (!value.is_string()) return base::invalid_type(value, "variant identifier");
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return i;
    return base::unknown_variant(text, names);
}

Json area_json(const Area& area) { return Json::array({area[0], area[1], area[2], area[3]}); }

Json areas_json(const std::vector<Area>& areas) {
    // Starts as an array so that no areas are written as [] and not as null, which read_areas
    // would refuse.
    Json out = Json::array();
    for (const Area& area : areas) out.push_back(area_json(area));
    return out;
}

}  // namespace uitest::detail
