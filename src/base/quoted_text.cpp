#include "base/quoted_text.h"

#include <array>

namespace base {

namespace {

// The bytes that may need an escape under each set of rules, as a table
// per combination of the rules that change it: the text between two such
// bytes is appended in one piece, so a data address of tens of megabytes
// with nothing to escape costs one look a byte.
enum TableBits : unsigned { delete_bit = 1, script_bit = 2, high_bit = 4 };

constexpr std::array<bool, 256> table_for(unsigned bits) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[std::size_t(c)] = true;
    table['"'] = table['\\'] = true;
    if (bits & delete_bit) table[0x7f] = true;
    if (bits & script_bit) table['<'] = table['>'] = table['&'] = true;
    // The lead bytes of the characters escaped above U+007F.
    if (bits & high_bit) table[0xc2] = table[0xe2] = table[0xef] = true;
    return table;
}

constexpr std::array<std::array<bool, 256>, 8> tables = [] {
    std::array<std::array<bool, 256>, 8> all{};
    for (unsigned bits = 0; bits < 8; ++bits) all[bits] = table_for(bits);
    return all;
}();

// The character at the start of `rest` when the rules escape it although
// it is above U+007F, and its length in bytes.
struct High {
    char32_t code = 0;
    std::size_t length = 0;
};
High escaped_high(std::string_view rest, const QuoteRules& rules) {
    const auto byte = [&](std::size_t k) { return k < rest.size() ? static_cast<unsigned char>(rest[k]) : 0; };
    const unsigned char a = byte(0), b = byte(1), c = byte(2);
    if (a == 0xe2 && b == 0x80 && (c == 0xa8 || c == 0xa9)) return {char32_t(0x2000 | (c & 0x3f)), 3};
    if (!rules.escape_yaml_unprintable) return {};
    if (a == 0xc2 && b >= 0x80 && b <= 0x9f) return {char32_t(b), 2};
    if (a == 0xef && b == 0xbb && c == 0xbf && rules.escape_byte_order_mark) return {char32_t(0xfeff), 3};
    if (a == 0xef && b == 0xbf && (c == 0xbe || c == 0xbf)) return {char32_t(0xffc0 | (c & 0x3f)), 3};
    return {};
}

void append_hex(std::string& out, unsigned value, int digits, const QuoteRules& rules) {
    const char* const hex = rules.upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xf];
}

void append_code(std::string& out, unsigned code, const QuoteRules& rules) {
    switch (rules.controls) {
        case QuoteRules::Controls::Json:
            out += "\\u";
            append_hex(out, code, 4, rules);
            return;
        case QuoteRules::Controls::Hex:
            out += "\\x";
            append_hex(out, code, 2, rules);
            return;
        case QuoteRules::Controls::Braced: {
            out += "\\u{";
            int digits = 1;
            while (digits < 8 && (code >> (digits * 4)) != 0) ++digits;
            append_hex(out, code, digits, rules);
            out += '}';
            return;
        }
    }
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text, const QuoteRules& rules) {
    const unsigned bits = (rules.escape_delete ? delete_bit : 0u) | (rules.script_safe ? script_bit : 0u) |
                          (rules.script_safe || rules.escape_yaml_unprintable ? high_bit : 0u);
    const std::array<bool, 256>& special = tables[bits];
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!special[c]) continue;
        if (c >= 0x80) {
            const High high = escaped_high(text.substr(i), rules);
            if (high.length == 0) continue;
            out.append(text, run, i - run);
            // A code past one byte has only JSON's form.
            if (high.code < 0x100)
                append_code(out, high.code, rules);
            else
                append_code(out, high.code, {.controls = QuoteRules::Controls::Json, .upper_hex = rules.upper_hex});
            i += high.length - 1;
            run = i + 1;
            continue;
        }
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                if (!rules.drop_carriage_return) out += "\\r";
                continue;
            case '\t':
                out += rules.escape_tab ? "\\t" : "\t";
                continue;
            case '\b':
                if (rules.short_b_f) {
                    out += "\\b";
                    continue;
                }
                break;
            case '\f':
                if (rules.short_b_f) {
                    out += "\\f";
                    continue;
                }
                break;
            case '\0':
                if (rules.short_nul) {
                    out += "\\0";
                    continue;
                }
                break;
            default:
                break;
        }
        // `<`, `>` and `&` of a script are written as JSON writes a code
        // whatever the rules' controls, as only JSON goes in a script.
        if (c == '<' || c == '>' || c == '&')
            append_code(out, c, {.controls = QuoteRules::Controls::Json, .upper_hex = rules.upper_hex});
        else
            append_code(out, c, rules);
    }
    out.append(text, run);
}

void append_quoted_text(std::string& out, std::string_view text, const QuoteRules& rules) {
    out += '"';
    append_escaped_text(out, text, rules);
    out += '"';
}

std::string quoted_text(std::string_view text, const QuoteRules& rules) {
    std::string out;
    append_quoted_text(out, text, rules);
    return out;
}

}  // namespace base
