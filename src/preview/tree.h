#pragma once

// Structured documents (JSON, JSON Lines, YAML, TOML) read into one kind of
// value tree for the tree preview. Numbers stay text, in the form each
// format's rules give; an object keeps its entries in document order, a
// JSON key written twice included. Pure functions of the text: safe on any
// thread, and a document nested too deeply is refused before it is built.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace preview {

// The numbering is the rows' too.
enum class TreeKind : std::uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct TreeValue {
    TreeKind kind = TreeKind::Null;
    // A Bool's value.
    bool truth = false;
    // A Number's or a String's text.
    std::string text;
    // An Array's items, or an Object's values beside `keys`.
    std::vector<TreeValue> items;
    std::vector<std::string> keys;

    static TreeValue null() { return {}; }
    static TreeValue boolean(bool b) {
        TreeValue v;
        v.kind = TreeKind::Bool;
        v.truth = b;
        return v;
    }
    static TreeValue number(std::string text) { return scalar(TreeKind::Number, std::move(text)); }
    static TreeValue string(std::string text) { return scalar(TreeKind::String, std::move(text)); }
    static TreeValue array() { return scalar(TreeKind::Array, {}); }
    static TreeValue object() { return scalar(TreeKind::Object, {}); }

    std::size_t child_count() const { return items.size(); }
    friend bool operator==(const TreeValue&, const TreeValue&) = default;

private:
    static TreeValue scalar(TreeKind kind, std::string text) {
        TreeValue v;
        v.kind = kind;
        v.text = std::move(text);
        return v;
    }
};

enum class TreeFormat : std::uint8_t { Json, JsonLines, Yaml, Toml };

// The JSON readers refuse the 128th level; YAML's guard, and the bracket
// scan in front of the lenient JSON reader, take 128 and refuse the 129th.
inline constexpr int strict_json_depth = 127;
inline constexpr int tree_depth_limit = 128;
// Aliases may repeat a YAML node; the copies stop at this many nodes.
inline constexpr std::size_t yaml_alias_budget = 1'000'000;

// The error's message is the text shown after "Not valid: ".
base::Result<TreeValue> read_tree(std::string_view text, TreeFormat format);

// Strict JSON (RFC 8259, a scalar at the top allowed, at most 127 levels).
base::Result<TreeValue> read_json_strict(std::string_view text);
// Strict JSON, else, when its brackets nest at most 128 deep, JSON with
// comments and JSON5; a failure is the strict reader's.
base::Result<TreeValue> read_json(std::string_view text);
// JSON5 alone: comments, trailing commas, single quotes, bare keys, hex,
// Infinity and NaN.
base::Result<TreeValue> read_json5(std::string_view text);
// Every line that is not blank, as an array; a line that is not JSON is a
// string "line N: <error>". Never fails.
TreeValue read_json_lines(std::string_view text);
// Every document: none is null, one is itself, more an array of them.
base::Result<TreeValue> read_yaml(std::string_view text);
base::Result<TreeValue> read_toml(std::string_view text);

// The deepest nesting of brackets outside strings and comments.
int json_bracket_depth(std::string_view text);

// The shown form of a double: the shortest digits that read back to it, in
// positional notation without an exponent or a needless ".0"; "-0" for
// negative zero; "inf", "-inf" and "NaN".
std::string double_text(double value);

}  // namespace preview
