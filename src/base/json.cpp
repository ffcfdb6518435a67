/*
 * Reads JSON text into ordered values and writes such values back as text. The reader descends
 * recursively with one shared byte position: each parse step starts at the first byte of its
 * construct and leaves the position just past it, and the first error ends the whole read. On
 * request it also records the byte ranges of the outermost members, which member_value needs to
 * tell the values of a repeated key apart. The writer walks a value recursively and copies plain
 * stretches of strings whole. The typed lookups build on json_member and give an empty result for
 * a missing member or a wrong type.
 */
#include "base/json.h"

#include "base/json_record.h"
#include "base/record_words.h"
#include "base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

namespace base {

namespace {

// Whether a JSON number that no double holds is too small rather than too
// large: the order of ten of its first significant digit is below zero.
bool underflows(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    const auto digit = [&] { return i < number.size() && number[i] >= '0' && number[i] <= '9'; };
    // Ends as the count of integer digits from the first significant one, or, for a number below
    // one, as minus the count of zeros right after the point: 123 gives 3, 0.001 gives -2.
    std::int64_t order = 0;
    bool significant = false;
    for (; digit(); ++i) {
        if (significant || number[i] != '0') {
            significant = true;
            ++order;
        }
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; digit(); ++i) {
            // The loop still runs to the end of the fraction, because the exponent is looked for
            // at the place where i stops.
            if (significant) continue;
            if (number[i] == '0')
                --order;
            else
                significant = true;
        }
    }
    std::int64_t exponent = 0;
    bool negative_exponent = false;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative_exponent = number[i++] == '-';
        // Capped after every digit, so an exponent of any length cannot overflow: the largest
        // intermediate value is about ten billion.
        for (; digit(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    // 1e-400 has order 1 and exponent 400, which makes -399 and so true; 1e400 makes 401 and so
    // false.
    return order + (negative_exponent ? -exponent : exponent) < 0;
}

class Reader {
public:
    Reader(std::string_view text, const JsonReadOptions& options, std::vector<JsonMemberAt>* places = nullptr)
        : m_text(text), m_options(options), m_places(places) {}

    // Good for one call per reader, since m_pos is not set back. The two offsets enclose the value
    // without the white space around it, and end is not written when the value fails to parse.
    Result<Json> document(size_t* begin = nullptr, size_t* end = nullptr) {
        skip_ws();
        if (begin) *begin = m_pos;
        Json value;
        // The outermost container is entered with depth 1, the depth at which the places of
        // members are recorded.
        if (auto r = parse_value(value, 0); !r) return std::unexpected(std::move(r).error());
        if (end) *end = m_pos;
        skip_ws();
        if (m_pos != m_text.size()) return error(JsonErrorKind::TrailingCharacters, "trailing characters");
        return value;
    }

private:
    std::string_view m_text;
    // Held by reference, as the text is held by view, so both must outlive the reader. Both
    // callers use the reader up within a single expression.
    const JsonReadOptions& m_options;
    // The places of the outermost container's members, when asked for.
    std::vector<JsonMemberAt>* m_places;
    size_t m_pos = 0;

    std::unexpected<Error> error(JsonErrorKind kind, std::string_view what, size_t at) const {
        size_t line = 1, column = 0;
        for (size_t i = 0; i < at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        // The column counts the offending character itself, as readers of
        // JSON messages expect; at the very end it is the last one read.
        if (at < m_text.size()) ++column;
        return fail(kind, fmt::format("{} at line {} column {}", what, line, column));
    }
    std::unexpected<Error> error(JsonErrorKind kind, std::string_view what) const { return error(kind, what, m_pos); }
    // Points at the end of the text wherever m_pos stands, so the column is that of the last byte
    // read.
    std::unexpected<Error> eof(std::string_view what) const {
        return error(JsonErrorKind::Syntax, fmt::format("EOF while parsing {}", what), m_text.size());
    }

    void skip_ws() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++m_pos;
            else
                break;
        }
    }

    // The first byte alone decides the kind of value. Callers must have skipped white space before
    // it, as a blank here would be refused as no value.
    Result<void> parse_value(Json& out, int depth) {
        if (m_pos >= m_text.size()) return eof("a value");
        char c = m_text[m_pos];
        switch (c) {
            case '{':
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string s;
                QM_TRY(parse_string(s));
                out = std::move(s);
                return {};
            }
            case 't':
                return parse_literal("true", Json(true), out);
            case 'f':
                return parse_literal("false", Json(false), out);
            case 'n':
                return parse_literal("null", Json(nullptr), out);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
                return error(JsonErrorKind::Syntax, "expected value");
        }
    }

    // Compares byte by byte to place the error exactly: "tru" is an early end of text, "trux" a
    // fault at the x. What follows the word is left to the caller, so "truex" fails there.
    Result<void> parse_literal(std::string_view word, Json value, Json& out) {
        for (size_t i = 0; i < word.size(); ++i) {
            if (m_pos + i >= m_text.size()) return eof("a value");
            if (m_text[m_pos + i] != word[i]) return error(JsonErrorKind::Syntax, "expected ident", m_pos + i);
        }
        m_pos += word.size();
        out = std::move(value);
        return {};
    }

    // Bounds the recursion of the reader and so its use of the stack. With the default of 128, the
    // 128th nested container is read and the 129th refused. It runs before the bracket is
    // consumed, so the error points at that bracket.
    Result<void> check_depth(int depth) {
        if (depth > m_options.max_depth) return error(JsonErrorKind::TooDeep, "recursion limit exceeded");
        return {};
    }

    Result<void> parse_object(Json& out, int depth) {
        QM_TRY(check_depth(depth));
        ++m_pos;  // '{'
        out = Json::object();
        // A small object is searched for a repeated key in place; an index of
        // the keys seen, made once the object grows, keeps large ones linear.
        // Members are appended to the object's storage, a vector, since the
        // object's own emplace compares the key with every one before it.
        constexpr std::size_t searched_in_place = 16;
        std::unordered_map<std::string, std::size_t> index;
        // The reference stays good throughout the loop because out is not assigned again before
        // the return.
        Json::object_t::Container& members = out.get_ref<Json::object_t&>();
        skip_ws();
        if (m_pos >= m_text.size()) return eof("an object");
        if (m_text[m_pos] == '}') {
            ++m_pos;
            return {};
        }
        while (true) {
            skip_ws();
            if (m_pos >= m_text.size()) return eof("an object");
            if (m_text[m_pos] != '"') return error(JsonErrorKind::Syntax, "key must be a string");
            size_t key_at = m_pos;
            std::string key;
            QM_TRY(parse_string(key));
            const size_t key_end = m_pos;
            skip_ws();
            if (m_pos >= m_text.size()) return eof("an object");
            if (m_text[m_pos] != ':') return error(JsonErrorKind::Syntax, "expected `:`");
            ++m_pos;
            skip_ws();
            const size_t value_at = m_pos;
            Json value;
            QM_TRY(parse_value(value, depth));
            // Recorded before the check for a repeated key, so each occurrence gets an entry;
            // has_repeated_key relies on that. The key is copied, as it may be moved into the
            // object further down.
            if (m_places && depth == 1) m_places->push_back({key, key_at, key_end, value_at, m_pos});
            std::optional<std::size_t> repeated;
            if (members.size() < searched_in_place) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) repeated = i;
            } else {
                // Empty just when the first member arrives after 16 are stored; those 16 are then
                // entered at once, and later keys are added singly.
                if (index.empty())
                    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                // members.size() is the position the member will take if its key is new. A repeat
                // adds neither a member nor an index entry, so the positions in the index remain
                // right.
                auto [at, added] = index.try_emplace(key, members.size());
                if (!added) repeated = at->second;
            }
            if (repeated) {
                // The value has been parsed by now, so a syntax error inside it is reported ahead
                // of the repeated key. The error points at the second key, not at its value.
                if (m_options.refuse_duplicate_keys)
                    return error(JsonErrorKind::DuplicateKey, record_words::duplicate_field(key), key_at);
                // The last value wins, in the place of the first.
                members[*repeated].second = std::move(value);
            } else {
                members.emplace_back(std::move(key), std::move(value));
            }
            skip_ws();
            if (m_pos >= m_text.size()) return eof("an object");
            char c = m_text[m_pos];
            if (c == ',') {
                ++m_pos;
                skip_ws();
                // Checked here to give the fault its own message; the loop would otherwise
                // complain that a key must be a string. If the text ends after the comma, the top
                // of the loop reports that.
                if (m_pos < m_text.size() && m_text[m_pos] == '}')
                    return error(JsonErrorKind::Syntax, "trailing comma");
                continue;
            }
            if (c == '}') {
                ++m_pos;
                return {};
            }
            return error(JsonErrorKind::Syntax, "expected `,` or `}`");
        }
    }

    Result<void> parse_array(Json& out, int depth) {
        QM_TRY(check_depth(depth));
        ++m_pos;  // '['
        out = Json::array();
        skip_ws();
        if (m_pos >= m_text.size()) return eof("a list");
        if (m_text[m_pos] == ']') {
            ++m_pos;
            return {};
        }
        while (true) {
            skip_ws();
            const size_t value_at = m_pos;
            Json value;
            QM_TRY(parse_value(value, depth));
            // An element has no key, so its entry carries an empty one with zero offsets. Entries
            // follow the order of the elements, which lets member_value use the ordinal as the
            // index.
            if (m_places && depth == 1) m_places->push_back({{}, 0, 0, value_at, m_pos});
            out.push_back(std::move(value));
            skip_ws();
            if (m_pos >= m_text.size()) return eof("a list");
            char c = m_text[m_pos];
            if (c == ',') {
                ++m_pos;
                skip_ws();
                if (m_pos < m_text.size() && m_text[m_pos] == ']')
                    return error(JsonErrorKind::Syntax, "trailing comma");
                continue;
            }
            if (c == ']') {
                ++m_pos;
                return {};
            }
            return error(JsonErrorKind::Syntax, "expected `,` or `]`");
        }
    }

    Result<uint32_t> parse_hex4() {
        // Expects m_pos just past the u. Fewer than four bytes left counts as the end of the text,
        // even if one of them is no hexadecimal digit.
        if (m_pos + 4 > m_text.size()) return eof("a string");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_pos + i];
            // Each digit moves the earlier ones up four bits: 00e9 goes through 0, 0, 0xE and
            // 0xE9.
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return error(JsonErrorKind::Syntax, "invalid escape", m_pos + i);
        }
        m_pos += 4;
        return v;
    }

    // Appends the decoded text to out. m_pos must be at the opening quote, which both callers have
    // checked, and ends just past the closing one.
    Result<void> parse_string(std::string& out) {
        ++m_pos;  // opening quote
        while (true) {
            // Most of a string is plain ASCII: such a run is copied at once,
            // and only escapes, control bytes and longer sequences go singly.
            std::size_t run = m_pos;
            while (run < m_text.size()) {
                const auto b = static_cast<unsigned char>(m_text[run]);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
                ++run;
            }
            if (run > m_pos) {
                out.append(m_text.substr(m_pos, run - m_pos));
                m_pos = run;
            }
            if (m_pos >= m_text.size()) return eof("a string");
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return {};
            }
            if (c == '\\') {
                ++m_pos;
                if (m_pos >= m_text.size()) return eof("a string");
                char e = m_text[m_pos++];
                if (std::optional<char> plain = json_short_escape(e)) {
                    out += *plain;
                    continue;
                }
                if (e != 'u') return error(JsonErrorKind::Syntax, "invalid escape", m_pos - 1);
                // The letter has been consumed, so two back is the backslash; surrogate errors
                // point at the start of the escape.
                size_t at = m_pos - 2;
                uint32_t cp = QM_TRY(parse_hex4());
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // The length is tested first so that neither index runs past the end. A text
                    // that stops here is therefore reported as a lone surrogate rather than as an
                    // early end.
                    if (m_pos + 2 > m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u')
                        return error(JsonErrorKind::Syntax, "lone leading surrogate in hex escape", at);
                    m_pos += 2;
                    uint32_t low = QM_TRY(parse_hex4());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return error(JsonErrorKind::Syntax, "lone leading surrogate in hex escape", at);
                    // Each half carries ten bits of the code point above 0x10000. For D83D and
                    // DE00 that is 0x10000 + 0xF400 + 0x200, which is 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return error(JsonErrorKind::Syntax, "lone trailing surrogate in hex escape", at);
                }
                append_utf8(out, cp);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return error(JsonErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string");
            // The byte here is 0x80 or above, since the run took the plain ones and the quote, the
            // backslash and control bytes are handled before. A length of zero marks a malformed
            // sequence.
            size_t n = utf8_sequence_length(m_text, m_pos);
            if (n == 0) return error(JsonErrorKind::Syntax, "invalid unicode code point");
            out.append(m_text.substr(m_pos, n));
            m_pos += n;
        }
    }

    Result<void> parse_number(Json& out) {
        size_t start = m_pos;
        bool negative = false;
        if (m_text[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        auto digit = [&] { return m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9'; };
        if (!digit()) {
            if (m_pos >= m_text.size()) return eof("a value");
            return error(JsonErrorKind::Syntax, "invalid number");
        }
        // A leading zero must stand alone: 0 and 0.5 are read, while 01 is refused at its second
        // digit.
        if (m_text[m_pos] == '0') {
            ++m_pos;
            if (digit()) return error(JsonErrorKind::Syntax, "invalid number");
        } else {
            while (digit()) ++m_pos;
        }
        bool is_float = false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            // A point or an exponent makes the number a double even when its value is whole, as
            // with 1.0 or 1e2.
            is_float = true;
            ++m_pos;
            if (!digit()) {
                if (m_pos >= m_text.size()) return eof("a value");
                return error(JsonErrorKind::Syntax, "invalid number");
            }
            while (digit()) ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            is_float = true;
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            if (!digit()) {
                if (m_pos >= m_text.size()) return eof("a value");
                return error(JsonErrorKind::Syntax, "invalid number");
            }
            while (digit()) ++m_pos;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        // An integer too large for 64 bits is not an error but falls through to the double below:
        // 18446744073709551615 stays unsigned, and one more becomes a double.
        if (!is_float) {
            if (negative) {
                int64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    out = v;
                    return {};
                }
            } else {
                uint64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    out = v;
                    return {};
                }
            }
        }
        double d = 0;
        auto [p, ec] = std::from_chars(first, last, d);
        // from_chars gives the same error code for too large and too small and leaves d unchanged,
        // so the text itself has to tell which it was.
        if (ec == std::errc::result_out_of_range && p == last && underflows(std::string_view(first, last))) {
            // Too small for a double: the nearest one is zero, as JSON's
            // other readers take it.
            out = negative ? -0.0 : 0.0;
            return {};
        }
        // The position is passed explicitly because m_pos already stands behind the number.
        if (ec == std::errc::result_out_of_range || !std::isfinite(d))
            return error(JsonErrorKind::Syntax, "number out of range", start);
        if (ec != std::errc() || p != last) return error(JsonErrorKind::Syntax, "invalid number", start);
        out = d;
        return {};
    }
};

}  // namespace

Result<Json> parse_json(std::string_view text, const JsonReadOptions& options) {
    return Reader(text, options).document();
}

Result<JsonDocument> parse_json_document(std::string_view text, const JsonReadOptions& options) {
    JsonDocument doc;
    // The reader fills the member list and both offsets of doc directly. On an error doc is
    // dropped with whatever was recorded so far. A document that is a plain string or number has
    // no members.
    doc.value = QM_TRY(Reader(text, options, &doc.members).document(&doc.value_begin, &doc.value_end));
    doc.text = text;
    return doc;
}

// The list has an entry for each key as written, the value one for each distinct key: "a" written
// twice gives 2 against 1. This holds for the outermost object alone; a repeat deeper inside does
// not count.
bool JsonDocument::has_repeated_key() const { return value.is_object() && value.size() != members.size(); }

// The ordinal must be below members.size(), as it is not checked. The text is needed just for an
// object with a repeated key; other values are copied from the parsed document.
Result<Json> JsonDocument::member_value(std::size_t ordinal) const {
    const JsonMemberAt& at = members[ordinal];
    if (value.is_array()) return value[ordinal];
    // A repeated key leaves only its last value in the document: each value
    // is read again from its own text so that every one counts.
    if (has_repeated_key()) return parse_json(text.substr(at.value_begin, at.value_end - at.value_begin));
    // With no repeats, every recorded key is present in the value. The const operator[] depends on
    // that, since it neither inserts nor reports a missing key.
    return value[at.key];
}

namespace {

// A valid UTF-8 string as the library escapes it (only the quote, the
// backslash and control characters); anything else goes through the library.
void append_string(std::string& out, const std::string& text) {
    if (!is_valid_utf8(text)) {
        // The library puts U+FFFD in place of malformed bytes and writes the quotes itself, hence
        // the return before any are added here.
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. At each escape the bytes from here up to it are
    // appended in one go, and the mark moves just past it.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        out += '\\';
        switch (c) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                out += "u00";
                // Just control characters below 0x20 arrive here, so two digits after the zeros
                // are enough: 0x1F is written as 001f.
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    // Copies what follows the last escape, or the whole string when there was none.
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// The library's compact form, byte for byte, with the common strings copied
// whole instead of escaped a byte at a time.
void append_compact(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_string(out, key);
                out += ':';
                append_compact(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ',';
                first = false;
                append_compact(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        // Numbers, booleans and null are left to the library, which also keeps its own number
        // format.
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

}  // namespace

std::string to_json_text(const Json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

// Text outside ASCII is written as UTF-8 rather than as escapes, and malformed bytes are replaced
// so that dump does not throw.
std::string to_json_text_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// The pointer leads into the object and holds only while that is alive and unchanged. A value that
// is no object gives null, just like a missing key; a member that is JSON null gives a valid
// pointer.
const Json* json_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_value(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<bool> bool_value(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

// A value stored as signed counts too if it is not negative, as happens when code assigns an int.
// Doubles are refused even when whole, so 3.0 gives none.
std::optional<uint64_t> u64_value(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

std::optional<int64_t> i64_value(const Json& v) {
    // Unsigned comes first because is_number_integer is true for it as well, and reading
    // 9223372036854775808 as signed would wrap to a negative number instead of giving none.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// Integers are accepted as well; those beyond 2^53 may be rounded.
std::optional<double> f64_value(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

namespace {

// The return type is that of the reader, an optional, so a missing member and a member of the
// wrong type look the same to the caller.
template <typename Read>
auto member_as(const Json& object, std::string_view key, Read read) -> decltype(read(object)) {
    auto* v = json_member(object, key);
    if (!v) return std::nullopt;
    return read(*v);
}

}  // namespace

std::optional<std::string> json_string(const Json& object, std::string_view key) {
    return member_as(object, key, string_value);
}
std::optional<bool> json_bool(const Json& object, std::string_view key) { return member_as(object, key, bool_value); }
std::optional<uint64_t> json_u64(const Json& object, std::string_view key) { return member_as(object, key, u64_value); }
std::optional<int64_t> json_i64(const Json& object, std::string_view key) { return member_as(object, key, i64_value); }
std::optional<double> json_f64(const Json& object, std::string_view key) { return member_as(object, key, f64_value); }

// Unlike the readers above, this gives a pointer into the object and copies nothing.
const Json* json_object(const Json& object, std::string_view key) {
    auto* v = json_member(object, key);
    return v && v->is_object() ? v : nullptr;
}

const Json* json_array(const Json& object, std::string_view key) {
    auto* v = json_member(object, key);
    return v && v->is_array() ? v : nullptr;
}

// parse_string asks here first and handles the u itself, since that escape needs the four digits
// after it.
std::optional<char> json_short_escape(char letter) {
    switch (letter) {
        case '"':
        case '\\':
        case '/':
            return letter;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return std::nullopt;
    }
}

std::string_view json_kind_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "a sequence";
        case Json::value_t::object:
            return "a map";
        // Both integer forms share a name, so a message does not depend on the sign of the number.
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer:
            return "an integer";
        case Json::value_t::number_float:
            return "a floating point number";
        // Left are the library's binary and discarded kinds, which the reader above does not
        // produce.
        default:
            return "a value";
    }
}

}  // namespace base
