#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gui/keys/error.h"

namespace gui {

// What one element on the focus path says about where the focus is: names
// ("Workspace") and key=value pairs ("mode=full"). The focus path gives a
// stack of them, from the window's root down to the focused element.
class KeyContext {
public:
    KeyContext() = default;
    // One name, as in key_context("Workspace").
    explicit KeyContext(std::string name) { add(std::move(name)); }

    // Names and pairs separated by spaces: "Editor mode=full".
    [[nodiscard]] static base::Result<KeyContext> parse(std::string_view text);

    void add(std::string name);
    // A second value for a key replaces the first.
    void set(std::string key, std::string value);

    bool contains(std::string_view name) const;
    std::optional<std::string_view> value(std::string_view key) const;
    bool empty() const { return m_names.empty() && m_pairs.empty(); }

    // The names, then the pairs, in the order added: parse(to_string()) gives
    // an equal context.
    std::string to_string() const;
    friend bool operator==(const KeyContext&, const KeyContext&) = default;

private:
    std::vector<std::string> m_names;
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

// A binding's condition on the stack of key contexts:
//   Name            some context on the stack has the name (or the key)
//   key == value    the deepest context with the key gives it that value
//   key != value    the opposite
//   !p   p && q   p || q   (p)
//   p > q           p holds above some point of the stack and q below it:
//                   "FileView > Input" is an input inside a file view
// From the tightest binding: "==" and "!=", then "!", "&&", "||", and ">"
// loosest, so "!mode == full" is "!(mode == full)" and "A > B && C" is
// "A > (B && C)".
class KeyContextPredicate {
public:
    [[nodiscard]] static base::Result<KeyContextPredicate> parse(std::string_view text);

    bool eval(std::span<const KeyContext> stack) const;

    // How deep in the stack the predicate first holds: the length of the
    // shortest prefix of the stack (from the root) on which it is true, or
    // nothing when it is false on the whole stack. A binding that first holds
    // deeper wins over one that holds nearer the root.
    std::optional<std::size_t> depth(std::span<const KeyContext> stack) const;

    // The predicate written with every operation in parentheses, except names
    // and comparisons: parse(to_string()) gives the same predicate.
    std::string to_string() const;
    friend bool operator==(const KeyContextPredicate& a, const KeyContextPredicate& b) {
        return a.to_string() == b.to_string();
    }

    struct Node;

private:
    KeyContextPredicate(std::shared_ptr<const Node> root, int child_count)
        : m_root(std::move(root)), m_child_count(child_count) {}
    std::shared_ptr<const Node> m_root;
    int m_child_count = 0;
};

}  // namespace gui
