/*
 * Reads one typed integer and lists it in several notations. run_number_bases passes the text to
 * parse_number and, if that succeeds, joins the rows of number_rows as "label: value" lines.
 * in_base makes the digits from an unsigned magnitude, and a minus is written in front; only the
 * fixed-width rows of negative numbers show two's complement. parse_number keeps the magnitude
 * within `largest`, so negating its result cannot overflow.
 */
#include "utils/number_bases.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "utils/catalogue.h"

namespace utils {

namespace {

using Unsigned = unsigned __int128;

constexpr Unsigned largest = (Unsigned{1} << 127) - 1;

// The loop runs at least once, so zero gives "0". `base` may be 2 to 16, as far as the digit table
// goes; `width` only pads with zeros and never cuts.
std::string in_base(Unsigned value, unsigned base, std::size_t width = 1) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[static_cast<unsigned>(value % base)]);
        value /= base;
    } while (value != 0);
    if (out.size() < width) out.insert(0, width - out.size(), '0');
    return out;
}

// Negates in unsigned arithmetic, which wraps, because the most negative NumberValue has no
// positive counterpart.
Unsigned magnitude(NumberValue value) {
    return value < 0 ? Unsigned{0} - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
}

// Knows lower-case letters only, so parse_number lowers the text first. A digit too large for the
// base, such as 9 in octal, gives -1.
int digit_of(char c, unsigned base) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

std::string binary_grouped(Unsigned value, std::size_t width) { return group_digits(in_base(value, 2, width), 4, " "); }

}  // namespace

// Counts from the end: "1234567" with n = 3 gets separators where 6 and 3 characters remain. `n`
// must not be zero.
std::string group_digits(std::string_view text, std::size_t n, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && (text.size() - i) % n == 0) out += separator;
        out += text[i];
    }
    return out;
}

base::Result<NumberValue> parse_number(std::string_view typed) {
    std::string text;
    // Separators are dropped wherever they stand, so "1 000" and "1'000" both read as 1000.
    for (char c : base::trim_unicode_space(typed))
        if (c != ' ' && c != '\'' && c != ',' && c != '_') text += c;
    if (text.empty()) return base::fail("Type a number: 255, 0xff, 0o377 or 0b11111111.");
    const bool negative = text.front() == '-';
    std::string rest = base::ascii_lower(negative ? std::string_view(text).substr(1) : std::string_view(text));
    unsigned base = 10;
    std::string_view digits = rest;
    if (rest.starts_with("0x")) {
        base = 16;
        digits.remove_prefix(2);
    } else if (rest.starts_with("#")) {
        base = 16;
        digits.remove_prefix(1);
    } else if (rest.starts_with("0b")) {
        base = 2;
        digits.remove_prefix(2);
    } else if (rest.starts_with("0o")) {
        base = 8;
        digits.remove_prefix(2);
    } else if (rest.find_first_of("abcdef") != std::string::npos) {
        // Reached only without a prefix: "12ab" is hex by its letters, while "0b1f" stays binary
        // and fails at the "f".
        base = 16;
    }
    const auto not_a_number = [&](std::string_view reason) {
        return base::fail(base::Error(fmt::format("`{}` is not a number in base {}", typed, base))
                              .with_cause(base::Error(std::string(reason))));
    };
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() && !rest.ends_with('+')) return not_a_number("cannot parse integer from empty string");
    if (digits.empty()) return not_a_number("invalid digit found in string");
    Unsigned value = 0;
    for (char c : digits) {
        const int digit = digit_of(c, base);
        if (digit < 0) return not_a_number("invalid digit found in string");
        const auto d = static_cast<Unsigned>(digit);
        // Checked before multiplying, since unsigned arithmetic would wrap without notice.
        if (value > (~Unsigned{0} - d) / base) return not_a_number("number too large to fit in target type");
        value = value * base + d;
    }
    // Values from 2^127 up to 2^128 - 1 pass the loop but exceed the signed range kept here; 2^127
    // is refused under a minus too.
    if (value > largest)
        return base::fail(
            base::Error("Too big: up to 128 bits").with_cause(base::Error("number too large to fit in target type")));
    const auto signed_value = static_cast<NumberValue>(value);
    return negative ? -signed_value : signed_value;
}

std::string format_decimal(NumberValue value) {
    const std::string grouped = group_digits(in_base(magnitude(value), 10), 3, ",");
    return value < 0 ? "-" + grouped : grouped;
}

std::vector<NumberRow> number_rows(NumberValue value) {
    const Unsigned size = magnitude(value);
    const std::string_view sign = value < 0 ? "-" : "";
    std::vector<NumberRow> rows{{"Decimal", format_decimal(value)},
                                {"Hex", fmt::format("{}0x{}", sign, in_base(size, 16))},
                                {"Octal", fmt::format("{}0o{}", sign, in_base(size, 8))}};
    if (value < 0) {
        for (unsigned width : {8u, 16u, 32u, 64u}) {
            // -200 is below -128, so it gets no 8-bit row; its 16-bit pattern is 65536 - 200 =
            // 65336, or 0xFF38.
            if (value < -(NumberValue{1} << (width - 1))) continue;
            const Unsigned pattern = static_cast<Unsigned>(value) & ((Unsigned{1} << width) - 1);
            rows.push_back({fmt::format("{}-bit", width), fmt::format("0x{} \u00b7 {}", in_base(pattern, 16, width / 4),
                                                                      binary_grouped(pattern, width))});
        }
    } else {
        // Rounds the bits up to whole bytes: 300 needs 9, so 16 are shown, "0000 0001 0010 1100".
        const std::size_t bits = in_base(size, 2).size();
        rows.push_back({"Binary", binary_grouped(size, std::max<std::size_t>(8, (bits + 7) / 8 * 8))});
        // Only a number with the top bit of a width set reads differently as signed: 200 lies in
        // 128 to 255 and gives 200 - 256 = -56 as i8. The ranges do not overlap, so at most one
        // row is added.
        for (unsigned width : {8u, 16u, 32u, 64u})
            if (size >= (Unsigned{1} << (width - 1)) && size < (Unsigned{1} << width))
                rows.push_back({fmt::format("As i{}", width),
                                format_decimal(static_cast<NumberValue>(size) - (NumberValue{1} << width))});
    }
    // Surrogates and values past U+10FFFF are not characters and get no row.
    if (value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        const auto code = static_cast<char32_t>(value);
        if (code <= 32 || (code >= 127 && code <= 159)) {
            rows.push_back({"Character", fmt::format("U+{:04X} (not printable)", static_cast<unsigned>(code))});
        } else {
            std::string character;
            base::append_utf8(character, code);
            rows.push_back({"Character", fmt::format("{}  U+{:04X}", character, static_cast<unsigned>(code))});
        }
    }
    return rows;
}

base::Result<std::string> run_number_bases(const UtilityRequest& request) {
    const NumberValue value = QM_TRY(parse_number(request.text));
    std::string out;
    for (const NumberRow& row : number_rows(value)) {
        if (!out.empty()) out += '\n';
        out += row.label + ": " + row.value;
    }
    return out;
}

}  // namespace utils
