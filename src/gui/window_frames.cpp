/*
 * Builds a window's frame from its views and hands it to painting. A request is posted to the
 * foreground queue; the draw mounts the view tree and then the overlays into one flat list of
 * nodes that refer to each other by index, computes the layout and places each root from the top
 * down. Lists are laid out after that, then the paint order is made, selectable text is
 * registered, layout handlers run and unused state is swept. The last frame's nodes stay in m_kept
 * while the new ones are mounted, so that unchanged subtrees can move over. The frame number ties
 * this together: records, state slots and kept subtrees are stamped with it, and what carries an
 * old stamp is dropped.
 */
#include "gui/window.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <QApplication>

#include "gui/accessibility.h"
#include "gui/drawing.h"
#include "gui/host.h"
#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/scroll.h"
#include "gui/window_kept.h"

// Frames: rendering the views, mounting their elements (or taking the
// last frame's over), laying them out and placing them.

namespace gui {

namespace {

// A selectable box that says where it stands in a document is a part of it
// drawn whole (a diagram's picture). It joins the window-wide selection with
// the part's written bytes as its text, so that it shows selected when a
// selection runs across it, its ends map onto it as onto any text, and a
// copy gives the part as written. Its element keeps the source alive.
struct WrittenPart {
    std::shared_ptr<const ElementNode> element;
    std::string text;
};

// Gives null for anything but a Div with a source whose document is still alive and whose range is
// not empty. The text is copied out of the document, so the result does not depend on the document
// afterwards.
std::shared_ptr<const WrittenPart> written_part(const std::shared_ptr<const ElementNode>& element) {
    const TextSource* source = element->text_source.get();
    if (element->kind != ElementKind::Div || !source) return nullptr;
    const std::shared_ptr<const SelectionDocument> document = source->document.lock();
    if (!document || source->end <= source->start()) return nullptr;
    return std::make_shared<const WrittenPart>(
        WrittenPart{element, document->text_between(source->start(), source->end)});
}

}  // namespace

namespace {

QRectF intersect(const QRectF& a, const QRectF& b) { return a.intersected(b); }

// Where a box shown at the pointer goes: below the pointer's arrow, above
// the pointer when there is no room below, and moved in from the right and
// bottom edges so that all of it shows. A box too tall for either goes
// beside the pointer, right or else left of it, from the window's top: laid
// over the pointer it would take the pointer from what it tells of, and be
// taken down as soon as it was drawn.
QPointF beside_pointer(QPointF pointer, QSizeF size, QSizeF view) {
    constexpr double below = 20;  // the arrow's height
    constexpr double above = 4;
    constexpr double aside = 16;  // the arrow's width
    // A few pixels off the edge it is moved in from, where there is room.
    constexpr double margin = 4;
    // Held at 0 for a box taller than the view, since std::clamp needs its upper bound to be no
    // less than its lower one; such a box starts at the top edge.
    const double bottom_room = std::max(0.0, view.height() - size.height());
    // In a view 600 high, a box 40 high with the pointer at y 580 would end at 640 below it, so it
    // does not fit there. Above, it starts at 580 - 4 - 40 = 536, which fits and is taken.
    const bool fits_below = pointer.y() + below + size.height() <= view.height();
    const bool fits_above = pointer.y() - above - size.height() >= 0;
    if (!fits_below && !fits_above) {
        const double y = std::clamp(pointer.y() - size.height() / 2, 0.0, bottom_room);
        if (pointer.x() + aside + size.width() <= view.width()) return {pointer.x() + aside, y};
        if (pointer.x() - margin - size.width() >= 0) return {pointer.x() - margin - size.width(), y};
    }
    // A box that fits neither above, below nor beside comes through here too. It starts out below
    // the pointer, and the clamp at the end moves it up as far as the view needs.
    double y = pointer.y() + below;
    if (!fits_below && fits_above) y = pointer.y() - above - size.height();
    const double x = std::clamp(pointer.x(), 0.0, std::max(0.0, view.width() - size.width() - margin));
    return {x, std::clamp(y, 0.0, bottom_room)};
}

}  // namespace

// Requests made before the frame is drawn share one posted task. The task holds a weak pointer, so
// it does nothing when the window is gone by the time it runs.
void Window::request_frame() {
    if (m_frame_pending) return;
    m_frame_pending = true;
    m_app.foreground().post([alive = std::weak_ptr<Window*>(m_alive)] {
        if (auto w = alive.lock()) {
            // A frame drawn directly in the meantime has cleared the flag, and this task then has
            // nothing left to do.
            if ((*w)->m_frame_pending) (*w)->draw_frame();
        }
    });
}

// Marking the views dirty makes render_view render them again instead of handing back the trees
// they hold; a frame request alone would reuse those.
void Window::redraw() {
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

// A view without a record, not mounted before or already swept, still gets a frame: it renders
// when it is mounted, because a new record has no tree.
void Window::mark_view_dirty(runtime::EntityId view) {
    auto it = m_views.find(view);
    if (it != m_views.end()) it->second.dirty = true;
    request_frame();
}

ResolvedTextStyle Window::base_text_style() const {
    ResolvedTextStyle s;
    s.family = m_look.font_family.empty() ? QApplication::font().family().toStdString() : m_look.font_family;
    s.size = m_rem;
    // Rounded to whole pixels: a rem of 15 gives 18.75 and so 19, a rem of 16 gives 20.
    s.line_height = std::round(m_rem * 1.25f);
    s.color = m_look.text.value_or(appearance() == Appearance::Dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    return s;
}

// Gives the view's tree, from its record if it is clean and from a new render otherwise.
// `rendered` tells mount which it was, since the last frame's nodes may be taken over just for a
// view that did not render.
Element Window::render_view(const std::shared_ptr<AnyView>& view, const std::string& prefix, bool* rendered) {
    if (rendered) *rendered = false;
    auto [it, inserted] = m_views.try_emplace(view->entity_id());
    ViewRecord& record = it->second;
    // The observer is set up once per record and lives in it, so sweeping the record ends the
    // observation. It holds the id and a weak pointer, not the window itself.
    if (inserted) {
        record.view = view;
        record.observer = view->observe(m_app, [alive = std::weak_ptr<Window*>(m_alive), id = view->entity_id()] {
            if (auto w = alive.lock()) (*w)->mark_view_dirty(id);
        });
    }
    // Stamped on both paths below; sweep erases records whose stamp is older than this frame.
    record.frame = m_frame.number;
    if (!record.dirty && record.tree) {
        // The state its last render used is still in use although no code asks for it now; without
        // this note it would look abandoned to the sweep.
        for (const auto& key : record.state_keys) m_element_states.note_used(key, view->entity_id());
        return record.tree;
    }
    if (rendered) *rendered = true;
    // The scope collects what this render reads and which state keys it uses. The caller's scope
    // is put aside and restored at the end, so that a render within a render does not mix its keys
    // with the outer one's.
    RenderScope saved = std::exchange(
        m_render,
        RenderScope{
            m_element_states.keys().view_scope(prefix, view->entity_id()), view->entity_id(), false, {}, false, false});
    Element tree = view->render(*this, m_app);
    // Looked up again rather than reusing `record`, since the render ran view code that was given
    // the window.
    ViewRecord& after = m_views[view->entity_id()];
    after.tree = tree;
    after.dirty = false;
    after.reads_focus = m_render.reads_focus;
    after.reads_size = m_render.reads_size;
    for (const auto& key : m_render.keys) m_element_states.note_used(key, view->entity_id());
    after.state_keys = std::move(m_render.keys);
    m_render = std::move(saved);
    return tree;
}

// The result depends on the view being rendered: the same id gives different keys in different
// render scopes.
std::string Window::state_key(std::string_view id) const {
    return m_element_states.keys().describe_scope(m_render.scope) + "/" + std::string(id);
}

bool Window::has_state(const std::string& key) const { return m_element_states.has(key); }

namespace {
// What an observation is filed as among the element state.
struct Observation {};
}  // namespace

// Subscribes the first time a view asks in its scope, and on later renders returns what the first
// subscription held. This way rendering again does not pile up subscriptions.
std::shared_ptr<void> Window::keep_observation(runtime::EntityId entity, std::type_index notice,
                                               const Observe& subscribe) {
    // Made of the entity's number and the notice's type name, so one entity watched for two kinds
    // of notice has two slots.
    std::string id = "\x1f";
    id += std::to_string(static_cast<std::uint64_t>(entity));
    id += ' ';
    id += notice.name();
    const StateKey key = m_element_states.keys().key(m_render.scope, id);
    // Listed with the render's keys, so that a frame that reuses the view's tree also notes the
    // observation as used.
    m_render.keys.push_back(key);
    ElementStates::Slot* found = m_element_states.find(key);
    if (found && found->type == std::type_index(typeid(Observation))) {
        // Found again, the slot is stamped past this frame, as a new one is below, and handed to
        // the view rendering now, which is the one to be told of changes.
        found->frame = m_frame.number + 1;
        found->view = m_render.owner();
        return found->entity;
    }
    auto [held, subscription] = subscribe([alive = std::weak_ptr<Window*>(m_alive), key] {
        if (auto w = alive.lock()) (*w)->state_changed(key);
    });
    m_element_states.file(key, ElementStates::Slot{std::type_index(typeid(Observation)), held, std::move(subscription),
                                                   m_render.owner(), m_frame.number + 1});
    return held;
}

void Window::state_changed(StateKey key) {
    if (auto view = m_element_states.changed(key)) mark_view_dirty(*view);
}

// Adds the element's nodes in preorder, a parent before its children, and wires them into the
// layout tree as it goes. An element without a node adds nothing. For a subtree taken over from
// the last frame, Kept::take does the same work and the recursion stops there.
void Window::mount(const Element& element, int parent, const ResolvedTextStyle& text, const std::string& id_prefix,
                   const std::string& path, runtime::EntityId view, bool deferred, bool overlay) {
    ElementNode* n = element.node();
    if (!n) return;
    // A view gets no node of its own: the tree it rendered is mounted in its place, under the same
    // parent and path.
    if (n->kind == ElementKind::View) {
        bool rendered = false;
        const runtime::EntityId id = n->view->entity_id();
        Element tree = render_view(n->view, id_prefix, &rendered);
        // Recorded before the tree is mounted. `views_before` below therefore counts this view
        // too, and the kept subtree lists just the views nested in it.
        m_kept->mounted_views.emplace_back(id, tree.node());
        // A view that did not render again draws what it drew in the last
        // frame, unless a view inside it changed.
        Kept::MountContext context = Kept::context(*this, tree, parent, text, id_prefix, path, id, deferred, overlay);
        auto kept = m_kept->views.find(id);
        if (!rendered && kept != m_kept->views.end() && m_kept->take(*this, kept->second, context, parent) >= 0) return;
        const int first = int(m_frame.nodes.size());
        const std::size_t views_before = m_kept->mounted_views.size();
        mount(tree, parent, text, id_prefix, path, id, deferred, overlay);
        // Nothing is kept when the view mounted no nodes; an older entry for it must then go, as
        // it describes a subtree that is no longer there.
        if (auto subtree = m_kept->keep(*this, first, std::move(context), views_before, {}, 0)) {
            m_kept->views.insert_or_assign(id, std::move(*subtree));
        } else {
            m_kept->views.erase(id);
        }
        return;
    }
    if (!n->id.empty() &&
        m_kept->take_alike(*this, element, parent, text, id_prefix, path, view, deferred, overlay) >= 0)
        return;
    const int index = int(m_frame.nodes.size());
    // The next frame finds the node by this path in take_alike, after begin_frame has swapped the
    // two maps.
    if (!n->id.empty()) m_kept->ids_now.insert_or_assign(path, index);
    m_frame.nodes.emplace_back();
    {
        // This reference must not outlive the block: mounting children grows the vector and may
        // move the nodes. The code after it goes by index.
        FrameNode& fn = m_frame.nodes.back();
        fn.element = element.shared_node();
        fn.parent = parent;
        fn.path = path;
        fn.view = view;
        fn.in_deferred = deferred || n->deferred;
        fn.is_overlay = overlay;
        // Passed down from the parent, so the whole subtree of a drag preview is passthrough. The
        // selectable flag below is inherited the same way, and a child cannot switch it off.
        fn.passthrough =
            (parent >= 0 && m_frame.nodes[std::size_t(parent)].passthrough) || (overlay && n->id == "drag-preview");
        // The prefix is the global id of the nearest ancestor with an id, so an element \"row\"
        // inside \"list\" becomes \"list/row\". Elements without an id leave it empty and are
        // known by their path.
        if (!n->id.empty()) fn.global_id = id_prefix.empty() ? n->id : id_prefix + "/" + n->id;
        fn.text = resolve_text_style(text, n->style.text, m_rem);
        fn.selectable = n->selectable || (parent >= 0 && m_frame.nodes[std::size_t(parent)].selectable);
        if (n->kind == ElementKind::Text) {
            fn.measure =
                std::make_unique<leaves::TextLeaf>(m_text, m_kept->least_sizes, leaves::leaf_text(*n), fn.text, m_rem);
        } else if (n->kind == ElementKind::Svg) {
            fn.measure = std::make_unique<leaves::FixedLeaf>(QSizeF(m_rem, m_rem));
        } else if (n->kind == ElementKind::TextInput && n->input) {
            fn.measure = std::make_unique<leaves::InputLeaf>(*n->input, fn.text, m_rem);
        } else if (n->kind == ElementKind::Img) {
            fn.measure = std::make_unique<leaves::FixedLeaf>(leaves::natural_size(*n, *m_images));
        }
        // The layout is given pointers to the style and the leaf. Both stay put when the node
        // moves, as the node owns them through pointers to the heap.
        fn.layout = m_frame.layout.add(&n->style, fn.measure.get());
    }
    if (parent >= 0) {
        m_frame.nodes[std::size_t(parent)].children.push_back(index);
        m_frame.layout.add_child(m_frame.nodes[std::size_t(parent)].layout, m_frame.nodes[std::size_t(index)].layout);
    }
    // These are copies, not references into the node, because the recursion below may reallocate
    // the nodes.
    const std::string child_prefix = n->id.empty() ? id_prefix : m_frame.nodes[std::size_t(index)].global_id;
    const ResolvedTextStyle child_text = m_frame.nodes[std::size_t(index)].text;
    const bool child_deferred = m_frame.nodes[std::size_t(index)].in_deferred;
    std::size_t position = 0;
    for (const Element& child : n->children) {
        const ElementNode* c = child.node();
        // The path names a child by id, else by key, else by position, so that a child with an id
        // or key keeps its path when its siblings change. Positions count the named ones too: a
        // child with id \"a\" followed by a plain one gives \"/#a\" and \"/1\".
        std::string child_path = path;
        child_path += '/';
        if (!c->id.empty()) {
            child_path += '#';
            child_path += c->id;
        } else if (!c->key.empty()) {
            child_path += '@';
            child_path += c->key;
        } else {
            child_path += std::to_string(position);
        }
        ++position;
        mount(child, index, child_text, child_prefix, child_path, view, child_deferred, overlay);
    }
}

// A scroll state the element brings along wins over the window's own. The window files its states
// under the global id, or the path where there is none; sweep must build its keys the same way.
ScrollState& Window::scroll_state_of(const FrameNode& node) {
    const Interactivity* i = node.interactivity();
    if (i && i->scroll) return *i->scroll->state();
    const std::string& key = node.global_id.empty() ? node.path : node.global_id;
    return m_element_states.scroll_of(key);
}

// Sets the node's window coordinates, clip, visibility, scroll offset and content box, then does
// the same for its children. It relies on the parent being placed first, for its bounds and its
// visibility. It also updates state that outlives the frame, such as scroll offsets and a text
// input's scroll position.
void Window::place(int index, QPointF parent_origin, QRectF clip, QPointF) {
    FrameNode& fn = m_frame.nodes[std::size_t(index)];
    const LayoutTree::Node& ln = m_frame.layout.node(fn.layout);
    const Style& s = fn.style();
    fn.bounds = QRectF(parent_origin + ln.location, ln.size);
    if (fn.element->anchored && fn.parent >= 0) {
        // Popovers sit against a corner of their anchor and stay inside
        // the window, flipping to the other side when there is no room.
        const QRectF anchor = m_frame.nodes[std::size_t(fn.parent)].bounds;
        const int corner = fn.element->anchored->first;
        const QPointF offset = fn.element->anchored->second;
        const QSizeF size = ln.size;
        const QSizeF view = viewport_size();
        float x = 0;
        float y = 0;
        if (corner == anchor_beside) {
            x = float(anchor.right() + offset.x());
            if (x + size.width() > view.width() && anchor.left() - offset.x() - size.width() >= 0)
                x = float(anchor.left() - offset.x() - size.width());
            y = float(anchor.top() + offset.y());
        } else {
            // Corner 0 hangs below the anchor with left edges aligned, 1 below with right edges, 2
            // above with right edges and 3 above with left edges.
            const bool right = corner == 1 || corner == 2;
            const bool above = corner == 2 || corner == 3;
            x = right ? float(anchor.right() - size.width()) : float(anchor.left());
            y = above ? float(anchor.top() - size.height()) : float(anchor.bottom());
            x += float(offset.x());
            y += above ? -float(offset.y()) : float(offset.y());
            // With an anchor from 560 to 580, a popover 100 high, an offset of 4 and a window 600
            // high, y is 584 and the end 684. As 560 - 100 is not negative, it flips to 560 - 100
            // - 4 = 456.
            if (!above && y + size.height() > view.height() && anchor.top() - size.height() >= 0)
                y = float(anchor.top() - size.height() - offset.y());
            if (above && y < 0 && anchor.bottom() + size.height() <= view.height())
                y = float(anchor.bottom() + offset.y());
        }
        // The last word, after any flip. A popover larger than the window has an upper bound of 0
        // and so shows its left and top edges.
        x = std::clamp(x, 0.0f, std::max(0.0f, float(view.width() - size.width())));
        y = std::clamp(y, 0.0f, std::max(0.0f, float(view.height() - size.height())));
        fn.bounds = QRectF(QPointF(x, y), size);
    }
    if (const TooltipSlot::Tooltip* tooltip = m_tooltip.current();
        fn.is_overlay && tooltip && fn.element->id == "tooltip") {
        fn.bounds = QRectF(beside_pointer(tooltip->position, ln.size, viewport_size()), ln.size);
    }
    // These are drawn over the rest of the tree, so the clips of their ancestors do not apply: a
    // popover opened inside a scrolled box is not cut off at its edge.
    if (fn.element->deferred || fn.element->anchored) clip = QRectF(QPointF(0, 0), viewport_size());
    fn.clip = clip;
    // A parent that is not visible hides its children, even a deferred one whose own clip is the
    // whole window. A box without area counts as not visible too, since its intersection with the
    // clip is empty.
    fn.visible = s.display != Display::None && (fn.parent < 0 || m_frame.nodes[std::size_t(fn.parent)].visible) &&
                 !intersect(clip, fn.bounds).isEmpty() && fn.bounds.width() >= 0;
    QRectF child_clip = clip;
    const QRectF padding_box =
        fn.bounds.adjusted(s.border_widths.left, s.border_widths.top, -s.border_widths.right, -s.border_widths.bottom);
    // The axes are clipped apart, so a box may cut its children off sideways and still let them
    // run out below. Borders stay outside the clip.
    if (s.overflow_x != Overflow::Visible) {
        child_clip.setLeft(std::max(child_clip.left(), padding_box.left()));
        child_clip.setRight(std::min(child_clip.right(), padding_box.right()));
    }
    if (s.overflow_y != Overflow::Visible) {
        child_clip.setTop(std::max(child_clip.top(), padding_box.top()));
        child_clip.setBottom(std::min(child_clip.bottom(), padding_box.bottom()));
    }
    QPointF scroll;
    if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) {
        ScrollState& state = scroll_state_of(fn);
        QSizeF content = ln.content_size;
        // Content 500 high in a padding box 200 high can scroll by 300. An axis that does not
        // scroll gets 0, and the clamp below then holds its offset at 0.
        state.max_offset =
            QPointF(s.overflow_x == Overflow::Scroll ? std::max(0.0, content.width() - padding_box.width()) : 0.0,
                    s.overflow_y == Overflow::Scroll ? std::max(0.0, content.height() - padding_box.height()) : 0.0);
        state.bounds = fn.bounds;
        state.child_bounds.clear();
        for (int c : fn.children) {
            const auto& cl = m_frame.layout.node(m_frame.nodes[std::size_t(c)].layout);
            // Positions relative to this node and before scrolling, the same measure the offset is
            // compared with below.
            state.child_bounds.emplace_back(cl.location, cl.size);
        }
        if (state.scroll_to_child && *state.scroll_to_child < state.child_bounds.size()) {
            const QRectF target = state.child_bounds[*state.scroll_to_child];
            // Child positions count from the outer edge of the border and offsets from its inner
            // edge, hence the border's width is taken off.
            const float top = float(target.top() - s.border_widths.top);
            const float bottom = float(target.bottom() - s.border_widths.top);
            // Scrolls no further than needed: in a box 200 high at offset 0, a child from 250 to
            // 290 moves the offset to 90. For a child taller than the box the second test has the
            // last word, and its bottom edge is lined up.
            if (top < state.offset.y()) state.offset.setY(top);
            if (bottom > state.offset.y() + padding_box.height()) state.offset.setY(bottom - padding_box.height());
            if (s.overflow_x == Overflow::Scroll) {
                const float left = float(target.left() - s.border_widths.left);
                const float right = float(target.right() - s.border_widths.left);
                if (left < state.offset.x()) state.offset.setX(left);
                if (right > state.offset.x() + padding_box.width()) state.offset.setX(right - padding_box.width());
            }
        }
        // The request is used up even when its index was past the last child; otherwise it would
        // pull the view back in every later frame.
        state.scroll_to_child.reset();
        // Also brings the offset back when the content has shrunk since the last frame.
        state.offset.setX(std::clamp(state.offset.x(), 0.0, state.max_offset.x()));
        state.offset.setY(std::clamp(state.offset.y(), 0.0, state.max_offset.y()));
        scroll = state.offset;
        if (s.overflow_y == Overflow::Scroll && state.max_offset.y() > 0 && fn.visible && !fn.element->own_scroll_bar &&
            fn.element->kind != ElementKind::List) {
            if (const FrameworkLook* look = m_app.try_global<FrameworkLook>(); look && look->scroll_bar) {
                const float width = look->scroll_bar_width;
                const QRectF track(padding_box.right() - width, padding_box.top(), width, padding_box.height());
                const auto [start, length] = scroll_thumb(float(track.height()), float(padding_box.height()),
                                                          float(state.max_offset.y()), float(state.offset.y()));
                m_frame.scroll_bars.push_back({index, track, QRectF(track.left(), track.top() + start, width, length)});
            }
        }
    }
    fn.scroll_offset = scroll;
    fn.content = fn.bounds.adjusted(s.border_widths.left + s.padding.left.resolve_or_zero(m_rem, std::nullopt),
                                    s.border_widths.top + s.padding.top.resolve_or_zero(m_rem, std::nullopt),
                                    -(s.border_widths.right + s.padding.right.resolve_or_zero(m_rem, std::nullopt)),
                                    -(s.border_widths.bottom + s.padding.bottom.resolve_or_zero(m_rem, std::nullopt)));
    if (fn.element->kind == ElementKind::Text && fn.measure) {
        // Shaped at the width the layout settled on, which can differ from widths tried while
        // measuring.
        fn.shaped = static_cast<leaves::TextLeaf*>(fn.measure.get())->shaped_at(float(fn.content.width()));
    }
    // A picture is decoded once it is drawn, or, before its size is known,
    // to learn that size.
    if (fn.element->kind == ElementKind::Img && fn.element->image.isNull() && !fn.element->source.isEmpty() &&
        (fn.visible || (fn.content.isEmpty() && s.display != Display::None &&
                        (fn.parent < 0 || m_frame.nodes[std::size_t(fn.parent)].visible)))) {
        const qreal dpr = m_host ? m_host->devicePixelRatioF() : 1.0;
        // In device pixels, rounded up so that the picture covers its box: a width of 40.5 at a
        // ratio of 1.5 is 60.75 and asks for 61.
        const QSize box(int(std::ceil(fn.content.width() * dpr)), int(std::ceil(fn.content.height() * dpr)));
        fn.image = m_images->get(fn.element->source, box);
    }
    if (fn.element->kind == ElementKind::Img && fn.element->picture_id != 0 && fn.visible) {
        const qreal dpr = m_host ? m_host->devicePixelRatioF() : 1.0;
        const QRectF shown = picture_rect(*fn.element, fn.content);
        const QSize box(int(std::lround(shown.width() * dpr)), int(std::lround(shown.height() * dpr)));
        fn.image = m_images->picture(fn.element->picture_id, fn.element->image, box);
    }
    if (fn.element->kind == ElementKind::TextInput && fn.measure && fn.element->input) {
        TextInputRender& input = *fn.element->input;
        input.shaped = static_cast<leaves::InputLeaf*>(fn.measure.get())->shape(float(fn.content.width()));
        // Past its last row, or past its right edge, the input scrolls to
        // keep the cursor in view. A long text counts the rows of its far
        // parts with an estimate: those a view around the cursor can show
        // are laid out first, so that the count and the rows drawn hold.
        const DisplayPlaces display = input.model.display_places();
        const float view_h = float(fn.content.height());
        const int cursor = input.shaped->utf16_of(display.cursor);
        // The rows that fit and one more for a row cut at the edge: 100 high with rows of 20 gives
        // 6. The lower bound of 1 keeps the division sound when the line height is 0.
        input.shaped->shape_around(cursor, int(std::ceil(view_h / std::max(1.0f, input.shaped->line_height()))) + 1);
        const QRectF caret = input.shaped->caret_rect(cursor);
        input.line_count = std::size_t(input.shaped->line_count());
        const float content_h = float(input.line_count) * input.shaped->line_height();
        // Moves just far enough for the caret: with a view 100 high and no scroll yet, a caret
        // whose bottom is at 130 sets scroll_y to 30. The clamp then takes back what a shortened
        // text no longer fills.
        if (caret.top() < input.scroll_y) input.scroll_y = float(caret.top());
        if (caret.bottom() > input.scroll_y + view_h) input.scroll_y = float(caret.bottom()) - view_h;
        input.scroll_y = std::clamp(input.scroll_y, 0.0f, std::max(0.0f, content_h - view_h));
        const float view_w = float(fn.content.width());
        const float caret_w = float(caret_width);
        // The caret's width is added so that a caret behind the last character can still be
        // scrolled fully into view.
        const float content_w = float(input.shaped->size().width()) + caret_w;
        if (caret.left() < input.scroll_x) input.scroll_x = float(caret.left());
        if (caret.left() + caret_w > input.scroll_x + view_w) input.scroll_x = float(caret.left()) + caret_w - view_w;
        input.scroll_x = std::clamp(input.scroll_x, 0.0f, std::max(0.0f, content_w - view_w));
    }
    // Scrolling is applied here, by shifting the origin of the children; the node's own bounds
    // stay as they are.
    const QPointF origin = fn.bounds.topLeft() - scroll;
    // Placing adds no nodes, so the children are read where they are.
    for (std::size_t k = 0; k < m_frame.nodes[std::size_t(index)].children.size(); ++k)
        place(m_frame.nodes[std::size_t(index)].children[k], origin, child_clip, scroll);
}

// Builds a whole frame and asks for a repaint. The order of the steps matters, as each one reads
// what those before it have filled in.
void Window::draw_frame() {
    // A call from code that runs while a frame is built must not start a second one over the same
    // nodes, so it becomes a request for the next frame.
    if (m_in_frame) {
        request_frame();
        return;
    }
    m_in_frame = true;
    // Cleared before anything is built, so that a change made during this frame posts a new
    // request and is not lost.
    m_frame_pending = false;
    const QSizeF viewport = viewport_size();
    // After a resize, views that did not read the size keep their trees; they are still laid out
    // in the new viewport.
    if (viewport != m_frame_size) {
        m_frame_size = viewport;
        for (auto& [id, record] : m_views)
            if (record.reads_size) record.dirty = true;
    }
    m_app.update([&](runtime::App&) {
        // The last frame stays while this one is built, for what it can take over.
        // Swapped, so that both vectors keep what they allocated.
        m_kept->prev_nodes.swap(m_frame.nodes);
        m_frame.nodes.clear();
        m_frame.nodes.reserve(m_kept->prev_nodes.size());
        std::swap(m_kept->prev_layout, m_frame.layout);
        m_frame.layout.clear();
        m_frame.paint_order.clear();
        m_frame.scroll_bars.clear();
        m_kept->mounted_views.clear();
        m_kept->begin_frame();
        // Raised before mounting: render_view stamps records with the new number, and Kept::take
        // accepts a subtree when it was kept in the frame just before this one.
        ++m_frame.number;
        m_element_states.begin_frame();
        // A view that animates goes on animating when this frame does not
        // render it again (another view changed); one that renders says
        // anew whether it still animates.
        std::erase_if(m_animating, [&](const AnimatingView& animating) {
            auto it = m_views.find(animating.view);
            return it == m_views.end() || it->second.dirty;
        });
        std::vector<int> roots;
        const ResolvedTextStyle base = base_text_style();

        // The root view is wrapped in an element so that it goes through mount like a nested view
        // and can be taken over whole.
        auto root_node = std::make_shared<ElementNode>();
        root_node->kind = ElementKind::View;
        root_node->view = std::make_shared<AnyView>(m_root);
        roots.push_back(int(m_frame.nodes.size()));
        mount(Element(root_node), -1, base, "", "", m_root.entity_id(), false, false);

        // Mounted after the main tree and as a root of its own, so that it comes later in the
        // paint order.
        if (Element layers = overlay_layers()) {
            roots.push_back(int(m_frame.nodes.size()));
            mount(layers, -1, base, "", "overlay", runtime::EntityId{}, false, true);
        }
        for (int r : roots) {
            // A root that mounted no nodes has an index that may lie past the end of the list.
            if (r < int(m_frame.nodes.size()))
                m_frame.layout.compute(m_frame.nodes[std::size_t(r)].layout, viewport, m_rem);
        }
        for (int r : roots) {
            if (r < int(m_frame.nodes.size())) place(r, QPointF(0, 0), QRectF(QPointF(0, 0), viewport), {});
        }
        // Must come before end_mounting, which lets go of the last frame's nodes that unchanged
        // rows are taken from, and before the paint order, so that the rows are part of it.
        layout_lists();
        measure_texts_in_view();
        m_kept->end_mounting(m_frame.number, m_rem, m_frame);
        build_paint_order(roots);
        m_text_input.selection.begin_frame();
        // Texts are registered in the order they are painted, and hidden ones are left out.
        for (int i : m_frame.paint_order) {
            const FrameNode& n = m_frame.nodes[std::size_t(i)];
            if (!n.selectable || !n.visible) continue;
            if (n.element->kind == ElementKind::Text) {
                (void)m_text_input.selection.register_text(
                    n.global_id.empty() ? n.path : n.global_id, n.element->text, n.element,
                    n.element->runs.empty() || n.element->selects_as_block ? SelectableKind::Block
                                                                           : SelectableKind::Inline,
                    n.element->text_source.get());
            } else if (auto part = written_part(n.element)) {
                // The view points into the part's string on the heap, so it stays good when the
                // shared pointer is moved into the same call.
                const std::string_view text = part->text;
                (void)m_text_input.selection.register_text(n.global_id.empty() ? n.path : n.global_id, text,
                                                           std::move(part), SelectableKind::Block,
                                                           n.element->text_source.get());
            }
        }
        run_layout_handlers();
        sweep();
    });
    m_text.end_frame();
    m_kept->least_sizes.end_frame();
    bool shimmers = false;
    // A shimmer that is scrolled out of sight or hidden does not keep the window drawing.
    for (const auto& n : m_frame.nodes) shimmers = shimmers || (n.element->shimmer && n.visible);
    if (shimmers || !m_animating.empty()) {
        // The view that asks for the most frames sets the pace for all.
        runtime::Duration step = shimmers ? frame_interval : m_animating.front().step;
        // With one view asking for a step of 100 ms and another for 16 ms, both are driven at 16
        // ms. A visible shimmer sets the starting step to frame_interval, and a view may still
        // lower it.
        for (const AnimatingView& animating : m_animating) step = std::min(step, animating.step);
        request_animation_frame(step);
    }
    // The focus may have been given before the input it names was drawn.
    if (caret_wanted() != m_text_input.caret_timer.is_pending()) update_caret_timer();
    report_input_method_cursor();
    m_access_changes->frame_drawn(*this);
    update_hover(true);
    m_in_frame = false;
    // Draws a second time when something during this frame asked for it. The guard limits this to
    // one repeat, so a handler that asks each time cannot loop. The inner call does the repaint,
    // hence the return.
    if (std::exchange(m_draw_again, false) && !m_drawing_again) {
        m_drawing_again = true;
        draw_frame();
        m_drawing_again = false;
        return;
    }
    repaint();
}

// Has no effect outside a frame; there, request_frame is the way to get one.
void Window::draw_again_before_paint() {
    if (m_in_frame) m_draw_again = true;
}

// The order is preorder, with a parent under its children. If node 0 has the children 1, deferred
// and holding 3, and 2, the result is 0, 2, 1, 3.
void Window::build_paint_order(const std::vector<int>& roots) {
    // Each root's tree in order, its deferred subtrees after the rest of it.
    for (int root : roots) {
        if (root >= int(m_frame.nodes.size())) continue;
        std::vector<int> deferred;
        std::vector<int> stack{root};
        auto walk = [&](std::vector<int>& todo, bool into_deferred) {
            while (!todo.empty()) {
                int i = todo.back();
                todo.pop_back();
                const FrameNode& n = m_frame.nodes[std::size_t(i)];
                // The root itself is exempt, or a root that is deferred would wait for its own
                // walk to end.
                if (!into_deferred && (n.element->deferred || n.element->anchored) && i != root) {
                    deferred.push_back(i);
                    continue;
                }
                m_frame.paint_order.push_back(i);
                // Pushed in reverse, because the last one pushed is the first one popped and the
                // first child has to come first.
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) todo.push_back(*it);
            }
        };
        walk(stack, false);
        for (std::size_t d = 0; d < deferred.size(); ++d) {
            std::vector<int> sub{deferred[d]};
            // Inside a deferred subtree, further deferred nodes are painted in their place, so the
            // list does not grow during this loop.
            walk(sub, true);
        }
    }
}

// Tells elements the bounds they ended up with. A handler that calls draw_frame just posts a
// request, since m_in_frame is set, and so the nodes being walked are not replaced.
void Window::run_layout_handlers() {
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        const FrameNode& n = m_frame.nodes[i];
        const Interactivity* in = n.interactivity();
        if (!in || in->layout.empty()) continue;
        const QRectF bounds = n.bounds;
        // The element is held rather than its handlers copied: a handler
        // cannot drop it while it runs.
        const std::shared_ptr<ElementNode> held = n.element;
        // Its handlers draw no frame: the node stays where it is meanwhile.
        m_laid_out = &n;
        for (const auto& h : held->interactivity->layout) h(bounds, *this, m_app);
        m_laid_out = nullptr;
    }
}

// Runs after the list rows are mounted and the handlers are done, when what this frame uses has
// been stamped.
void Window::sweep() {
    // State lives while some view rendered in this frame uses it.
    m_element_states.sweep(m_frame.number);
    // A view that was not mounted loses its tree and its observer here; if it comes back, it
    // starts with a new record and renders.
    std::erase_if(m_views, [&](const auto& entry) { return entry.second.frame < m_frame.number; });
    std::unordered_set<std::string> scrolling;
    for (const auto& n : m_frame.nodes) {
        if (n.style().overflow_x == Overflow::Scroll || n.style().overflow_y == Overflow::Scroll)
            scrolling.insert(n.global_id.empty() ? n.path : n.global_id);
    }
    m_element_states.keep_scrolls(scrolling);
}

}  // namespace gui
