/*
 * Turns a dotted scope name into an index of HIGHLIGHT_NAMES by walking an ordered rule table. A
 * scope may fit several rules and the earliest one decides, so moving a rule can change results.
 */
#include "editing/highlight_names.h"

#include <algorithm>
#include <initializer_list>

namespace editing {

namespace {

struct Rule {
    std::initializer_list<std::string_view> patterns;
    // Any other name must be spelled as in HIGHLIGHT_NAMES: one that is absent there would give
    // index 28, one past the end.
    std::string_view name;  // empty: the scope names nothing
};

// Tried from the top; a longer pattern always comes before a shorter one
// that it extends.
const Rule k_rules[] = {
    {{"punctuation.definition.string", "punctuation.definition.comment", "meta", "text", "invalid", "source"}, ""},
    {{"comment.block.documentation", "comment.line.documentation"}, "comment.doc"},
    {{"comment"}, "comment"},
    {{"constant.character.escape"}, "string.escape"},
    {{"string.regexp"}, "string.regex"},
    {{"string"}, "string"},
    {{"constant.numeric"}, "number"},
    {{"constant.language.boolean"}, "boolean"},
    {{"constant", "support.constant", "entity.name.constant"}, "constant"},
    {{"keyword.operator"}, "operator"},
    {{"keyword.control.import"}, "preproc"},
    {{"keyword", "storage.modifier", "storage.type"}, "keyword"},
    {{"entity.name.function", "support.function", "variable.function"}, "function"},
    {{"entity.name.type", "entity.name.class", "entity.name.struct", "entity.name.enum", "entity.name.trait",
      "entity.name.interface", "entity.other.inherited-class", "support.type", "support.class"},
     "type"},
    {{"entity.name.tag"}, "tag"},
    {{"entity.other.attribute-name"}, "attribute"},
    {{"entity.name.label"}, "label"},
    {{"entity.name.section", "markup.heading"}, "title"},
    {{"variable.language"}, "variable.special"},
    {{"variable.other.member", "variable.other.property", "support.variable.property"}, "property"},
    {{"variable"}, "variable"},
    {{"markup.bold"}, "emphasis.strong"},
    {{"markup.italic"}, "emphasis"},
    {{"markup.underline.link"}, "link_uri"},
    {{"markup.raw"}, "text.literal"},
    {{"markup.list"}, "punctuation.list_marker"},
    {{"punctuation.section", "punctuation.definition.block"}, "punctuation.bracket"},
    {{"punctuation.separator", "punctuation.terminator"}, "punctuation.delimiter"},
    {{"punctuation"}, "punctuation"},
};

// The size comparison comes before the index, so scope[pattern.size()] stays in range.
// "string.quoted" matches "string"; "strings" does not, as no dot follows.
bool matches(std::string_view scope, std::string_view pattern) {
    return scope.starts_with(pattern) && (scope.size() == pattern.size() || scope[pattern.size()] == '.');
}

}  // namespace

// "constant.numeric.integer" meets the "constant.numeric" rule before the plain "constant" one and
// gives 5, the place of "number".
std::optional<std::uint8_t> highlight_name_for_scope(std::string_view scope) {
    for (const Rule& rule : k_rules) {
        for (const std::string_view pattern : rule.patterns) {
            if (!matches(scope, pattern)) continue;
            // An empty name ends the search instead of trying later rules; otherwise
            // "punctuation.definition.string.begin" would fall through to "punctuation".
            if (rule.name.empty()) return std::nullopt;
            const auto at = std::find(HIGHLIGHT_NAMES.begin(), HIGHLIGHT_NAMES.end(), rule.name);
            // The table's 28 entries fit the 8-bit index.
            return static_cast<std::uint8_t>(at - HIGHLIGHT_NAMES.begin());
        }
    }
    // A scope that no rule knows gets the same answer as one whose rule has an empty name.
    return std::nullopt;
}

}  // namespace editing
