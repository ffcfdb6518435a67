/*
 * Holds the highlight colours and text styles of a theme as plain values that compare member by
 * member. A `HighlightStyle` owns a `SyntaxStyles`, which keeps one optional `TokenStyle` per
 * scope in an array; `scope_keys` gives the meaning of each position, so the two arrays must stay
 * in step. Each struct reads itself from JSON through a static function that returns either a
 * complete value or an error, and writes itself with `to_json`. A lookup by highlighter name goes
 * through `style_of`.
 */
#pragma once

// The highlight block of a theme entry: the code editor's surface colours and
// one token style per scope name. Its colours are parsed when read and
// written back as "#rrggbbaa".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "theme/color.h"

namespace theme {

// In JSON these are the lower-case words "normal", "italic" and "underline"; a new value needs its
// word in both the reader and the writer in highlight.cpp.
enum class FontStyle { Normal, Italic, Underline };

// Each member is optional on its own. An empty member means the theme says nothing about it, which
// is not the same as Normal or 400 being asked for.
struct TokenStyle {
    std::optional<Hsla> color;
    std::optional<FontStyle> font_style;
    // One of 100, 200, ... 900.
    std::optional<std::uint16_t> font_weight;

    // The inner optional is empty for null, so a caller must check for an error first and for a
    // value second.
    [[nodiscard]] static base::Result<std::optional<TokenStyle>> from_json(const base::Json& value);
    base::Json to_json() const;
    friend bool operator==(const TokenStyle&, const TokenStyle&) = default;
};

// Sets the size of both the key list and the style array. Too many keys do not compile, but too
// few do: the rest would be empty names. A new scope therefore changes this number and the list
// together.
inline constexpr std::size_t scope_count = 41;

// Sorted by bytes; index 3 is the doc comment, read also as "comment.doc",
// the name the highlighter gives it.
inline constexpr std::array<std::string_view, scope_count> scope_keys = {"attribute",
                                                                         "boolean",
                                                                         "comment",
                                                                         "comment_doc",
                                                                         "constant",
                                                                         "constructor",
                                                                         "embedded",
                                                                         "emphasis",
                                                                         "emphasis.strong",
                                                                         "enum",
                                                                         "function",
                                                                         "hint",
                                                                         "keyword",
                                                                         "label",
                                                                         "link_text",
                                                                         "link_uri",
                                                                         "number",
                                                                         "operator",
                                                                         "predictive",
                                                                         "preproc",
                                                                         "primary",
                                                                         "property",
                                                                         "punctuation",
                                                                         "punctuation.bracket",
                                                                         "punctuation.delimiter",
                                                                         "punctuation.list_marker",
                                                                         "punctuation.special",
                                                                         "string",
                                                                         "string.escape",
                                                                         "string.regex",
                                                                         "string.special",
                                                                         "string.special.symbol",
                                                                         "tag",
                                                                         "tag.doctype",
                                                                         "text.code.span",
                                                                         "text.literal",
                                                                         "title",
                                                                         "type",
                                                                         "variable",
                                                                         "variable.special",
                                                                         "variant"};
// Must be the position of "comment_doc" in `scope_keys`. A key that sorts before it, such as one
// starting with "b", would move it to 4, and this number has to follow, or "comment.doc" would
// reach the style of another scope.
inline constexpr std::size_t doc_comment_scope = 3;

// An entry is empty when the theme left the scope out or gave it null; both are written back as
// null.
struct SyntaxStyles {
    std::array<std::optional<TokenStyle>, scope_count> styles;

    // The style of a highlighter's name: exact, case-sensitive, the doc
    // comment as "comment.doc"; none for a name that is no scope.
    const std::optional<TokenStyle>* style_of(std::string_view highlight_name) const;

    // Takes an object, in which scopes may be missing, or an array, which must have all
    // `scope_count` elements. Null is an error here, unlike for the token style and the whole
    // block.
    [[nodiscard]] static base::Result<SyntaxStyles> from_json(const base::Json& value);
    base::Json to_json() const;
    friend bool operator==(const SyntaxStyles&, const SyntaxStyles&) = default;
};

// The seven editor colours may each be missing, but `syntax` is not optional: reading fails
// without it. A new colour also needs a row in the `editor_keys` table in highlight.cpp, or it is
// neither read nor written.
struct HighlightStyle {
    std::optional<Hsla> editor_background;
    std::optional<Hsla> editor_foreground;
    std::optional<Hsla> editor_active_line;
    std::optional<Hsla> editor_line_number;
    std::optional<Hsla> editor_active_line_number;
    std::optional<Hsla> editor_invisible;
    std::optional<Hsla> editor_gutter_background;
    SyntaxStyles syntax;

    // Null gives no block.
    [[nodiscard]] static base::Result<std::optional<HighlightStyle>> from_json(const base::Json& value);
    base::Json to_json() const;
    friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

}  // namespace theme
