#pragma once

// One drawn frame: the element tree as mounted, its layout and the bounds
// of every element in window coordinates. Painting, hit testing, the
// accessibility tree and test lookups read it; nothing here changes a model.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QRectF>

#include "gui/element.h"
#include "gui/layout.h"
#include "gui/text.h"
#include "runtime/entity.h"

namespace gui {

struct FrameNode {
    std::shared_ptr<ElementNode> element;
    int parent = -1;
    std::vector<int> children;
    // The ids of this element and its ancestors, joined by '/'; empty for
    // an element without an id of its own.
    std::string global_id;
    // Unique within the frame: the global id, or the parent's path and the
    // child's position (or key) for elements without an id.
    std::string path;
    ResolvedTextStyle text;
    LayoutTree::NodeId layout = 0;
    std::unique_ptr<LeafMeasure> measure;
    // Border box and the visible part of it, in window coordinates.
    QRectF bounds;
    QRectF clip;
    // Inside the padding and borders: where text and icons go.
    QRectF content;
    // The item it draws when it is the root of a variable list's row.
    std::optional<std::size_t> list_item;
    // A text's shaping at its laid-out width; a picture once decoded.
    std::shared_ptr<const ShapedText> shaped;
    QImage image;
    // The scroll offset this element applies to its children.
    QPointF scroll_offset;
    runtime::EntityId view{};  // the view whose render made this element
    bool in_deferred = false;  // painted in the deferred pass
    bool is_overlay = false;   // part of an overlay layer (tooltip, dialog)
    bool passthrough = false;  // the drag preview: drawn, never under the pointer
    bool visible = true;       // false when hidden, clipped away or inside a hidden ancestor
    bool selectable = false;   // a text that joins the window-wide selection

    const Style& style() const { return element->style; }
    const Interactivity* interactivity() const { return element->interactivity.get(); }
};

// A scroll bar the framework draws over a scrolling element's right edge,
// after the element's subtree, in window coordinates.
struct FrameScrollBar {
    int node = -1;
    QRectF track;
    QRectF thumb;
};

struct Frame {
    std::vector<FrameNode> nodes;
    LayoutTree layout;
    // Indices in paint order: the normal pass, then deferred elements.
    std::vector<int> paint_order;
    std::vector<FrameScrollBar> scroll_bars;
    std::uint64_t number = 0;

    // The first element whose own id or global id is `id`.
    const FrameNode* find(std::string_view id) const;
    std::vector<const FrameNode*> find_all(std::string_view id) const;
    // The text of an element and its descendants, in tree order.
    std::string text_of(const FrameNode& node) const;
    // Whether a text of the element or of its descendants did not fit its
    // width at the last layout and was drawn cut with an ellipsis.
    bool is_cut(const FrameNode& node) const;
    // The topmost element that takes the pointer at `point`, if any, and
    // the chain from it up to the root.
    std::vector<int> hit_chain(QPointF point) const;
};

}  // namespace gui
