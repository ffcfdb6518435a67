/*
 * Turns a tree of values into the flat list of rows to show, and finds and copies values by their
 * path. A path is the parent's path plus one step, and the same text serves as a row's identity,
 * as the key in the set of expanded paths and as the target of a lookup. Row building, expansion
 * and lookup therefore have to spell steps through the same two path functions. flatten and
 * child_rows call each other down the tree and enter a container when its path is in the set.
 * Nothing is kept between calls.
 */
#include "preview/tree_rows.h"

#include <unicode/uchar.h>

#include <charconv>

#include <fmt/format.h>

#include "base/quoted_text.h"
#include "base/utf8.h"

namespace preview::tree {
namespace {

// Decides between the dotted and the bracketed step. "name" may follow a dot; an empty key, "2x"
// or "a b" may not. Letters and digits are judged by ICU on whole code points, so keys in other
// scripts can stay plain.
bool plain_key(std::string_view key) {
    if (key.empty() || (key.front() >= '0' && key.front() <= '9')) return false;
    for (std::size_t i = 0; i < key.size();) {
        const auto c = base::decode_utf8(key, i);
        i += c.length;
        if (c.code_point == '$' || c.code_point == '_') continue;
        if (!u_isalnum(UChar32(c.code_point))) return false;
    }
    return true;
}

}  // namespace

std::string json_string(std::string_view key) { return base::quoted_text(key); }

std::string row_text(const TreeValue& value) {
    switch (value.kind) {
        case TreeKind::Null:
            return "null";
        case TreeKind::Bool:
            return value.truth ? "true" : "false";
        case TreeKind::Number:
            return value.text;
        case TreeKind::String: {
            std::size_t end = 0;
            std::size_t chars = 0;
            // Counts code points, not bytes, so the cut falls between characters and does not
            // split one.
            while (end < value.text.size() && chars < row_string_chars) {
                end += base::decode_utf8(value.text, end).length;
                ++chars;
            }
            std::string out = "\"";
            for (std::size_t i = 0; i < end; ++i) {
                // A visible sign replaces each line break to keep the text on a single row.
                if (value.text[i] == '\n') {
                    out += "\u23CE";
                } else {
                    out.push_back(value.text[i]);
                }
            }
            if (end < value.text.size()) out += "\u2026";
            return out + "\"";
        }
        case TreeKind::Array:
            return fmt::format("[{}]", value.items.size());
        case TreeKind::Object:
            // Doubled braces are literal ones to fmt, so an object of three entries reads "{3}".
            return fmt::format("{{{}}}", value.items.size());
    }
    return {};
}

std::string item_path(std::string_view parent, std::size_t index) { return fmt::format("{}[{}]", parent, index); }

std::string child_path(std::string_view parent, std::string_view key) {
    if (plain_key(key)) return fmt::format("{}.{}", parent, key);
    return fmt::format("{}[{}]", parent, json_string(key));
}

// Adds the node's own row first and then, if it is open, those below it, which gives display
// order. An empty container is not expandable, even when its path is in the set.
void flatten(const TreeValue& node, const std::string& path, std::optional<std::string> label, std::uint32_t depth,
             const ExpandedPaths& expanded, std::vector<TreeRow>& out) {
    const bool expandable = (node.kind == TreeKind::Array || node.kind == TreeKind::Object) && !node.items.empty();
    const bool open = expandable && expanded.contains(path);
    out.push_back(TreeRow{.path = path,
                          .text = row_text(node),
                          .label = std::move(label),
                          .depth = depth,
                          .expandable = expandable,
                          .expanded = open,
                          .kind = node.kind});
    if (open) child_rows(node, path, depth, expanded, out);
}

// The depth is that of the node itself, whose own row is not added here; children get one more.
// For an object, keys[i] must belong to items[i].
void child_rows(const TreeValue& node, const std::string& path, std::uint32_t depth, const ExpandedPaths& expanded,
                std::vector<TreeRow>& out) {
    if (node.kind == TreeKind::Array) {
        for (std::size_t i = 0; i < node.items.size(); ++i)
            flatten(node.items[i], item_path(path, i), std::to_string(i), depth + 1, expanded, out);
    } else if (node.kind == TreeKind::Object) {
        for (std::size_t i = 0; i < node.items.size(); ++i)
            flatten(node.items[i], child_path(path, node.keys[i]), node.keys[i], depth + 1, expanded, out);
    }
}

std::vector<TreeRow> rows_of(const TreeValue& root, const ExpandedPaths& expanded) {
    std::vector<TreeRow> rows;
    flatten(root, std::string(root_path), std::nullopt, 0, expanded, rows);
    return rows;
}

// Opens the root and its direct children. Paths of plain values get in as well but have no effect,
// since flatten tests for a filled container first.
ExpandedPaths default_expanded(const TreeValue& root) {
    ExpandedPaths out{std::string(root_path)};
    const std::string root_text(root_path);
    if (root.kind == TreeKind::Array) {
        for (std::size_t i = 0; i < root.items.size(); ++i) out.insert(item_path(root_text, i));
    } else if (root.kind == TreeKind::Object) {
        for (const auto& key : root.keys) out.insert(child_path(root_text, key));
    }
    return out;
}

namespace {

// The budget counts the child rows that opening containers would add, spent depth first. With 5, a
// root of three leaves 2; a child of four is then refused and sets stopped_early, yet a later one
// of two still opens.
void collect(const TreeValue& node, const std::string& path, bool forced, std::size_t& budget, Collected& out) {
    if ((node.kind != TreeKind::Array && node.kind != TreeKind::Object) || node.items.empty()) return;
    const std::size_t n = node.items.size();
    if (!forced && budget < n) {
        out.stopped_early = true;
        return;
    }
    // A forced root may cost more than is left, and the unsigned difference would wrap around, so
    // it stops at 0.
    budget = budget > n ? budget - n : 0;
    out.paths.insert(path);
    for (std::size_t i = 0; i < n; ++i) {
        const TreeValue& child = node.items[i];
        if ((child.kind != TreeKind::Array && child.kind != TreeKind::Object) || child.items.empty()) continue;
        collect(child, node.kind == TreeKind::Array ? item_path(path, i) : child_path(path, node.keys[i]), false,
                budget, out);
    }
}

// Reads the target from `at` on, each step naming one child.
const TreeValue* find_from(const TreeValue& node, std::string_view target, std::size_t at) {
    if (at == target.size()) return &node;
    const std::string_view rest = target.substr(at);
    if (node.kind == TreeKind::Array) {
        if (!rest.starts_with('[')) return nullptr;
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return nullptr;
        std::string_view digits = rest.substr(1, close - 1);
        // An index may carry one plus sign, which from_chars would refuse.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return nullptr;
        if (index >= node.items.size()) return nullptr;
        return find_from(node.items[index], target, at + close + 1);
    }
    if (node.kind != TreeKind::Object) return nullptr;
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        const std::string step = child_path("", node.keys[i]);
        if (!rest.starts_with(step)) continue;
        // One step can be the start of another: for ".ab" the key "a" matches first and fails on
        // the leftover "b". The loop therefore goes on to later keys instead of giving up.
        if (const TreeValue* found = find_from(node.items[i], target, at + step.size())) return found;
    }
    return nullptr;
}

// Writes no spaces, and keeps entries in stored order, repeated keys included.
void append_json(const TreeValue& node, std::string& out) {
    switch (node.kind) {
        case TreeKind::Null:
            out += "null";
            return;
        case TreeKind::Bool:
            out += node.truth ? "true" : "false";
            return;
        case TreeKind::Number:
            out += node.text;
            return;
        case TreeKind::String:
            out += json_string(node.text);
            return;
        case TreeKind::Array:
            out.push_back('[');
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i) out.push_back(',');
                append_json(node.items[i], out);
            }
            out.push_back(']');
            return;
        case TreeKind::Object:
            out.push_back('{');
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i) out.push_back(',');
                out += json_string(node.keys[i]);
                out.push_back(':');
                append_json(node.items[i], out);
            }
            out.push_back('}');
            return;
    }
}

}  // namespace

// The budget is a copy here, so what collect subtracts does not reach the caller.
Collected collect_expanded(const TreeValue& root, std::size_t budget) {
    Collected out;
    collect(root, std::string(root_path), true, budget, out);
    return out;
}

// The result points into the given tree and is valid while that tree lives unchanged. The root
// path alone gives the root itself.
const TreeValue* find_path(const TreeValue& root, std::string_view target) {
    if (!target.starts_with(root_path)) return nullptr;
    return find_from(root, target, root_path.size());
}

std::string compact_json(const TreeValue& node) {
    std::string out;
    append_json(node, out);
    return out;
}

// A string is copied bare, without quotes or escapes; other kinds become compact JSON. A path that
// leads nowhere gives an empty text, just as an empty string does.
std::string copy_value_text(const TreeValue& root, std::string_view path) {
    const TreeValue* node = find_path(root, path);
    if (!node) return {};
    return node->kind == TreeKind::String ? node->text : compact_json(*node);
}

}  // namespace preview::tree
