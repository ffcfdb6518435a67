// The value model's conversions to and from YAML nodes, and the YAML,
// TOML, CSV and table writers.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/quoted_text.h"
#include "base/utf8.h"
#include "utils/data/convert.h"
#include "utils/data/json_text.h"

namespace utils {
namespace {

// Moves data between YAML nodes and the JSON-style value model, and renders that model as YAML,
// TOML, CSV or an aligned text table. YAML input goes through yaml_to_value, and YAML output goes
// back through value_to_yaml before write_yaml_document lays it out. TOML and CSV are written
// straight from values. The writers append to one growing string and recurse along the nesting of
// the data. Conversions that can fail return their message as the error of an expected, and the
// first failure ends the work.
constexpr std::string_view key_not_text = "JSON keys must be text; this YAML has a list or map as a key.";
// The TOML reader's date-times travel through the value model as this one-key object.
constexpr std::string_view datetime_key = "$__toml_private_datetime";

// Whether a text reads whole as a signed 64-bit integer, a sign allowed.
bool reads_as_integer(std::string_view text) {
    // from_chars takes a leading minus but refuses a plus, so the plus is dropped by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing the end pointer refuses a text with a tail: "12ab" parses as 12 but stops at the
    // a. A number too large for 64 bits fails here as well and is left for reads_as_float to
    // recognise.
    return error == std::errc() && end == text.data() + text.size();
}

// Folds ASCII letters only; other bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// Whether a text reads whole as a floating-point number, including the
// words for infinity and not-a-number.
bool reads_as_float(std::string_view text) {
    // One sign is dropped before the words are compared, so "-Inf" and "+nan" count as numbers
    // too.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    for (std::string_view word : {"inf", "infinity", "nan"})
        if (equals_ignoring_case(text, word)) return true;
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "e5"
    // fail.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are not numbers.
        if (i == start) return false;
    }
    return i == text.size();
}

// Whether a character from `at` on is one a plain scalar cannot hold: a
// control character, or one that YAML's readers refuse or take for a line
// break (U+0080 to U+009F, U+2028, U+2029, U+FEFF, U+FFFE, U+FFFF).
bool unprintable_at(std::string_view s, std::size_t at) {
    // Reading past the end yields 0, which matches none of the trailing bytes tested below, so a
    // sequence cut short at the end of the text is never taken for one of these characters.
    const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    const unsigned char a = byte(at), b = byte(at + 1), c = byte(at + 2);
    // Tab, line feed and carriage return fall in this range as well, so a text of several lines is
    // written in quotes.
    if (a < 0x20 || a == 0x7F) return true;
    // These tests compare UTF-8 bytes directly: U+0080 to U+009F are C2 80 to C2 9F, U+2028 is E2
    // 80 A8, U+FEFF is EF BB BF and U+FFFE is EF BF BE.
    if (a == 0xC2) return b >= 0x80 && b <= 0x9F;
    if (a == 0xE2) return b == 0x80 && (c == 0xA8 || c == 0xA9);
    if (a == 0xEF) return (b == 0xBB && c == 0xBF) || (b == 0xBF && (c == 0xBE || c == 0xBF));
    return false;
}

// Decides whether a string can stand in YAML without quotes and still be read back as the same
// string. The tests lean towards quoting: a needless pair of quotes costs nothing, while a missing
// one can change the type or the structure. The cheap tests come first and the real scalar reader
// last.
bool needs_quotes(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return true;
    // These characters matter at the front only: "-5" and "*x" are quoted, "a-b" is not on this
    // account.
    if (std::string_view("!%&*-<=>?@|").find(s.front()) != std::string_view::npos) return true;
    if (!base::is_valid_utf8(s)) return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (unprintable_at(s, i)) return true;
        // These force quotes wherever they stand, so a text such as "12:30" is quoted for its
        // colon even though a colon without a space after it is often harmless.
        if (std::string_view("\"#',:[\\]`{}").find(s[i]) != std::string_view::npos) return true;
    }
    // YAML 1.1's words stay quoted for the readers that still take them
    // for booleans.
    static constexpr std::string_view words[] = {
        "true", "false", "True", "False", "TRUE", "FALSE", "null", "Null", "NULL", "~",  "y",   "Y",   "n",
        "N",    "yes",   "Yes",  "YES",   "no",   "No",    "NO",   "on",   "On",   "ON", "off", "Off", "OFF"};
    if (std::ranges::find(words, s) != std::end(words)) return true;
    // Catches ".inf" and ".5" as well as hexadecimal and octal forms, which the two number tests
    // below do not all cover.
    if (s.front() == '.' || (s.size() >= 2 && (s.starts_with("0x") || s.starts_with("0o")))) return true;
    if (reads_as_integer(s) || reads_as_float(s)) return true;
    // Whatever our own reader would type as anything but this string.
    const YamlValue plain = yaml_plain_scalar(s);
    const auto* text = std::get_if<std::string>(&plain.data);
    // Both halves matter: the reader must yield a string at all, and it must be the very same
    // text.
    return text == nullptr || *text != s;
}

void write_yaml_string(std::string& out, std::string_view s) {
    if (!needs_quotes(s)) {
        out += s;
        return;
    }
    base::append_quoted_text(out, s, {.escape_delete = true, .upper_hex = false, .escape_yaml_unprintable = true});
}

// Tells whether a node needs block layout. Empty lists and maps do not, because they have no lines
// to lay out and are written as [] or {} by write_yaml_scalar.
bool is_open_collection(const YamlValue& node) {
    if (const auto* list = std::get_if<YamlSequence>(&node.data)) return !list->empty();
    if (const auto* map = std::get_if<YamlMapping>(&node.data)) return !map->empty();
    return false;
}

// Writes a node that fits on one line. The list and map branches print only the empty forms, so
// list items and map values are tested with is_open_collection before they come here. A real
// number keeps the text it carries, so its spelling survives.
void write_yaml_scalar(std::string& out, const YamlValue& node) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, YamlNull> || std::is_same_v<T, YamlBad>)
                out += '~';
            else if constexpr (std::is_same_v<T, bool>)
                out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                out += fmt::format("{}", v);
            else if constexpr (std::is_same_v<T, YamlReal>)
                out += v.text;
            else if constexpr (std::is_same_v<T, std::string>)
                write_yaml_string(out, v);
            else if constexpr (std::is_same_v<T, YamlSequence>)
                out += "[]";
            else
                out += "{}";
        },
        node.data);
}

// YAML's readers take a key without "? " in front only when it is at most
// 1024 characters long; longer ones are written in the explicit form.
constexpr std::size_t implicit_key_limit = 1000;

// The first line's start has been written by the caller when `inline_first`.
void write_yaml_block(std::string& out, const YamlValue& node, std::size_t level, bool inline_first) {
    // Starts a new line at this level, two spaces per level. The very first line is skipped when
    // the caller has already placed the cursor, as after "- ".
    const auto line = [&](bool first) {
        if (first && inline_first) return;
        out += '\n';
        out.append(level * 2, ' ');
    };
    if (const auto* list = std::get_if<YamlSequence>(&node.data)) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            line(i == 0);
            // The dash and its space are as wide as one level of indentation, so a nested
            // collection can begin on the same line and its later lines still align. The list [[1,
            // 2], 3] becomes "- - 1", then "  - 2", then "- 3".
            out += "- ";
            const YamlValue& item = (*list)[i];
            if (is_open_collection(item))
                write_yaml_block(out, item, level + 1, true);
            else
                write_yaml_scalar(out, item);
        }
        return;
    }
    // The node must be a list or a map by now; std::get throws for any other kind.
    const auto& map = std::get<YamlMapping>(node.data);
    for (std::size_t i = 0; i < map.size(); ++i) {
        line(i == 0);
        // The key is built apart because its written length, quotes and escapes included, decides
        // its form. The length is in bytes, which is never less than the number of characters, so
        // the limit errs on the short side.
        std::string key;
        write_yaml_scalar(key, map[i].key);
        if (key.size() <= implicit_key_limit) {
            out += key;
        } else {
            out += "? ";
            out += key;
            // In the explicit form the colon has to stand on a line of its own at the indentation
            // of the question mark, so this break is made even for the first entry.
            line(false);
        }
        out += ':';
        // A filled collection starts on the next line one level deeper, lists included: a key "a"
        // holding [1] gives "a:" and then "  - 1". Anything else follows the colon after a space.
        if (is_open_collection(map[i].value)) {
            write_yaml_block(out, map[i].value, level + 1, false);
        } else {
            out += ' ';
            write_yaml_scalar(out, map[i].value);
        }
    }
}

// Turns a YAML key into the text a JSON object needs: null, true and 1 become "null", "true" and
// "1", and a real keeps its written form. Different YAML keys can therefore meet in one text, such
// as 1 and "1"; set_member then keeps the first place and the last value. Lists, maps and keys
// that do not fit their tag are refused.
std::expected<std::string, std::string> yaml_key_text(const YamlValue& key) {
    return std::visit(
        [](const auto& v) -> std::expected<std::string, std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, YamlNull>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return fmt::format("{}", v);
            else if constexpr (std::is_same_v<T, YamlReal>)
                return v.text;
            else if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, YamlBad>)
                return std::unexpected(v.written.empty() ? std::string(key_not_text)
                                                         : fmt::format("JSON keys must be text; this YAML's key {} "
                                                                       "does not fit its tag.",
                                                                       v.written));
            else
                return std::unexpected(std::string(key_not_text));
        },
        key.data);
}

// An empty key is not bare, since TOML would have nothing to read before the equals sign.
bool is_bare_key(std::string_view key) {
    return !key.empty() && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void write_toml_string(std::string& out, std::string_view s) {
    base::append_quoted_text(out, s, {.escape_delete = true, .upper_hex = true});
}

// Quoting also protects keys with a dot: written bare in a header, a.b would be read as b inside
// a.
std::string toml_key(std::string_view key) {
    if (is_bare_key(key)) return std::string(key);
    std::string out;
    write_toml_string(out, key);
    return out;
}

// The shape must match fully, with one member, this key and a string value; any other object is an
// ordinary table.
bool is_datetime(const base::Json& value) {
    return value.is_object() && value.size() == 1 && value.begin().key() == datetime_key && value.begin()->is_string();
}

// A member that becomes a section of its own rather than a `key = value` line.
bool is_table(const base::Json& value) { return value.is_object() && !is_datetime(value); }
bool is_table_list(const base::Json& value) {
    // The test for emptiness is needed because all_of holds for an empty list. Such a list would
    // then be treated as sections, and with no element to write a header for, the key would
    // vanish; as it is, it is written as [].
    return value.is_array() && !value.empty() && std::ranges::all_of(value, is_table);
}

// Builds one TOML document. The method section walks the tables and writes their headers, and
// inline_value writes whatever stands to the right of an equals sign. A value TOML cannot express
// sets a flag rather than unwinding the recursion, and write then discards the text. The result is
// moved out, so an object serves for one document.
class TomlWriter {
public:
    // None when TOML cannot hold a value met on the way.
    std::optional<std::string> write(const base::Json& object) {
        section(object, "", false);
        if (m_cannot_hold) return std::nullopt;
        return std::move(m_out);
    }

private:
    // Here in_list means the value already sits inside a list or an inline table, which keeps
    // nested lists on one line.
    void inline_value(const base::Json& value, bool in_list) {
        switch (value.type()) {
            case base::Json::value_t::null:
                m_cannot_hold = true;
                return;
            case base::Json::value_t::boolean:
                m_out += value.get<bool>() ? "true" : "false";
                return;
            case base::Json::value_t::number_integer:
                m_out += fmt::format("{}", value.get<std::int64_t>());
                return;
            case base::Json::value_t::number_unsigned:
                // TOML integers are held to the signed 64-bit range, so 9223372036854775807 is
                // written and 9223372036854775808 makes the whole document fail.
                if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    m_cannot_hold = true;
                    return;
                }
                m_out += fmt::format("{}", value.get<std::uint64_t>());
                return;
            case base::Json::value_t::number_float: {
                const double d = value.get<double>();
                // Handled before double_text, which would write "null" for these, a word TOML does
                // not have.
                if (std::isnan(d))
                    m_out += "nan";
                else if (std::isinf(d))
                    m_out += d > 0 ? "inf" : "-inf";
                else
                    m_out += double_text(d);
                return;
            }
            case base::Json::value_t::string:
                write_toml_string(m_out, value.get_ref<const std::string&>());
                return;
            case base::Json::value_t::array: {
                const bool has_tables = std::ranges::any_of(value, is_table);
                // Only a mix of tables with other things is refused; [1, "a"] passes. A date-time
                // counts as a plain value here, not as a table.
                if (has_tables && !std::ranges::all_of(value, is_table)) {
                    m_cannot_hold = true;
                    return;
                }
                // Lists with fewer than two items, or inside another value, stay on one line.
                // Others get one item per line, each with a comma after it, which TOML permits
                // after the last item too.
                if (value.size() < 2 || in_list) {
                    m_out += '[';
                    bool first = true;
                    for (const base::Json& item : value) {
                        if (!first) m_out += ", ";
                        first = false;
                        inline_value(item, true);
                    }
                    m_out += ']';
                    return;
                }
                m_out += "[\n";
                for (const base::Json& item : value) {
                    m_out += "    ";
                    inline_value(item, true);
                    m_out += ",\n";
                }
                m_out += ']';
                return;
            }
            default:
                if (is_datetime(value)) {
                    // The date-time is written without quotes; in quotes it would be read back as
                    // a string.
                    m_out += value.begin()->get_ref<const std::string&>();
                    return;
                }
                // Objects reach this point from inside nested lists, as in [[{"a": 1}]], or from
                // inside another inline table, where no section header can be used. The result is
                // { a = 1 }, or {} when there are no members.
                m_out += '{';
                bool first = true;
                for (const auto& [key, member] : value.items()) {
                    m_out += first ? " " : ", ";
                    first = false;
                    m_out += toml_key(key);
                    m_out += " = ";
                    inline_value(member, true);
                }
                m_out += first ? "}" : " }";
        }
    }

    void header(std::string_view path, bool array) {
        // What was written before already ends its line, so one more break leaves an empty line
        // between sections. The first header of a document gets none.
        if (!m_out.empty()) m_out += '\n';
        m_out += array ? "[[" : "[";
        m_out += path;
        m_out += array ? "]]\n" : "]\n";
    }

    // Writes one table in two passes over its members, plain ones first and sub-tables after. The
    // order is essential: a key line belongs to the header last written above it, so a plain
    // member placed after a sub-table would end up inside that sub-table.
    void section(const base::Json& object, const std::string& path, bool array) {
        const bool has_plain = std::ranges::any_of(
            object.items(), [](const auto& m) { return !is_table(m.value()) && !is_table_list(m.value()); });
        // A header is left out when the table holds nothing but sub-tables, since theirs imply it:
        // {"a": {"b": {"c": 1}}} gives just [a.b] and c = 1. List elements need theirs because
        // each [[...]] starts a new element, and an empty table would otherwise leave no trace.
        if (!path.empty() && (array || has_plain || object.empty())) header(path, array);
        for (const auto& [key, member] : object.items()) {
            if (is_table(member) || is_table_list(member)) continue;
            m_out += toml_key(key);
            m_out += " = ";
            inline_value(member, false);
            m_out += '\n';
        }
        for (const auto& [key, member] : object.items()) {
            const std::string inner = path.empty() ? toml_key(key) : path + "." + toml_key(key);
            if (is_table(member))
                section(member, inner, false);
            else if (is_table_list(member))
                for (const base::Json& item : member) section(item, inner, true);
        }
    }

    std::string m_out;
    // Once set it stays set; writing goes on, but the text is dropped at the end.
    bool m_cannot_hold = false;
};

// YAML reads an integer above the signed range as a real (its hexadecimal
// and octal forms as their decimal digits); one that fits 64 bits unsigned
// stays an integer, as the JSON reader keeps it.
std::optional<std::uint64_t> unsigned_above_signed(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values inside the signed range give none, because YAML integers of that size already arrive
    // as integers. 9223372036854775808 is returned, while 18446744073709551616 overflows and is
    // left to become a double.
    if (error != std::errc() || end != text.data() + text.size() ||
        value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value;
}

// A null becomes an empty cell, and a string is taken without quotes. Numbers, lists and objects
// appear as compact JSON.
std::string cell_text(const base::Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return write_json_compact(value);
}

}  // namespace

std::expected<base::Json, std::string> yaml_to_value(const YamlValue& node) {
    return std::visit(
        [](const auto& v) -> std::expected<base::Json, std::string> {
            using T = std::decay_t<decltype(v)>;
            // As a value, a scalar that does not fit its tag turns into null; as a key, the same
            // scalar is an error in yaml_key_text.
            if constexpr (std::is_same_v<T, YamlNull> || std::is_same_v<T, YamlBad>) {
                return base::Json(nullptr);
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::string>) {
                return base::Json(v);
            } else if constexpr (std::is_same_v<T, YamlReal>) {
                // Tried before the double, which has only 53 bits of precision and would round an
                // integer such as 18446744073709551615.
                if (const std::optional<std::uint64_t> above = unsigned_above_signed(v.text)) return base::Json(*above);
                const std::optional<double> number = read_double(v.text);
                // JSON has no infinity or not-a-number, so reals of that kind, including an
                // overflowing 1e999, are kept as strings in their written form.
                if (number && std::isfinite(*number)) return base::Json(*number);
                return base::Json(v.text);
            } else if constexpr (std::is_same_v<T, YamlSequence>) {
                base::Json list = base::Json::array();
                for (const YamlValue& item : v) {
                    auto converted = yaml_to_value(item);
                    if (!converted) return converted;
                    list.push_back(std::move(*converted));
                }
                return list;
            } else {
                base::Json object = base::Json::object();
                for (const YamlEntry& entry : v) {
                    auto key = yaml_key_text(entry.key);
                    if (!key) return std::unexpected(std::move(key.error()));
                    auto value = yaml_to_value(entry.value);
                    if (!value) return value;
                    // Goes through set_member because keys may repeat after their conversion to
                    // text.
                    set_member(object, std::move(*key), std::move(*value));
                }
                return object;
            }
        },
        node.data);
}

std::expected<std::vector<base::Json>, std::string> yaml_documents_to_values(const std::vector<YamlValue>& documents) {
    std::vector<base::Json> values;
    values.reserve(documents.size());
    for (const YamlValue& document : documents) {
        auto value = yaml_to_value(document);
        // One document that cannot be converted fails the whole stream; the values gathered so far
        // are dropped.
        if (!value) return std::unexpected(std::move(value.error()));
        values.push_back(std::move(*value));
    }
    return values;
}

YamlValue value_to_yaml(const base::Json& value) {
    switch (value.type()) {
        case base::Json::value_t::boolean:
            return {value.get<bool>()};
        case base::Json::value_t::number_integer:
            return {value.get<std::int64_t>()};
        case base::Json::value_t::number_unsigned:
            // YAML integers are signed here, so small unsigned values change type. Larger ones
            // travel as a real holding their decimal digits, which yaml_to_value recognises and
            // turns back into an unsigned integer.
            if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return {static_cast<std::int64_t>(value.get<std::uint64_t>())};
            return {YamlReal{write_json_compact(value)}};
        case base::Json::value_t::number_float:
            return {YamlReal{write_json_compact(value)}};
        case base::Json::value_t::string:
            return {value.get<std::string>()};
        case base::Json::value_t::array: {
            YamlSequence list;
            list.reserve(value.size());
            for (const base::Json& item : value) list.push_back(value_to_yaml(item));
            return {std::move(list)};
        }
        case base::Json::value_t::object: {
            YamlMapping map;
            map.reserve(value.size());
            // The key is stored as a YAML string, so one that looks like a number, such as "1", is
            // quoted when written and stays text.
            for (const auto& [key, member] : value.items()) map.push_back({{key}, value_to_yaml(member)});
            return {std::move(map)};
        }
        default:
            return {YamlNull{}};
    }
}

// The text begins without a line break and ends without one; a caller that joins documents has to
// add its own.
std::string write_yaml_document(const YamlValue& node) {
    std::string out;
    if (is_open_collection(node))
        write_yaml_block(out, node, 0, true);
    else
        write_yaml_scalar(out, node);
    return out;
}

// Sorts the members of objects at every depth, while lists keep their order and only have their
// items sorted within. It takes the value over and moves its parts, so a caller that still needs
// the original passes a copy.
base::Json sort_keys(base::Json value) {
    if (value.is_array()) {
        for (base::Json& item : value) item = sort_keys(std::move(item));
    } else if (value.is_object()) {
        auto& members = value.get_ref<base::Json::object_t&>();
        std::vector<std::pair<std::string, base::Json>> sorted;
        sorted.reserve(members.size());
        // Members are sorted in a separate vector of plain pairs. Keys are copied, values are
        // moved and already sorted inside when they arrive.
        for (auto& member : members) sorted.emplace_back(member.first, sort_keys(std::move(member.second)));
        // The comparison goes byte by byte, not by language or numeric value: "B" comes before "a"
        // and "10" before "2".
        std::ranges::stable_sort(sorted, {}, [](const auto& member) { return std::string_view(member.first); });
        base::Json::object_t ordered;
        ordered.reserve(sorted.size());
        // Appends through the underlying container rather than the object's own insertion. That is
        // sound because the keys come from one object and so are already distinct.
        for (auto& [key, member] : sorted) ordered.Container::emplace_back(std::move(key), std::move(member));
        members.swap(ordered);
    }
    return value;
}

// Counts a list or object as one value plus everything inside it; keys are not counted. {"a": [1,
// 2]} gives 4: the object, the list and two numbers.
std::uint64_t count_values(const base::Json& value) {
    if (!value.is_structured()) return 1;
    std::uint64_t count = 1;
    for (const base::Json& item : value) count += count_values(item);
    return count;
}

// A plain value has depth 0 and an empty list 1; {"a": [1, 2]} has depth 2.
std::uint64_t value_depth(const base::Json& value) {
    if (!value.is_structured()) return 0;
    std::uint64_t deepest = 0;
    for (const base::Json& item : value) deepest = std::max(deepest, value_depth(item));
    return 1 + deepest;
}

// Expects an object, whose members become the top level of the document. The writer reports only
// that something did not fit, so the message names the usual causes and not the place.
std::expected<std::string, std::string> write_toml(const base::Json& object) {
    std::optional<std::string> text = TomlWriter().write(object);
    if (!text) return std::unexpected(std::string("TOML cannot hold this (null values, or lists of mixed kinds)."));
    return std::move(*text);
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles each quote inside
// it: a"b becomes "a""b".
std::string csv_field(std::string_view cell) {
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
    std::string out = "\"";
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The rows must be objects. The columns are the union of their keys in order of first appearance,
// so rows may differ in shape: [{"a": 1}, {"b": 2}] gives the lines "a,b", "1," and ",2".
std::string write_csv(const base::Json& list) {
    std::vector<std::string> header;
    for (const base::Json& row : list)
        for (const auto& [key, member] : row.items())
            if (std::ranges::find(header, key) == header.end()) header.push_back(key);
    // An empty list gives an empty text. Rows without keys go on and add one line break each.
    if (header.empty() && list.empty()) return {};
    std::string out;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_field(header[i]);
    }
    for (const base::Json& row : list) {
        out += '\n';
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (i > 0) out += ',';
            const auto found = row.find(header[i]);
            // A key the row lacks leaves its cell empty, which looks the same as a null.
            if (found != row.end()) out += csv_field(cell_text(*found));
        }
    }
    return out;
}

std::string table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) out += " | ";
        // A row shorter than the table is filled up with empty cells.
        const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
        out += cell;
        // Widths count characters rather than bytes, so accented letters stay aligned. The min
        // keeps the unsigned subtraction from wrapping if a cell is wider than its column.
        out.append(widths[i] - std::min(widths[i], base::utf8_char_count(cell)), ' ');
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

std::string table_text(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    std::size_t columns = header.size();
    // A row may have more cells than the header; the table takes the widest, and the surplus
    // columns have an empty heading.
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::vector<std::size_t> widths(columns, 0);
    const auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], base::utf8_char_count(cells[i]));
    };
    measure(header);
    for (const auto& row : rows) measure(row);
    std::string out = table_row(widths, header);
    out += '\n';
    for (std::size_t i = 0; i < columns; ++i) {
        // As wide as the " | " between cells, so each plus stands under a bar: the header cells
        // "a" and "bb" get the rule "--+---".
        if (i > 0) out += "-+-";
        out.append(widths[i], '-');
    }
    for (const auto& row : rows) {
        out += '\n';
        out += table_row(widths, row);
    }
    return out;
}

}  // namespace utils
