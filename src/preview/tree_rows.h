#pragma once

// A value tree as the flat list of rows the tree preview draws: one row per
// visible node in depth-first order, each named by its path ("$.name[2]",
// "$[\"first name\"]"), the key of folding, selection and Copy path. Pure
// functions of immutable inputs, run on background threads after a read
// and on the UI thread for one node's children.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "preview/tree.h"

namespace preview::tree {

struct TreeRow {
    std::string path;
    std::string text;
    // The key in an object, the index in an array; none for the root.
    std::optional<std::string> label;
    std::uint32_t depth = 0;
    bool expandable = false;
    bool expanded = false;
    TreeKind kind = TreeKind::Null;
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

using ExpandedPaths = std::unordered_set<std::string>;

inline constexpr std::string_view root_path = "$";
// Expand all opens nodes while the rows they add fit in this.
inline constexpr std::size_t expand_all_budget = 99'999;
// A string's row shows this many characters of it.
inline constexpr std::size_t row_string_chars = 200;

// A value as a row shows it: "[3]", "{2}", a string quoted and cut.
std::string row_text(const TreeValue& value);
std::string item_path(std::string_view parent, std::size_t index);
std::string child_path(std::string_view parent, std::string_view key);
// `key` as a JSON string literal.
std::string json_string(std::string_view key);

void flatten(const TreeValue& node, const std::string& path, std::optional<std::string> label, std::uint32_t depth,
             const ExpandedPaths& expanded, std::vector<TreeRow>& out);
void child_rows(const TreeValue& node, const std::string& path, std::uint32_t depth, const ExpandedPaths& expanded,
                std::vector<TreeRow>& out);
// The whole list from the root.
std::vector<TreeRow> rows_of(const TreeValue& root, const ExpandedPaths& expanded);

// The root and its direct children unfolded.
ExpandedPaths default_expanded(const TreeValue& root);
struct Collected {
    ExpandedPaths paths;
    bool stopped_early = false;
};
Collected collect_expanded(const TreeValue& root, std::size_t budget = expand_all_budget);

const TreeValue* find_path(const TreeValue& root, std::string_view target);
std::string compact_json(const TreeValue& node);
// What Copy value copies: a string's own text, anything else its compact
// JSON; empty when the path names nothing.
std::string copy_value_text(const TreeValue& root, std::string_view path);

}  // namespace preview::tree
