#pragma once

// What a frame takes over from the last one: the subtrees of views that
// did not render again, the rows of variable lists, and elements with an
// id that draw the same as at their place in the last frame.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/drawing.h"
#include "gui/list_element.h"
#include "gui/window.h"
#include "gui/window_leaves.h"

namespace gui {

struct Window::Kept {
    // Where a subtree was mounted: the same element mounted the same way
    // gives the same nodes.
    struct MountContext {
        const ElementNode* element = nullptr;
        ResolvedTextStyle text;
        std::string id_prefix;
        std::string path;
        runtime::EntityId view{};
        bool deferred = false;
        bool overlay = false;
        bool parent_passthrough = false;
        bool parent_selectable = false;
        float rem = 0;
        friend bool operator==(const MountContext&, const MountContext&) = default;
    };
    // A subtree of the last frame that the next one takes over instead of
    // mounting and laying it out again, while nothing it was drawn from
    // changed: the views inside it (with the trees they rendered), the
    // element state its drawing read (with the versions it read) and the
    // focus, when it read where that is.
    struct Subtree {
        std::uint64_t frame = 0;
        int first = 0;
        int count = 0;
        MountContext context;
        std::vector<std::pair<runtime::EntityId, const ElementNode*>> views;
        std::vector<std::pair<StateKey, std::uint64_t>> states;
        // The focus serial it was drawn at; 0 when it did not ask.
        std::uint64_t focus = 0;
    };
    // A row of a variable list, filed under its item's version, which
    // stays with the item while it is neither replaced nor remeasured.
    struct Row {
        Subtree subtree;
        std::size_t item = 0;
        float width = 0;
        std::optional<float> height;
        // What the row rendered, to be compared with a render of a list
        // element made anew, and the list element it was rendered for.
        Element element;
        const ListRender* render = nullptr;
    };
    struct ListRows {
        ListState state;
        std::unordered_map<std::uint64_t, Row> by_version;
    };

    // The last frame's nodes and layout while the next frame is built; they
    // also keep its elements alive, so that no element of this frame has
    // the address of one that a kept subtree names.
    std::vector<FrameNode> prev_nodes;
    LayoutTree prev_layout;
    // The views mounted in this frame in mount order, with their trees.
    std::vector<std::pair<runtime::EntityId, const ElementNode*>> mounted_views;
    std::unordered_map<runtime::EntityId, Subtree> views;
    // The rows of variable lists, by the list's path in the frame; a list
    // over another state there starts with none.
    std::unordered_map<std::string, ListRows> rows;
    // Animations asked for so far: a row that animates is drawn anew each frame.
    std::uint64_t animation_calls = 0;
    leaves::LeastSizes least_sizes;
    // The nodes with an id by their paths, in the last frame and in this
    // one, and the rem size the last one was laid out at.
    std::unordered_map<std::string, int> ids_before;
    std::unordered_map<std::string, int> ids_now;
    float rem_before = 0;
    // Whether the row being mounted is a uniform list's, which may be
    // mounted only to be measured.
    bool in_uniform_row = false;

    void begin_frame() {
        std::swap(ids_before, ids_now);
        ids_now.clear();
    }

    static MountContext context(const Window& w, const Element& element, int parent, const ResolvedTextStyle& text,
                                const std::string& id_prefix, const std::string& path, runtime::EntityId view,
                                bool deferred, bool overlay) {
        const FrameNode* p = parent >= 0 ? &w.m_frame.nodes[std::size_t(parent)] : nullptr;
        return MountContext{element.node(),     text,   id_prefix, path, view, deferred, overlay, p && p->passthrough,
                            p && p->selectable, w.m_rem};
    }

    // The subtree mounted from node `first` on, if a later frame may take it over.
    std::optional<Subtree> keep(const Window& w, int first, MountContext context, std::size_t views_before,
                                std::vector<std::pair<StateKey, std::uint64_t>> states, std::uint64_t focus) const {
        const int count = int(w.m_frame.nodes.size()) - first;
        if (count <= 0) return std::nullopt;
        Subtree kept{w.m_frame.number, first, count, std::move(context), {}, std::move(states), focus};
        kept.views.assign(mounted_views.begin() + std::ptrdiff_t(views_before), mounted_views.end());
        return kept;
    }

    // Points the taken nodes from `index` on at the elements of a newer
    // render that draws the same (`same_drawing`), so that handlers and
    // callbacks are the newer ones. A view inside keeps its own tree.
    static void rebind(Window& w, int index, const Element& element) {
        FrameNode& fn = w.m_frame.nodes[std::size_t(index)];
        const std::shared_ptr<ElementNode> older = std::exchange(fn.element, element.shared_node());
        // A child node drawn from the older element's child takes the newer
        // one's; nodes of the views inside came from their own trees.
        const std::vector<Element>& before = older->children;
        const std::vector<Element>& after = element.node()->children;
        std::size_t at = 0;
        for (int c : w.m_frame.nodes[std::size_t(index)].children) {
            const ElementNode* drawn = w.m_frame.nodes[std::size_t(c)].element.get();
            for (std::size_t k = at; k < before.size(); ++k) {
                if (before[k].node() == drawn) {
                    rebind(w, c, after[k]);
                    at = k + 1;
                    break;
                }
            }
        }
    }

    // Moves a kept subtree of the last frame into this one under `parent`;
    // its new root, or -1 when something it was drawn from changed. With
    // `newer`, a render that draws the same as the kept one, the nodes take
    // its elements and the element state it read is not checked (the
    // newer render read it as it is now).
    int take(Window& w, Subtree& kept, const MountContext& context, int parent, const Element* newer = nullptr) {
        Frame& frame = w.m_frame;
        if (kept.frame + 1 != frame.number || !(kept.context == context)) return -1;
        if (kept.count <= 0 || std::size_t(kept.first + kept.count) > prev_nodes.size()) return -1;
        for (int i = kept.first; i < kept.first + kept.count; ++i)
            if (!prev_nodes[std::size_t(i)].element) return -1;  // taken already
        for (const auto& [id, tree] : kept.views) {
            auto it = w.m_views.find(id);
            if (it == w.m_views.end() || it->second.dirty || it->second.tree.node() != tree) return -1;
        }
        if (!newer) {
            if (kept.focus != 0 && kept.focus != w.m_focus.serial()) return -1;
            for (const auto& [key, version] : kept.states) {
                const ElementStates::Slot* slot = w.m_element_states.find(key);
                if (!slot || slot->version != version) return -1;
            }
        }
        const int root = int(frame.nodes.size());
        const int shift = root - kept.first;
        // What changes without a render (an input's text, a picture's size
        // once it is read) is laid out again with every node above it in the
        // subtree; the rest keeps its results.
        std::vector<bool> fresh(std::size_t(kept.count), false);
        for (int i = kept.first; i < kept.first + kept.count; ++i) {
            FrameNode& old = prev_nodes[std::size_t(i)];
            frame.nodes.push_back(std::move(old));
            old.element.reset();
            FrameNode& fn = frame.nodes.back();
            if (!fn.element->id.empty()) ids_now.insert_or_assign(fn.path, int(frame.nodes.size()) - 1);
            fn.parent = i == kept.first ? parent : fn.parent + shift;
            const ElementNode& e = *fn.element;
            // A list's rows are no part of the subtree: it lays them out anew.
            if (e.kind == ElementKind::List) fn.children.clear();
            for (int& c : fn.children) c += shift;
            // A picture from a file is measured again only once its size is
            // known anew: until it is read, and the frame it is.
            bool resized = false;
            if (e.kind == ElementKind::Img && e.image.isNull() && !e.source.isEmpty()) {
                const QSizeF natural = leaves::natural_size(e, *w.m_images);
                const auto* before = static_cast<const leaves::FixedLeaf*>(fn.measure.get());
                resized = !before || before->size() != natural;
                if (resized) fn.measure = std::make_unique<leaves::FixedLeaf>(natural);
            }
            // A text that measured what it had estimated is laid out anew.
            if (e.kind == ElementKind::Text && fn.shaped && fn.shaped->stale() && fn.measure) {
                static_cast<leaves::TextLeaf*>(fn.measure.get())->forget_shapes();
                resized = true;
            }
            if (resized || e.kind == ElementKind::TextInput)
                for (int up = i - kept.first; up >= 0 && !fresh[std::size_t(up)];
                     up = up == 0 ? -1 : frame.nodes[std::size_t(root + up)].parent - root)
                    fresh[std::size_t(up)] = true;
        }
        if (newer) rebind(w, root, *newer);
        // Until here each node's layout id is the one of the last frame.
        for (int i = root; i < int(frame.nodes.size()); ++i) {
            FrameNode& fn = frame.nodes[std::size_t(i)];
            fn.layout = fresh[std::size_t(i - root)] ? frame.layout.add(&fn.element->style, fn.measure.get())
                                                     : frame.layout.add_carried(prev_layout.node(fn.layout),
                                                                                &fn.element->style, fn.measure.get());
        }
        for (int i = root; i < int(frame.nodes.size()); ++i) {
            const FrameNode& fn = frame.nodes[std::size_t(i)];
            for (int c : fn.children) frame.layout.add_child(fn.layout, frame.nodes[std::size_t(c)].layout);
        }
        if (parent >= 0) {
            frame.nodes[std::size_t(parent)].children.push_back(root);
            frame.layout.add_child(frame.nodes[std::size_t(parent)].layout, frame.nodes[std::size_t(root)].layout);
        }
        // The views inside are drawn in this frame as if they had rendered,
        // and their own kept subtrees move with them.
        for (const auto& [id, tree] : kept.views) {
            ViewRecord& record = w.m_views[id];
            record.frame = frame.number;
            for (const auto& key : record.state_keys) w.m_element_states.note_used(key, id);
            auto inner = views.find(id);
            if (inner != views.end()) {
                Subtree& s = inner->second;
                if (s.frame + 1 == frame.number && s.first >= kept.first &&
                    s.first + s.count <= kept.first + kept.count) {
                    s.frame = frame.number;
                    s.first += shift;
                } else {
                    views.erase(inner);
                }
            }
            mounted_views.emplace_back(id, tree);
        }
        for (const auto& [key, version] : kept.states)
            if (ElementStates::Slot* slot = w.m_element_states.find(key)) slot->frame = frame.number + 1;
        kept.frame = frame.number;
        kept.first = root;
        return root;
    }

    // An element with an id, rendered again, that draws the same as the
    // node at its place in the last frame (its text, box, children and
    // looks; no view, list, input or canvas inside) takes over that node's
    // subtree with its layout, as a row does: its nodes take the new
    // render's handlers, and a picture from a file whose size became known
    // is laid out again with what lies above it. The new root, or -1.
    int take_alike(Window& w, const Element& element, int parent, const ResolvedTextStyle& text,
                   const std::string& id_prefix, const std::string& path, runtime::EntityId view, bool deferred,
                   bool overlay) {
        // A uniform list lays out its first row only to measure it: taken
        // over, it would keep the place it was drawn at last frame. Inside
        // a variable list's row drawn again (an entry that grew), what did
        // not change is taken over as anywhere else.
        if (rem_before != w.m_rem || (in_uniform_row && path.find("/@") != std::string::npos)) return -1;
        const auto found = ids_before.find(path);
        if (found == ids_before.end()) return -1;
        const int first = found->second;
        if (first < 0 || std::size_t(first) >= prev_nodes.size()) return -1;
        const FrameNode& old = prev_nodes[std::size_t(first)];
        const ElementNode& e = *element.node();
        if (!old.element || old.path != path || old.view != view || old.is_overlay != overlay ||
            old.in_deferred != (deferred || e.deferred))
            return -1;
        const FrameNode* p = parent >= 0 ? &w.m_frame.nodes[std::size_t(parent)] : nullptr;
        if (old.passthrough != ((p && p->passthrough) || (overlay && e.id == "drag-preview")) ||
            old.selectable != (e.selectable || (p && p->selectable)))
            return -1;
        const std::string_view global = old.global_id;
        if (id_prefix.empty() ? global != e.id
                              : global.size() != id_prefix.size() + 1 + e.id.size() || !global.starts_with(id_prefix) ||
                                    global[id_prefix.size()] != '/' || !global.ends_with(e.id))
            return -1;
        if (!same_drawing_in_place(*old.element, e)) return -1;
        if (!(old.text == resolve_text_style(text, e.style.text, w.m_rem))) return -1;
        // Without lists or views inside, the subtree lies in one run of
        // nodes, up to its last child's last child.
        int last = first;
        while (!prev_nodes[std::size_t(last)].children.empty()) last = prev_nodes[std::size_t(last)].children.back();
        const MountContext context = Kept::context(w, element, parent, text, id_prefix, path, view, deferred, overlay);
        Subtree subtree{w.m_frame.number - 1, first, last - first + 1, context, {}, {}, 0};
        return take(w, subtree, context, parent, &element);
    }

    // Once every node of the frame is mounted: what was not taken over is
    // let go, and the room of a last frame far larger than this one with
    // it (the next frame's nodes are reserved at this one's count).
    void end_mounting(std::uint64_t number, float rem, const Frame& frame) {
        prev_nodes.clear();
        if (prev_nodes.capacity() > LayoutTree::shrink_above && prev_nodes.capacity() / 4 > frame.nodes.size())
            prev_nodes = std::vector<FrameNode>();
        prev_layout.clear_keeping(frame.layout.size());
        rem_before = rem;
        std::erase_if(views, [&](const auto& entry) { return entry.second.frame != number; });
        for (auto it = rows.begin(); it != rows.end();) {
            std::erase_if(it->second.by_version, [&](const auto& row) { return row.second.subtree.frame != number; });
            it = it->second.by_version.empty() ? rows.erase(it) : std::next(it);
        }
    }
};

}  // namespace gui
