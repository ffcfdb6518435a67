// The JSON readers of the tree preview: strict JSON through the JSON
// library's event interface, so the tree is built once and never as the
// library's own values, and JSON with comments or JSON5 for what the strict
// reader refuses.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/utf8.h"
#include "preview/tree.h"

namespace preview {
namespace {

using nlohmann::json;

// The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
// each, so the 24-byte buffer holds any of them and the error code of to_chars needs no check.
template <class Integer>
std::string integer_text(Integer value) {
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

// Builds the tree from the values as they are read, refusing a container
// deeper than its limit before anything inside it is built.
class TreeBuilder {
public:
    // A lenient reading takes no integer beyond the 64-bit ranges, which
    // the library would read as a double.
    TreeBuilder(int max_depth, bool lenient, std::string_view text, const char* const* cursor)
        : m_max_depth(max_depth), m_lenient(lenient), m_text(text), m_cursor(cursor) {}

    bool null() { return put(TreeValue::null()); }
    bool boolean(bool b) { return put(TreeValue::boolean(b)); }
    // The library has already dropped the sign of a zero by the time it calls this, so the source
    // text has to be looked at again. The n == 0 test comes first, which spares other integers
    // that look.
    bool number_integer(json::number_integer_t n) {
        return put(TreeValue::number(n == 0 && negative_zero() ? "-0" : integer_text(n)));
    }
    bool number_unsigned(json::number_unsigned_t n) { return put(TreeValue::number(integer_text(n))); }
    bool number_float(json::number_float_t n, const json::string_t& written) {
        // An integer too big for 64 bits arrives here with its digits but no point or exponent.
        // For 18446744073709551616 a lenient reading stops, while a strict one goes on and shows
        // the nearest double as 18446744073709552000. Returning false ends the parse without a
        // parse_error call, so error() stays empty.
        if (m_lenient && written.find_first_of(".eE") == std::string::npos) return false;
        return put(TreeValue::number(double_text(n)));
    }
    bool string(json::string_t& s) { return put(TreeValue::string(std::move(s))); }
    // The event interface demands this method, though JSON text has no binary values and does not
    // lead here.
    bool binary(json::binary_t&) { return put(TreeValue::null()); }
    bool start_object(std::size_t) { return open(TreeValue::object()); }
    // The key goes in before its value has been read, and put adds the item once the value is
    // complete. Between the two events keys is one longer than items; after them keys[i] belongs
    // to items[i] again. A repeated key is kept as a further entry.
    bool key(json::string_t& k) {
        m_stack.back().keys.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(TreeValue::array()); }
    bool end_array() { return close(); }
    // Keeps the message for library_error_text; returning false makes sax_parse give up and return
    // false as well.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_error = error.what();
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    const std::string& error() const { return m_error; }
    // Moves the root out, so call it once, after a parse that succeeded.
    TreeValue take() { return std::move(m_root); }

private:
    // A finished value belongs to the innermost open container, or is the whole document when none
    // is open. It returns true so that the event methods can pass its result on as "keep reading".
    bool put(TreeValue value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
        } else {
            m_stack.back().items.push_back(std::move(value));
        }
        return true;
    }
    bool open(TreeValue container) {
        // The stack size is the number of containers already open. With a limit of 2, "[[" is
        // taken and a third bracket is refused. The flag is needed because this refusal leaves
        // m_error empty.
        if (int(m_stack.size()) >= m_max_depth) {
            m_too_deep = true;
            return false;
        }
        m_stack.push_back(std::move(container));
        return true;
    }
    // The container must leave the stack before put runs: only then is its parent on top, or the
    // stack empty for the root. The move comes before pop_back, which destroys the element.
    bool close() {
        TreeValue done = std::move(m_stack.back());
        m_stack.pop_back();
        return put(std::move(done));
    }

    // The library reads "-0" as the integer 0. Its reader has taken the
    // number and at most one character more when it hands the number over,
    // so the characters before the reading position tell the two apart.
    bool negative_zero() const {
        // The cursor variable is read at the moment of the call, because it moves on with every
        // character the library takes.
        const auto read = std::size_t(*m_cursor - m_text.data());
        const std::string_view before = m_text.substr(0, read);
        if (before.ends_with("-0")) return true;
        // In "[-0]" the closing bracket has been read too, so the text so far is "[-0]" and the
        // two characters before its last one are "-0". The line above handles "-0" at the very end
        // of the text, where nothing follows to be read.
        return before.size() >= 3 && before.substr(before.size() - 3, 2) == "-0";
    }

    int m_max_depth;
    bool m_lenient;
    std::string_view m_text;
    // Points at a variable of read_with_library which the Cursor copies write; that variable has
    // to outlive the builder.
    const char* const* m_cursor;
    // The containers still open, outermost first. Each is attached to its parent when it closes,
    // so a parse that stops midway leaves them here and not in m_root.
    std::vector<TreeValue> m_stack;
    TreeValue m_root;
    bool m_too_deep = false;
    std::string m_error;
};

// "[json.exception.parse_error.101] parse error at line 1, column 5: syntax
// error ..." as "syntax error ... at line 1 column 5".
std::string library_error_text(std::string_view what) {
    const std::size_t tag_end = what.find("] ");
    if (tag_end != std::string_view::npos) what.remove_prefix(tag_end + 2);
    constexpr std::string_view at_line = "parse error at line ";
    if (what.starts_with(at_line)) {
        const std::size_t comma = what.find(", column ");
        // The search starts at the comma so that it finds the colon closing the column number, and
        // not one earlier in the text. The message behind it may hold colons of its own.
        const std::size_t colon = what.find(": ", comma == std::string_view::npos ? 0 : comma);
        if (comma != std::string_view::npos && colon != std::string_view::npos) {
            const std::string_view line = what.substr(at_line.size(), comma - at_line.size());
            // The 9 is the length of ", column ", so this view holds the bare column digits.
            const std::string_view column = what.substr(comma + 9, colon - comma - 9);
            return fmt::format("{} at line {} column {}", what.substr(colon + 2), line, column);
        }
    }
    // A message without a position has this shorter prefix of 13 characters; text that fits
    // neither form is returned with just its tag removed.
    if (what.starts_with("parse error: ")) what.remove_prefix(13);
    return std::string(what);
}

// Hands the library the text's characters, noting how far it has read.
class Cursor {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Forward iterators must be default constructible. Such a cursor has no variable to report to,
    // so it must not be advanced.
    Cursor() = default;
    Cursor(const char* at, const char** seen) : m_at(at), m_seen(seen) {}
    reference operator*() const { return *m_at; }
    // Iterators get copied freely, so the position is reported through a pointer that the copies
    // share. Whichever copy the library advances, the builder sees the step.
    Cursor& operator++() {
        *m_seen = ++m_at;
        return *this;
    }
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    // Compares positions alone; the end cursor is there to be compared with and marks where
    // reading stops.
    friend bool operator==(const Cursor& a, const Cursor& b) { return a.m_at == b.m_at; }

private:
    const char* m_at = nullptr;
    const char** m_seen = nullptr;
};

base::Result<TreeValue> read_with_library(std::string_view text, int max_depth, bool comments) {
    // The link between both sides: the cursors write this variable and the builder reads it in
    // negative_zero. It is declared before the builder and so outlives it.
    const char* seen = text.data();
    TreeBuilder builder(max_depth, comments, text, &seen);
    // The first flag after the format makes anything behind the value an error, and the second
    // lets comments be skipped. The same comments argument also makes the builder lenient about
    // big integers.
    const bool read = json::sax_parse(Cursor(text.data(), &seen), Cursor(text.data() + text.size(), &seen), &builder,
                                      json::input_format_t::json, true, comments);
    if (read) return builder.take();
    // Checked before the message, since a depth refusal comes from the builder itself and leaves
    // the library's error text empty.
    if (builder.too_deep()) return base::fail(fmt::format("nested more than {} levels deep", max_depth));
    return base::fail(library_error_text(builder.error()));
}

// JSON5 by recursive descent; the bracket scan in front bounds its depth.
class Json5Reader {
public:
    explicit Json5Reader(std::string_view text) : m_text(text) {}

    // The text must be exactly one value with nothing but space and comments around it; any
    // remainder makes the whole reading fail.
    std::optional<TreeValue> document() {
        skip_space();
        auto value = this->value(0);
        if (!value) return std::nullopt;
        skip_space();
        if (m_at != m_text.size()) return std::nullopt;
        return value;
    }

private:
    bool at_end() const { return m_at >= m_text.size(); }
    // Past the end it gives '\0', so callers can look ahead without a bounds check. A NUL in the
    // text looks the same, which is why the loops ask at_end for the end.
    char peek(std::size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }
    // Moves on a match and stays put otherwise, so that callers can try one word after another
    // from the same position.
    bool take(std::string_view word) {
        if (!m_text.substr(m_at).starts_with(word)) return false;
        m_at += word.size();
        return true;
    }

    void skip_space() {
        while (!at_end()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++m_at;
            } else if (c == '/' && peek(1) == '/') {
                while (!at_end() && peek() != '\n' && peek() != '\r') ++m_at;
            } else if (c == '/' && peek(1) == '*') {
                const std::size_t end = m_text.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_text.size() : end + 2;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                // A byte from 0x80 up begins a multi-byte character, which must be decoded before
                // it can be judged. U+FEFF, the byte order mark, is skipped as space as well;
                // another character ends the skipping without being consumed.
                std::size_t next = m_at;
                const auto decoded = base::decode_utf8(m_text, next);
                if (!base::is_unicode_space(decoded.code_point) && decoded.code_point != 0xFEFF) return;
                m_at += decoded.length;
            } else {
                return;
            }
        }
    }

    // The depth argument is the number of containers around this value: document passes 0, and
    // object and array receive one more. The position must already be on the value, as leading
    // space is not skipped here.
    std::optional<TreeValue> value(int depth) {
        if (at_end()) return std::nullopt;
        const char c = peek();
        if (c == '{' || c == '[') {
            if (depth >= tree_depth_limit) return std::nullopt;
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"' || c == '\'') {
            auto s = string();
            if (!s) return std::nullopt;
            return TreeValue::string(std::move(*s));
        }
        // No word boundary is tested. In "nullx" the word is taken and the x left over fails in
        // the caller, which accepts a comma, a closing bracket or the end of the text there.
        if (take("null")) return TreeValue::null();
        if (take("true")) return TreeValue::boolean(true);
        if (take("false")) return TreeValue::boolean(false);
        // Whatever matched nothing above ends here, and number refuses text it cannot read.
        return number();
    }

    std::optional<TreeValue> object(int depth) {
        ++m_at;
        TreeValue out = TreeValue::object();
        while (true) {
            skip_space();
            // Testing for the brace at the top of the loop covers both "{}" and a trailing comma
            // as in "{a: 1,}". A lone comma as in "{,}" still fails, since no key can be read from
            // it.
            if (take("}")) return out;
            auto key = peek() == '"' || peek() == '\'' ? string() : identifier();
            if (!key) return std::nullopt;
            skip_space();
            if (!take(":")) return std::nullopt;
            skip_space();
            auto item = value(depth);
            if (!item) return std::nullopt;
            // Key and item are added together once the value has been read, which keeps the two
            // lists the same length. Repeated keys stay as separate entries in their written
            // order.
            out.keys.push_back(std::move(*key));
            out.items.push_back(std::move(*item));
            skip_space();
            if (take(",")) continue;
            if (take("}")) return out;
            return std::nullopt;
        }
    }

    std::optional<TreeValue> array(int depth) {
        ++m_at;
        TreeValue out = TreeValue::array();
        while (true) {
            skip_space();
            // As in object, this accepts an empty array and a trailing comma, while "[,]" fails
            // because value finds nothing to read.
            if (take("]")) return out;
            auto item = value(depth);
            if (!item) return std::nullopt;
            out.items.push_back(std::move(*item));
            skip_space();
            if (take(",")) continue;
            if (take("]")) return out;
            return std::nullopt;
        }
    }

    // Reads an unquoted key. Digits are taken after the first character only, so "a1" is a key and
    // "1a" is not. Bytes from 0x80 up pass undecoded, which keeps multi-byte characters whole.
    std::optional<std::string> identifier() {
        std::string out;
        while (!at_end()) {
            // The character tests of the C library are undefined for negative values, which a
            // plain char may hold for non-ASCII bytes.
            const auto c = static_cast<unsigned char>(peek());
            const bool start_ok = std::isalpha(c) || c == '$' || c == '_' || c >= 0x80;
            if (!start_ok && !(std::isdigit(c) && !out.empty())) break;
            out.push_back(char(c));
            ++m_at;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }

    // U+20AC, for example, takes the three-byte branch and becomes E2 82 AC. Callers must replace
    // surrogates first, as they are not checked here.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Demands exactly the given number of hex digits: "1g" stops from_chars after one digit, and
    // the end comparison refuses it. The position moves on success alone.
    std::optional<std::uint32_t> hex(std::size_t digits) {
        if (m_at + digits > m_text.size()) return std::nullopt;
        std::uint32_t v = 0;
        const auto [end, error] = std::from_chars(m_text.data() + m_at, m_text.data() + m_at + digits, v, 16);
        if (error != std::errc{} || end != m_text.data() + m_at + digits) return std::nullopt;
        m_at += digits;
        return v;
    }

    std::optional<std::string> string() {
        // Remembering the opening quote lets the other kind stand unescaped inside, as in "it's".
        const char quote = peek();
        ++m_at;
        std::string out;
        while (!at_end()) {
            const char c = m_text[m_at++];
            if (c == quote) return out;
            // A raw line break ends the reading in failure; one behind a backslash is handled in
            // the switch below.
            if (c == '\n' || c == '\r') return std::nullopt;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return std::nullopt;
            const char e = m_text[m_at++];
            switch (e) {
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'v':
                    out.push_back('\v');
                    break;
                case '0':
                    out.push_back('\0');
                    break;
                // An escaped line break joins two lines and adds nothing to the string. The '\r'
                // case below also takes a following '\n', so that "\r\n" counts as one break.
                case '\n':
                    break;
                case '\r':
                    if (peek() == '\n') ++m_at;
                    break;
                case 'x': {
                    const auto v = hex(2);
                    if (!v) return std::nullopt;
                    // The two digits name a code point, not a byte: \xE9 is stored as C3 A9.
                    append_utf8(out, *v);
                    break;
                }
                case 'u': {
                    auto v = hex(4);
                    if (!v) return std::nullopt;
                    std::uint32_t cp = *v;
                    if (cp >= 0xD800 && cp < 0xDC00 && peek() == '\\' && peek(1) == 'u') {
                        const std::size_t back = m_at;
                        m_at += 2;
                        const auto low = hex(4);
                        if (low && *low >= 0xDC00 && *low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            // The second escape was no low surrogate, so reading returns to its
                            // backslash and the loop takes it as an escape of its own.
                            m_at = back;
                        }
                    }
                    // A surrogate left without its partner has no UTF-8 form, so the replacement
                    // character takes its place.
                    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
                    append_utf8(out, cp);
                    break;
                }
                default:
                    // Quotes, backslashes and slashes stand for themselves, and so does any other
                    // character not listed. For a multi-byte one this adds its first byte and the
                    // loop copies the rest.
                    out.push_back(e);
            }
        }
        return std::nullopt;
    }

    std::optional<TreeValue> number() {
        bool negative = false;
        if (peek() == '+' || peek() == '-') negative = m_text[m_at++] == '-';
        if (take("Infinity")) return TreeValue::number(negative ? "-inf" : "inf");
        if (take("NaN")) return TreeValue::number("NaN");
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            m_at += 2;
            const std::size_t from = m_at;
            while (std::isxdigit(static_cast<unsigned char>(peek()))) ++m_at;
            // A bare "0x" leaves an empty view, which integer refuses; "-0x10" gives "-16".
            return integer(m_text.substr(from, m_at - from), 16, negative);
        }
        const std::size_t from = m_at;
        bool integral = true;
        // This scan gathers loosely and leaves the grammar to the conversion: "1.2.3" is collected
        // whole, but from_chars stops after "1.2" and the end check refuses it. A sign is taken
        // right behind an exponent letter and nowhere else.
        while (!at_end()) {
            const char c = peek();
            if (std::isdigit(static_cast<unsigned char>(c))) {
                ++m_at;
            } else if (c == '.' || c == 'e' || c == 'E') {
                integral = false;
                ++m_at;
                if ((c == 'e' || c == 'E') && (peek() == '+' || peek() == '-')) ++m_at;
            } else {
                break;
            }
        }
        const std::string_view digits = m_text.substr(from, m_at - from);
        if (digits.empty() || digits == ".") return std::nullopt;
        if (integral) return integer(digits, 10, negative);
        // The double reader takes neither a leading nor a trailing point alone.
        std::string written(digits);
        if (written.front() == '.') written.insert(0, "0");
        // The point is searched for after the insertion above, which may have shifted it. ".5" has
        // become "0.5" by now, and "5.e3" becomes "5.0e3".
        if (const std::size_t point = written.find('.');
            point != std::string::npos && (point + 1 == written.size() || !std::isdigit(written[point + 1])))
            written.insert(point + 1, "0");
        double value = 0;
        const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
        // A value outside the range of double, such as 1e999, reports an error and is refused too.
        if (error != std::errc{} || end != written.data() + written.size()) return std::nullopt;
        return TreeValue::number(double_text(negative ? -value : value));
    }

    static std::optional<TreeValue> integer(std::string_view digits, int base, bool negative) {
        std::uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        if (!negative) return TreeValue::number(integer_text(magnitude));
        // This is 2^63, the magnitude of the lowest signed 64-bit integer. Positive numbers may
        // reach 2^64 - 1 and negative ones -2^63; working on the magnitude avoids negating a
        // signed value.
        constexpr std::uint64_t lowest = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
        if (magnitude > lowest) return std::nullopt;
        if (magnitude == 0) return TreeValue::number("0");
        return TreeValue::number("-" + integer_text(magnitude));
    }

    std::string_view m_text;
    // Byte offset of the next unread character, shared by all the reading methods.
    std::size_t m_at = 0;
};

}  // namespace

// Writes whole values without a point, so 5.0 gives "5", and uses no exponent however large or
// small the value is.
std::string double_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest digits come in scientific form; they are laid out again
    // in positional form, zeros filling up to the point.
    std::array<char, 64> buffer{};
    const auto end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
    std::string_view written(buffer.data(), std::size_t(end - buffer.data()));
    std::string out;
    if (written.starts_with('-')) {
        out.push_back('-');
        written.remove_prefix(1);
    }
    const std::size_t e = written.find('e');
    std::string digits;
    for (const char c : written.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view power = written.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so the plus of "e+03" has to go first.
    if (power.starts_with('+')) power.remove_prefix(1);
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int count = int(digits.size());
    // The exponent is the place of the first digit, so the last one stands at exponent - (count -
    // 1). For 1200, "1.2e+03" gives the digits "12" and 3 - 1 = 2 zeros behind them.
    if (exponent >= count - 1) {
        out += digits;
        out.append(std::size_t(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        // 1234.5 has the digits "12345" and exponent 3, so four digits go before the point.
        out += digits.substr(0, std::size_t(exponent + 1));
        out.push_back('.');
        out += digits.substr(std::size_t(exponent + 1));
    } else {
        out += "0.";
        // 0.00123 has the digits "123" and exponent -3, so two zeros follow the point.
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

// Counts brackets without parsing and without recursion, so it can run on text of any nesting
// before the recursive reader does. Brackets in strings and comments are stepped over, and the
// kinds of brackets are not matched.
int json_bracket_depth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const auto line_end = [&](std::size_t at) {
        if (text[at] == '\n' || text[at] == '\r') return 1;
        // U+2028 and U+2029.
        if (text.substr(at, 2) == "\xE2\x80" && at + 2 < text.size() &&
            (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
            return 3;
        return 0;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // A backslash skips two characters, so an escaped quote does not end the string. The
            // index may pass the end of the text, which the loop conditions allow for.
            ++i;
            while (i < text.size() && text[i] != c) i += text[i] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && line_end(i) == 0) ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
            // Stopping at 0 keeps stray closing brackets from hiding depth that follows: "]][["
            // still counts as 2.
            if ((c == ']' || c == '}') && depth > 0) --depth;
            ++i;
        }
    }
    return deepest;
}

base::Result<TreeValue> read_json_strict(std::string_view text) {
    return read_with_library(text, strict_json_depth, false);
}

base::Result<TreeValue> read_json5(std::string_view text) {
    if (auto value = Json5Reader(text).document()) return std::move(*value);
    return base::fail("not JSON5");
}

base::Result<TreeValue> read_json(std::string_view text) {
    auto strict = read_json_strict(text);
    // Text nested beyond the limit keeps the strict result and goes no further, so the recursive
    // JSON5 reader does not see it.
    if (strict || json_bracket_depth(text) > tree_depth_limit) return strict;
    if (auto with_comments = read_with_library(text, tree_depth_limit, true)) return with_comments;
    if (auto lenient = read_json5(text)) return lenient;
    // When every reader has refused, the strict error is the one returned; the errors of the two
    // later attempts are dropped.
    return strict;
}

TreeValue read_json_lines(std::string_view text) {
    TreeValue out = TreeValue::array();
    std::size_t number = 0;
    std::size_t from = 0;
    // The comparison includes the size so that a last line without a line break is read. After a
    // final break it yields one empty line, which is skipped.
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(from, end - from);
        // Counted before blank lines are skipped, so that the number in a message matches the line
        // in the text.
        ++number;
        from = end + 1;
        if (base::trim_unicode_space(line).empty()) continue;
        auto value = read_json_strict(line);
        // A line that fails becomes a string item with its error, so one bad line does not lose
        // the others.
        out.items.push_back(value ? std::move(*value)
                                  : TreeValue::string(fmt::format("line {}: {}", number, value.error().message())));
    }
    return out;
}

base::Result<TreeValue> read_tree(std::string_view text, TreeFormat format) {
    switch (format) {
        case TreeFormat::JsonLines:
            return read_json_lines(text);
        case TreeFormat::Yaml:
            return read_yaml(text);
        case TreeFormat::Toml:
            return read_toml(text);
        // Leaves the switch for the call below, which also serves a format value that has no case.
        case TreeFormat::Json:
            break;
    }
    return read_json(text);
}

}  // namespace preview
