// toml++ compiled here alone, header-only and with its not-yet-released
// features (TOML 1.1), which the system's shared build of the library
// lacks, and without exceptions, so that its faults come back as values.
// Those features also hold two that TOML 1.1 did not take, "+" in bare keys
// and hexadecimal floats; the check of the text refuses them, as it refuses
// characters beyond ASCII in bare keys. No other part of the program
// includes the library.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "base/utf8.h"
#include "preview/toml_read.h"

namespace preview {
namespace {

template <class T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

class Converter {
public:
    explicit Converter(std::string_view text) : m_text(text) {}

    std::expected<TomlValue, TomlFault> node(const toml::node& n) {
        auto out = value(n);
        if (out) {
            out->line = n.source().begin.line;
            out->column = n.source().begin.column;
        }
        return out;
    }

private:
    std::expected<TomlValue, TomlFault> value(const toml::node& n) {
        if (const auto* table = n.as_table()) return this->table(*table);
        if (const auto* array = n.as_array()) {
            TomlValue out{.kind = TomlValue::Kind::Array};
            for (const toml::node& item : *array) {
                auto v = node(item);
                if (!v) return v;
                out.items.push_back(std::move(*v));
            }
            return out;
        }
        if (const auto* s = n.as_string()) return TomlValue{.kind = TomlValue::Kind::String, .text = s->get()};
        if (const auto* i = n.as_integer()) return TomlValue{.kind = TomlValue::Kind::Integer, .integer = i->get()};
        if (const auto* b = n.as_boolean()) return TomlValue{.kind = TomlValue::Kind::Boolean, .truth = b->get()};
        if (const auto* f = n.as_floating_point()) {
            const double d = f->get();
            if (std::isinf(d)) {
                const toml::source_position at = n.source().begin;
                // The library counts columns in characters; the line is bytes.
                const std::string_view line = toml_text_line(m_text, at.line);
                const std::string_view written =
                    line.substr(base::first_chars(line, at.column > 0 ? at.column - 1 : 0).size());
                if (!written.starts_with("inf") && !written.starts_with("+inf") && !written.starts_with("-inf"))
                    return std::unexpected(TomlFault{at.line, at.column, "the float is out of range"});
            }
            return TomlValue{.kind = TomlValue::Kind::Float, .real = d};
        }
        TomlValue out{.kind = TomlValue::Kind::Moment};
        if (const auto* d = n.as_date()) out.text = printed(d->get());
        if (const auto* t = n.as_time()) out.text = printed(t->get());
        if (const auto* dt = n.as_date_time()) out.text = printed(dt->get());
        return out;
    }

    // The library keeps a table's keys sorted; readers want them as the
    // document first wrote them.
    std::expected<TomlValue, TomlFault> table(const toml::table& t) {
        std::vector<std::pair<const toml::key*, const toml::node*>> entries;
        for (const auto& [key, value] : t) entries.emplace_back(&key, &value);
        const auto position = [](const toml::key* key) {
            const toml::source_position begin = key->source().begin;
            return std::pair(begin.line, begin.column);
        };
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
        TomlValue out{.kind = TomlValue::Kind::Table};
        for (const auto& [key, value] : entries) {
            auto v = node(*value);
            if (!v) return v;
            out.keys.emplace_back(key->str());
            out.items.push_back(std::move(*v));
        }
        return out;
    }

    std::string_view m_text;
};

// toml++ 3.3.0's table of white space beyond ASCII has holes: asked about a
// character of three of its blocks ("é" among them) it reaches a point it
// declares unreachable, which is undefined behaviour. The parser asks where
// white space may stand between the parts of a document, and about the
// first character after a line-ending backslash in a multi-line string.
bool outside_the_whitespace_table(char32_t c) {
    if (c < 0xA0 || c > 0xFEFF || c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
    const char32_t block = (c - 0xA0) / 0x3FA;
    return block == 0 || block == 11 || block == 63;
}

// "1979-05-27".
bool is_date(std::string_view text) {
    if (text.size() != 10) return false;
    for (std::size_t k = 0; k < 10; ++k)
        if (k == 4 || k == 7 ? text[k] != '-' : !(text[k] >= '0' && text[k] <= '9')) return false;
    return true;
}

struct TextFault {
    std::size_t at = 0;
    std::string description;
};

// Where the library ends a value it reads character by character.
bool ends_value(char c) {
    return static_cast<unsigned char>(c) < 0x80 && toml::impl::is_value_terminator(static_cast<char32_t>(c));
}

// A value that starts at `from` and reads as a date to the library (ten
// characters besides underscores, dashes fifth and eighth) followed by a
// space. To read "1979-05-27 07:32:00" the library reads on past such a
// space; a lone digit there, before white space, a comma, a bracket or a
// "#", it reads past into a point it assumes unreachable, and underscores in
// the date take it beyond the characters it can step back over, whatever
// follows the space. A valid document has a time there ("HH:"), after a
// date without underscores; anything else is refused.
std::optional<TextFault> stray_after_a_date(std::string_view text, std::size_t from) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string read;
    std::size_t end = from;
    for (; end < text.size() && !ends_value(text[end]); ++end) {
        // What lies beyond ASCII has a fault of its own, told where it stands.
        if (static_cast<unsigned char>(text[end]) >= 0x80) return std::nullopt;
        if (text[end] == '_') continue;
        if (read.size() == 10) return std::nullopt;
        read += text[end];
    }
    if (read.size() != 10 || read[4] != '-' || read[7] != '-') return std::nullopt;
    if (end - from != 10 && end < text.size() && text[end] == ' ')
        return TextFault{text.find('_', from), "a date cannot be written with underscores"};
    if (end + 1 >= text.size() || text[end] != ' ' || !digit(text[end + 1])) return std::nullopt;
    const bool a_time = end - from == 10 && end + 3 < text.size() && digit(text[end + 2]) && text[end + 3] == ':';
    if (a_time) return std::nullopt;
    return TextFault{end + 1, "a space after a date can be followed only by its time, as 07:32:00"};
}

// A hexadecimal number with a fraction or an exponent ("0x1.8p1"), which
// the library reads as a float, starting at `from`. TOML has none.
std::optional<TextFault> hexadecimal_float(std::string_view text, std::size_t from) {
    std::size_t at = from < text.size() && (text[from] == '+' || text[from] == '-') ? from + 1 : from;
    if (!text.substr(at).starts_with("0x")) return std::nullopt;
    for (at += 2; at < text.size() && !ends_value(text[at]); ++at)
        if (text[at] == '.' || text[at] == 'p' || text[at] == 'P')
            return TextFault{at, "a hexadecimal number can have neither a fraction nor an exponent"};
    return std::nullopt;
}

// The text checked before the library sees it, so that it reads only what
// its parser handles soundly: UTF-8 throughout, and characters beyond ASCII
// only in strings and comments, as TOML has them (a byte order mark may
// open the text).
std::optional<TextFault> unreadable_part(std::string_view text) {
    if (const auto bad = base::invalid_utf8_at(text)) return TextFault{*bad, "the text is not valid UTF-8"};
    enum class In : std::uint8_t { Document, Comment, Basic, Literal, MultiBasic, MultiLiteral };
    In in = In::Document;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // The last character outside strings and comments that was not white
    // space, a line feed at a line's start: a quote opens a string only
    // where a key or a value may start, and a "[" at a line's start outside
    // any value opens a table header.
    char previous = '\n';
    // The brackets and braces open in values, innermost last, and whether a
    // key is being read (a quote after a dot opens a string there).
    std::string open_values;
    bool in_key = true;
    const auto ahead = [&](std::string_view what) { return text.substr(i).starts_with(what); };
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto beyond_ascii = [&](std::size_t at, std::string_view why) -> std::optional<TextFault> {
        if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return std::nullopt;
        const char32_t c = base::decode_utf8(text, at).code_point;
        if (why.empty() && !outside_the_whitespace_table(c)) return std::nullopt;
        return TextFault{at, fmt::format("U+{:04X} {}", static_cast<std::uint32_t>(c),
                                         why.empty() ? "cannot follow a backslash here" : why)};
    };
    while (i < text.size()) {
        const char c = text[i];
        switch (in) {
            case In::Document: {
                if (auto fault = beyond_ascii(i, "can stand only in a string or a comment")) return fault;
                const bool starts_value =
                    std::string_view("\n=[{,").find(previous) != std::string_view::npos || (in_key && previous == '.');
                if (previous == '\n' && open_values.empty()) in_key = true;
                // Whether the character parts a document's pieces; any other
                // belongs to a bare key or a value, which the library reads
                // up to white space, a comma, a closing bracket or a "#".
                bool structural = false;
                if (c == '[' && previous == '\n' && open_values.empty()) {
                    // The library reads a header's name without looking at
                    // its first character, which must start a key.
                    std::size_t j = i + 1;
                    if (j < text.size() && text[j] == '[') ++j;
                    while (j < text.size() && blank(text[j])) ++j;
                    const char first = j < text.size() ? text[j] : ']';
                    const bool key_start = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                                           (first >= '0' && first <= '9') ||
                                           std::string_view("_-\"']").find(first) != std::string_view::npos;
                    if (!key_start)
                        return TextFault{j, "a table's name must start with a letter, a digit, _, - or a quote"};
                    previous = '[';
                    i = j;
                    break;
                }
                if (!in_key && (c == 'T' || c == 't') && i >= 10 && i + 1 < text.size() &&
                    !(text[i + 1] >= '0' && text[i + 1] <= '9') && is_date(text.substr(i - 10, 10)))
                    // The library reads a time after the date's "T" without
                    // looking at its first character.
                    return TextFault{i + 1, "a date's time must start with a digit"};
                if (!in_key && starts_value && c >= '0' && c <= '9')
                    if (auto fault = stray_after_a_date(text, i)) return fault;
                if (!in_key && starts_value)
                    if (auto fault = hexadecimal_float(text, i)) return fault;
                // The library's later language lets "+" into a bare key; TOML does not.
                if (in_key && c == '+') return TextFault{i, "a bare key can hold only letters, digits, _ and -"};
                if (c == '#') {
                    in = In::Comment;
                } else if (c == '=' && in_key) {
                    in_key = false;
                    structural = true;
                } else if (starts_value && ahead("\"\"\"")) {
                    in = In::MultiBasic;
                    i += 2;
                } else if (starts_value && ahead("\'\'\'")) {
                    in = In::MultiLiteral;
                    i += 2;
                } else if (starts_value && c == '"') {
                    in = In::Basic;
                } else if (starts_value && c == '\'') {
                    in = In::Literal;
                } else if ((c == '[' || c == '{') && starts_value) {
                    open_values += c;
                    if (c == '{') in_key = true;
                    structural = true;
                } else if (c == '}' && open_values.ends_with('[') && (previous == '[' || previous == ',')) {
                    // The library takes what starts a list's item for a value.
                    return TextFault{i, "a list's item cannot start with }"};
                } else if ((c == ']' || c == '}') && !open_values.empty()) {
                    open_values.pop_back();
                    structural = true;
                } else if (c == ',' && !open_values.empty()) {
                    in_key = open_values.ends_with('{');
                    structural = true;
                } else if (c == '.' && in_key) {
                    structural = true;
                }
                // Inside a list or a table written inline, a line feed is
                // white space between its items.
                if (c == '\n') {
                    if (open_values.empty()) previous = '\n';
                } else if (in == In::Comment) {
                } else if (in != In::Document) {
                    previous = '"';
                } else if (!blank(c) && c != '\r') {
                    previous = structural ? c : 'a';
                }
                ++i;
                break;
            }
            case In::Comment:
                if (c == '\n') {
                    in = In::Document;
                    if (open_values.empty()) previous = '\n';
                }
                ++i;
                break;
            case In::Basic:
            case In::Literal:
                // A line feed inside is the library's own error; reading on
                // as the document keeps the check on its side.
                if (c == '\n') previous = '\n';
                if (c == '\n' || (in == In::Basic ? c == '"' : c == '\'')) {
                    in = In::Document;
                    ++i;
                } else if (in == In::Basic && c == '\\') {
                    if (auto fault = beyond_ascii(i + 1, {})) return fault;
                    i += i + 1 < text.size() && text[i + 1] != '\n' ? 2 : 1;
                } else {
                    ++i;
                }
                break;
            case In::MultiLiteral:
                if (ahead("\'\'\'")) {
                    i += 3;
                    while (i < text.size() && text[i] == '\'') ++i;
                    in = In::Document;
                } else {
                    ++i;
                }
                break;
            case In::MultiBasic:
                if (ahead("\"\"\"")) {
                    i += 3;
                    while (i < text.size() && text[i] == '"') ++i;
                    in = In::Document;
                } else if (c == '\\') {
                    // The library asks whether what follows a backslash is
                    // white space, and after a line-ending one, of each
                    // character it passes over.
                    std::size_t j = i + 1;
                    while (j < text.size()) {
                        if (blank(text[j]) || text[j] == '\r' || text[j] == '\n') {
                            ++j;
                            continue;
                        }
                        if (auto fault = beyond_ascii(j, {})) return fault;
                        if (static_cast<unsigned char>(text[j]) < 0x80) break;
                        const base::Utf8Char ch = base::decode_utf8(text, j);
                        if (!toml::impl::is_whitespace(ch.code_point)) break;
                        j += ch.length;
                    }
                    i = j == i + 1 ? i + 2 : j;
                } else {
                    ++i;
                }
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view toml_text_line(std::string_view text, std::size_t line) {
    std::size_t from = 0;
    for (std::size_t n = 1; n < line; ++n) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) return {};
        from = end + 1;
    }
    std::string_view out = text.substr(std::min(from, text.size()));
    out = out.substr(0, out.find('\n'));
    if (out.ends_with('\r')) out.remove_suffix(1);
    return out;
}

std::expected<TomlValue, TomlFault> read_toml_value(std::string_view text) {
    if (const std::optional<TextFault> fault = unreadable_part(text)) {
        const std::string_view before = text.substr(0, fault->at);
        const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
        const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
        const std::size_t column = 1 + base::utf8_char_count(before.substr(line_start));
        return std::unexpected(TomlFault{line, column, std::move(fault->description)});
    }
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        return std::unexpected(
            TomlFault{error.source().begin.line, error.source().begin.column, std::string(error.description())});
    }
    return Converter(text).node(parsed.table());
}

const TomlValue* toml_member(const TomlValue& table, std::string_view key) {
    if (table.kind != TomlValue::Kind::Table) return nullptr;
    const auto found = std::ranges::find(table.keys, key);
    if (found == table.keys.end()) return nullptr;
    return &table.items[static_cast<std::size_t>(found - table.keys.begin())];
}

}  // namespace preview
