#pragma once

// Scope selectors as injections use them: paths of scope names ("text.html
// meta.embedded"), negation with "-", groups in parentheses, alternatives
// with "," or "|", and an optional "L:" or "R:" priority before each
// alternative of the outermost list.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

class ScopeSelector {
public:
    struct Node;
    ScopeSelector(std::shared_ptr<const Node> root, int priority) : m_root(std::move(root)), m_priority(priority) {}

    // `scopes` outermost first.
    bool matches(const std::vector<std::string_view>& scopes) const;
    // -1 for "L:" (wins a tie with the grammar's own patterns), 1 for "R:", else 0.
    int priority() const { return m_priority; }

private:
    std::shared_ptr<const Node> m_root;
    int m_priority;
};

// One selector per alternative of the outermost list, in order; an
// alternative that does not parse gives none.
std::vector<ScopeSelector> parse_injection_selector(std::string_view text);

// Whether `scope` is `prefix` or begins with `prefix` and a dot.
bool scope_has_prefix(std::string_view scope, std::string_view prefix);

}  // namespace syntax
