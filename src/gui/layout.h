#pragma once

// The flexbox engine: the CSS flexbox subset that views use (direction,
// wrap, grow and shrink over a basis, sizes with min and max, padding,
// margins (automatic ones too), borders, gaps, alignment, absolute placement
// with insets, and clipping or scrolling containers whose automatic minimum
// size is zero).
// Sizes are border-box sizes, as with `box-sizing: border-box`.

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include "gui/style.h"

namespace gui {

// Room offered to a box along one axis.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0.0f;
    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
    bool is_definite() const { return kind == Kind::Definite; }
    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// The content of a leaf (a text, an icon, a picture): its size inside the
// padding, given what is already known of it and the room it has.
class LeafMeasure {
public:
    virtual ~LeafMeasure() = default;
    virtual QSizeF measure(std::optional<float> known_width, std::optional<float> known_height, AvailableSpace width,
                           AvailableSpace height) = 0;
    // Whether the size may depend on the room offered along the height: a
    // measure that never reads it lets the engine reuse what a box measured
    // at one such room for every other.
    virtual bool reads_height_room() const { return true; }
    // Whether the width may depend on a height already known, as a picture
    // kept to its proportions does.
    virtual bool width_follows_height() const { return true; }
    // Whether the height may depend on the width given or the room across,
    // as a text that wraps does.
    virtual bool height_follows_width() const { return true; }
};

class LayoutTree {
public:
    using NodeId = std::uint32_t;

    // A box's paddings and borders.
    struct Box {
        Edges<float> padding;
        Edges<float> border;
        float horizontal() const { return padding.left + padding.right + border.left + border.right; }
        float vertical() const { return padding.top + padding.bottom + border.top + border.bottom; }
    };
    // A box's own sizes and limits, from what its parent decided or its
    // style.
    struct OwnSize {
        std::optional<float> w, h;
        std::optional<float> min_w, max_w, min_h, max_h;
    };

    struct Node {
        const Style* style = nullptr;
        LeafMeasure* measure = nullptr;
        std::vector<NodeId> children;
        // Results, relative to the parent's border box (before scrolling).
        QPointF location;
        QSizeF size;
        // The extent of the children inside the padding box, for scrolling.
        QSizeF content_size;
        bool laid_out = false;

        // The sizes measured this frame, by everything they depend on (the
        // bases of the node's percentages too).
        struct CacheEntry {
            std::optional<float> known_w, known_h;
            bool h_definite;
            AvailableSpace avail_w, avail_h;
            std::uint8_t intrinsic;
            std::optional<float> parent_w, parent_h;
            QSizeF size;
        };
        std::vector<CacheEntry> cache;
        // The room of the last full layout and the size it gave. A node
        // carried over from the last frame with its subtree (nothing in
        // it changed) keeps its results when offered the same room again.
        struct Placed {
            std::optional<float> known_w, known_h;
            bool h_definite;
            AvailableSpace avail_w, avail_h;
            std::optional<float> parent_w, parent_h;
            QSizeF size;
        };
        std::optional<Placed> placed;
        bool carried = false;
        // Whether a size of the node's own (its size, limits or padding) is
        // a fraction of its parent's width, and of its height: only then
        // does the parent's size along that axis change what it measures.
        bool relative_w = false, relative_h = false;
        // Whether the room offered along the height can change what the
        // subtree measures. A box's height comes from its content, room or
        // not, so only a leaf that reads the room makes it count.
        bool height_room = true;
        // Whether a height given to the box can change its width: only
        // through proportions (of the box or a leaf inside), or a column
        // inside whose lines break at its height.
        bool width_follows_height = true;
        // Whether a width given to the box can change its height: through a
        // leaf inside (a text that wraps), proportions, lines that wrap, or
        // vertical paddings and margins that are fractions of a width.
        bool height_follows_width = true;
        // What the style states, resolved as the layout starts, for a node
        // whose sizes are no fractions of its parent's.
        Box box;
        OwnSize stated;
    };

    void clear();
    // Clears, and gives back the room of the nodes past twice `nodes` (what
    // the next tree is expected to hold) when that is far below the most
    // it held; below `shrink_above` nodes a tree keeps what it allocated.
    void clear_keeping(std::size_t nodes);
    static constexpr std::size_t shrink_above = 512;
    // The nodes it keeps ready, in use or not, for tests of what it holds.
    std::size_t capacity() const { return m_nodes.capacity(); }
    void reserve(std::size_t n) { m_nodes.reserve(n); }
    NodeId add(const Style* style, LeafMeasure* measure = nullptr);
    // A node of an earlier tree whose subtree is unchanged, with its results
    // and what it measured; its children are added again after it.
    NodeId add_carried(const Node& from, const Style* style, LeafMeasure* measure);
    void add_child(NodeId parent, NodeId child) { m_nodes[parent].children.push_back(child); }
    const Node& node(NodeId id) const { return m_nodes[id]; }
    std::size_t size() const { return m_count; }

    // Lays out the tree under `root` in a viewport of `viewport` pixels;
    // the root takes the whole viewport unless its style sizes it.
    void compute(NodeId root, QSizeF viewport, float rem_size);
    // Lays out a detached subtree (a list's item) with the sizes it is
    // given; an absent one comes from the content. Returns the size.
    QSizeF compute_detached(NodeId root, std::optional<float> width, std::optional<float> height, float rem_size);

private:
    // The sizes the parent decided. A width is always definite once known;
    // a height is definite only where CSS says so (a stated height, the
    // flexed height in a column of definite height, a stretched height...),
    // and only a definite height is a base for its children's percentages.
    struct Known {
        std::optional<float> w, h;
        bool h_definite = true;
    };
    enum class Mode : std::uint8_t { Size, Layout };
    // The size of the content alone along one axis, as if the box's own
    // size, minimum and maximum there were auto (an item's automatic minimum
    // and its basis from content need it).
    enum class Intrinsic : std::uint8_t { None, Width, Height };

    // One container's flex layout, its steps one member each.
    struct FlexPass;

    // `parent_w` and `parent_h` are the bases of the node's percentages:
    // absent where the parent's size there is not definite.
    QSizeF compute_node(NodeId id, Known known, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
                        std::optional<float> parent_h, Mode mode, Intrinsic intrinsic = Intrinsic::None);
    QSizeF compute_leaf(Node& n, Known known, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
                        std::optional<float> parent_h, Intrinsic intrinsic);
    QSizeF compute_flex(NodeId id, Known known, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
                        std::optional<float> parent_h, Mode mode, Intrinsic intrinsic);
    void hide(NodeId id);
    void mark_subtree(NodeId id);

    std::vector<Node> m_nodes;
    std::size_t m_count = 0;  // the nodes in use; the rest wait to be reused
    float m_rem = 16.0f;
};

}  // namespace gui
