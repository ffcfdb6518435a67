/*
 * Reads the highlight block of a theme from JSON and writes it back. Reading goes down level by
 * level: the block hands its "syntax" member to the scope table, which hands each known scope to
 * the token reader, which reads colour, font style and weight. At the leaves null is a valid value
 * meaning "not set", and writing puts null back for it, so every known key appears in the output.
 * Keys that no level knows are skipped without an error, while a known key with a bad value fails
 * the read.
 */
#include "theme/highlight.h"

#include <fmt/format.h>

#include "theme/reading.h"

namespace theme {

namespace {

// The result has two layers: an error for a bad value, and an empty optional for null. Only text
// reaches the hex parser, whose message is wrapped as a format error.
base::Result<std::optional<Hsla>> read_color(const base::Json& value) {
    if (value.is_null()) return std::optional<Hsla>();
    if (!value.is_string())
        return std::unexpected(reading::invalid_type(value, "a string in the format #rrggbb or #rrggbbaa"));
    auto color = parse_hex_hsla(value.get_ref<const std::string&>());
    if (!color) return std::unexpected(reading::format_error(color.error().message()));
    return std::optional<Hsla>(*color);
}

base::Json write_color(const std::optional<Hsla>& color) {
    if (!color) return nullptr;
    return color_to_hex(*color);
}

constexpr std::string_view font_style_names = "one of `normal`, `italic`, `underline`";

base::Result<FontStyle> font_style_named(std::string_view name) {
    if (name == "normal") return FontStyle::Normal;
    if (name == "italic") return FontStyle::Italic;
    if (name == "underline") return FontStyle::Underline;
    return std::unexpected(reading::unknown_variant(name, font_style_names));
}

std::string_view font_style_name(FontStyle style) {
    switch (style) {
        case FontStyle::Normal:
            return "normal";
        case FontStyle::Italic:
            return "italic";
        case FontStyle::Underline:
            return "underline";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler which checks switches can point out a style added without a name.
    return "normal";
}

base::Result<std::optional<FontStyle>> read_font_style(const base::Json& value) {
    if (value.is_null()) return std::optional<FontStyle>();
    std::string name = QM_TRY(reading::read_variant(value));
    return std::optional<FontStyle>(QM_TRY(font_style_named(name)));
}

// Takes whole hundreds from 100 to 900 and null. The checks run from type to range, so each kind
// of bad value gets its own message: -400 and 70000 do not fit a u16, 400.0 is a float and so the
// wrong type, and 450 or 1000 fit but are not in the list of weights.
base::Result<std::optional<std::uint16_t>> read_font_weight(const base::Json& value) {
    if (value.is_null()) return std::optional<std::uint16_t>();
    if (value.is_number_integer() && !value.is_number_unsigned())
        return std::unexpected(reading::invalid_value(reading::unexpected(value), "u16"));
    if (!value.is_number_unsigned()) return std::unexpected(reading::invalid_type(value, "u16"));
    std::uint64_t n = value.get<std::uint64_t>();
    if (n > 0xffff) return std::unexpected(reading::invalid_value(reading::unexpected(value), "u16"));
    // Zero passes the remainder test, so the lower bound is needed to refuse it.
    if (n % 100 != 0 || n < 100 || n > 900)
        return std::unexpected(
            reading::invalid_value(fmt::format("{}", n), "one of: 100, 200, 300, 400, 500, 600, 700, 800, 900"));
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(n));
}

// Used when reading, where both spellings of the doc comment lead to index 3: "comment.doc" by the
// test below, "comment_doc" by the search. If an object holds both, the one visited later wins.
std::optional<std::size_t> scope_index(std::string_view key) {
    if (key == "comment.doc") return doc_comment_scope;
    for (std::size_t i = 0; i < scope_count; ++i)
        if (scope_keys[i] == key) return i;
    return std::nullopt;
}

}  // namespace

// Accepts null, an object with any subset of the three keys, or an array of exactly three
// elements. A null gives success with no style, which differs from an empty object: that gives a
// style with nothing set.
base::Result<std::optional<TokenStyle>> TokenStyle::from_json(const base::Json& value) {
    if (value.is_null()) return std::optional<TokenStyle>();
    TokenStyle style;
    if (value.is_object()) {
        bool seen_color = false, seen_style = false, seen_weight = false;
        for (const auto& [key, member] : value.items()) {
            if (key == "color") {
                if (seen_color) return std::unexpected(reading::duplicate_field(key));
                seen_color = true;
                style.color = QM_TRY(read_color(member));
            } else if (key == "font_style") {
                if (seen_style) return std::unexpected(reading::duplicate_field(key));
                seen_style = true;
                style.font_style = QM_TRY(read_font_style(member));
            } else if (key == "font_weight") {
                if (seen_weight) return std::unexpected(reading::duplicate_field(key));
                seen_weight = true;
                style.font_weight = QM_TRY(read_font_weight(member));
            }
        }
        return std::optional<TokenStyle>(std::move(style));
    }
    // The array form goes by position: colour, font style, weight. Each element may be null, but
    // none may be left out, so two elements fail as too short and four as too long.
    if (value.is_array()) {
        if (value.size() < 3)
            return std::unexpected(reading::invalid_length(value.size(), "struct TokenStyle with 3 elements"));
        if (value.size() > 3) return std::unexpected(reading::too_long(value.size()));
        style.color = QM_TRY(read_color(value[0]));
        style.font_style = QM_TRY(read_font_style(value[1]));
        style.font_weight = QM_TRY(read_font_weight(value[2]));
        return std::optional<TokenStyle>(std::move(style));
    }
    return std::unexpected(reading::invalid_type(value, "struct TokenStyle"));
}

base::Json TokenStyle::to_json() const {
    base::Json object = base::Json::object();
    object.emplace("color", write_color(color));
    if (font_style)
        object.emplace("font_style", std::string(font_style_name(*font_style)));
    else
        object.emplace("font_style", nullptr);
    if (font_weight)
        object.emplace("font_weight", static_cast<std::uint64_t>(*font_weight));
    else
        object.emplace("font_weight", nullptr);
    return object;
}

// A null pointer means the name is no scope; a pointer to an empty optional means the scope exists
// but the theme gives it no style. The search does not fall back to a parent, so "string.other"
// finds nothing even when "string" is styled. The pointer leads into this object and is valid only
// as long as it is.
const std::optional<TokenStyle>* SyntaxStyles::style_of(std::string_view highlight_name) const {
    if (highlight_name == "comment.doc") return &styles[doc_comment_scope];
    // `scope_index` would accept this spelling, which belongs to the theme file and not to the
    // highlighter, so it is turned away first.
    if (highlight_name == "comment_doc") return nullptr;
    auto i = scope_index(highlight_name);
    return i ? &styles[*i] : nullptr;
}

base::Result<SyntaxStyles> SyntaxStyles::from_json(const base::Json& value) {
    SyntaxStyles syntax;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            auto i = scope_index(key);
            if (!i) continue;
            syntax.styles[*i] = QM_TRY(TokenStyle::from_json(member));
        }
        return syntax;
    }
    // The array form follows the order of `scope_keys`, so element 27 is "string"; moving a key
    // there changes what such an array means. The message spells out 41 and has to follow
    // `scope_count`.
    if (value.is_array()) {
        if (value.size() < scope_count)
            return std::unexpected(reading::invalid_length(value.size(), "struct SyntaxStyles with 41 elements"));
        if (value.size() > scope_count) return std::unexpected(reading::too_long(value.size()));
        for (std::size_t i = 0; i < scope_count; ++i) syntax.styles[i] = QM_TRY(TokenStyle::from_json(value[i]));
        return syntax;
    }
    return std::unexpected(reading::invalid_type(value, "struct SyntaxStyles"));
}

base::Json SyntaxStyles::to_json() const {
    base::Json object = base::Json::object();
    for (std::size_t i = 0; i < scope_count; ++i) {
        if (styles[i])
            object.emplace(std::string(scope_keys[i]), styles[i]->to_json());
        else
            object.emplace(std::string(scope_keys[i]), nullptr);
    }
    return object;
}

namespace {

// Ties a colour member to its JSON names, so that reading and writing work from one table. Both
// names are accepted on reading, but only `written` is used on writing.
struct EditorKey {
    std::string_view written;
    std::string_view also;
    std::optional<Hsla> HighlightStyle::*field;
};

constexpr std::array<EditorKey, 7> editor_keys = {{
    {"editor_background", "editor.background", &HighlightStyle::editor_background},
    {"editor_foreground", "editor.foreground", &HighlightStyle::editor_foreground},
    {"editor_active_line", "editor.active_line.background", &HighlightStyle::editor_active_line},
    {"editor_line_number", "editor.line_number", &HighlightStyle::editor_line_number},
    {"editor_active_line_number", "editor.active_line_number", &HighlightStyle::editor_active_line_number},
    {"editor_invisible", "editor.invisible", &HighlightStyle::editor_invisible},
    {"editor.gutter.background", {}, &HighlightStyle::editor_gutter_background},
}};

}  // namespace

// Null gives no block, but a block that is present must be an object with a "syntax" member. A
// null "syntax" fails as well, since the scope table takes only an object or an array; an empty
// object is enough.
base::Result<std::optional<HighlightStyle>> HighlightStyle::from_json(const base::Json& value) {
    if (value.is_null()) return std::optional<HighlightStyle>();
    if (!value.is_object()) return std::unexpected(reading::invalid_type(value, "struct HighlightStyle"));
    HighlightStyle style;
    bool has_syntax = false;
    for (const auto& [key, member] : value.items()) {
        if (key == "syntax") {
            style.syntax = QM_TRY(SyntaxStyles::from_json(member));
            has_syntax = true;
            continue;
        }
        for (const auto& editor : editor_keys) {
            // The gutter has no second name; without the test for empty, a member whose key is the
            // empty string would be taken as the gutter colour.
            if (key == editor.written || (!editor.also.empty() && key == editor.also)) {
                style.*editor.field = QM_TRY(read_color(member));
                break;
            }
        }
    }
    if (!has_syntax) return std::unexpected(reading::missing_field("syntax"));
    return std::optional<HighlightStyle>(std::move(style));
}

// A colour read under its second name comes out under the first: "editor.background" is written as
// "editor_background".
base::Json HighlightStyle::to_json() const {
    base::Json object = base::Json::object();
    for (const auto& editor : editor_keys)
        object.emplace(std::string(editor.written), write_color(this->*editor.field));
    object.emplace("syntax", syntax.to_json());
    return object;
}

}  // namespace theme
