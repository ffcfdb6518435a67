/*
 * Turns selector text into trees of nodes and tests such a tree against a list of scope names. The
 * text is cut into tokens, from which a recursive descent parser builds a tree for an alternative
 * of the outer list, with conjunctions of operands below it. A finished tree is reached through
 * pointers to const, so copies of a selector share it. Matching walks the tree and comes down to
 * dotted prefix tests of names against scopes.
 */
#include "syntax/selector.h"

#include <cctype>

namespace syntax {

// A path uses only `names`, the other kinds only `children`. A negation must have its child before
// it is matched, as matching takes the front of the list unchecked.
struct ScopeSelector::Node {
    enum class Kind { Path, Not, All, Any };
    Kind kind = Kind::Path;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<const Node>> children;

    bool matches(const std::vector<std::string_view>& scopes) const {
        switch (kind) {
            case Kind::Path: {
                // Each name in order, each deeper than the one before.
                if (scopes.size() < names.size()) return false;
                // `next` does not go back, so one scope serves at most one name. Taking the first
                // scope that fits leaves the most for the names after it: "a b" against a.x, c,
                // b.y takes index 0, passes over c and takes index 2.
                std::size_t next = 0;
                for (const auto& name : names) {
                    bool found = false;
                    for (; next < scopes.size(); ++next) {
                        if (scope_has_prefix(scopes[next], name)) {
                            ++next;
                            found = true;
                            break;
                        }
                    }
                    if (!found) return false;
                }
                return true;
            }
            case Kind::Not:
                return !children.front()->matches(scopes);
            case Kind::All:
                for (const auto& child : children)
                    if (!child->matches(scopes)) return false;
                return true;
            case Kind::Any:
                for (const auto& child : children)
                    if (child->matches(scopes)) return true;
                return false;
        }
        return false;
    }
};

bool scope_has_prefix(std::string_view scope, std::string_view prefix) {
    if (scope.empty()) return false;
    if (scope == prefix) return true;
    // The size test comes first so that the index behind the prefix exists. The dot keeps whole
    // segments together: "string" fits "string.quoted" but not "strings".
    return scope.size() > prefix.size() && scope.starts_with(prefix) && scope[prefix.size()] == '.';
}

bool ScopeSelector::matches(const std::vector<std::string_view>& scopes) const { return m_root->matches(scopes); }

namespace {

using Node = ScopeSelector::Node;
using NodePtr = std::shared_ptr<const Node>;

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':'; }

// Splits into priorities ("L:", "R:"), names and the operators , | - ( );
// anything else between them is passed over.
std::vector<std::string> tokens_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Tested before names, because L, R and the colon are name characters too: "L:str" must
        // give "L:" and "str", not one name.
        if ((c == 'L' || c == 'R') && i + 1 < text.size() && text[i + 1] == ':') {
            out.emplace_back(text.substr(i, 2));
            i += 2;
        } else if (is_name_char(c)) {
            // A dash inside a name stays with it, one outside is an operator: "a-b - c" gives
            // "a-b", "-" and "c".
            std::size_t j = i + 1;
            while (j < text.size() && (is_name_char(text[j]) || text[j] == '-')) ++j;
            out.emplace_back(text.substr(i, j - i));
            i = j;
        } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
            out.emplace_back(1, c);
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

class Parser {
public:
    explicit Parser(std::vector<std::string> tokens) : m_tokens(std::move(tokens)) {}

    std::vector<ScopeSelector> selectors() {
        std::vector<ScopeSelector> out;
        while (!at_end()) {
            int priority = 0;
            if (peek() == "R:" || peek() == "L:") {
                priority = peek() == "R:" ? 1 : -1;
                ++m_at;
            }
            if (auto node = conjunction()) out.emplace_back(std::move(node), priority);
            if (peek() != ",") break;
            ++m_at;
        }
        return out;
    }

private:
    bool at_end() const { return m_at >= m_tokens.size(); }
    // Past the end this is an empty view, which equals no operator and is no name, so callers can
    // compare it without an end test of their own.
    std::string_view peek() const { return at_end() ? std::string_view() : std::string_view(m_tokens[m_at]); }
    static bool is_name(std::string_view token) {
        return !token.empty() && token != "L:" && token != "R:" && is_name_char(token.front());
    }

    NodePtr operand() {
        // A long run of "-" or "(" would otherwise recurse without bound.
        if (++m_depth > 64) return nullptr;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        // A dash negates just the next operand, which may be a whole path: in "a - b c" the path
        // "b c" is negated.
        if (peek() == "-") {
            ++m_at;
            auto inner = operand();
            if (!inner) return nullptr;
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::Not;
            node->children.push_back(std::move(inner));
            return node;
        }
        if (peek() == "(") {
            ++m_at;
            auto inner = alternatives();
            if (peek() == ")") ++m_at;
            return inner;
        }
        if (is_name(peek())) {
            auto node = std::make_shared<Node>();
            while (is_name(peek())) node->names.emplace_back(m_tokens[m_at++]);
            return node;
        }
        return nullptr;
    }

    NodePtr conjunction() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::All;
        while (auto child = operand()) node->children.push_back(std::move(child));
        return node;
    }

    NodePtr alternatives() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::Any;
        while (!at_end()) {
            auto child = conjunction();
            node->children.push_back(std::move(child));
            // Inside a group both separators mean the same, and a run of them counts as one:
            // "(a||b)" has two alternatives.
            if (peek() != "|" && peek() != ",") break;
            while (peek() == "|" || peek() == ",") ++m_at;
        }
        return node;
    }

    std::vector<std::string> m_tokens;
    std::size_t m_at = 0;
    int m_depth = 0;
};

}  // namespace

std::vector<ScopeSelector> parse_injection_selector(std::string_view text) {
    return Parser(tokens_of(text)).selectors();
}

}  // namespace syntax
