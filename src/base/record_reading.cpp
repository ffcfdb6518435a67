/*
 * Words the failures a record reader reports and turns each into an error of the one kind `Read`.
 * For a type mismatch the value found is first named by its JSON type, and the message is built
 * around that name. Each message ends in `record_error`, whose `std::unexpected` a reader can
 * return directly, whatever value type its own result has.
 */
#include "base/record_reading.h"

#include "base/record_words.h"

namespace base {

namespace {

std::string float_text(double d) {
    // NaN and the infinities dump as `null`; its `n` keeps the `.0` off, as the `e` of 1e+30 does.
    std::string text = Json(d).dump();
    // Whole floats keep a decimal point so that 3.0 is not taken for 3.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "unit value";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // Kept apart from the signed case: 18446744073709551615 read as a signed integer would
        // come out as -1.
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            // The dump adds the quotes and escapes. Bytes that are not UTF-8 would make it throw
            // under the default handler; `replace` writes U+FFFD for them.
            return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::unexpected<Error> record_error(std::string message) { return fail(RecordErrorKind::Read, std::move(message)); }

std::unexpected<Error> missing_field(std::string_view key) { return record_error(record_words::missing_field(key)); }

std::unexpected<Error> duplicate_field(std::string_view key) {
    return record_error(record_words::duplicate_field(key));
}

std::unexpected<Error> invalid_type(const Json& found, std::string_view expected) {
    return record_error(record_words::invalid_type(describe_value(found), expected));
}

// `found` comes already worded, unlike in `invalid_type`, which names the value itself.
std::unexpected<Error> invalid_value(std::string_view found, std::string_view expected) {
    return record_error(record_words::invalid_value(found, expected));
}

std::unexpected<Error> invalid_length(std::size_t length, std::string_view expected) {
    return record_error(record_words::invalid_length(length, expected));
}

std::unexpected<Error> unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    // Ends in a comma so that each case can finish the sentence, the empty list without the word
    // `expected`.
    std::string message = fmt::format("unknown variant `{}`, ", text);
    switch (names.size()) {
        case 0:
            message += "there are no variants";
            break;
        case 1:
            message += fmt::format("expected `{}`", names[0]);
            break;
        case 2:
            message += fmt::format("expected `{}` or `{}`", names[0], names[1]);
            break;
        default:
            message += "expected one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i) message += ", ";
                message += fmt::format("`{}`", names[i]);
            }
    }
    return record_error(std::move(message));
}

}  // namespace base
