/*
 * Turns single lines of JSON into requests and responses and back, and words the errors that go
 * with them. Both readers hand a table of fields and a callback to read_record, which parses the
 * line, walks its fields and lets the callback store each value. Failures that the code here finds
 * in a parsed line go through reader_error, which adds the position. The writers build a JSON
 * object and end it with the line feed that a line reader splits on. Nothing here keeps state
 * between calls.
 */
#include "control/messages.h"

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "base/debug_text.h"
#include "base/errno_text.h"
#include "base/json_record.h"
#include "base/record_words.h"

namespace control {

namespace {

// "at line L column C" for a reader that has consumed `consumed` bytes: the
// column is that of the last byte consumed, as JSON readers report it.
std::string position_text(std::string_view text, std::size_t consumed) {
    // A count past the end is cut to the text's length, so the loop below stays inside the text.
    consumed = std::min(consumed, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("at line {} column {}", line, consumed - line_start);
}

std::unexpected<base::Error> reader_error(std::string_view text, std::size_t consumed, std::string_view what) {
    return base::fail(ControlErrorKind::Json, fmt::format("{} {}", what, position_text(text, consumed)));
}

// Rust-style text of a float in messages: plain decimal digits, never an
// exponent, always with a decimal point.
std::string float_text(double value) {
    std::string s = fmt::format("{}", value);
    // Very large and very small values are formatted with an exponent, so the point is moved by
    // hand. "1.5e-07" has the digits "15", whole 1 and exponent -7, so point is -6 and the text
    // becomes "0.", six zeros and "15". "1e+20" has one digit and point 21, so 20 zeros follow the
    // digit.
    if (auto e = s.find('e'); e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        int exponent = std::stoi(s.substr(e + 1));
        bool negative = !mantissa.empty() && mantissa[0] == '-';
        // The sign would count as a digit in `whole`, so it comes off here and goes back on last.
        if (negative) mantissa.erase(0, 1);
        auto dot = mantissa.find('.');
        int whole = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
        std::string digits = mantissa;
        if (dot != std::string::npos) digits.erase(dot, 1);
        int point = whole + exponent;
        if (point <= 0)
            s = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        else if (static_cast<std::size_t>(point) >= digits.size())
            s = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        else
            s = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
        if (negative) s.insert(0, "-");
    }
    // Whole numbers get their point here, also those just padded with zeros: "5" becomes "5.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// How a value is named when it is not what the reader expected.
std::string unexpected_text(const base::Json& v) {
    switch (v.type()) {
        case base::Json::value_t::null:
            return "null";
        case base::Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        // Unsigned numbers are read as their own type, since one above the signed range would
        // print as negative through int64.
        case base::Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case base::Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case base::Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(v.get<double>()));
        case base::Json::value_t::string:
            return "string " + base::debug_quoted(v.get_ref<const std::string&>());
        case base::Json::value_t::array:
            return "sequence";
        case base::Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const base::Json& v, std::string_view expected) {
    return base::record_words::invalid_type(unexpected_text(v), expected);
}

// One row of a record's field table. The row's place is the index the callback receives and also
// the field's place in the array form, so reordering rows changes what is accepted.
struct Field {
    std::string_view name;
    bool required;
};

// Called for each field present, in the order of the text, with its value and
// the number of bytes consumed once the value was read.
using TakeField = std::function<base::Result<void>(std::size_t field, base::Json&& value, std::size_t consumed)>;

// Reads a record written as an object or as an array of its fields, with
// the rules of a strict derived reader: unknown keys skipped, a field twice
// refused, required fields checked at the end, nothing but white space after.
base::Result<void> read_record(std::string_view text, std::string_view record, std::span<const Field> fields,
                               const TakeField& take) {
    const base::JsonDocument doc = QM_TRY(base::parse_json_document(text, {.max_depth = max_message_depth}));
    // Three slots fit the tables used below; a record with more fields needs a larger array.
    std::array<std::string_view, 3> keys{};
    std::uint64_t required = 0;
    std::size_t required_count = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        keys[f] = fields[f].name;
        if (fields[f].required) {
            required |= std::uint64_t{1} << f;
            // Ends as one past the last required field, the shortest array that holds them all. A
            // request requires rows 0 and 1, so the mask is 3 and the count 2, and `[1,"m"]`
            // passes without params.
            required_count = f + 1;
        }
    }
    const std::span<const std::string_view> names(keys.data(), fields.size());
    std::uint64_t seen = 0;
    const base::RecordWalk walk = QM_TRY(base::walk_record(
        doc, names, [&](std::size_t f, const base::Json& value, std::size_t ordinal) -> base::Result<void> {
            const base::JsonMemberAt& at = doc.members[ordinal];
            // A repeated field is refused at its key, before its value reaches the callback, so it
            // never overwrites the first one.
            if (seen >> f & 1u) return reader_error(text, at.key_end, base::record_words::duplicate_field(at.key));
            seen |= std::uint64_t{1} << f;
            // The document is const, so the callback gets a copy of its own and may move strings
            // out of it.
            return take(f, base::Json(value), at.value_end);
        }));
    // Like every failure found at a closing bracket, these are reported once
    // the bracket has been consumed.
    switch (walk.form) {
        case base::RecordForm::Array:
            // Extra elements are reported one byte into the first of them, not at the closing
            // bracket.
            if (walk.elements > fields.size())
                return reader_error(text, doc.members[fields.size()].value_begin + 1, "trailing characters");
            if (walk.elements < required_count)
                return reader_error(
                    text, doc.value_end,
                    base::record_words::invalid_length(
                        walk.elements, fmt::format("struct {} with {} elements", record, fields.size())));
            return {};
        case base::RecordForm::Object:
            // An object may leave out any field, so the mask decides here, where the array form
            // needs only a length.
            if (auto missing = walk.first_missing(required))
                return reader_error(text, doc.value_end, base::record_words::missing_field(fields[*missing].name));
            return {};
        case base::RecordForm::Other:
            break;
    }
    return reader_error(text, doc.value_end, invalid_type(doc.value, fmt::format("struct {}", record)));
}

base::Result<std::uint64_t> read_id(std::string_view text, const base::Json& v, std::size_t consumed) {
    // This test goes first because is_number_integer also holds for unsigned numbers, and an id
    // above the int64 range would turn negative there. So 7 is taken, -1 is an invalid value, and
    // "7" or 1.5 is an invalid type.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
        return reader_error(text, consumed, base::record_words::invalid_value(unexpected_text(v), "u64"));
    }
    return reader_error(text, consumed, invalid_type(v, "u64"));
}

}  // namespace

base::Result<Request> read_request(std::string_view line) {
    // The case numbers below are positions in this table, so the two must change together. A
    // request without params keeps the null it was built with.
    static constexpr Field fields[] = {{"id", true}, {"method", true}, {"params", false}};
    Request request;
    QM_TRY(read_record(line, "Request", fields,
                       [&](std::size_t field, base::Json&& value, std::size_t consumed) -> base::Result<void> {
                           switch (field) {
                               case 0:
                                   request.id = QM_TRY(read_id(line, value, consumed));
                                   break;
                               case 1:
                                   if (!value.is_string())
                                       return reader_error(line, consumed, invalid_type(value, "a string"));
                                   request.method = std::move(value.get_ref<std::string&>());
                                   break;
                               default:
                                   request.params = std::move(value);
                                   break;
                           }
                           return {};
                       }));
    return request;
}

base::Result<Response> read_response(std::string_view line) {
    static constexpr Field fields[] = {{"id", true}, {"result", false}, {"error", false}};
    Response response;
    QM_TRY(read_record(line, "Response", fields,
                       [&](std::size_t field, base::Json&& value, std::size_t consumed) -> base::Result<void> {
                           switch (field) {
                               case 0:
                                   response.id = QM_TRY(read_id(line, value, consumed));
                                   break;
                               case 1:
                                   // A null counts as a field left out, here and for the error
                                   // below, so `{"id":1,"result":null}` gives a response with
                                   // neither set. Having both set is not refused either.
                                   if (!value.is_null()) response.result = std::move(value);
                                   break;
                               default:
                                   if (value.is_null()) break;
                                   if (!value.is_string())
                                       return reader_error(line, consumed, invalid_type(value, "a string"));
                                   response.error = std::move(value.get_ref<std::string&>());
                                   break;
                           }
                           return {};
                       }));
    return response;
}

std::string write_request(const Request& request) { return write_request(request.id, request.method, request.params); }

std::string write_request(std::uint64_t id, std::string_view method, const base::Json& params) {
    base::Json out = base::Json::object();
    out["id"] = id;
    out["method"] = std::string(method);
    // Null parameters are written as null, not dropped; read_request gives a null for both forms.
    out["params"] = params;
    return base::to_json_text(out) + "\n";
}

std::string write_response(const Response& response) {
    base::Json out = base::Json::object();
    out["id"] = response.id;
    // An optional that holds JSON null is still set, so it is written as null; only an empty one
    // leaves the key out.
    if (response.result) out["result"] = *response.result;
    if (response.error) out["error"] = *response.error;
    return base::to_json_text(out) + '\n';
}

Response malformed_request_response(const base::Error& reading_error) {
    // A failed read returns no request, so even an id that was read before the failure is lost and
    // 0 stands in for it.
    return error_response(0, base::Error("malformed request: " + reading_error.with_causes()));
}

Response error_response(std::uint64_t id, const base::Error& error) {
    // A response has no place for the error's kind; what the other side gets is the text with its
    // causes.
    return Response{.id = id, .result = std::nullopt, .error = error.with_causes()};
}

bool is_connection_lost(const base::Error& error) {
    auto kind = error.kind();
    if (kind.domain == "platform" || kind.domain == "json") return true;
    if (error.is(ControlErrorKind::Io) || error.is(ControlErrorKind::Json)) return true;
    // This last test compares the whole message, so a close whose text differs in any way is not
    // recognised by it.
    return error.message() == connection_closed_message;
}

std::string byte_count_text(std::size_t bytes) {
    // The shift is exact because the remainder is zero: 67108864 gives "64 MB", while 1572864
    // gives "1572864 bytes". Zero reads as "0 MB".
    if (bytes % (1 << 20) == 0) return fmt::format("{} MB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

base::Error os_error(int code) {
    // The Io kind makes is_connection_lost hold for these errors.
    return base::Error(ControlErrorKind::Io, fmt::format("{} (os error {})", base::errno_text(code), code));
}

}  // namespace control
