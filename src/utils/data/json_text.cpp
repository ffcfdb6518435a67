/*
 * Turns JSON text into a value tree, writes such a tree back as indented or compact text, and
 * converts between doubles and their decimal text. Reading is one forward pass of recursive
 * descent: a shared offset moves through the text, and the first fault met is stored and ends the
 * pass. That fault holds a byte offset, which is turned into a line and column only after the
 * reader has stopped. The two writers share their code for scalars and differ in how they lay out
 * lists and objects. Floats are written so that reading them again gives a float, not an integer.
 */
#include "utils/data/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/quoted_text.h"
#include "base/utf8.h"

namespace utils {
namespace {

// Where the reader gave up: the first fault it met stops it.
struct Fault {
    // Not owned: it points at one of the literals below, which live as long as the program, so a
    // fault can be copied freely.
    const char* message;
    // The byte offset the position is computed from: the end of what the
    // reader had taken when it gave up.
    std::size_t at;
};

// These texts end up inside the sentence read_json builds, which adds the position before them and
// the full stop after them.
constexpr const char* eof_list = "EOF while parsing a list";
constexpr const char* eof_object = "EOF while parsing an object";
constexpr const char* eof_string = "EOF while parsing a string";
constexpr const char* eof_value = "EOF while parsing a value";
constexpr const char* expected_colon = "expected `:`";
constexpr const char* expected_list_end = "expected `,` or `]`";
constexpr const char* expected_object_end = "expected `,` or `}`";
constexpr const char* expected_ident = "expected ident";
constexpr const char* expected_value = "expected value";
constexpr const char* invalid_escape = "invalid escape";
constexpr const char* invalid_number = "invalid number";
constexpr const char* out_of_range = "number out of range";
constexpr const char* control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* key_not_string = "key must be a string";
constexpr const char* lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* trailing_comma = "trailing comma";
constexpr const char* trailing_characters = "trailing characters";
constexpr const char* hex_escape_end = "unexpected end of hex escape";
constexpr const char* too_deep = "recursion limit exceeded";

// Objects larger than this find a repeated key through an index instead of
// by walking their members.
constexpr std::size_t indexed_from = 16;

// Takes both letter cases; -1 marks a character that is no hex digit, which hex_escape turns into
// a fault.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one document and is then spent. A read method that meets a fault records it and returns a
// placeholder or a half-built value, so a caller has to test failed() before it goes on;
// document() discards that value in the end. The text is only viewed and must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::expected<base::Json, Fault> document() {
        base::Json value = read_value();
        // White space after the value is allowed, anything else is a fault: "1 2" stops at the 2.
        // The fault is tested first because after one the offset may stand in the middle of a
        // value.
        if (!m_fault && skip_space()) fail_next(trailing_characters);
        if (m_fault) return std::unexpected(*m_fault);
        return value;
    }

private:
    // Where a fault at the next, not yet taken character is placed.
    std::size_t peek_at() const { return std::min(m_text.size(), m_at + 1); }
    // Only the first fault counts: it is where the reader stopped.
    void fail_at(const char* message, std::size_t at) {
        // Callers further up may report again while the recursion unwinds; keeping the first fault
        // keeps the place where reading really stopped.
        if (!m_fault) m_fault = Fault{message, at};
    }
    // For a character already taken: the offset is just past it, so the column worked out later is
    // that of the character itself.
    void fail_here(const char* message) { fail_at(message, m_at); }
    void fail_next(const char* message) { fail_at(message, peek_at()); }
    bool failed() const { return m_fault.has_value(); }

    // The next character after white space, not taken; false at the end.
    bool skip_space() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
            ++m_at;
        }
        return false;
    }
    // Valid only while the offset is inside the text, that is, after skip_space() returned true
    // and nothing was taken since.
    char current() const { return m_text[m_at]; }
    // Gives 0 at the end of the text, which matches no digit, point or sign, so the number loops
    // need no separate end test. The cast keeps bytes from 0x80 up from turning negative.
    int peek_or_null() const { return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at]) : 0; }

    base::Json read_value() {
        if (!skip_space()) {
            fail_next(eof_value);
            return nullptr;
        }
        switch (current()) {
            case 'n':
                ++m_at;
                ident("ull");
                return nullptr;
            case 't':
                ++m_at;
                ident("rue");
                return true;
            case 'f':
                ++m_at;
                ident("alse");
                return false;
            case '-':
                // The minus is taken here, so number() steps back one byte to include it in the
                // text it converts.
                ++m_at;
                return number(false);
            case '"': {
                ++m_at;
                std::string text;
                read_string(text);
                return base::Json(std::move(text));
            }
            case '[':
                return nested(&Reader::read_list);
            case '{':
                return nested(&Reader::read_object);
            default:
                if (current() >= '0' && current() <= '9') return number(true);
                fail_next(expected_value);
                return nullptr;
        }
    }

    base::Json nested(base::Json (Reader::*read)()) {
        // The bracket is not yet taken, so the fault is placed on the one that goes too deep. The
        // count is given back only after the read, which makes it measure nesting and not the
        // number of containers: "[[],[]]" uses two levels.
        if (--m_remaining_depth == 0) {
            fail_next(too_deep);
            return nullptr;
        }
        ++m_at;
        base::Json value = (this->*read)();
        ++m_remaining_depth;
        return value;
    }

    void ident(std::string_view rest) {
        for (const char expected : rest) {
            if (m_at >= m_text.size()) return fail_here(eof_value);
            // The character is taken before it is compared, so a mismatch is placed on the wrong
            // character: "nulx" fails at column 4. What follows a complete word is left to the
            // caller to judge.
            if (m_text[m_at++] != expected) return fail_here(expected_ident);
        }
    }

    base::Json read_list() {
        base::Json list = base::Json::array();
        for (bool first = true;; first = false) {
            if (!skip_space()) return fail_next(eof_list), list;
            if (current() == ']') break;
            // From the second round on a comma must come first, and a closing bracket right after
            // it is a trailing comma. An empty list has left the loop before this point.
            if (!first) {
                if (current() != ',') return fail_next(expected_list_end), list;
                ++m_at;
                if (!skip_space()) return fail_next(eof_value), list;
                if (current() == ']') return fail_next(trailing_comma), list;
            }
            list.get_ref<base::Json::array_t&>().push_back(read_value());
            if (failed()) return list;
        }
        ++m_at;
        return list;
    }

    base::Json read_object() {
        base::Json object = base::Json::object();
        // Viewed as the plain container beneath the object type, so that members[i] means the
        // member at position i and not a lookup by key.
        auto& members = static_cast<base::Json::object_t::Container&>(object.get_ref<base::Json::object_t&>());
        std::unordered_map<std::string, std::size_t> index;
        for (bool first = true;; first = false) {
            if (!skip_space()) return fail_next(eof_object), object;
            if (current() == '}') break;
            if (!first) {
                if (current() != ',') return fail_next(expected_object_end), object;
                ++m_at;
                if (!skip_space()) return fail_next(eof_value), object;
            }
            // Reached with a closing brace only after a comma, since an empty object has already
            // left the loop above.
            if (current() == '}') return fail_next(trailing_comma), object;
            if (current() != '"') return fail_next(key_not_string), object;
            ++m_at;
            std::string key;
            read_string(key);
            if (failed()) return object;
            if (!skip_space()) return fail_next(eof_object), object;
            if (current() != ':') return fail_next(expected_colon), object;
            ++m_at;
            base::Json value = read_value();
            if (failed()) return object;
            // A repeated key keeps its first place and takes the last value: {"a":1,"b":2,"a":3}
            // becomes {"a":3,"b":2}.
            std::optional<std::size_t> known;
            if (members.size() < indexed_from) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) known = i;
            } else {
                // Built once, when the object already holds 16 members and the next one arrives.
                // From then on each new key is entered with the position it is about to get, so
                // index and members stay in step; the key must be copied into the index before it
                // is moved into the member.
                if (index.empty())
                    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                if (auto found = index.find(key); found != index.end())
                    known = found->second;
                else
                    index.emplace(key, members.size());
            }
            if (known)
                members[*known].second = std::move(value);
            else
                members.emplace_back(std::move(key), std::move(value));
        }
        ++m_at;
        return object;
    }

    // After the opening quote; takes the closing one.
    void read_string(std::string& out) {
        // Start of the run of plain characters not yet copied. Runs are appended whole, and the
        // start is set anew after each escape, so the escape's own characters never reach the
        // output. Bytes from 0x80 up are copied unchanged.
        std::size_t start = m_at;
        for (;;) {
            while (m_at < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++m_at;
            }
            if (m_at == m_text.size()) return fail_here(eof_string);
            const char c = m_text[m_at];
            out.append(m_text.data() + start, m_at - start);
            if (c == '"') {
                ++m_at;
                return;
            }
            // Takes the backslash or the control character. A raw line feed in a string is
            // therefore counted as taken, which places the fault on the next line at column 0.
            ++m_at;
            if (c != '\\') return fail_here(control_character);
            escape(out);
            if (failed()) return;
            start = m_at;
        }
    }

    void escape(std::string& out) {
        if (m_at >= m_text.size()) return fail_here(eof_string);
        switch (m_text[m_at++]) {
            case '"':
                out += '"';
                return;
            case '\\':
                out += '\\';
                return;
            case '/':
                out += '/';
                return;
            case 'b':
                out += '\b';
                return;
            case 'f':
                out += '\f';
                return;
            case 'n':
                out += '\n';
                return;
            case 'r':
                out += '\r';
                return;
            case 't':
                out += '\t';
                return;
            case 'u':
                break;
            default:
                return fail_here(invalid_escape);
        }
        const std::optional<unsigned> first = hex_escape();
        if (!first) return;
        // Code points above 0xFFFF are written as two escapes, a leading half from 0xD800 to
        // 0xDBFF and a trailing half from 0xDC00 to 0xDFFF. A trailing half cannot come first, and
        // any value outside both ranges is a character by itself.
        if (*first >= 0xDC00 && *first <= 0xDFFF) return fail_here(lone_surrogate);
        if (*first < 0xD800 || *first > 0xDBFF) {
            base::append_utf8(out, *first);
            return;
        }
        for (const char expected : {'\\', 'u'}) {
            if (m_at >= m_text.size()) return fail_here(eof_string);
            if (m_text[m_at++] != expected) return fail_here(hex_escape_end);
        }
        const std::optional<unsigned> second = hex_escape();
        if (!second) return;
        if (*second < 0xDC00 || *second > 0xDFFF) return fail_here(lone_surrogate);
        base::append_utf8(out, 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
    }

    std::optional<unsigned> hex_escape() {
        // With fewer than four characters left the rest is skipped, so the fault is placed at the
        // end of the text.
        if (m_at + 4 > m_text.size()) {
            m_at = m_text.size();
            fail_here(eof_string);
            return std::nullopt;
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(m_text[m_at++]);
            if (digit < 0) {
                fail_here(invalid_escape);
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    // After a minus sign when `positive` is false.
    base::Json number(bool positive) {
        const std::size_t begin = positive ? m_at : m_at - 1;
        if (m_at >= m_text.size()) return fail_here(eof_value), nullptr;
        const char lead = m_text[m_at++];
        std::uint64_t significand = 0;
        bool overflowed = false;
        if (lead == '0') {
            // A leading zero must stand alone before the point or exponent: "01" is refused, "0.1"
            // and "0" are not.
            if (const int c = peek_or_null(); c >= '0' && c <= '9') return fail_next(invalid_number), nullptr;
        } else if (lead >= '1' && lead <= '9') {
            significand = static_cast<std::uint64_t>(lead - '0');
            for (int c = peek_or_null(); c >= '0' && c <= '9'; c = peek_or_null()) {
                const auto digit = static_cast<std::uint64_t>(c - '0');
                // Tests before multiplying, so the sum never wraps: 18446744073709551615 still
                // fits, while a last digit of 6 makes the limit 1844674407370955160, one below the
                // digits so far. After that the remaining digits are only skipped.
                if (!overflowed && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    overflowed = true;
                if (!overflowed) significand = significand * 10 + digit;
                ++m_at;
            }
        } else {
            return fail_here(invalid_number), nullptr;
        }
        bool is_float = overflowed;
        if (peek_or_null() == '.') {
            is_float = true;
            ++m_at;
            std::size_t digits = 0;
            for (int c = peek_or_null(); c >= '0' && c <= '9'; c = peek_or_null()) {
                ++m_at;
                ++digits;
            }
            // At least one digit must follow the point. The offset tells a text that ends here
            // from one that goes on with something else.
            if (digits == 0) return fail_next(m_at < m_text.size() ? invalid_number : eof_value), nullptr;
        }
        if (const int c = peek_or_null(); c == 'e' || c == 'E') {
            is_float = true;
            ++m_at;
            if (const int sign = peek_or_null(); sign == '+' || sign == '-') ++m_at;
            if (m_at >= m_text.size()) return fail_here(eof_value), nullptr;
            const char first = m_text[m_at++];
            if (first < '0' || first > '9') return fail_here(invalid_number), nullptr;
            for (int d = peek_or_null(); d >= '0' && d <= '9'; d = peek_or_null()) ++m_at;
        }
        if (is_float) {
            const std::optional<double> value = read_double(m_text.substr(begin, m_at - begin));
            // read_double gives infinity for a number too large and zero for one too small, so
            // 1e400 is refused here and 1e-400 is read as 0.0.
            if (!value || !std::isfinite(*value)) return fail_here(out_of_range), nullptr;
            return *value;
        }
        if (positive) return significand;
        // Integers have no negative zero, so "-0" becomes a double to keep its sign and is written
        // as "-0.0".
        if (significand == 0) return -0.0;
        // The negative range reaches one further than the positive: 9223372036854775808 is allowed
        // here. The subtraction wraps in unsigned arithmetic and the cast then yields the negative
        // value; larger magnitudes become doubles.
        if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return static_cast<std::int64_t>(0 - significand);
        return -static_cast<double>(significand);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_remaining_depth = json_depth_limit + 1;
    std::optional<Fault> m_fault;
};

JsonFault placed(const Fault& fault, std::string_view text) {
    const std::size_t at = std::min(fault.at, text.size());
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    std::uint64_t column = 0;
    for (std::size_t i = line_start; i < at; ++i)
        if (!base::is_utf8_continuation(text, i)) ++column;
    return {fault.message, line, column};
}

void write_scalar(std::string& out, const base::Json& value) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars always has room
    // and its error needs no check.
    char digits[24];
    switch (value.type()) {
        case base::Json::value_t::null:
            out += "null";
            return;
        case base::Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case base::Json::value_t::number_integer: {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
            out.append(digits, end);
            return;
        }
        case base::Json::value_t::number_unsigned: {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
            out.append(digits, end);
            return;
        }
        case base::Json::value_t::number_float:
            out += double_text(value.get<double>());
            return;
        case base::Json::value_t::string:
            base::append_quoted_text(out, value.get_ref<const std::string&>());
            return;
        default:
            out += "null";
            return;
    }
}

// The caller has already placed the cursor: the value starts where the output ends, and `level`
// only sets the indentation of the lines that follow. Members go one level deeper, the closing
// bracket returns to `level`, and empty containers stay on one line.
void write_indented(std::string& out, const base::Json& value, std::string_view indent, std::size_t level) {
    const auto line = [&](std::size_t depth) {
        out += '\n';
        for (std::size_t i = 0; i < depth; ++i) out += indent;
    };
    if (value.is_array()) {
        const auto& items = value.get_ref<const base::Json::array_t&>();
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ',';
            line(level + 1);
            write_indented(out, items[i], indent, level + 1);
        }
        line(level);
        out += ']';
    } else if (value.is_object()) {
        const auto& members = value.get_ref<const base::Json::object_t&>();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out += ',';
            first = false;
            line(level + 1);
            base::append_quoted_text(out, key);
            out += ": ";
            write_indented(out, member, indent, level + 1);
        }
        line(level);
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

void write_compact(std::string& out, const base::Json& value) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const base::Json& item : value.get_ref<const base::Json::array_t&>()) {
            if (!first) out += ',';
            first = false;
            write_compact(out, item);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const base::Json::object_t&>()) {
            if (!first) out += ',';
            first = false;
            base::append_quoted_text(out, key);
            out += ':';
            write_compact(out, member);
        }
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

}  // namespace

// Placing needs the same text the reader saw, since the fault is only an offset into it.
std::expected<base::Json, JsonFault> read_json_placed(std::string_view text) {
    auto read = Reader(text).document();
    if (!read) return std::unexpected(placed(read.error(), text));
    return std::move(*read);
}

// The column is raised to at least 1 because it can be 0, for empty text or when the fault lies on
// a line feed.
base::Result<base::Json> read_json(std::string_view text) {
    auto read = read_json_placed(text);
    if (read) return std::move(*read);
    const JsonFault& fault = read.error();
    return base::fail(fmt::format("Not valid JSON at line {}, column {}: {}.", fault.line,
                                  std::max<std::uint64_t>(fault.column, 1), fault.message));
}

// Accepts the text only if all of it is a number; nothing is returned otherwise. from_chars also
// reads words such as "inf" and "nan", so a caller whose syntax lacks them has to check the form
// first, as number() does.
std::optional<double> read_double(std::string_view text) {
    // from_chars takes a leading minus but no plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error, because the end is also set past the number when that is out
    // of range, so trailing characters are refused in either case.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // Out of range either way: the magnitude's order of ten tells which.
    const bool negative = text.front() == '-';
    // A rough order is enough, as a number out of range lies hundreds of powers of ten away from
    // 1: 1e400 gives 1 + 400 = 401 and so infinity, 1e-400 gives 1 - 400 = -399 and so zero.
    long order = 0;
    bool seen_digit = false;
    bool after_point = false;
    std::size_t i = negative ? 1 : 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            after_point = true;
        } else if (!seen_digit && text[i] == '0') {
            if (after_point) --order;
        } else {
            if (!seen_digit && after_point) ++order;
            seen_digit = true;
            if (!after_point) ++order;
        }
    }
    if (i < text.size()) {
        std::size_t at = i + 1;
        const bool exponent_negative = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        // The digits' own order is at most the text's length, so an exponent
        // held at a little more than that decides the same way and the sum
        // cannot overflow.
        const long cap = static_cast<long>(text.size()) + 1000;
        long exponent = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            exponent = std::min(exponent * 10 + (text[at] - '0'), cap);
        order += exponent_negative ? -exponent : exponent;
    }
    const double magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    // The sign survives in both cases: a tiny negative number becomes -0.0.
    return negative ? -magnitude : magnitude;
}

std::string double_text(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    // Without a precision to_chars writes the fewest digits that read back as the same double, so
    // nothing is lost by rearranging them below.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // d[.ddd]e±xx: the digits and the power of ten of the first one.
    std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (written.front() == '-') {
        out += '-';
        written.remove_prefix(1);
    }
    const std::size_t e = written.find('e');
    std::string digits;
    for (const char c : written.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    const std::string_view power = written.substr(e + 1);
    // The plus is skipped because from_chars does not take one for integers; a minus and leading
    // zeros are fine, so "-05" gives -5.
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    const int length = static_cast<int>(digits.size());
    // The place of the decimal point, counted from the first digit.
    const int point = exponent + 1;
    // A whole number: zeros fill up to the point, and ".0" marks it as a float for the next
    // reader. 100 has the digit "1" and point 3, giving "100.0"; from 1e16 on the exponent form is
    // used.
    if (length <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        // The point falls among the digits: "125" with point 2 gives "12.5".
        out += ".0";
    } else if (0 < point && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        // Small fractions down to 0.00001 are written out: 0.00012 has the digits "12" and point
        // -3, so three zeros follow "0.".
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

std::string write_json_indented(const base::Json& value, std::string_view indent) {
    std::string out;
    write_indented(out, value, indent, 0);
    return out;
}

std::string write_json_compact(const base::Json& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

// A key already present keeps its place and only its value changes; a new one goes to the end.
// `object` must already hold an object. The search walks the members on each call, so filling a
// large object this way takes quadratic time.
void set_member(base::Json& object, std::string key, base::Json value) {
    auto& members = object.get_ref<base::Json::object_t&>();
    for (auto& member : members)
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    members.emplace_back(std::move(key), std::move(value));
}

}  // namespace utils
