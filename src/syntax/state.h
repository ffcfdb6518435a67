#pragma once

// What the tokenizer hands out: the scope names over each token, and the
// rule stack a line ends in, which the next line starts from. Both are
// persistent lists that share their outer part, so keeping one per token
// and one per line is cheap.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

class ScopeStack {
public:
    struct Node;
    ScopeStack() = default;

    // Outermost first: {"source.cpp", "string.quoted.double.cpp", ...}.
    std::vector<std::string_view> names() const;
    // The innermost name; empty for an empty stack.
    std::string_view innermost() const;
    std::size_t depth() const;
    bool empty() const { return !m_top; }

    ScopeStack push(std::shared_ptr<const std::string> name) const;
    ScopeStack push(std::string_view name) const;

    friend bool operator==(const ScopeStack& a, const ScopeStack& b);

    // For walks from the innermost name outwards.
    const Node* top() const { return m_top.get(); }

private:
    explicit ScopeStack(std::shared_ptr<const Node> top) : m_top(std::move(top)) {}
    std::shared_ptr<const Node> m_top;
};

struct ScopeStack::Node {
    // Mutable so that a long chain is taken apart in a loop, not by recursion.
    mutable std::shared_ptr<const Node> parent;
    std::shared_ptr<const std::string> name;
    std::uint32_t depth = 1;
    ~Node();
};

struct Token {
    // Byte offsets into the line, end excluded.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    ScopeStack scopes;
    friend bool operator==(const Token&, const Token&) = default;
};

namespace detail {
struct StateNode;
class Compiled;
}  // namespace detail

// The rules open at the end of a line. The default value is the state
// before the first line.
class StateStack {
public:
    StateStack() = default;
    bool is_initial() const { return !m_top; }
    // How many rules are open, the grammar's own top rule included.
    std::size_t depth() const;
    // Equal states tokenize the lines after them alike: the same rules, the
    // same resolved end patterns, the same scopes.
    friend bool operator==(const StateStack& a, const StateStack& b);

private:
    friend class Grammar;
    friend class detail::Compiled;
    explicit StateStack(std::shared_ptr<const detail::StateNode> top) : m_top(std::move(top)) {}
    std::shared_ptr<const detail::StateNode> m_top;
};

struct LineTokens {
    // Cover the line from byte 0 to its end without gaps; one token for an
    // empty line.
    std::vector<Token> tokens;
    StateStack end_state;
};

}  // namespace syntax
