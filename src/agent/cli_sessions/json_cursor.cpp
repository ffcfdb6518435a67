/*
 * Walks JSON text in place, moving one position forward and never back. Callers peek at the next
 * value's kind, then read it, enter it or pass over it; string and number scanning is shared, with
 * a null output meaning "check only". Open objects and arrays form a stack, which next_in pops at
 * the closing bracket. A fault sets a flag that nothing here clears, and from then on peek answers
 * Invalid, so every later read is refused. Because next_member and next_element answer false both
 * at the end and on a fault, callers need failed() or finish() to tell the two apart.
 */
#include "agent/cli_sessions/json_cursor.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace agent {

namespace {

// The caller must pass a real code point: surrogates are not checked here, because scan_string has
// already paired or refused them. U+00E9 takes the two-byte branch and gives 0xC0 | 3 = 0xC3, then
// 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether eight bytes hold no quote, backslash, control character or byte
// of a multi-byte sequence, tested all at once: strings are most of a log.
bool plain_word(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::uint64_t word = 0;
    // The caller must guarantee eight readable bytes. memcpy makes the load valid at any
    // alignment, and byte order does not matter because the result is only tested for zero.
    std::memcpy(&word, at, sizeof word);
    // XOR turns a matching byte into zero, and subtracting one from zero sets its high bit. A
    // borrow can mark a neighbouring byte wrongly, but only when a real zero byte exists, so the
    // yes-or-no answer stays right.
    auto has_zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t quote = has_zero_byte(word ^ (ones * '"'));
    const std::uint64_t backslash = has_zero_byte(word ^ (ones * '\\'));
    // A byte below 0x20 wraps on subtraction and gains the high bit: 0x0A - 0x20 is 0xEA. Masking
    // with ~word leaves bytes of 0x80 and above to the last test.
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return (quote | backslash | control | (word & highs)) == 0;
}

}  // namespace

void JsonCursor::skip_ws() {
    while (m_pos < m_text.size()) {
        char c = m_text[m_pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            ++m_pos;
        else
            break;
    }
}

bool JsonCursor::fail() {
    m_failed = true;
    return false;
}

// The first byte alone decides the kind, so "tx" answers True and fails only when the literal is
// read. The end of the text answers Invalid without setting the fault flag.
JsonToken JsonCursor::peek() {
    if (m_failed) return JsonToken::Invalid;
    skip_ws();
    if (m_pos >= m_text.size()) return JsonToken::Invalid;
    switch (m_text[m_pos]) {
        case '{':
            return JsonToken::Object;
        case '[':
            return JsonToken::Array;
        case '"':
            return JsonToken::String;
        case 't':
            return JsonToken::True;
        case 'f':
            return JsonToken::False;
        case 'n':
            return JsonToken::Null;
        default:
            if (m_text[m_pos] == '-' || is_digit(m_text[m_pos])) return JsonToken::Number;
            return JsonToken::Invalid;
    }
}

bool JsonCursor::enter(char open) {
    // Invalid is tested first because it covers the end of the text, where m_text[m_pos] must not
    // be read.
    if (peek() == JsonToken::Invalid || m_text[m_pos] != open) return fail();
    // With a limit of 128, the 129th nested level is refused. This also bounds the recursion of
    // skip_value.
    if (static_cast<int>(m_levels.size()) + 1 > m_max_depth) return fail();
    ++m_pos;
    m_levels.push_back({});
    return true;
}

bool JsonCursor::begin_object() { return enter('{'); }
bool JsonCursor::begin_array() { return enter('['); }

// For "[1,2]" the first call finds "1" and only clears first, the second consumes the comma, and
// the third consumes "]" and pops the level, answering false without a fault. A level does not
// record its bracket, so callers must pair next_member with begin_object and next_element with
// begin_array.
bool JsonCursor::next_in(char close) {
    if (m_failed || m_levels.empty()) return fail();
    skip_ws();
    if (m_pos >= m_text.size()) return fail();
    Level& level = m_levels.back();
    char c = m_text[m_pos];
    if (c == close) {
        ++m_pos;
        m_levels.pop_back();
        return false;
    }
    if (!level.first) {
        if (c != ',') return fail();
        ++m_pos;
        // A text that ends right after the comma passes here; the next read then gets Invalid from
        // peek and fails.
        skip_ws();
        // "[1,]" is refused: a comma promises another item.
        if (m_pos < m_text.size() && m_text[m_pos] == close) return fail();
    }
    level.first = false;
    return true;
}

// On true the position is just past the colon and key holds the unescaped name. Repeated names are
// reported each time they occur; choosing between them is up to the caller.
bool JsonCursor::next_member(std::string& key) {
    if (!next_in('}')) return false;
    if (peek() != JsonToken::String) return fail();
    key.clear();
    if (!scan_string(&key)) return false;
    skip_ws();
    if (m_pos >= m_text.size() || m_text[m_pos] != ':') return fail();
    ++m_pos;
    return true;
}

bool JsonCursor::next_element() { return next_in(']'); }

// Expects the position on the opening quote, which callers establish with peek. After a fault, out
// may hold the part decoded so far.
bool JsonCursor::scan_string(std::string* out) {
    ++m_pos;  // the opening quote
    const std::size_t size = m_text.size();
    while (true) {
        // Plain ASCII runs are the bulk of every log; copy them in one go.
        std::size_t start = m_pos;
        while (m_pos < size) {
            // The bound keeps the eight-byte load inside the text. The last few bytes, and a word
            // holding a stop byte, are walked one at a time.
            if (m_pos + 8 <= size && plain_word(m_text.data() + m_pos)) {
                m_pos += 8;
                continue;
            }
            auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_pos;
        }
        if (out && m_pos > start) out->append(m_text.data() + start, m_pos - start);
        if (m_pos >= size) return fail();
        auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            ++m_pos;
            return true;
        }
        if (c < 0x20) return fail();
        if (c >= 0x80) {
            std::size_t n = base::utf8_sequence_length(m_text, m_pos);
            if (n == 0) return fail();
            if (out) out->append(m_text.data() + m_pos, n);
            m_pos += n;
            continue;
        }
        // A backslash escape.
        if (m_pos + 1 >= size) return fail();
        char e = m_text[m_pos + 1];
        // Moves past the backslash and the letter together, so for "u" the position is at the
        // first hex digit.
        m_pos += 2;
        char plain = 0;
        switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                return fail();
        }
        if (e != 'u') {
            if (out) *out += plain;
            continue;
        }
        // The position advances only after all four digits have proved valid.
        auto hex4 = [&](std::uint32_t& value) {
            if (m_pos + 4 > size) return false;
            value = 0;
            for (int i = 0; i < 4; ++i) {
                int d = hex_digit(m_text[m_pos + i]);
                if (d < 0) return false;
                value = value * 16 + static_cast<std::uint32_t>(d);
            }
            m_pos += 4;
            return true;
        };
        std::uint32_t cp = 0;
        if (!hex4(cp)) return fail();
        // A low surrogate is valid only after a high one, so meeting it first is a fault.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_pos + 2 > size || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') return fail();
            m_pos += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
    }
}

// The grammar is checked by hand before any conversion, since strtod alone would also take forms
// that JSON forbids, such as hexadecimal or "inf".
bool JsonCursor::scan_number(JsonNumber* out) {
    const std::size_t start = m_pos;
    const std::size_t size = m_text.size();
    bool negative = false;
    if (m_text[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    if (m_pos >= size || !is_digit(m_text[m_pos])) return fail();
    // A leading zero stands alone: in "01" the "1" is left unread, and next_in or finish then
    // refuses it.
    if (m_text[m_pos] == '0') {
        ++m_pos;
    } else {
        while (m_pos < size && is_digit(m_text[m_pos])) ++m_pos;
    }
    bool integer = true;
    if (m_pos < size && m_text[m_pos] == '.') {
        integer = false;
        ++m_pos;
        if (m_pos >= size || !is_digit(m_text[m_pos])) return fail();
        while (m_pos < size && is_digit(m_text[m_pos])) ++m_pos;
    }
    if (m_pos < size && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        integer = false;
        ++m_pos;
        if (m_pos < size && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
        if (m_pos >= size || !is_digit(m_text[m_pos])) return fail();
        while (m_pos < size && is_digit(m_text[m_pos])) ++m_pos;
    }
    if (!out) return true;
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    if (integer) {
        // The sign picks the kind, not the value, so "-0" is Signed and is_u64() is false for it.
        if (!negative) {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                out->kind = JsonNumber::Kind::Unsigned;
                out->u = value;
                out->i = 0;
                out->f = static_cast<double>(value);
                return true;
            }
        } else {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                out->kind = JsonNumber::Kind::Signed;
                out->i = value;
                out->u = 0;
                out->f = static_cast<double>(value);
                return true;
            }
        }
    }
    // Fractions, exponents and integers beyond 64 bits end here; 18446744073709551616 is one too
    // large for Unsigned. Only f is set, so check the kind before using u or i.
    out->kind = JsonNumber::Kind::Float;
    // The copy supplies the terminating null that strtod needs and a string_view does not promise.
    out->f = std::strtod(std::string(first, last).c_str(), nullptr);
    return true;
}

bool JsonCursor::literal(std::string_view word) {
    // Near the end substr is simply shorter, so "nul" compares unequal. What follows the word is
    // not checked: the "x" of "nullx" is left for next_in or finish to refuse.
    if (m_text.substr(m_pos, word.size()) != word) return fail();
    m_pos += word.size();
    return true;
}

// Asking for the wrong kind is a fault that ends the whole cursor, as it is for the other readers,
// so peek first when the kind is uncertain.
bool JsonCursor::read_string(std::string& out) {
    if (peek() != JsonToken::String) return fail();
    out.clear();
    return scan_string(&out);
}

bool JsonCursor::read_number(JsonNumber& out) {
    if (peek() != JsonToken::Number) return fail();
    return scan_number(&out);
}

bool JsonCursor::read_null() {
    if (peek() != JsonToken::Null) return fail();
    return literal("null");
}

bool JsonCursor::read_bool(bool& out) {
    JsonToken token = peek();
    if (token == JsonToken::True) {
        out = true;
        return literal("true");
    }
    if (token == JsonToken::False) {
        out = false;
        return literal("false");
    }
    return fail();
}

bool JsonCursor::skip_value() {
    switch (peek()) {
        case JsonToken::Object: {
            if (!begin_object()) return false;
            std::string key;
            while (next_member(key))
                if (!skip_value()) return false;
            // The loop ends both at the closing brace and on a fault; the flag tells which it was.
            return !m_failed;
        }
        case JsonToken::Array: {
            if (!begin_array()) return false;
            while (next_element())
                if (!skip_value()) return false;
            return !m_failed;
        }
        case JsonToken::String:
            return scan_string(nullptr);
        case JsonToken::Number:
            return scan_number(nullptr);
        case JsonToken::True:
            return literal("true");
        case JsonToken::False:
            return literal("false");
        case JsonToken::Null:
            return literal("null");
        case JsonToken::Invalid:
            return fail();
    }
    return fail();
}

// An open level or text left over gives false without setting the fault flag, so "1 2" is refused
// after reading the 1 while failed() stays false.
bool JsonCursor::finish() {
    if (m_failed || !m_levels.empty()) return false;
    skip_ws();
    return m_pos == m_text.size();
}

}  // namespace agent
