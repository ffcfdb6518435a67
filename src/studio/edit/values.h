#pragma once

// The small values every studio edit record shares (colours, rectangles,
// pixel sizes, points) and the reading rules of the records' JSON forms.
// Readers check types only; ranges belong to the edit checks.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace studio {

using base::Json;

// What a reader or an edit check hands back: the value, or one agent-facing
// message.
template <typename T = void>
using Read = base::Result<T>;

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// "#rgb", "#rrggbb" or "#rrggbbaa" in either case, blanks around ignored.
std::optional<Color> parse_color(std::string_view text);
// "#rrggbb", with the alpha pair only below 255.
std::string color_text(Color color);

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;

    // Held inside a W × H picture with sides of at least one pixel.
    Rect clamp_to(float w, float h) const;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Halves away from zero, saturating into 32 unsigned bits (NaN gives 0).
std::uint32_t round_u32(double value);

// ----- Writing

// An empty object with room for `members`: growing it later copies the
// members it holds, a whole list of marks among them, since its entries'
// keys are const.
Json object_with_room(std::size_t members);

// A float widened to a double; null when not finite.
Json float_json(double value);
Json color_json(Color color);
Json optional_color_json(const std::optional<Color>& color);
Json point_json(Point point);
Json rect_json(const Rect& rect);
Json size_json(const Size& size);

// ----- Reading, with messages worded as the JSON reader words them

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);
std::string unknown_field(std::string_view key, std::span<const std::string_view> fields);
std::string missing_field(std::string_view key);
std::string unknown_variant(std::string_view tag, std::span<const std::string_view> tags);
// "string \"x\"", "integer `3`", "floating point `2.5`", "map", ...
std::string unexpected_text(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

Read<float> read_f32(const Json& value);
Read<double> read_f64(const Json& value);
Read<std::uint8_t> read_u8(const Json& value);
Read<std::uint32_t> read_u32(const Json& value);
// null is none.
Read<std::optional<std::uint32_t>> read_optional_u32(const Json& value);
Read<bool> read_bool(const Json& value);
Read<std::string> read_string(const Json& value);
Read<Color> read_color(const Json& value);
Read<std::optional<Color>> read_optional_color(const Json& value);
Read<Point> read_point(const Json& value);
// A list of mark or overlay ids.
Read<std::vector<std::uint32_t>> read_id_list(const Json& value);
// An enumeration without data: its tag, or an object whose single key is the
// tag with the value null; the index of the tag.
Read<std::size_t> read_tag(const Json& value, std::span<const std::string_view> tags, std::string_view name);

// Reads a closed record in object or array form. `visit(index, value)` reads
// one field; `required` has bit i set for field i. `name` is the record's name
// in messages ("struct Rect").
template <typename Visit>
Read<void> read_record(const Json& value, std::string_view name, std::span<const std::string_view> fields,
                       std::uint64_t required, Visit&& visit);

// Reads an optional record: null is none.
template <typename T, typename Reader>
Read<std::optional<T>> read_optional(const Json& value, Reader&& reader) {
    if (value.is_null()) return std::optional<T>();
    T read = QM_TRY(reader(value));
    return std::optional<T>(std::move(read));
}

Read<Rect> read_rect(const Json& value);
Read<Size> read_size(const Json& value);

// ----- Template bodies

namespace detail {
std::string invalid_length(std::size_t found, std::string_view name, std::size_t fields);
}

template <typename Visit>
Read<void> read_record(const Json& value, std::string_view name, std::span<const std::string_view> fields,
                       std::uint64_t required, Visit&& visit) {
    std::uint64_t met = 0;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            std::size_t index = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == key) index = i;
            if (index == fields.size()) return base::fail(unknown_field(key, fields));
            if (Read<void> r = visit(index, member); !r) return r;
            met |= std::uint64_t{1} << index;
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if ((required >> i & 1u) && !(met >> i & 1u)) return base::fail(missing_field(fields[i]));
        return {};
    }
    if (value.is_array()) {
        const std::size_t count = value.size();
        std::size_t least = 0;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (required >> i & 1u) least = i + 1;
        if (count > fields.size() || count < least)
            return base::fail(detail::invalid_length(count, name, fields.size()));
        for (std::size_t i = 0; i < count; ++i)
            if (Read<void> r = visit(i, value[i]); !r) return r;
        return {};
    }
    return base::fail(invalid_type(value, name));
}

}  // namespace studio
