/*
 * Answers queries over a laid-out frame: nodes by id, the text under a node, whether any of it was
 * elided, and what lies under a point. Nodes refer to parents and children by index into `nodes`,
 * so the tree walks need those indices intact. Hit testing follows `paint_order` instead, since
 * the last painted is on top.
 */
#include "gui/frame.h"

#include "gui/element.h"

namespace gui {

namespace {

// A plain Div that shows nothing lets the point fall through to what was painted beneath it. A
// border counts only with both colour and width: 2 wide at alpha 0 does not.
bool paints_or_interacts(const FrameNode& n) {
    const ElementNode& e = *n.element;
    if (e.interactivity) return true;
    if (e.kind != ElementKind::Div) return true;
    const Style& s = e.style;
    if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) return true;
    if (s.background && s.background->is_visible()) return true;
    if (s.border_color.alpha() > 0 && (s.border_widths.top > 0 || s.border_widths.right > 0 ||
                                       s.border_widths.bottom > 0 || s.border_widths.left > 0))
        return true;
    return false;
}

}  // namespace

const FrameNode* Frame::find(std::string_view id) const {
    for (const auto& n : nodes) {
        // Without the empty check, an empty `id` would match every element that has none.
        if ((!n.element->id.empty() && n.element->id == id) || n.global_id == id) return &n;
    }
    return nullptr;
}

std::vector<const FrameNode*> Frame::find_all(std::string_view id) const {
    std::vector<const FrameNode*> out;
    for (const auto& n : nodes) {
        if ((!n.element->id.empty() && n.element->id == id) || n.global_id == id) out.push_back(&n);
    }
    return out;
}

std::string Frame::text_of(const FrameNode& node) const {
    std::string out;
    if (node.element->kind == ElementKind::Text) out += node.element->text;
    // Depth first with no separator: children "Save" and "All" give "SaveAll".
    for (int c : node.children) out += text_of(nodes[std::size_t(c)]);
    return out;
}

bool Frame::is_cut(const FrameNode& node) const {
    if (node.shaped && node.shaped->is_elided()) return true;
    for (int c : node.children)
        if (is_cut(nodes[std::size_t(c)])) return true;
    return false;
}

// Runs from the topmost hit node up to its root; empty when nothing is hit.
std::vector<int> Frame::hit_chain(QPointF point) const {
    std::vector<int> chain;
    for (auto it = paint_order.rbegin(); it != paint_order.rend(); ++it) {
        const FrameNode& n = nodes[std::size_t(*it)];
        if (!n.visible || n.passthrough || n.style().visibility == Visibility::Hidden) continue;
        if (!n.clip.contains(point) || !n.bounds.contains(point)) continue;
        if (!paints_or_interacts(n)) continue;
        // Ancestors join untested, even where the point is outside their bounds or they are
        // passthrough; a negative parent ends the walk.
        for (int i = *it; i >= 0; i = nodes[std::size_t(i)].parent) chain.push_back(i);
        break;
    }
    return chain;
}

}  // namespace gui
