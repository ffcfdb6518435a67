/*
 * Turns single JSON values into C++ values under two policies: a strict reader returns an error
 * for a value of the wrong kind, while a lenient one reports it as absent so that the record
 * around it can still be read. Record readers call these once a walk over a shape has picked a
 * member out; for a tagged union, split_tagged comes first and hands over the tag and the members
 * to walk. Long texts pass through bounded_text, which both policies share. Apart from one shared
 * empty text, nothing is kept between calls.
 */
#include "agent/protocol/reading.h"

#include <limits>

namespace acp {

// Built on the first call, once even with several threads, and then shared, so empty texts need no
// allocation of their own.
const std::shared_ptr<const std::string>& SharedText::empty() {
    static const auto text = std::make_shared<const std::string>();
    return text;
}

namespace detail {

std::unexpected<base::Error> fail_read(std::string message) {
    return base::fail(ProtocolErrorKind::Read, std::move(message));
}

// The result points into `value` and copies nothing, so `value` must outlive it. In the object
// form the tag is found by key, wherever it stands; in the array form it is element 0 and the
// members start at offset 1.
Result<TaggedValue> split_tagged(const Json& value, std::string_view tag_key, std::string_view type_name) {
    if (value.is_object()) {
        auto it = value.find(tag_key);
        if (it == value.end()) return missing_field(tag_key);
        return TaggedValue{&*it, Members{&value, tag_key, 0}};
    }
    if (value.is_array()) {
        if (value.empty()) return missing_field(tag_key);
        return TaggedValue{&value[0], Members{&value, {}, 1}};
    }
    return invalid_type(value, fmt::format("internally tagged enum {}", type_name));
}

std::unexpected<base::Error> no_variant_matched(std::string_view type_name) {
    return fail_read(fmt::format("data did not match any variant of untagged enum {}", type_name));
}

std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return std::nullopt;
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get_ref<const std::string&>();
}

std::string bounded_text(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The note counts in the limit, so that a text cut once reads back as it
    // is: a record written and read again keeps its words.
    std::size_t cut = limit;
    // A shorter cut raises the count in the note, which can lengthen the note and force a still
    // shorter cut, hence the loop. With 120 ASCII bytes and a limit of 50, the cut goes 50, 16,
    // 15: the last note says 105 and takes 35 bytes, and 15 + 35 is 50.
    std::string note;
    for (;;) {
        note = fmt::format("\u2026 ({} more bytes were left out.)", text.size() - cut);
        // The step back below leaves UTF-8 continuation bytes (10xxxxxx), so the cut never splits
        // a character.
        std::size_t fits = limit > note.size() ? limit - note.size() : 0;
        while (fits > 0 && (static_cast<unsigned char>(text[fits]) & 0xC0) == 0x80) --fits;
        // `note` was built from `cut`, so stopping here keeps its count equal to the bytes
        // dropped. Otherwise `cut` strictly falls, which ends the loop.
        if (fits >= cut) break;
        cut = fits;
    }
    text.resize(cut);
    text += note;
    return text;
}

Result<std::string> read_bounded_string(const Json& value, std::size_t limit) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return bounded_text(value.get_ref<const std::string&>(), limit);
}

std::optional<std::string> lenient_bounded_string(const Json& value, std::size_t limit) {
    if (!value.is_string()) return std::nullopt;
    return bounded_text(value.get_ref<const std::string&>(), limit);
}

Result<std::string> read_path_text(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "path string");
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > max_path_text)
        return fail_read(fmt::format("a path of {} bytes is longer than any path can be", text.size()));
    return text;
}

Result<SharedText> read_id(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return SharedText(value.get_ref<const std::string&>());
}

// Unsigned is tested first because is_number_integer is true for it too, and a number above the
// int64 range would not survive the signed path. A float such as 3.0 is refused.
Result<std::uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return invalid_value(fmt::format("integer `{}`", n), "u64");
        return static_cast<std::uint64_t>(n);
    }
    return invalid_type(value, "u64");
}

Result<double> read_f64(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.get<double>();
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<Meta> read_meta(const Json& value) {
    if (value.is_null()) return Meta{};
    if (!value.is_object()) return invalid_type(value, "a map");
    return Meta{value};
}

std::optional<std::string> lenient_string(const Json& value) { return base::string_value(value); }

Meta lenient_meta(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> lenient_i64(const Json& value) { return base::i64_value(value); }

// 4294967295 is read; 4294967296 and -1 count as absent instead of wrapping.
std::optional<std::uint32_t> lenient_u32(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;  // true for unsigned ones too
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::optional<Json> lenient_raw(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value;
}

ThreeState<std::string> three_state_string(const Json& value, std::size_t limit) {
    if (value.is_null()) return ThreeState<std::string>::null();
    if (value.is_string()) return ThreeState<std::string>(bounded_text(value.get_ref<const std::string&>(), limit));
    return {};
}

ThreeState<Json> three_state_object(const Json& value) {
    if (value.is_null()) return ThreeState<Json>::null();
    if (value.is_object()) return ThreeState<Json>(value);
    return {};
}

bool is_unit(const Json& value, UnitForm form) {
    if (value.is_null()) return true;
    return form == UnitForm::NullOrEmptyObject && value.is_object() && value.empty();
}

// With names {"x", "y"}, both "y" and {"y": null} give 1, and {"y": {}} does so under
// NullOrEmptyObject alone. The size check comes before begin() is dereferenced, so an empty object
// fails there. An unknown key is reported before its value is looked at.
Result<std::size_t> read_unit_enum(const Json& value, std::span<const std::string_view> names, UnitForm form) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (auto index = index_of(names, text)) return *index;
        return unknown_variant(text, names);
    }
    if (value.is_object()) {
        if (value.size() != 1) return invalid_value("map", "map with a single key");
        const auto& [key, inner] = *value.get_ref<const Json::object_t&>().begin();
        auto index = index_of(names, key);
        if (!index) return unknown_variant(key, names);
        if (!is_unit(inner, form)) return invalid_type(inner, "unit");
        return *index;
    }
    return invalid_type(value, "string or map");
}

void write_meta(Json& object, const Meta& meta) {
    if (meta) object["_meta"] = *meta;
}

}  // namespace detail
}  // namespace acp
