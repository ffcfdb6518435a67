#include "gui/window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/drawing.h"
#include "gui/list_element.h"
#include "gui/window_kept.h"

// Lists: their rows mounted and laid out once the frame is placed, only
// those that show, each row kept while its item stays the same.

namespace gui {

void Window::layout_lists() {
    // Lists inside list items are appended as they are mounted, so the
    // loop runs until no list is left.
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        if (m_frame.nodes[i].element->kind == ElementKind::List && m_frame.nodes[i].element->list &&
            m_frame.nodes[i].visible)
            layout_list(int(i));
    }
}

int Window::mount_item(int list, std::size_t item, std::optional<float> height) {
    const FrameNode& ln = m_frame.nodes[std::size_t(list)];
    const std::shared_ptr<ListRender> render = ln.element->list;
    const std::string prefix = ln.global_id;
    const std::string path = ln.path + "/@" + std::to_string(item);
    const ResolvedTextStyle text = ln.text;
    const runtime::EntityId view = ln.view;
    const StateScope row_scope = m_element_states.keys().row_scope(prefix.empty() ? ln.path : prefix, view, item);
    const bool deferred = ln.in_deferred;
    const bool overlay = ln.is_overlay;
    const float width = float(ln.content.width());
    // A row of a variable list is the row of the last frame while its item
    // keeps its version, its place and its width: as it was, when the list
    // element is the same one, or when a render of it draws the same. The
    // list element itself is no part of a row's context: it is made anew
    // whenever its view renders.
    const bool keeps = bool(render->variable);
    const std::uint64_t version = keeps ? render->variable->item_version(item) : 0;
    Kept::MountContext context =
        Kept::context(*this, Element(ln.element), list, text, prefix, path, view, deferred, overlay);
    context.element = nullptr;
    Kept::ListRows* rows = nullptr;
    Kept::Row* row = nullptr;
    if (keeps) {
        auto [it, inserted] = m_kept->rows.try_emplace(ln.path, Kept::ListRows{*render->variable, {}});
        rows = &it->second;
        if (!rows->state.same_as(*render->variable)) *rows = Kept::ListRows{*render->variable, {}};
        auto found = rows->by_version.find(version);
        if (found != rows->by_version.end() && found->second.item == item && found->second.width == width &&
            found->second.height == height)
            row = &found->second;
    }
    auto lay_out = [&](int root) {
        m_frame.layout.compute_detached(m_frame.nodes[std::size_t(root)].layout, width, height, m_rem);
        return root;
    };
    if (row && row->render == render.get()) {
        const int root = m_kept->take(*this, row->subtree, context, list);
        if (root >= 0) return lay_out(root);
    }
    // A row keeps its element state apart from every other list's rows and
    // from the view around it: under the list's ids (or place) and its item.
    RenderScope saved = std::exchange(m_render, RenderScope{row_scope, view, true, {}, false, false});
    struct RowKind {
        bool& flag;
        bool was;
        RowKind(bool& flag, bool uniform) : flag(flag), was(std::exchange(flag, flag || uniform)) {}
        ~RowKind() { flag = was; }
    } row_kind(m_kept->in_uniform_row, !keeps);
    const std::uint64_t animations = m_kept->animation_calls;
    Element element = render->render(item, *this, m_app);
    const std::vector<StateKey> row_keys = std::move(m_render.keys);
    const std::uint64_t focus = m_render.reads_focus ? m_focus.serial() : 0;
    m_render = std::move(saved);
    if (!element) {
        if (rows) rows->by_version.erase(version);
        return -1;
    }
    const bool animates = m_kept->animation_calls != animations;
    auto states_read = [&] {
        std::vector<std::pair<StateKey, std::uint64_t>> states;
        for (const StateKey key : row_keys) {
            if (const ElementStates::Slot* slot = m_element_states.find(key)) states.emplace_back(key, slot->version);
        }
        return states;
    };
    if (row && !animates && row->element && same_drawing(*row->element.node(), *element.node())) {
        const int root = m_kept->take(*this, row->subtree, context, list, &element);
        if (root >= 0) {
            row->subtree.states = states_read();
            row->subtree.focus = focus;
            row->element = element;
            row->render = render.get();
            return lay_out(root);
        }
    }
    const int root = int(m_frame.nodes.size());
    const std::size_t views_before = m_kept->mounted_views.size();
    mount(element, list, text, prefix, path, view, deferred, overlay);
    if (root >= int(m_frame.nodes.size())) {
        if (rows) rows->by_version.erase(version);
        return -1;
    }
    lay_out(root);
    if (keeps && !animates) {
        if (auto kept = m_kept->keep(*this, root, std::move(context), views_before, states_read(), focus)) {
            rows->by_version.insert_or_assign(
                version, Kept::Row{std::move(*kept), item, width, height, std::move(element), render.get()});
            return root;
        }
    }
    if (rows) rows->by_version.erase(version);
    return root;
}

void Window::layout_list(int index) {
    const std::shared_ptr<ListRender> render = m_frame.nodes[std::size_t(index)].element->list;
    QRectF content = m_frame.nodes[std::size_t(index)].content;
    QRectF clip = m_frame.nodes[std::size_t(index)].clip.intersected(content);
    std::unordered_map<std::size_t, int> mounted;
    std::vector<std::pair<int, float>> placed;  // item root and its top in the viewport
    if (render->variable) {
        ListState& state = *render->variable;
        // The padding above and below lies inside the scrolled content: the
        // first row starts below it, and the last can be scrolled above it.
        const QRectF bounds = m_frame.nodes[std::size_t(index)].bounds;
        const float pad_top = float(std::max(0.0, content.top() - bounds.top()));
        const float pad_bottom = float(std::max(0.0, bounds.bottom() - content.bottom()));
        content.setTop(content.top() - pad_top);
        content.setBottom(content.bottom() + pad_bottom);
        clip = m_frame.nodes[std::size_t(index)].clip.intersected(content);
        ListViewport viewport{float(content.width()), float(content.height()), pad_top, pad_bottom};
        auto height_of = [&](int root) {
            return float(m_frame.layout.node(m_frame.nodes[std::size_t(root)].layout).size.height());
        };
        // A row drawn again can come out of another height than it was
        // measured at without its item being remeasured (a picture that
        // loaded since, element state it reads): the list takes the new
        // height and places the rows again, so that none overlaps the next.
        bool overdraw_pending = false;
        for (int pass = 0; pass < 2; ++pass) {
            placed.clear();
            ListLayout layout = state.layout(viewport, [&](std::size_t item) {
                int root = mount_item(index, item, std::nullopt);
                if (root < 0) return 0.0f;
                m_frame.nodes[std::size_t(root)].list_item = item;
                mounted[item] = root;
                return height_of(root);
            });
            overdraw_pending = layout.overdraw_pending;
            bool resized = false;
            for (const auto& p : layout.items) {
                auto it = mounted.find(p.index);
                const bool drawn_again = it == mounted.end();
                int root = drawn_again ? mount_item(index, p.index, std::nullopt) : it->second;
                if (root < 0) continue;
                m_frame.nodes[std::size_t(root)].list_item = p.index;
                placed.emplace_back(root, p.top);
                if (!drawn_again) continue;
                mounted[p.index] = root;
                const float height = height_of(root);
                if (const auto known = state.measured_height(p.index); known && std::abs(*known - height) > 0.5f) {
                    state.record_heights(p.index, {height});
                    resized = true;
                }
            }
            if (!resized) break;
        }
        if (overdraw_pending) request_frame();
    } else if (render->uniform && render->uniform_count > 0) {
        UniformListState& state = *render->uniform;
        // One row, laid out, tells the height of them all.
        int first = mount_item(index, 0, std::nullopt);
        const float row =
            first >= 0 ? float(m_frame.layout.node(m_frame.nodes[std::size_t(first)].layout).size.height()) : 0.0f;
        if (first >= 0) mounted[0] = first;
        UniformList list{render->uniform_count, row, float(content.height()), 0, 0};
        UniformListFrame frame = state.layout(list);
        for (std::size_t i = frame.range.start; i < frame.range.end; ++i) {
            auto it = mounted.find(i);
            int root = it != mounted.end() ? it->second : mount_item(index, i, row);
            if (root >= 0) placed.emplace_back(root, frame.first_top + float(i - frame.range.start) * row);
        }
    }
    // Rows measured but not placed are not drawn.
    std::vector<int> children;
    for (auto [root, top] : placed) children.push_back(root);
    m_frame.nodes[std::size_t(index)].children = children;
    for (auto [root, top] : placed) place(root, content.topLeft() + QPointF(0, top), clip, {});
}

}  // namespace gui
