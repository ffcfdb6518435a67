#pragma once

// A string written in double quotes with backslash escapes: the one escaper
// behind JSON and the data formats written like it (YAML, TOML), a log
// line's field and a value shown to a developer. What differs between them
// is said in the rules; every other byte is copied as it is, UTF-8 or not.
//
//   base::append_quoted_text(out, name);                  // "a \"b\"\n" as JSON writes it
//   base::quoted_text(field, base::log_quote_rules);      // "a\x1b" in a log line

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

struct QuoteRules {
    // How a control character without a short form is written (U+0080 to
    // U+009F too, where they are escaped).
    enum class Controls : std::uint8_t {
        Json,    // \u001b
        Hex,     // \x1b
        Braced,  // \u{1b}
    };
    Controls controls = Controls::Json;
    // \b and \f (JSON's own short forms) rather than their code.
    bool short_b_f = true;
    // \0 for NUL rather than its code.
    bool short_nul = false;
    // U+007F escaped as a control character.
    bool escape_delete = false;
    bool upper_hex = false;
    // `<`, `>`, `&`, U+2028 and U+2029 escaped too, so that the text can
    // stand inside a page's <script> element: no value ends the element,
    // opens an HTML comment, or breaks a line of an older script reader.
    bool script_safe = false;
    // The characters YAML's readers refuse or take for line breaks even
    // inside quotes: U+0080 to U+009F, U+2028, U+2029, U+FEFF, U+FFFE, U+FFFF.
    bool escape_yaml_unprintable = false;
    // U+FEFF among them: a reader that takes a byte order mark only at the
    // start of a stream keeps one inside quotes as it is.
    bool escape_byte_order_mark = true;
    // A tab as \t rather than as it is, which every double-quoted form takes.
    bool escape_tab = true;
    // A carriage return left out rather than written as \r: for a text
    // whose line ends mean only a line break, wherever it was typed.
    bool drop_carriage_return = false;
};

// A log line's field: the controls and DEL as \xHH.
inline constexpr QuoteRules log_quote_rules{
    .controls = QuoteRules::Controls::Hex, .short_b_f = false, .escape_delete = true};
// A value shown to a developer: NUL as \0, the other controls and DEL as \u{H}.
inline constexpr QuoteRules debug_quote_rules{
    .controls = QuoteRules::Controls::Braced, .short_b_f = false, .short_nul = true, .escape_delete = true};

// `text` escaped, without the quotes: for a string written in parts.
void append_escaped_text(std::string& out, std::string_view text, const QuoteRules& rules = {});
// `text` escaped between double quotes.
void append_quoted_text(std::string& out, std::string_view text, const QuoteRules& rules = {});
std::string quoted_text(std::string_view text, const QuoteRules& rules = {});

}  // namespace base
