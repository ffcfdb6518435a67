/*
 * Builds container, text, picture and canvas nodes, and decides whether two renders of an element
 * draw alike. The factories start from an empty node and fill in only what their kind needs,
 * leaving the rest to the builder methods. The comparison takes an element's own drawing, with its
 * runs and interactivity, then goes down through the children and stops at the first difference.
 * What it cannot compare counts as changed.
 */
#include "gui/element.h"

#include <algorithm>

#include "gui/drawing.h"

#include "gui/scroll.h"
#include "gui/view.h"

namespace gui {

ScrollHandle::ScrollHandle() : m_state(std::make_shared<ScrollState>()) {}
QPointF ScrollHandle::offset() const { return m_state->offset; }
void ScrollHandle::set_offset(QPointF offset) { m_state->offset = offset; }
QPointF ScrollHandle::max_offset() const { return m_state->max_offset; }
QRectF ScrollHandle::bounds() const { return m_state->bounds; }
// Only leaves the index in the shared state; nothing moves until the code that reads it acts on
// it.
void ScrollHandle::scroll_to_child(std::size_t index) { m_state->scroll_to_child = index; }

namespace {
Element make(ElementKind kind) {
    auto node = std::make_shared<ElementNode>();
    node->kind = kind;
    return Element(std::move(node));
}
}  // namespace

Element::Element(std::string_view text) : m_node(std::make_shared<ElementNode>()) {
    m_node->kind = ElementKind::Text;
    m_node->text = std::string(text);
}

Element div() { return make(ElementKind::Div); }

Element text(std::string t) {
    Element e = make(ElementKind::Text);
    e.node()->text = std::move(t);
    return e;
}

Element styled_text(std::vector<TextRun> runs) {
    Element e = make(ElementKind::Text);
    std::size_t bytes = 0;
    for (const auto& r : runs) bytes += r.text.size();
    e.node()->text.reserve(bytes);
    // The node's text is the runs joined without separators, so a run's place follows from the
    // sizes before it: "ab" and "cde" give "abcde", the second starting at byte 2. The join has to
    // come before the runs are moved into the node.
    for (const auto& r : runs) e.node()->text += r.text;
    e.node()->runs = std::move(runs);
    return e;
}

Element shimmer_text(std::string t) {
    Element e = text(std::move(t));
    e.node()->shimmer = true;
    return e;
}

Element svg(QString path) {
    Element e = make(ElementKind::Svg);
    e.node()->source = std::move(path);
    e.node()->role = AccessRole::Image;
    return e;
}

Element img(QString path) {
    Element e = make(ElementKind::Img);
    e.node()->source = std::move(path);
    e.node()->role = AccessRole::Image;
    return e;
}

Element img(QImage image) {
    Element e = make(ElementKind::Img);
    e.node()->image = std::move(image);
    e.node()->role = AccessRole::Image;
    return e;
}

QRectF picture_rect(const ElementNode& picture, const QRectF& content) {
    // A null image has no size to divide by, so a node that holds no image gets the whole box.
    if (!picture.contain || picture.image.isNull() || content.isEmpty()) return content;
    const qreal w = picture.image.width(), h = picture.image.height();
    // The tighter side sets the scale, which may also enlarge. A 200 by 100 picture in a 100 by
    // 100 box gets min(0.5, 1) = 0.5, so it shows as 100 by 50 and starts 25 below the top.
    const qreal scale = std::min(content.width() / w, content.height() / h);
    const QSizeF shown(w * scale, h * scale);
    return QRectF(content.topLeft() + QPointF(content.width() - shown.width(), content.height() - shown.height()) / 2,
                  shown);
}

Element img(QImage image, std::uint64_t picture_id) {
    Element e = img(std::move(image));
    e.node()->picture_id = picture_id;
    return e;
}

Element canvas(CanvasPaint paint) {
    Element e = make(ElementKind::Canvas);
    e.node()->canvas = std::move(paint);
    return e;
}

Element anchored_beside(QPointF offset) { return anchored(anchor_beside, offset); }

Element anchored(int corner, QPointF offset) {
    Element e = make(ElementKind::Div);
    e.node()->anchored = std::make_pair(corner, offset);
    // Absolute keeps the popover from taking room among its parent's children; deferred paints it
    // over them.
    e.node()->style.position = Position::Absolute;
    e.node()->deferred = true;
    return e;
}

namespace {

// An element with interactivity never equals one without, even when it holds handlers alone.
// Scroll handles match by their shared state, so a moved offset is no difference here.
bool same_interactivity(const Interactivity* a, const Interactivity* b) {
    if (!a || !b) return a == b;
    return a->hover_style == b->hover_style && a->active_style == b->active_style &&
           a->drag_over_style == b->drag_over_style && a->group == b->group && a->group_hover == b->group_hover &&
           a->disabled == b->disabled && a->block_mouse == b->block_mouse &&
           a->scroll.has_value() == b->scroll.has_value() && (!a->scroll || a->scroll->state() == b->scroll->state());
}

bool same_runs(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || !(a[i].style == b[i].style) || a[i].background != b[i].background) return false;
    return true;
}

}  // namespace

bool same_own_drawing(const ElementNode& a, const ElementNode& b) {
    if (&a == &b) return true;
    if (a.kind != b.kind || a.kind == ElementKind::Canvas || a.kind == ElementKind::TextInput) return false;
    // Images compare by cache key, not by pixels: copies of one QImage match, while two separate
    // decodes of the same file do not.
    return a.style == b.style && a.text == b.text && a.source == b.source && a.image.cacheKey() == b.image.cacheKey() &&
           a.picture_id == b.picture_id && a.contain == b.contain && a.selectable == b.selectable &&
           a.selects_as_block == b.selects_as_block && a.shimmer == b.shimmer && a.deferred == b.deferred &&
           a.anchored == b.anchored && a.own_scroll_bar == b.own_scroll_bar && same_runs(a.runs, b.runs) &&
           same_interactivity(a.interactivity.get(), b.interactivity.get());
}

namespace {

// With in_place the walk goes even through an element shared by both renders, so a view, list,
// text input or canvas anywhere below makes the result false. Without it a shared element is the
// same at once, whatever it holds.
template <bool in_place>
bool drawn_alike(const ElementNode& a, const ElementNode& b) {
    // One element shared by both renders may still hold a view deeper down.
    if (!in_place && &a == &b) return true;
    // Children are paired by position: the equal count keeps the index below in range, and
    // children with different keys that changed places count as changed.
    if (a.kind != b.kind || a.id != b.id || a.key != b.key || a.children.size() != b.children.size()) return false;
    switch (a.kind) {
        case ElementKind::List:
        case ElementKind::TextInput:
        case ElementKind::Canvas:
            return false;
        case ElementKind::Img:
            // A picture with a file source gets past here only in place; its source and image are
            // then compared with the rest of its own drawing.
            if (!in_place && !a.source.isEmpty()) return false;
            break;
        case ElementKind::View:
            // Compared by entity, not by what the view draws; two nodes without a view do not
            // match.
            return !in_place && a.view && b.view && a.view->entity_id() == b.view->entity_id();
        default:
            break;
    }
    // Role, label and the checked and selected flags count too, so a subtree in which only a label
    // changed is not taken for the same.
    if (a.role != b.role || a.label != b.label || a.checked != b.checked || a.selected != b.selected ||
        !same_own_drawing(a, b))
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!drawn_alike<in_place>(*a.children[i].node(), *b.children[i].node())) return false;
    return true;
}

}  // namespace

bool same_drawing(const ElementNode& a, const ElementNode& b) { return drawn_alike<false>(a, b); }

bool same_drawing_in_place(const ElementNode& a, const ElementNode& b) { return drawn_alike<true>(a, b); }

}  // namespace gui
