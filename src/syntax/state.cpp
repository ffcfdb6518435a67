/*
 * Keeps scope names in a linked list with the innermost on top, where a push adds one node in
 * front of the old list and leaves that list as it was.
 */
#include "syntax/state.h"

#include <algorithm>

namespace syntax {

ScopeStack::Node::~Node() {
    // Each parent is moved out before its node dies, so no destructor starts another down the
    // chain. The loop stops at a node that something else still holds.
    auto next = std::move(parent);
    while (next && next.use_count() == 1) next = std::move(next->parent);
}

std::vector<std::string_view> ScopeStack::names() const {
    std::vector<std::string_view> out;
    out.reserve(depth());
    for (const Node* at = m_top.get(); at; at = at->parent.get()) out.push_back(*at->name);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string_view ScopeStack::innermost() const { return m_top ? std::string_view(*m_top->name) : std::string_view(); }

std::size_t ScopeStack::depth() const { return m_top ? m_top->depth : 0; }

ScopeStack ScopeStack::push(std::shared_ptr<const std::string> name) const {
    auto node = std::make_shared<Node>();
    node->depth = m_top ? m_top->depth + 1 : 1;
    node->parent = m_top;
    node->name = std::move(name);
    return ScopeStack(std::move(node));
}

ScopeStack ScopeStack::push(std::string_view name) const { return push(std::make_shared<const std::string>(name)); }

bool operator==(const ScopeStack& a, const ScopeStack& b) {
    const ScopeStack::Node* x = a.m_top.get();
    const ScopeStack::Node* y = b.m_top.get();
    if (a.depth() != b.depth()) return false;
    // Both lists have the same depth here, so they are walked in step; at the first shared node
    // the rest is equal too.
    while (x != y) {
        if (!x || !y) return false;
        if (x->name != y->name && *x->name != *y->name) return false;
        x = x->parent.get();
        y = y->parent.get();
    }
    return true;
}

}  // namespace syntax
