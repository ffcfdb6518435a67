#pragma once

// The theme's highlight names and the rule that turns a grammar's dotted
// scope name into one of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace editing {

// A span stores the position in this table, not the text.
inline constexpr std::array<std::string_view, 28> HIGHLIGHT_NAMES = {
    "comment.doc",
    "comment",
    "string.escape",
    "string.regex",
    "string",
    "number",
    "boolean",
    "constant",
    "operator",
    "preproc",
    "keyword",
    "type",
    "function",
    "tag",
    "attribute",
    "label",
    "title",
    "variable.special",
    "property",
    "variable",
    "emphasis.strong",
    "emphasis",
    "link_uri",
    "text.literal",
    "punctuation.list_marker",
    "punctuation.bracket",
    "punctuation.delimiter",
    "punctuation",
};

// The index of the highlight name that a scope gives, or none when the scope
// names nothing and an enclosing one decides. A pattern matches a scope equal
// to it or beginning with it and a dot; case counts.
std::optional<std::uint8_t> highlight_name_for_scope(std::string_view scope);

}  // namespace editing
