/*
 * Turns colours, points, rectangles, sizes and ids into JSON and back, and words the messages for
 * input that does not fit. The writers return no error: a float that is not finite becomes null.
 * The readers work from the outer shape inwards, so a rectangle goes through read_record, then
 * read_f32 for each field, and the first error met is handed up in place of a value. Nothing is
 * kept between calls, and clamp_to works on a copy.
 */
#include "studio/edit/values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/hex.h"
#include "base/record_words.h"

namespace studio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string float_text(double value) {
    // The reader shows a whole float with its fraction, as written in JSON.
    std::string text = fmt::format("{}", value);
    // 3.0 formats as "3" and becomes "3.0"; "2.5" and "1e+20" already read as floats, and inf or
    // nan must not get a fraction.
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::optional<Color> parse_color(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // Testing for empty first matters, since text of blanks alone has been trimmed to nothing and
    // has no front.
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.remove_prefix(1);
    int digits[8] = {};
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
    // A negative digit value marks a character that is not hexadecimal, a blank between digits
    // included, and refuses the whole text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((digits[i] = base::hex_digit_value(text[i])) < 0) return std::nullopt;
    auto byte = [&](int hi, int lo) { return static_cast<std::uint8_t>(hi * 16 + lo); };
    // Each short digit is doubled: "#f80" gives 255, 136, 0. Alpha keeps its default of 255 here
    // and in the six-digit form.
    if (text.size() == 3)
        return Color{byte(digits[0], digits[0]), byte(digits[1], digits[1]), byte(digits[2], digits[2])};
    Color color{byte(digits[0], digits[1]), byte(digits[2], digits[3]), byte(digits[4], digits[5])};
    if (text.size() == 8) color.a = byte(digits[6], digits[7]);
    return color;
}

std::string color_text(Color color) {
    // Leaving out a full alpha loses nothing, because parse_color puts 255 back; an alpha of 128
    // is written as a trailing "80".
    if (color.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.r, color.g, color.b, color.a);
}

// Corners are settled before extents, since the room for a width depends on the clamped x. In a
// picture 100 wide, x 120 and width 50 become x 99 and width 1. With x -10 the corner moves to 0
// and the width stays 50: the part outside is not subtracted.
Rect Rect::clamp_to(float w, float h) const {
    Rect out = *this;
    // A NaN corner fails every comparison; it is taken as 0.
    auto corner = [](float v, float side) {
        float c = v > 0 ? v : 0;
        return std::min(c, std::max(side - 1, 0.0f));
    };
    auto extent = [](float v, float room) {
        // The room falls below 1 only when the picture's side does; the extent is still 1 then.
        const float most = std::max(room, 1.0f);
        // Written as a negated test so that NaN also gives 1.
        if (!(v >= 1)) return 1.0f;
        return std::min(v, most);
    };
    out.x = corner(x, w);
    out.y = corner(y, h);
    out.width = extent(width, w - out.x);
    out.height = extent(height, h - out.y);
    return out;
}

std::uint32_t round_u32(double value) {
    if (!(value > 0)) return 0;
    const double rounded = std::round(value);
    // Compared before the cast, because converting a double outside the target's range is
    // undefined; infinity ends here too.
    if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

Json object_with_room(std::size_t members) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(members);
    return out;
}

// JSON has no NaN or infinity. The null written instead is refused by read_f32, so such a value
// does not read back.
Json float_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
Json color_json(Color color) { return color_text(color); }
// None is written as null, which read_optional_color turns back into none.
Json optional_color_json(const std::optional<Color>& color) { return color ? Json(color_text(*color)) : Json(nullptr); }
Json point_json(Point point) {
    // Built in place: a pen's thousands of points are most of an edit's JSON.
    Json out(Json::value_t::array);
    auto& pair = out.get_ref<Json::array_t&>();
    pair.reserve(2);
    // x goes first, the order in which read_point takes the pair.
    for (const float v : {point.x, point.y}) {
        if (std::isfinite(v))
            pair.emplace_back(static_cast<double>(v));
        else
            pair.emplace_back(nullptr);
    }
    return out;
}

Json rect_json(const Rect& rect) {
    Json out = Json::object();
    out["x"] = float_json(rect.x);
    out["y"] = float_json(rect.y);
    out["width"] = float_json(rect.width);
    out["height"] = float_json(rect.height);
    return out;
}

Json size_json(const Size& size) {
    Json out = Json::object();
    // The sides are stored as unsigned numbers, the only kind read_u32 accepts.
    out["width"] = size.width;
    out["height"] = size.height;
    return out;
}

std::string expected_names(std::span<const std::string_view> names) {
    if (names.empty()) return "there are no fields";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> fields) {
    return fmt::format("unknown field `{}`, expected {}", key, expected_names(fields));
}

std::string missing_field(std::string_view key) { return base::record_words::missing_field(key); }

std::string unknown_variant(std::string_view tag, std::span<const std::string_view> tags) {
    return base::record_words::unknown_variant(tag, expected_names(tags));
}

std::string unexpected_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            // Written as JSON text, so quotes and control characters inside the string arrive
            // escaped in the message.
            return fmt::format("string {}", base::to_json_text(value));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return base::record_words::invalid_type(unexpected_text(value), expected);
}

std::string detail::invalid_length(std::size_t found, std::string_view name, std::size_t fields) {
    // For a rectangle the expected part reads "struct Rect with 4 elements".
    return base::record_words::invalid_length(found, fmt::format("{} with {} elements", name, fields));
}

Read<float> read_f32(const Json& value) {
    if (!value.is_number()) return base::fail(invalid_type(value, "f32"));
    // Integers pass as well, and narrowing rounds to the nearest float: 16777217 becomes 16777216.
    return static_cast<float>(value.get<double>());
}

Read<double> read_f64(const Json& value) {
    if (!value.is_number()) return base::fail(invalid_type(value, "f64"));
    return value.get<double>();
}

namespace {

// `most` is inclusive: for u8, 255 passes and 256 is an invalid value. A float is an invalid type
// even when whole, such as 2.0.
Read<std::uint64_t> read_unsigned(const Json& value, std::uint64_t most, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > most) return base::fail(base::record_words::invalid_value(fmt::format("integer `{}`", n), name));
        return n;
    }
    // is_number_integer also holds for unsigned numbers, so this test must come second. Parsed
    // text gets here with a negative number; a Json built from a signed int is refused too, even
    // when positive.
    if (value.is_number_integer())
        return base::fail(
            base::record_words::invalid_value(fmt::format("integer `{}`", value.get<std::int64_t>()), name));
    return base::fail(invalid_type(value, name));
}

}  // namespace

Read<std::uint8_t> read_u8(const Json& value) {
    // The cast cannot cut anything off, as larger numbers have already been refused.
    return static_cast<std::uint8_t>(QM_TRY(read_unsigned(value, 255, "u8")));
}

Read<std::uint32_t> read_u32(const Json& value) {
    return static_cast<std::uint32_t>(QM_TRY(read_unsigned(value, 4294967295u, "u32")));
}

Read<std::optional<std::uint32_t>> read_optional_u32(const Json& value) {
    if (value.is_null()) return std::optional<std::uint32_t>();
    return std::optional(QM_TRY(read_u32(value)));
}

Read<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return base::fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Read<std::string> read_string(const Json& value) {
    if (!value.is_string()) return base::fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Read<Color> read_color(const Json& value) {
    if (!value.is_string()) return base::fail(invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    auto color = parse_color(text);
    // The message quotes the text as it was given, blanks included, since parse_color trims only
    // its own view.
    if (!color) return base::fail(fmt::format("`{}` is not a color: write #rrggbb or #rrggbbaa", text));
    return *color;
}

Read<std::optional<Color>> read_optional_color(const Json& value) {
    if (value.is_null()) return std::optional<Color>();
    return std::optional<Color>(QM_TRY(read_color(value)));
}

Read<Point> read_point(const Json& value) {
    if (!value.is_array()) return base::fail(invalid_type(value, "a tuple of size 2"));
    // The length is checked before indexing; a third element is refused, not ignored.
    if (value.size() != 2) return base::fail(base::record_words::invalid_length(value.size(), "a tuple of size 2"));
    const float x = QM_TRY(read_f32(value[0]));
    const float y = QM_TRY(read_f32(value[1]));
    return Point{x, y};
}

Read<std::vector<std::uint32_t>> read_id_list(const Json& value) {
    if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
    std::vector<std::uint32_t> ids;
    ids.reserve(value.size());
    // One bad id refuses the whole list. Order and duplicates are kept, and an empty array gives
    // an empty list.
    for (const Json& element : value) ids.push_back(QM_TRY(read_u32(element)));
    return ids;
}

Read<std::size_t> read_tag(const Json& value, std::span<const std::string_view> tags, std::string_view name) {
    // Points at text held inside `value`, so no tag is copied; both accepted forms then share the
    // search below.
    const std::string* tag = nullptr;
    if (value.is_string()) {
        tag = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        // Exactly one member is required, which also makes begin() valid to read.
        if (value.size() != 1) return base::fail(base::record_words::invalid_value("map", "map with a single key"));
        const auto item = value.items().begin();
        if (!item.value().is_null()) return base::fail(invalid_type(item.value(), "unit variant"));
        // An object's key() refers to the key stored in `value`, so the pointer stays good after
        // `item` is gone.
        tag = &item.key();
    } else {
        return base::fail(invalid_type(value, name));
    }
    // The result is a position in `tags`, so a caller that maps it to an enumeration relies on
    // both having the same order.
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == *tag) return i;
    return base::fail(unknown_variant(*tag, tags));
}

namespace {
// The order here fixes three things: the index passed to the visitor, the bit in the required
// mask, and the place in the array form.
constexpr std::string_view rect_fields[] = {"x", "y", "width", "height"};
constexpr std::string_view size_fields[] = {"width", "height"};
}  // namespace

Read<Rect> read_rect(const Json& value) {
    Rect rect;
    // Must list the members in the order of rect_fields: [1, 2, 30, 40] puts 30 into slot 2, the
    // width.
    float* slots[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    QM_TRY(read_record(value, "struct Rect", rect_fields, 0b1111, [&](std::size_t i, const Json& v) -> Read<void> {
        *slots[i] = QM_TRY(read_f32(v));
        return {};
    }));
    return rect;
}

Read<Size> read_size(const Json& value) {
    Size size;
    std::uint32_t* slots[] = {&size.width, &size.height};
    // Both bits are set, so {"width": 640} fails for the missing height and [640] for its length.
    // A side of 0 passes.
    QM_TRY(read_record(value, "struct Size", size_fields, 0b11, [&](std::size_t i, const Json& v) -> Read<void> {
        *slots[i] = QM_TRY(read_u32(v));
        return {};
    }));
    return size;
}

}  // namespace studio
