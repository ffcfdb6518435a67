#include "gui/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <tuple>
#include <utility>

namespace gui {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr std::size_t max_cached_sizes = 64;

std::optional<float> resolve(const Length& l, float rem, std::optional<float> parent) { return l.resolve(rem, parent); }

float clamp_size(float v, std::optional<float> min, std::optional<float> max) {
    if (max) v = std::min(v, *max);
    if (min) v = std::max(v, *min);
    return v;
}

std::optional<float> clamp_opt(std::optional<float> v, std::optional<float> min, std::optional<float> max) {
    if (!v) return v;
    return clamp_size(*v, min, max);
}

AvailableSpace shrink_space(AvailableSpace a, float by) {
    if (a.is_definite()) return AvailableSpace::definite(std::max(0.0f, a.value - by));
    return a;
}

// Where an absolutely placed child without insets on an axis would sit as
// the only item, as its parent's justify or alignment puts it.
enum class StaticAt : std::uint8_t { Start, End, Center };

StaticAt static_at(Justify j) {
    switch (j) {
        case Justify::End:
            return StaticAt::End;
        case Justify::Center:
        case Justify::SpaceAround:
        case Justify::SpaceEvenly:
            return StaticAt::Center;
        default:
            return StaticAt::Start;
    }
}

StaticAt static_at(Align a) {
    switch (a) {
        case Align::End:
            return StaticAt::End;
        case Align::Center:
            return StaticAt::Center;
        default:
            return StaticAt::Start;
    }
}

using Box = LayoutTree::Box;

Box box_of(const Style& s, float rem, std::optional<float> parent_w) {
    Box b;
    // Percentages of padding refer to the containing block's width on every
    // side, as in CSS.
    b.padding.top = s.padding.top.resolve_or_zero(rem, parent_w);
    b.padding.right = s.padding.right.resolve_or_zero(rem, parent_w);
    b.padding.bottom = s.padding.bottom.resolve_or_zero(rem, parent_w);
    b.padding.left = s.padding.left.resolve_or_zero(rem, parent_w);
    b.border = s.border_widths;
    return b;
}

using OwnSize = LayoutTree::OwnSize;

// The box's own size, from what the parent decided or from its style.
OwnSize own_size(const Style& s, float rem, std::optional<float> known_w, std::optional<float> known_h,
                 std::optional<float> parent_w, std::optional<float> parent_h, const Box& box, bool content_w = false,
                 bool content_h = false) {
    OwnSize o;
    o.min_w = resolve(s.min_width, rem, parent_w);
    o.max_w = resolve(s.max_width, rem, parent_w);
    o.min_h = resolve(s.min_height, rem, parent_h);
    o.max_h = resolve(s.max_height, rem, parent_h);
    // A border box is never smaller than its padding and border.
    o.min_w = std::max(o.min_w.value_or(0.0f), box.horizontal());
    o.min_h = std::max(o.min_h.value_or(0.0f), box.vertical());
    if (content_w) {
        o.min_w = box.horizontal();
        o.max_w.reset();
    }
    if (content_h) {
        o.min_h = box.vertical();
        o.max_h.reset();
    }
    o.w = known_w ? known_w : content_w ? std::nullopt : clamp_opt(resolve(s.width, rem, parent_w), o.min_w, o.max_w);
    o.h = known_h ? known_h : content_h ? std::nullopt : clamp_opt(resolve(s.height, rem, parent_h), o.min_h, o.max_h);
    if (s.aspect_ratio && *s.aspect_ratio > 0 && !content_w && !content_h) {
        if (o.w && !o.h) o.h = clamp_size(*o.w / *s.aspect_ratio, o.min_h, o.max_h);
        if (o.h && !o.w) o.w = clamp_size(*o.h * *s.aspect_ratio, o.min_w, o.max_w);
    }
    return o;
}

// Where justify puts a line's first item and how far apart it sets them.
// Items that overflow fall back to the start, as they do for space-between.
std::pair<float, float> justified(Justify justify, float free, std::size_t count, float gap) {
    switch (justify) {
        case Justify::Start:
            break;
        case Justify::End:
            return {free, gap};
        case Justify::Center:
            return {free / 2, gap};
        case Justify::SpaceBetween:
            if (free > 0 && count > 1) return {0.0f, gap + free / float(count - 1)};
            break;
        case Justify::SpaceAround:
            if (free > 0 && count > 0) return {free / float(count) / 2, gap + free / float(count)};
            break;
        case Justify::SpaceEvenly:
            if (free > 0 && count > 0) return {free / float(count + 1), gap + free / float(count + 1)};
            break;
    }
    return {0.0f, gap};
}

bool is_fraction(const Length& l) { return l.unit == Length::Unit::Fraction; }

bool is_wrapping_column(const Style& s) { return s.direction == FlexDirection::Column && s.wrap != FlexWrap::NoWrap; }

// Whether a size of the box's own is a fraction of its parent's width
// (paddings are, on every side), and of its parent's height.
bool sized_by_parent_width(const Style& s) {
    return is_fraction(s.width) || is_fraction(s.min_width) || is_fraction(s.max_width) || is_fraction(s.padding.top) ||
           is_fraction(s.padding.right) || is_fraction(s.padding.bottom) || is_fraction(s.padding.left);
}

bool sized_by_parent_height(const Style& s) {
    return is_fraction(s.height) || is_fraction(s.min_height) || is_fraction(s.max_height);
}

// Whether the box measures the same for its content alone along an axis as
// it does otherwise: where the style sizes nothing along it, its content is
// all there is to it.
bool sized_by_content(const Style& s, bool width) {
    const Length& size = width ? s.width : s.height;
    const Length& min = width ? s.min_width : s.min_height;
    const Length& max = width ? s.max_width : s.max_height;
    return size.is_auto() && min.is_auto() && max.is_auto() && !(s.aspect_ratio && *s.aspect_ratio > 0);
}

}  // namespace

void LayoutTree::clear() { m_count = 0; }

void LayoutTree::clear_keeping(std::size_t nodes) {
    m_count = 0;
    // The nodes wait to be reused with what their vectors allocated; a tree
    // that came down far below the most it held (a long reply streamed at
    // the bottom of the view, then settled) keeps room for twice its nodes.
    if (m_nodes.size() > shrink_above && nodes < m_nodes.size() / 4) {
        m_nodes.resize(std::max(shrink_above, 2 * nodes));
        m_nodes.shrink_to_fit();
    }
}

LayoutTree::NodeId LayoutTree::add(const Style* style, LeafMeasure* measure) {
    // The nodes of the last frame are reused, so that their vectors keep
    // what they allocated.
    if (m_count == m_nodes.size()) m_nodes.emplace_back();
    Node& n = m_nodes[m_count];
    n.style = style;
    n.measure = measure;
    n.children.clear();
    n.location = {};
    n.size = {};
    n.content_size = {};
    n.laid_out = false;
    n.cache.clear();
    n.placed.reset();
    n.carried = false;
    n.relative_w = style && sized_by_parent_width(*style);
    n.relative_h = style && sized_by_parent_height(*style);
    return static_cast<NodeId>(m_count++);
}

LayoutTree::NodeId LayoutTree::add_carried(const Node& from, const Style* style, LeafMeasure* measure) {
    const NodeId id = add(style, measure);
    Node& n = m_nodes[id];
    n.location = from.location;
    n.size = from.size;
    n.content_size = from.content_size;
    n.laid_out = from.laid_out;
    n.cache = from.cache;
    n.placed = from.placed;
    n.carried = true;
    return id;
}

void LayoutTree::compute(NodeId root, QSizeF viewport, float rem_size) {
    m_rem = rem_size;
    if (root >= m_count) return;
    const Style& s = *m_nodes[root].style;
    Box box = box_of(s, m_rem, float(viewport.width()));
    float vw = float(viewport.width());
    float vh = float(viewport.height());
    OwnSize own = own_size(s, m_rem, std::nullopt, std::nullopt, vw, vh, box);
    Known known{own.w.value_or(vw), own.h.value_or(vh), true};
    mark_subtree(root);
    compute_node(root, known, AvailableSpace::definite(vw), AvailableSpace::definite(vh), vw, vh, Mode::Layout);
    m_nodes[root].location = {};
}

QSizeF LayoutTree::compute_detached(NodeId root, std::optional<float> width, std::optional<float> height,
                                    float rem_size) {
    m_rem = rem_size;
    if (root >= m_count) return {};
    const Style& s = *m_nodes[root].style;
    Box box = box_of(s, m_rem, width);
    OwnSize own = own_size(s, m_rem, width, height, width, height, box);
    AvailableSpace aw = own.w ? AvailableSpace::definite(*own.w) : AvailableSpace::max_content();
    AvailableSpace ah = own.h ? AvailableSpace::definite(*own.h) : AvailableSpace::max_content();
    mark_subtree(root);
    QSizeF size = compute_node(root, Known{own.w, own.h, true}, aw, ah, width, height, Mode::Size);
    compute_node(root, Known{float(size.width()), float(size.height()), own.h.has_value()},
                 AvailableSpace::definite(float(size.width())), AvailableSpace::definite(float(size.height())), width,
                 height, Mode::Layout);
    m_nodes[root].location = {};
    return size;
}

void LayoutTree::hide(NodeId id) {
    Node& n = m_nodes[id];
    n.size = {};
    n.location = {};
    n.content_size = {};
    n.laid_out = true;
    for (NodeId c : n.children) hide(c);
}

void LayoutTree::mark_subtree(NodeId id) {
    Node& n = m_nodes[id];
    const Style& s = *n.style;
    // Without fractions of the parent's sizes, the parent's sizes are no
    // input: what the style states is resolved once.
    if (!n.relative_w) n.box = box_of(s, m_rem, std::nullopt);
    if (!n.relative_w && !n.relative_h)
        n.stated = own_size(s, m_rem, std::nullopt, std::nullopt, std::nullopt, std::nullopt, n.box);
    n.height_room = n.measure && n.measure->reads_height_room();
    n.width_follows_height = (n.measure && n.measure->width_follows_height()) ||
                             (s.aspect_ratio && *s.aspect_ratio > 0) ||
                             (s.direction == FlexDirection::Column && s.wrap != FlexWrap::NoWrap);
    n.height_follows_width = (n.measure && n.measure->height_follows_width()) ||
                             (s.aspect_ratio && *s.aspect_ratio > 0) || s.wrap != FlexWrap::NoWrap ||
                             is_fraction(s.padding.top) || is_fraction(s.padding.bottom) || is_fraction(s.margin.top) ||
                             is_fraction(s.margin.bottom);
    for (NodeId c : n.children) {
        mark_subtree(c);
        const Node& child = m_nodes[c];
        n.height_room = n.height_room || child.height_room;
        n.width_follows_height = n.width_follows_height || child.width_follows_height;
        n.height_follows_width = n.height_follows_width || child.height_follows_width;
    }
}

QSizeF LayoutTree::compute_node(NodeId id, Known known, AvailableSpace aw, AvailableSpace ah,
                                std::optional<float> parent_w, std::optional<float> parent_h, Mode mode,
                                Intrinsic intrinsic) {
    Node& n = m_nodes[id];
    // Whether a known height is definite only matters where one is known.
    if (!known.h) known.h_definite = true;
    if (n.style->display == Display::None) {
        if (mode == Mode::Layout) hide(id);
        return {};
    }
    // The parent's sizes reach the node's subtree only through the node's
    // own fractions: its children's are of the node's size.
    const auto same_parent = [&](std::optional<float> w, std::optional<float> h) {
        return (!n.relative_w || w == parent_w) && (!n.relative_h || h == parent_h);
    };
    if (mode == Mode::Layout && n.carried && intrinsic == Intrinsic::None && n.placed && n.placed->known_w == known.w &&
        n.placed->known_h == known.h && n.placed->h_definite == known.h_definite && n.placed->avail_w == aw &&
        n.placed->avail_h == ah && same_parent(n.placed->parent_w, n.placed->parent_h)) {
        // Its subtree already holds the results of this very layout.
        n.size = n.placed->size;
        n.laid_out = true;
        return n.placed->size;
    }
    // What cannot change the result is left out of the key, so that the
    // passes of a parent that differ only there share one measurement.
    const Intrinsic key_intrinsic =
        intrinsic != Intrinsic::None && sized_by_content(*n.style, intrinsic == Intrinsic::Width) ? Intrinsic::None
                                                                                                  : intrinsic;
    const AvailableSpace ah_key = n.height_room ? ah : AvailableSpace::max_content();
    if (mode == Mode::Size && known.h && !known.w && !n.width_follows_height) {
        // A height given changes only the height: the width is the one the
        // box has without it.
        const QSizeF free = compute_node(id, Known{}, aw, ah, parent_w, parent_h, Mode::Size, intrinsic);
        return {free.width(), *known.h};
    }
    if (mode == Mode::Size) {
        for (const auto& e : n.cache) {
            if (e.known_w == known.w && e.known_h == known.h && e.h_definite == known.h_definite && e.avail_w == aw &&
                e.avail_h == ah_key && e.intrinsic == std::uint8_t(key_intrinsic) &&
                same_parent(e.parent_w, e.parent_h))
                return e.size;
        }
        if (known.w && !known.h && !n.height_follows_width) {
            // Nor can a width given change the height: any width measured
            // gives it.
            for (const auto& e : n.cache) {
                if (e.known_w && !e.known_h && e.avail_h == ah_key && e.intrinsic == std::uint8_t(key_intrinsic) &&
                    same_parent(e.parent_w, e.parent_h))
                    return {*known.w, e.size.height()};
            }
        }
    }
    QSizeF size = n.measure && n.children.empty()
                      ? compute_leaf(n, known, aw, ah, parent_w, parent_h, intrinsic)
                      : compute_flex(id, known, aw, ah, parent_w, parent_h, mode, intrinsic);
    Node& after = m_nodes[id];
    if (mode == Mode::Layout) {
        after.size = size;
        after.laid_out = true;
        if (after.measure && after.children.empty()) after.content_size = size;
        if (intrinsic == Intrinsic::None)
            after.placed = Node::Placed{known.w, known.h, known.h_definite, aw, ah, parent_w, parent_h, size};
    }
    // A container inside a few rows of content-sized boxes is asked at a
    // few dozen rooms a frame; an answer left out is a whole subtree
    // measured again, each time it is asked.
    if (after.cache.size() < max_cached_sizes)
        after.cache.push_back(
            {known.w, known.h, known.h_definite, aw, ah_key, std::uint8_t(key_intrinsic), parent_w, parent_h, size});
    return size;
}

QSizeF LayoutTree::compute_leaf(Node& n, Known known, AvailableSpace aw, AvailableSpace ah,
                                std::optional<float> parent_w, std::optional<float> parent_h, Intrinsic intrinsic) {
    const Style& s = *n.style;
    const Box box = n.relative_w ? box_of(s, m_rem, parent_w) : n.box;
    OwnSize own = own_size(s, m_rem, known.w, known.h, parent_w, parent_h, box, intrinsic == Intrinsic::Width,
                           intrinsic == Intrinsic::Height);
    if (own.w && own.h) return {*own.w, *own.h};
    std::optional<float> inner_w = own.w ? std::optional(std::max(0.0f, *own.w - box.horizontal())) : std::nullopt;
    std::optional<float> inner_h = own.h ? std::optional(std::max(0.0f, *own.h - box.vertical())) : std::nullopt;
    AvailableSpace cw = shrink_space(aw, box.horizontal());
    AvailableSpace ch = shrink_space(ah, box.vertical());
    // A definite maximum bounds the room the content may take, the room of
    // its greatest width too (which it then fits into); a measurement at its
    // least width stays one, whatever the maximum.
    if (own.max_w && cw.kind != AvailableSpace::Kind::MinContent &&
        (!cw.is_definite() || cw.value > *own.max_w - box.horizontal()))
        cw = AvailableSpace::definite(std::max(0.0f, *own.max_w - box.horizontal()));
    QSizeF content = n.measure->measure(inner_w, inner_h, cw, ch);
    float w = own.w ? *own.w : clamp_size(float(content.width()) + box.horizontal(), own.min_w, own.max_w);
    float h = own.h ? *own.h : clamp_size(float(content.height()) + box.vertical(), own.min_h, own.max_h);
    return {w, h};
}

// One container's flex layout, a member function a step of the
// algorithm. What the steps share (the container's sizes and rooms, its
// items and lines) lives here, on the stack of compute_flex, with the few
// items and lines in its own scratch.
struct LayoutTree::FlexPass {
    struct Item {
        NodeId id;
        float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
        // Automatic margins count as zero until the free space of the line
        // is known; then they take it, before justify and alignment do.
        bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;
        float base = 0, hyp = 0, target = 0, contribution = 0;
        float pb_main = 0;
        bool main_definite = true;
        // Whether its own style states its main size (a basis does not count).
        bool main_stated = false;
        float min_main = 0, max_main = infinity;
        std::optional<float> min_cross, max_cross;
        std::optional<float> known_cross;
        std::optional<float> stated_main;
        AvailableSpace cross_room;
        // A wrapping column that is a column's item, or a box holding one
        // whose height is a share of the box's, fitted to its content across
        // before its height was known, and the room it was fitted in. (Only
        // such columns count: a box that holds a wrapping column of its
        // content's height is as wide as its content at no known height, as
        // browsers take it.)
        bool cross_fitted = false;
        AvailableSpace fit_room;
        bool cross_auto = true, cross_stated = false;
        bool frozen = false;
        float cross = 0;
        float main_pos = 0, cross_pos = 0;
        Align align = Align::Stretch;
        float outer_target() const { return target + margin_main_start + margin_main_end; }
        float outer_hyp() const { return hyp + margin_main_start + margin_main_end; }
        float outer_cross() const { return cross + margin_cross_start + margin_cross_end; }
        // Shrinking is in proportion to the base inside padding and border.
        float inner_base() const { return std::max(0.0f, base - pb_main); }
    };

    FlexPass(LayoutTree& t, NodeId node, Known k, std::optional<float> parent_w, std::optional<float> parent_h, Mode m,
             Intrinsic in)
        : tree(t),
          id(node),
          known(k),
          mode(m),
          intrinsic(in),
          s(*t.m_nodes[node].style),
          row(s.direction == FlexDirection::Row),
          box(t.m_nodes[node].relative_w ? box_of(s, t.m_rem, parent_w) : t.m_nodes[node].box),
          own(own_size(s, t.m_rem, k.w, k.h, parent_w, parent_h, box, in == Intrinsic::Width,
                       in == Intrinsic::Height)) {}
    FlexPass(const FlexPass&) = delete;
    FlexPass& operator=(const FlexPass&) = delete;

    template <class T>
    T main_of(T w, T h) const {
        return row ? w : h;
    }
    template <class T>
    T cross_of(T w, T h) const {
        return row ? h : w;
    }

    // The rooms inside the box's padding and border, and its gaps.
    void find_rooms(AvailableSpace aw, AvailableSpace ah) {
        // A height that comes from the content is no base for percentages: the
        // children's percentage heights (and bases, in a column) count as auto.
        h_definite = known.h ? known.h_definite : own.h.has_value();
        pbw = box.horizontal();
        pbh = box.vertical();
        inner_w = own.w ? std::optional(std::max(0.0f, *own.w - pbw)) : std::nullopt;
        inner_h = own.h ? std::optional(std::max(0.0f, *own.h - pbh)) : std::nullopt;
        AvailableSpace aiw = inner_w ? AvailableSpace::definite(*inner_w) : shrink_space(aw, pbw);
        AvailableSpace aih = inner_h ? AvailableSpace::definite(*inner_h) : shrink_space(ah, pbh);
        // As for a leaf: never a measurement at the least width.
        if (!inner_w && own.max_w && aiw.kind != AvailableSpace::Kind::MinContent &&
            (!aiw.is_definite() || aiw.value > *own.max_w - pbw))
            aiw = AvailableSpace::definite(std::max(0.0f, *own.max_w - pbw));
        inner_main = main_of(inner_w, inner_h);
        inner_cross = cross_of(inner_w, inner_h);
        pct_h = h_definite ? inner_h : std::nullopt;
        pct_main = main_of(inner_w, pct_h);
        avail_main = main_of(aiw, aih);
        avail_cross = cross_of(aiw, aih);
        gap_main = (row ? s.column_gap : s.row_gap).resolve_or_zero(tree.m_rem, pct_main);
        gap_cross = (row ? s.row_gap : s.column_gap).resolve_or_zero(tree.m_rem, cross_of(inner_w, pct_h));
        container_align = s.align_items.value_or(Align::Stretch);
        content_of_main = row ? Intrinsic::Width : Intrinsic::Height;
        // A content-sized row takes the sum of its items' contributions, which
        // differ from their hypothetical sizes where a basis is stated.
        needs_contributions = row && !inner_main;
    }

    // What an item adds to a row of content width, from its content's size:
    // an item that cannot grow never more than its base, and one that
    // cannot shrink never less, however large its content.
    float contribution_of(const Item& it, float size) const {
        const Style& cs = *tree.m_nodes[it.id].style;
        if (cs.grow <= 0) size = std::min(size, it.base);
        if (cs.shrink <= 0) size = std::max(size, it.base);
        return clamp_size(std::max(size, it.pb_main), it.min_main, it.max_main);
    }
    // The least an item adds to a row measured at its min-content width:
    // in a wrapping row, whose least width is that of its widest item, what
    // the item takes at its own least width whatever its base, as browsers
    // count it.
    float min_contribution(const Item& it) {
        float size = 0;
        if (it.stated_main) {
            size = *it.stated_main;
        } else {
            // As when the item's base was measured, its own width must not
            // bound its content.
            QSizeF sz = tree.compute_node(it.id, Known{std::nullopt, it.known_cross}, AvailableSpace::min_content(),
                                          it.cross_room, inner_w, pct_h, Mode::Size, Intrinsic::Width);
            size = float(sz.width());
        }
        if (s.wrap != FlexWrap::NoWrap) return clamp_size(std::max(size, it.pb_main), it.min_main, it.max_main);
        return contribution_of(it, size);
    }
    // Whether a box holds a wrapping column whose height is a share of the
    // box's own, so that how many columns it wraps into, and so the box's
    // width, follow the height the box is flexed to.
    bool holds_wrapping_column_of_its_height(NodeId box) const {
        return std::ranges::any_of(tree.m_nodes[box].children, [&](NodeId c) {
            const Style& cs = *tree.m_nodes[c].style;
            return cs.display != Display::None && cs.position != Position::Absolute && is_wrapping_column(cs) &&
                   (is_fraction(cs.height) || is_fraction(cs.min_height) || is_fraction(cs.max_height));
        });
    }
    // The least width of a row of automatic width: the sum of its items'
    // least contributions, or the widest of them where it wraps.
    float min_content_main() {
        if (!least_main) {
            least_main = 0.0f;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const Item& it = items[i];
                const float outer = min_contribution(it) + it.margin_main_start + it.margin_main_end;
                least_main = s.wrap == FlexWrap::NoWrap ? *least_main + outer + (i > 0 ? gap_main : 0.0f)
                                                        : std::max(*least_main, outer);
            }
        }
        return *least_main;
    }

    // The items in order, each with its margins, base and hypothetical
    // size, its limits and what it adds to a row of content width; the
    // absolutely placed children apart.
    void collect_items() {
        items.reserve(tree.m_nodes[id].children.size());
        for (NodeId c : tree.m_nodes[id].children) {
            const Style& cs = *tree.m_nodes[c].style;
            if (cs.display == Display::None) {
                if (mode == Mode::Layout) tree.hide(c);
                continue;
            }
            if (cs.position == Position::Absolute) {
                absolutes.push_back(c);
                continue;
            }
            items.push_back(item_of(c, cs));
        }
        min_inner_main =
            main_of(own.min_w, own.min_h).transform([&](float v) { return std::max(0.0f, v - (row ? pbw : pbh)); });
        max_inner_main =
            main_of(own.max_w, own.max_h).transform([&](float v) { return std::max(0.0f, v - (row ? pbw : pbh)); });
    }
    Item item_of(NodeId c, const Style& cs) {
        Item it{};
        it.id = c;
        it.max_main = infinity;
        auto margin = [&](const Length& l) { return l.resolve_or_zero(tree.m_rem, inner_w); };
        it.margin_main_start = margin(row ? cs.margin.left : cs.margin.top);
        it.margin_main_end = margin(row ? cs.margin.right : cs.margin.bottom);
        it.margin_cross_start = margin(row ? cs.margin.top : cs.margin.left);
        it.margin_cross_end = margin(row ? cs.margin.bottom : cs.margin.right);
        it.auto_main_start = (row ? cs.margin.left : cs.margin.top).is_auto();
        it.auto_main_end = (row ? cs.margin.right : cs.margin.bottom).is_auto();
        it.auto_cross_start = (row ? cs.margin.top : cs.margin.left).is_auto();
        it.auto_cross_end = (row ? cs.margin.bottom : cs.margin.right).is_auto();
        it.align = cs.align_self.value_or(container_align);
        // An automatic margin across places the item itself: it neither
        // stretches nor follows its alignment.
        if (it.auto_cross_start || it.auto_cross_end) it.align = Align::Start;

        const Node& cn = tree.m_nodes[c];
        const Box cbox = cn.relative_w ? box_of(cs, tree.m_rem, inner_w) : cn.box;
        const OwnSize co = cn.relative_w || cn.relative_h
                               ? own_size(cs, tree.m_rem, std::nullopt, std::nullopt, inner_w, pct_h, cbox)
                               : cn.stated;
        std::optional<float> style_main = main_of(co.w, co.h);
        std::optional<float> style_cross = cross_of(co.w, co.h);
        it.min_cross = cross_of(co.min_w, co.min_h);
        it.max_cross = cross_of(co.max_w, co.max_h);
        // Only an automatic cross size stretches; a percentage of a size
        // that is not definite sizes to the content, as auto would, but
        // does not stretch.
        it.cross_auto = !style_cross && (row ? cs.height : cs.width).is_auto();
        if (style_cross) {
            it.known_cross = style_cross;
            it.cross_stated = true;
        } else if (it.align == Align::Stretch && it.cross_auto && inner_cross && s.wrap == FlexWrap::NoWrap) {
            it.known_cross =
                clamp_size(*inner_cross - it.margin_cross_start - it.margin_cross_end, it.min_cross, it.max_cross);
        }
        auto child_known = [&](std::optional<float> main, std::optional<float> cross) {
            return row ? Known{main, cross} : Known{cross, main};
        };
        AvailableSpace cross_room = it.known_cross
                                        ? AvailableSpace::definite(*it.known_cross)
                                        : shrink_space(avail_cross, it.margin_cross_start + it.margin_cross_end);
        if (!row && !it.known_cross && !(it.align == Align::Stretch && it.cross_auto && s.wrap == FlexWrap::NoWrap)) {
            // A column item's height depends on its width: take it at the
            // width the item will have, its fit-content width within its
            // limits, not at the room around it, which a maximum width or a
            // percentage of the item's own would narrow once the height was
            // already taken, leaving wrapped lines outside it. (A stretched
            // item's width is the line's: in a single line it is known
            // already; among wrapped ones only once all are measured, so
            // there, as in browsers, it is measured at its fit-content width
            // too before it stretches.)
            QSizeF fit =
                tree.compute_node(c, Known{}, cross_room, AvailableSpace::max_content(), inner_w, pct_h, Mode::Size);
            it.known_cross = clamp_size(float(fit.width()), it.min_cross, it.max_cross);
            it.cross_fitted = is_wrapping_column(cs) || holds_wrapping_column_of_its_height(c);
            it.fit_room = cross_room;
            cross_room = AvailableSpace::definite(*it.known_cross);
        }
        it.cross_room = cross_room;
        auto content_main = [&](AvailableSpace main_room) {
            Known k = child_known(std::nullopt, it.known_cross);
            // The item's own size, minimum and maximum along the main axis
            // must not bound its content here.
            QSizeF sz =
                row ? tree.compute_node(c, k, main_room, cross_room, inner_w, pct_h, Mode::Size, content_of_main)
                    : tree.compute_node(c, k, cross_room, main_room, inner_w, pct_h, Mode::Size, content_of_main);
            return float(main_of(sz.width(), sz.height()));
        };

        // The flex base size comes from the stated size before the item's
        // minimum and maximum clamp it into its hypothetical size.
        std::optional<float> stated_main = resolve(row ? cs.width : cs.height, tree.m_rem, main_of(inner_w, pct_h));
        if (!stated_main) stated_main = style_main;
        it.stated_main = stated_main;
        std::optional<float> basis = resolve(cs.basis, tree.m_rem, pct_main);
        // A fraction of a main size not known yet counts, as browsers take
        // it, in a row (whose width is being measured from its content) as
        // auto: the item's own width, else its content's; in a column (whose
        // height is not definite) as the content's height alone, whatever
        // height the item states. Once the container's size is known, it
        // resolves against that.
        const bool basis_auto = !basis;
        it.main_stated = stated_main.has_value();
        const bool basis_from_content = !basis && !row && is_fraction(cs.basis);
        it.main_definite = row || pct_main || basis || (stated_main && !basis_from_content);
        if (!basis && !basis_from_content) basis = stated_main;
        if (!basis) basis = content_main(AvailableSpace::max_content());
        const float child_pb_main = row ? cbox.horizontal() : cbox.vertical();
        it.pb_main = child_pb_main;
        it.base = std::max(*basis, child_pb_main);

        const Length& min_len = row ? cs.min_width : cs.min_height;
        const Overflow overflow_main = row ? cs.overflow_x : cs.overflow_y;
        if (!min_len.is_auto()) {
            it.min_main = main_of(co.min_w, co.min_h).value_or(0.0f);
        } else if (overflow_main != Overflow::Visible) {
            it.min_main = child_pb_main;
        } else if (cs.shrink <= 0 && basis_auto) {
            // The automatic minimum is at most the stated size or the
            // content's max-content size, one of which is the base here: an
            // item that never shrinks does not need it, and measuring its
            // content for it would cost a layout of its own.
            it.min_main = child_pb_main;
        } else {
            // The automatic minimum of a flex item: its min-content size,
            // but no more than a size it states nor than its maximum.
            float content_min = content_main(AvailableSpace::min_content());
            if (style_main) content_min = std::min(content_min, *style_main);
            if (auto mx = main_of(co.max_w, co.max_h)) content_min = std::min(content_min, *mx);
            it.min_main = std::max(content_min, child_pb_main);
        }
        if (auto mx = main_of(co.max_w, co.max_h)) it.max_main = *mx;
        // Only a stated minimum wins over the maximum.
        if (it.min_main > it.max_main) it.max_main = it.min_main;
        it.hyp = clamp_size(it.base, it.min_main, it.max_main);
        if (needs_contributions) {
            // Measured at its min-content width, the row sums what its items
            // take at theirs (a wrapping row among them its widest item, not
            // its one line), whatever their bases.
            if (avail_main.kind == AvailableSpace::Kind::MinContent) {
                it.contribution = min_contribution(it);
            } else if (basis_auto) {
                it.contribution = it.hyp;
            } else {
                it.contribution =
                    contribution_of(it, stated_main ? *stated_main : content_main(AvailableSpace::max_content()));
            }
        }
        return it;
    }

    // Lines.
    void break_into_lines() {
        if (s.wrap == FlexWrap::NoWrap || items.empty()) {
            lines.emplace_back(0, items.size());
        } else {
            // A row breaks at the width it is offered; a column only at a
            // height or maximum height of its own, never at the room around it.
            // Measured for its content alone, a column still breaks where a
            // height of its own in pixels would break it (a fraction of a height
            // counts as unknown there, as browsers take it).
            std::optional<float> own_break;
            if (!row && intrinsic == Intrinsic::Height) {
                const auto limit_of = [&](const Length& l) {
                    return resolve(l, tree.m_rem, std::nullopt).transform([&](float v) {
                        return std::max(0.0f, v - pbh);
                    });
                };
                own_break = limit_of(s.height);
                if (auto most = limit_of(s.max_height)) own_break = std::min(own_break.value_or(infinity), *most);
            }
            float limit = !row ? inner_main.value_or(max_inner_main.value_or(own_break.value_or(infinity)))
                          : avail_main.is_definite()                            ? avail_main.value
                          : avail_main.kind == AvailableSpace::Kind::MinContent ? 0.0f
                                                                                : infinity;
            // A row never narrower than its min-content width breaks at that
            // width where the room is narrower, within its own limits.
            if (row && !inner_main && avail_main.is_definite())
                limit = clamp_size(std::max(limit, min_content_main()), min_inner_main, max_inner_main);
            std::size_t begin = 0;
            float used = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                float add = items[i].outer_hyp() + (i > begin ? gap_main : 0.0f);
                if (i > begin && used + add > limit + 0.001f) {
                    lines.emplace_back(begin, i);
                    begin = i;
                    used = items[i].outer_hyp();
                } else {
                    used += add;
                }
            }
            lines.emplace_back(begin, items.size());
        }
    }

    // The main size the items are resolved against, and the one the box takes.
    void choose_main_size() {
        natural_main = 0;
        for (auto [b, e] : lines) {
            float sum = 0;
            for (std::size_t i = b; i < e; ++i) {
                const Item& it = items[i];
                sum += (needs_contributions ? it.contribution : it.hyp) + it.margin_main_start + it.margin_main_end +
                       (i > b ? gap_main : 0.0f);
            }
            natural_main = std::max(natural_main, sum);
        }
        if (needs_contributions && s.wrap != FlexWrap::NoWrap && avail_main.kind != AvailableSpace::Kind::MinContent) {
            // A wrapping row of content width takes its items on one line, then
            // fits the room it is offered.
            natural_main = 0;
            for (std::size_t i = 0; i < items.size(); ++i)
                natural_main += items[i].contribution + items[i].margin_main_start + items[i].margin_main_end +
                                (i > 0 ? gap_main : 0.0f);
        }
        if (inner_main) {
            used_main = *inner_main;
        } else {
            used_main = natural_main;
            // A row of automatic width fits the room it is offered, but never
            // below its min-content width; a column of automatic height is as
            // tall as its content, room or not.
            if (row && avail_main.is_definite() && used_main > avail_main.value)
                used_main = std::min(used_main, std::max(avail_main.value, min_content_main()));
            // A wrapping row's widest item can take more than its line of
            // items' bases (a width above its basis, negative margins beside
            // it): the row is at least that wide.
            if (row && s.wrap != FlexWrap::NoWrap) used_main = std::max(used_main, min_content_main());
            used_main = clamp_size(used_main, min_inner_main, max_inner_main);
        }
    }

    // Resolve the flexible lengths of each line.
    void flex_line(std::size_t b, std::size_t e) {
        float sum_hyp = 0;
        for (std::size_t i = b; i < e; ++i) sum_hyp += items[i].outer_hyp();
        float gaps = e > b ? gap_main * float(e - b - 1) : 0.0f;
        const bool growing = sum_hyp + gaps < used_main;
        for (std::size_t i = b; i < e; ++i) {
            Item& it = items[i];
            const Style& cs = *tree.m_nodes[it.id].style;
            float factor = growing ? cs.grow : cs.shrink;
            it.target = it.hyp;
            it.frozen = factor <= 0 || (growing && it.base > it.hyp) || (!growing && it.base < it.hyp);
        }
        float initial_free = used_main - gaps;
        for (std::size_t i = b; i < e; ++i) {
            const Item& it = items[i];
            initial_free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
        }
        for (int round = 0; round < 32; ++round) {
            float free = used_main - gaps;
            float sum_factor = 0, sum_scaled = 0;
            bool any = false;
            for (std::size_t i = b; i < e; ++i) {
                const Item& it = items[i];
                const Style& cs = *tree.m_nodes[it.id].style;
                free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
                if (!it.frozen) {
                    any = true;
                    sum_factor += growing ? cs.grow : cs.shrink;
                    sum_scaled += cs.shrink * it.inner_base();
                }
            }
            if (!any) break;
            if (sum_factor < 1.0f) {
                float scaled = initial_free * sum_factor;
                if (std::abs(scaled) < std::abs(free)) free = scaled;
            }
            float violation = 0;
            for (std::size_t i = b; i < e; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                const Style& cs = *tree.m_nodes[it.id].style;
                float t = it.base;
                if (growing && sum_factor > 0) {
                    t = it.base + free * cs.grow / sum_factor;
                } else if (!growing && sum_scaled > 0) {
                    t = it.base + free * (cs.shrink * it.inner_base()) / sum_scaled;
                }
                float clamped = clamp_size(t, it.min_main, it.max_main);
                violation += clamped - t;
                it.target = clamped;
            }
            for (std::size_t i = b; i < e; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                float unclamped_min = it.min_main, unclamped_max = it.max_main;
                if (std::abs(violation) < 0.0001f) {
                    it.frozen = true;
                } else if (violation > 0 && it.target <= unclamped_min + 0.0001f) {
                    it.frozen = true;
                } else if (violation < 0 && it.target >= unclamped_max - 0.0001f) {
                    it.frozen = true;
                }
            }
        }
    }

    // A box of content size holds its lines as flexed, except a wrapping
    // row at its least width, which is that of its widest item's least
    // contribution, however wide the item is then laid out.
    void hold_flexed_lines() {
        const bool least_of_wrapping_row =
            row && s.wrap != FlexWrap::NoWrap && avail_main.kind == AvailableSpace::Kind::MinContent;
        if (!inner_main && !least_of_wrapping_row) {
            float widest = 0;
            for (auto [b, e] : lines) {
                float sum = 0;
                for (std::size_t i = b; i < e; ++i) sum += items[i].outer_target() + (i > b ? gap_main : 0.0f);
                widest = std::max(widest, sum);
            }
            used_main = clamp_size(std::max(used_main, widest), min_inner_main, max_inner_main);
        }
    }

    // Cross sizes.
    void size_items_across() {
        for (auto& it : items) {
            if (it.known_cross && it.cross_fitted) {
                // Its columns are those of the height it was flexed to, not of
                // the one it would have had alone: it is as wide as they are.
                QSizeF sz = tree.compute_node(it.id, Known{std::nullopt, it.target, it.main_definite}, it.fit_room,
                                              AvailableSpace::definite(it.target), inner_w, pct_h, Mode::Size);
                it.known_cross = clamp_size(float(sz.width()), it.min_cross, it.max_cross);
            }
            if (it.known_cross) {
                it.cross = *it.known_cross;
                continue;
            }
            AvailableSpace main_room = AvailableSpace::definite(it.target);
            AvailableSpace cross_room = inner_cross
                                            ? AvailableSpace::definite(std::max(
                                                  0.0f, *inner_cross - it.margin_cross_start - it.margin_cross_end))
                                            : shrink_space(avail_cross, it.margin_cross_start + it.margin_cross_end);
            // A column of content width takes the width of an item whose height
            // only flexing gives as the item's own sizing gives it, before any
            // height is flexed: a percentage height inside the item counts as
            // auto then, as browsers take it, whatever height it is flexed to.
            const bool flexed_definite = inner_cross || mode == Mode::Layout || it.main_stated;
            Known k = row ? Known{it.target, std::nullopt, true}
                          : Known{std::nullopt, it.target, it.main_definite && flexed_definite};
            QSizeF sz = row ? tree.compute_node(it.id, k, main_room, cross_room, inner_w, pct_h, Mode::Size)
                            : tree.compute_node(it.id, k, cross_room, main_room, inner_w, pct_h, Mode::Size);
            it.cross = clamp_size(float(cross_of(sz.width(), sz.height())), it.min_cross, it.max_cross);
        }
    }

    // The lines' cross sizes and the box's, with the lines aligned in it.
    void choose_cross_size() {
        line_cross.assign(lines.size(), 0.0f);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            for (std::size_t i = lines[l].first; i < lines[l].second; ++i)
                line_cross[l] = std::max(line_cross[l], items[i].outer_cross());
        }
        const std::optional<float> min_inner_cross =
            cross_of(own.min_w, own.min_h).transform([&](float v) { return std::max(0.0f, v - (row ? pbh : pbw)); });
        const std::optional<float> max_inner_cross =
            cross_of(own.max_w, own.max_h).transform([&](float v) { return std::max(0.0f, v - (row ? pbh : pbw)); });
        if (inner_cross) {
            used_cross = *inner_cross;
        } else if (!row && s.wrap == FlexWrap::Wrap && avail_cross.kind == AvailableSpace::Kind::MinContent) {
            // The least width of a wrapping column is that of its widest item:
            // its columns could each stand alone.
            used_cross = 0;
            for (const auto& it : items) used_cross = std::max(used_cross, it.outer_cross());
            used_cross = clamp_size(used_cross, min_inner_cross, max_inner_cross);
        } else {
            used_cross = 0;
            for (std::size_t l = 0; l < lines.size(); ++l) used_cross += line_cross[l] + (l > 0 ? gap_cross : 0.0f);
            if (!row && s.wrap != FlexWrap::NoWrap && avail_cross.is_definite()) {
                // A wrapping column of content width fits the room it is
                // offered, as a row does, but never below its widest item.
                float widest = 0;
                for (const auto& it : items) widest = std::max(widest, it.outer_cross());
                used_cross = std::min(used_cross, std::max(avail_cross.value, widest));
            }
            used_cross = clamp_size(used_cross, min_inner_cross, max_inner_cross);
        }
        lines_offset = 0;
        if (s.wrap == FlexWrap::NoWrap) {
            line_cross[0] = used_cross;
        } else {
            float total = 0;
            for (std::size_t l = 0; l < lines.size(); ++l) total += line_cross[l] + (l > 0 ? gap_cross : 0.0f);
            float free = used_cross - total;
            switch (s.align_content.value_or(Align::Stretch)) {
                case Align::Stretch:
                    if (free > 0)
                        for (auto& lc : line_cross) lc += free / float(lines.size());
                    break;
                case Align::End:
                    lines_offset = free;
                    break;
                case Align::Center:
                    lines_offset = free / 2;
                    break;
                default:
                    break;
            }
        }
    }

    // Stretch, then place along both axes.
    void place_items() {
        float cross_cursor = lines_offset;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            auto [b, e] = lines[l];
            for (std::size_t i = b; i < e; ++i) {
                Item& it = items[i];
                if (it.align == Align::Stretch && it.cross_auto) {
                    it.cross = clamp_size(line_cross[l] - it.margin_cross_start - it.margin_cross_end, it.min_cross,
                                          it.max_cross);
                }
            }
            float used = 0;
            for (std::size_t i = b; i < e; ++i) used += items[i].outer_target() + (i > b ? gap_main : 0.0f);
            float free = used_main - used;
            std::size_t count = e - b;
            float start = 0, between = gap_main;
            int auto_margins = 0;
            for (std::size_t i = b; i < e; ++i)
                auto_margins += int(items[i].auto_main_start) + int(items[i].auto_main_end);
            if (free > 0 && auto_margins > 0) {
                const float share = free / float(auto_margins);
                for (std::size_t i = b; i < e; ++i) {
                    if (items[i].auto_main_start) items[i].margin_main_start = share;
                    if (items[i].auto_main_end) items[i].margin_main_end = share;
                }
            } else {
                std::tie(start, between) = justified(s.justify, free, count, gap_main);
            }
            float cursor = start;
            for (std::size_t i = b; i < e; ++i) {
                Item& it = items[i];
                it.main_pos = cursor + it.margin_main_start;
                cursor += it.outer_target() + between;
                float room = line_cross[l] - it.outer_cross();
                float offset = 0;
                if (it.auto_cross_start || it.auto_cross_end) {
                    // Where the item overflows its line, it keeps to the start.
                    const float share = std::max(0.0f, room) / float(int(it.auto_cross_start) + int(it.auto_cross_end));
                    if (it.auto_cross_start) it.margin_cross_start = share;
                    if (it.auto_cross_end) it.margin_cross_end = share;
                }
                switch (it.align) {
                    case Align::End:
                        offset = room;
                        break;
                    case Align::Center:
                        offset = room / 2;
                        break;
                    default:
                        break;
                }
                it.cross_pos = cross_cursor + offset + it.margin_cross_start;
            }
            cross_cursor += line_cross[l] + gap_cross;
        }
    }

    QSizeF final_size() {
        final_w = own.w ? *own.w : (row ? used_main : used_cross) + pbw;
        final_h = own.h ? *own.h : (row ? used_cross : used_main) + pbh;
        if (!own.w) final_w = clamp_size(final_w, own.min_w, own.max_w);
        if (!own.h) final_h = clamp_size(final_h, own.min_h, own.max_h);
        return {final_w, final_h};
    }

    // The items laid out where they were placed, offset by their insets.
    void lay_out_items() {
        const float content_x = box.border.left + box.padding.left;
        const float content_y = box.border.top + box.padding.top;
        float extent_w = 0, extent_h = 0;
        std::optional<float> child_w = final_w - pbw;
        std::optional<float> child_h = h_definite ? std::optional(final_h - pbh) : std::nullopt;
        for (auto& it : items) {
            float w = row ? it.target : it.cross;
            float h = row ? it.cross : it.target;
            // A stated or stretched height counts as definite, so that
            // percentages inside the item resolve against it; in a column,
            // a flexed one does where CSS says so.
            bool h_def = row ? it.cross_stated || (it.cross_auto && it.align == Align::Stretch) : it.main_definite;
            tree.compute_node(it.id, Known{w, h, h_def}, AvailableSpace::definite(w), AvailableSpace::definite(h),
                              child_w, child_h, Mode::Layout);
            float x = content_x + (row ? it.main_pos : it.cross_pos);
            float y = content_y + (row ? it.cross_pos : it.main_pos);
            const Style& cs = *tree.m_nodes[it.id].style;
            if (auto l = resolve(cs.inset.left, tree.m_rem, child_w)) {
                x += *l;
            } else if (auto r = resolve(cs.inset.right, tree.m_rem, child_w)) {
                x -= *r;
            }
            if (auto t = resolve(cs.inset.top, tree.m_rem, child_h)) {
                y += *t;
            } else if (auto bt = resolve(cs.inset.bottom, tree.m_rem, child_h)) {
                y -= *bt;
            }
            tree.m_nodes[it.id].location = {x, y};
            float mr = row ? it.margin_main_end : it.margin_cross_end;
            float mb = row ? it.margin_cross_end : it.margin_main_end;
            extent_w = std::max(extent_w, x - box.border.left + w + mr);
            extent_h = std::max(extent_h, y - box.border.top + h + mb);
        }
        // Absolutely placed children, against the padding box.
        const float cb_w = final_w - box.border.left - box.border.right;
        const float cb_h = final_h - box.border.top - box.border.bottom;
        for (NodeId c : absolutes) lay_out_absolute(c, cb_w, cb_h);
        Node& self = tree.m_nodes[id];
        self.content_size = {std::max(extent_w + box.padding.right, cb_w),
                             std::max(extent_h + box.padding.bottom, cb_h)};
    }
    // An absolutely placed child in the padding box of `cb_w` by `cb_h`.
    void lay_out_absolute(NodeId c, float cb_w, float cb_h) {
        const float content_x = box.border.left + box.padding.left;
        const float content_y = box.border.top + box.padding.top;
        const Style& cs = *tree.m_nodes[c].style;
        Box cbox = box_of(cs, tree.m_rem, cb_w);
        auto l = resolve(cs.inset.left, tree.m_rem, cb_w);
        auto r = resolve(cs.inset.right, tree.m_rem, cb_w);
        auto t = resolve(cs.inset.top, tree.m_rem, cb_h);
        auto bt = resolve(cs.inset.bottom, tree.m_rem, cb_h);
        float ml = cs.margin.left.resolve_or_zero(tree.m_rem, cb_w),
              mr = cs.margin.right.resolve_or_zero(tree.m_rem, cb_w);
        float mt = cs.margin.top.resolve_or_zero(tree.m_rem, cb_w),
              mb = cs.margin.bottom.resolve_or_zero(tree.m_rem, cb_w);
        OwnSize co = own_size(cs, tree.m_rem, std::nullopt, std::nullopt, cb_w, cb_h, cbox);
        std::optional<float> w = co.w, h = co.h;
        // Between insets on both sides, the child fills the room they
        // leave (never less than none), unless an alignment of its own
        // other than stretch sizes it to its content and places it there,
        // which, as in browsers, goes for the vertical axis alone,
        // whatever the parent's direction.
        const Align own_align = cs.align_self.value_or(Align::Stretch);
        const bool fit_h = own_align != Align::Stretch && t && bt;
        const auto inset_room = [](float size, float start, float end) { return std::max(0.0f, size - start - end); };
        if (!w && l && r) w = clamp_size(std::max(0.0f, inset_room(cb_w, *l, *r) - ml - mr), co.min_w, co.max_w);
        if (!h && t && bt && !fit_h)
            h = clamp_size(std::max(0.0f, inset_room(cb_h, *t, *bt) - mt - mb), co.min_h, co.max_h);
        const bool h_def = h.has_value();
        // The room a child of content size fits, less its margins: the
        // padding box less the insets given, where one is; without any
        // on an axis, what the place it would have as the only item
        // leaves, from the content box's start to the padding box's far
        // edge (or from its end back to the near edge, or twice the
        // nearer side around its centre) as the parent places it there.
        const auto static_room = [](float size, float start_pad, float end_pad, StaticAt at) {
            switch (at) {
                case StaticAt::End:
                    return size - end_pad;
                case StaticAt::Center: {
                    const float centre = start_pad + (size - start_pad - end_pad) / 2;
                    return 2 * std::min(centre, size - centre);
                }
                case StaticAt::Start:
                    break;
            }
            return size - start_pad;
        };
        const auto room_on = [&](float size, std::optional<float> start, std::optional<float> end, float start_pad,
                                 float end_pad, StaticAt at, float margins) {
            const float room =
                start || end ? size - start.value_or(0) - end.value_or(0) : static_room(size, start_pad, end_pad, at);
            return AvailableSpace::definite(std::max(0.0f, room - margins));
        };
        const StaticAt main_at = static_at(s.justify);
        const StaticAt cross_at = static_at(cs.align_self.value_or(container_align));
        const AvailableSpace room_w = cs.content_width ? AvailableSpace::max_content()
                                                       : room_on(cb_w, l, r, box.padding.left, box.padding.right,
                                                                 row ? main_at : cross_at, ml + mr);
        const AvailableSpace room_h =
            room_on(cb_h, t, bt, box.padding.top, box.padding.bottom, row ? cross_at : main_at, mt + mb);
        if (!w) {
            QSizeF sz = tree.compute_node(c, Known{w, h, h_def}, room_w, h ? AvailableSpace::definite(*h) : room_h,
                                          cb_w, cb_h, Mode::Size);
            w = float(sz.width());
            // The height is taken at the width the child now has, where
            // it can follow it (fractions of that width inside resolve).
            if (!h && !tree.m_nodes[c].height_follows_width) h = float(sz.height());
        }
        if (!h) {
            QSizeF sz =
                tree.compute_node(c, Known{w, h, h_def}, AvailableSpace::definite(*w), room_h, cb_w, cb_h, Mode::Size);
            h = float(sz.height());
        }
        tree.compute_node(c, Known{w, h, h_def}, AvailableSpace::definite(*w), AvailableSpace::definite(*h), cb_w, cb_h,
                          Mode::Layout);
        // Without insets on an axis, a child sits where it would as the
        // only item: by the parent's justify along the main axis and by
        // its own alignment across.
        const float free_w = final_w - pbw - *w - ml - mr;
        const float free_h = final_h - pbh - *h - mt - mb;
        const float free_main = row ? free_w : free_h;
        const float free_cross = row ? free_h : free_w;
        float static_main = 0, static_cross = 0;
        switch (s.justify) {
            case Justify::End:
                static_main = free_main;
                break;
            case Justify::Center:
            case Justify::SpaceAround:
            case Justify::SpaceEvenly:
                static_main = free_main / 2;
                break;
            default:
                break;
        }
        switch (cs.align_self.value_or(container_align)) {
            case Align::End:
                static_cross = free_cross;
                break;
            case Align::Center:
                static_cross = free_cross / 2;
                break;
            default:
                break;
        }
        const float static_x = content_x + ml + (row ? static_main : static_cross);
        const float static_y = content_y + mt + (row ? static_cross : static_main);
        float x = l ? box.border.left + *l + ml : r ? final_w - box.border.right - *r - *w - mr : static_x;
        float y = t ? box.border.top + *t + mt : bt ? final_h - box.border.bottom - *bt - *h - mb : static_y;
        // Between a top and a bottom inset, a child with an alignment of
        // its own has its margin box aligned in the room they leave and,
        // where it overflows that room, moved back inside it and the
        // padding box taken together, its start first, as browsers do.
        if (t && bt && cs.align_self) {
            const float room = inset_room(cb_h, *t, *bt);
            const float outer = *h + mt + mb;
            float at = box.border.top + *t;
            if (own_align == Align::End) at += room - outer;
            if (own_align == Align::Center) at += (room - outer) / 2;
            const float last = box.border.top + std::max(cb_h, *t + room);
            if (at + outer > last) at = last - outer;
            y = std::max(at, box.border.top + std::min(0.0f, *t)) + mt;
        }
        tree.m_nodes[c].location = {x, y};
    }

    LayoutTree& tree;
    const NodeId id;
    const Known known;
    const Mode mode;
    const Intrinsic intrinsic;
    const Style& s;
    const bool row;
    const Box box;
    const OwnSize own;
    bool h_definite = false;
    float pbw = 0, pbh = 0;
    std::optional<float> inner_w, inner_h, inner_main, inner_cross, pct_h, pct_main;
    AvailableSpace avail_main, avail_cross;
    float gap_main = 0, gap_cross = 0;
    Align container_align = Align::Stretch;
    Intrinsic content_of_main = Intrinsic::None;
    bool needs_contributions = false;
    std::optional<float> min_inner_main, max_inner_main;
    std::optional<float> least_main;
    float natural_main = 0, used_main = 0, used_cross = 0, lines_offset = 0;
    float final_w = 0, final_h = 0;
    // A container is measured several times a frame: its few items and
    // lines live on the stack, and only a long list of them reaches the heap.
    std::array<std::byte, 4096> scratch;
    std::pmr::monotonic_buffer_resource arena{scratch.data(), scratch.size()};
    std::pmr::vector<Item> items{&arena};
    std::pmr::vector<NodeId> absolutes{&arena};
    std::pmr::vector<std::pair<std::size_t, std::size_t>> lines{&arena};  // [begin, end)
    std::pmr::vector<float> line_cross{&arena};
};

QSizeF LayoutTree::compute_flex(NodeId id, Known known, AvailableSpace aw, AvailableSpace ah,
                                std::optional<float> parent_w, std::optional<float> parent_h, Mode mode,
                                Intrinsic intrinsic) {
    FlexPass pass(*this, id, known, parent_w, parent_h, mode, intrinsic);
    if (mode == Mode::Size && pass.own.w && pass.own.h) return {*pass.own.w, *pass.own.h};
    pass.find_rooms(aw, ah);
    pass.collect_items();
    pass.break_into_lines();
    pass.choose_main_size();
    for (auto [b, e] : pass.lines) pass.flex_line(b, e);
    pass.hold_flexed_lines();
    pass.size_items_across();
    pass.choose_cross_size();
    pass.place_items();
    const QSizeF size = pass.final_size();
    if (mode == Mode::Layout) pass.lay_out_items();
    return size;
}

}  // namespace gui
