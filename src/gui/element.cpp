#include "gui/element.h"

#include "gui/scroll.h"

namespace gui {

ScrollHandle::ScrollHandle() : m_state(std::make_shared<ScrollState>()) {}
QPointF ScrollHandle::offset() const { return m_state->offset; }
void ScrollHandle::set_offset(QPointF offset) { m_state->offset = offset; }
QPointF ScrollHandle::max_offset() const { return m_state->max_offset; }
QRectF ScrollHandle::bounds() const { return m_state->bounds; }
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

Element canvas(CanvasPaint paint) {
    Element e = make(ElementKind::Canvas);
    e.node()->canvas = std::move(paint);
    return e;
}

Element anchored(int corner, QPointF offset) {
    Element e = make(ElementKind::Div);
    e.node()->anchored = std::make_pair(corner, offset);
    e.node()->style.position = Position::Absolute;
    e.node()->deferred = true;
    return e;
}

}  // namespace gui
