#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "base/assert.h"
#include "base/log.h"
#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "gui/drawing.h"
#include "gui/host.h"
#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/scroll.h"
#include "gui/services.h"
#include "gui/text_input/text_client.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

QRectF intersect(const QRectF& a, const QRectF& b) { return a.intersected(b); }

// The least sizes of the texts on screen, by their text keys. The text
// cache lets go of what a frame did not ask for, and a frame that takes a
// view over asks for nothing; so the leaves keep theirs here, and the next
// render of the view finds them rather than shaping every text again.
class LeastSizes {
public:
    template <class Make>
    std::shared_ptr<const QSizeF> get(const std::string& key, Make&& make) {
        auto [it, inserted] = m_sizes.try_emplace(key);
        if (!it->second) it->second = std::make_shared<const QSizeF>(make());
        return it->second;
    }
    // Once the last frame's leaves are gone: what no leaf holds is let go.
    void end_frame() {
        std::erase_if(m_sizes, [](const auto& entry) { return entry.second.use_count() == 1; });
    }

private:
    std::unordered_map<std::string, std::shared_ptr<const QSizeF>> m_sizes;
};

// What a text element measures: its shaped text, wrapped to the width it is
// given. A text that may be cut (an ellipsis or a line clamp) can become as
// narrow as its parent makes it.
class TextLeaf final : public LeafMeasure {
public:
    TextLeaf(TextSystem& system, LeastSizes& least, QString text, std::vector<ShapedRun> runs, ResolvedTextStyle style,
             float rem)
        : m_system(system),
          m_least(least),
          m_text(std::move(text)),
          m_runs(std::move(runs)),
          m_style(std::move(style)),
          m_rem(rem) {}

    QSizeF measure(std::optional<float> known_w, std::optional<float>, AvailableSpace aw, AvailableSpace) override {
        std::optional<float> width = known_w;
        if (!width) {
            if (aw.kind == AvailableSpace::Kind::MinContent) {
                if (m_style.ellipsis) return {0, m_style.line_height};
                if (!m_min_size) {
                    if (m_key.empty()) m_key = m_system.text_key(m_text, m_runs, m_style, m_rem);
                    m_min_size =
                        m_least.get(m_key, [&] { return m_system.min_content_size(m_text, m_runs, m_style, m_rem); });
                }
                return *m_min_size;
            } else if (aw.is_definite()) {
                width = aw.value;
            }
        }
        QSizeF size = shaped(width)->size();
        if (known_w) size.setWidth(*known_w);
        return size;
    }
    std::shared_ptr<const ShapedText> shaped_at(float width) { return shaped(width); }

private:
    // The engine asks a text for its size a few times a frame, mostly at
    // the same widths; the last ones are kept here, so that the text is
    // keyed once and looked up in the window's cache once per width.
    std::shared_ptr<const ShapedText> shaped(std::optional<float> width) {
        for (const auto& [w, s] : m_recent)
            if (w == width) return s;
        if (m_key.empty()) m_key = m_system.text_key(m_text, m_runs, m_style, m_rem);
        auto s = m_system.shape_keyed(m_key, m_text, m_runs, m_style, width, m_rem);
        if (m_recent.size() >= 3) m_recent.erase(m_recent.begin());
        m_recent.emplace_back(width, s);
        return s;
    }

    TextSystem& m_system;
    LeastSizes& m_least;
    QString m_text;
    std::vector<ShapedRun> m_runs;
    ResolvedTextStyle m_style;
    float m_rem;
    std::string m_key;
    std::shared_ptr<const QSizeF> m_min_size;
    std::vector<std::pair<std::optional<float>, std::shared_ptr<const ShapedText>>> m_recent;
};

// Icons and pictures without a size of their own take this one.
class FixedLeaf final : public LeafMeasure {
public:
    explicit FixedLeaf(QSizeF size) : m_size(size) {}
    QSizeF size() const { return m_size; }
    QSizeF measure(std::optional<float> kw, std::optional<float> kh, AvailableSpace, AvailableSpace) override {
        if (kw && !kh && m_size.width() > 0) return {*kw, *kw * m_size.height() / m_size.width()};
        if (kh && !kw && m_size.height() > 0) return {*kh * m_size.width() / m_size.height(), *kh};
        return {kw.value_or(float(m_size.width())), kh.value_or(float(m_size.height()))};
    }

private:
    QSizeF m_size;
};

// A text input is as tall as its visible rows, which its lines decide
// between the input's minimum and maximum.
class InputLeaf final : public LeafMeasure {
public:
    InputLeaf(TextInputRender& input, ResolvedTextStyle style, float rem)
        : m_input(input), m_style(std::move(style)), m_rem(rem) {
        if (input.options.mode == InputMode::SingleLine) m_style.white_space = WhiteSpace::NoWrap;
        m_style.ellipsis = false;
        m_style.line_clamp = 0;
    }
    QSizeF measure(std::optional<float> known_w, std::optional<float>, AvailableSpace aw, AvailableSpace) override {
        std::optional<float> width = known_w;
        if (!width && aw.is_definite()) width = aw.value;
        if (!width && aw.kind == AvailableSpace::Kind::MinContent) {
            // An input may become as narrow as its parent makes it; shaping
            // a long text at no width to learn that would cost the most.
            const VisibleRows rows = visible_rows(m_input.options.rows, 1);
            return {0.0f, float(rows.rows) * m_style.line_height};
        }
        auto shaped = shape(width);
        const VisibleRows rows = visible_rows(m_input.options.rows, std::size_t(std::max(1, shaped->line_count())));
        return {known_w.value_or(float(shaped->size().width())), float(rows.rows) * m_style.line_height};
    }
    std::shared_ptr<const ParagraphLayout> shape(std::optional<float> width) const {
        return m_input.layout_at(m_style, width, m_rem);
    }

private:
    TextInputRender& m_input;
    ResolvedTextStyle m_style;
    float m_rem;
};

std::vector<ShapedRun> shaped_runs(const ElementNode& n) {
    std::vector<ShapedRun> runs;
    int offset = 0;
    for (const auto& r : n.runs) {
        QString part = QString::fromStdString(r.text);
        runs.push_back(ShapedRun{offset, int(part.size()), r.style, r.background});
        offset += int(part.size());
    }
    return runs;
}

QSizeF natural_size(const ElementNode& n, ImageCache& images) {
    QSizeF natural = n.image.isNull() ? QSizeF(0, 0) : QSizeF(n.image.size()) / n.image.devicePixelRatio();
    // A picture from a file has its own size once it has been read.
    if (n.image.isNull() && !n.source.isEmpty())
        if (auto size = images.natural_size(n.source)) natural = QSizeF(*size);
    return natural;
}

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

// Where a box shown at the pointer goes: below the pointer's arrow, above
// the pointer when there is no room below, and moved in from the right and
// bottom edges so that all of it shows.
QPointF beside_pointer(QPointF pointer, QSizeF size, QSizeF view) {
    constexpr double below = 20;  // the arrow's height
    constexpr double above = 4;
    double y = pointer.y() + below;
    if (y + size.height() > view.height() && pointer.y() - above - size.height() >= 0)
        y = pointer.y() - above - size.height();
    // A few pixels off the edge it is moved in from, where there is room.
    constexpr double margin = 4;
    const double x = std::clamp(pointer.x(), 0.0, std::max(0.0, view.width() - size.width() - margin));
    return {x, std::clamp(y, 0.0, std::max(0.0, view.height() - size.height()))};
}

}  // namespace

// ----- Frame lookups

const FrameNode* Frame::find(std::string_view id) const {
    for (const auto& n : nodes) {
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
    for (int c : node.children) out += text_of(nodes[std::size_t(c)]);
    return out;
}

bool Frame::is_cut(const FrameNode& node) const {
    if (node.shaped && node.shaped->is_elided()) return true;
    for (int c : node.children)
        if (is_cut(nodes[std::size_t(c)])) return true;
    return false;
}

std::vector<int> Frame::hit_chain(QPointF point) const {
    std::vector<int> chain;
    for (auto it = paint_order.rbegin(); it != paint_order.rend(); ++it) {
        const FrameNode& n = nodes[std::size_t(*it)];
        if (!n.visible || n.passthrough || n.style().visibility == Visibility::Hidden) continue;
        if (!n.clip.contains(point) || !n.bounds.contains(point)) continue;
        if (!paints_or_interacts(n)) continue;
        for (int i = *it; i >= 0; i = nodes[std::size_t(i)].parent) chain.push_back(i);
        break;
    }
    return chain;
}

// ----- Window

namespace {
std::uint64_t next_window_id() {
    // Windows live on the UI thread only, but the counter costs nothing to make safe.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// ----- What a frame takes over from the last one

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
    LeastSizes least_sizes;
    // The nodes with an id by their paths, in the last frame and in this
    // one, and the rem size the last one was laid out at.
    std::unordered_map<std::string, int> ids_before;
    std::unordered_map<std::string, int> ids_now;
    float rem_before = 0;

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
                const QSizeF natural = natural_size(e, *w.m_images);
                const auto* before = static_cast<const FixedLeaf*>(fn.measure.get());
                resized = !before || before->size() != natural;
                if (resized) fn.measure = std::make_unique<FixedLeaf>(natural);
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
        // Rows have their own keeping, and a uniform list lays out its first
        // row only to measure it: taken over, it would keep the place it was
        // drawn at last frame.
        if (rem_before != w.m_rem || path.find("/@") != std::string::npos) return -1;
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

    // Once every node of the frame is mounted: what was not taken over is let go.
    void end_mounting(std::uint64_t number, float rem) {
        prev_nodes.clear();
        rem_before = rem;
        std::erase_if(views, [&](const auto& entry) { return entry.second.frame != number; });
        for (auto it = rows.begin(); it != rows.end();) {
            std::erase_if(it->second.by_version, [&](const auto& row) { return row.second.subtree.frame != number; });
            it = it->second.by_version.empty() ? rows.erase(it) : std::next(it);
        }
    }
};

Window::Window(runtime::App& app, AnyView root, WindowOptions options)
    : m_app(app),
      m_id(next_window_id()),
      m_options(std::move(options)),
      m_root(std::move(root)),
      m_rem(m_options.rem_size),
      m_kept(std::make_unique<Kept>()),
      m_alive(std::make_shared<Window*>(this)),
      m_active(m_options.headless) {
    install_accessibility();
    m_access_changes = std::make_unique<AccessChanges>();
    m_images = std::make_unique<ImageCache>(m_app, [alive = std::weak_ptr<Window*>(m_alive)] {
        if (auto w = alive.lock()) (*w)->request_frame();
    });
    m_host = new HostWidget(*this);
    m_host->setWindowTitle(m_options.title);
    m_host->resize(int(std::lround(m_options.size.width())), int(std::lround(m_options.size.height())));
    if (m_options.min_size.width() > 0 || m_options.min_size.height() > 0) set_min_size(m_options.min_size);
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    m_system_appearance = window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
    if (m_options.centered && !m_options.headless && !m_options.embedded) center();
    if (m_options.headless) {
        m_host->setAttribute(Qt::WA_DontShowOnScreen, true);
    } else {
        // Shown windows follow the desktop's preference; tests set theirs.
        AppearanceWatcher& watcher = AppearanceWatcher::instance();
        if (auto dark = watcher.dark()) {
            m_appearance_service_active = true;
            m_system_appearance = *dark ? Appearance::Dark : Appearance::Light;
        }
        watcher.set_listener([](std::optional<bool> dark) {
            for (Window* w : Window::open_windows()) {
                w->m_appearance_service_active = dark.has_value();
                if (dark) {
                    w->system_appearance_changed(*dark ? Appearance::Dark : Appearance::Light);
                } else {
                    w->palette_changed();
                }
            }
        });
        open_windows().push_back(this);
    }
    request_frame();
}

std::vector<Window*>& Window::open_windows() {
    static std::vector<Window*> windows;
    return windows;
}

Window::~Window() {
    std::erase(open_windows(), this);
    m_alive.reset();
    (void)m_tooltip.hide();
    m_animation = {};
    m_text_input.caret_timer = {};
    if (m_host) {
        m_host->detach();
        delete m_host.data();
    }
    m_views.clear();
    m_element_states.clear();
}

QWidget* Window::widget() const { return m_host.data(); }

void Window::show() {
    if (!m_host) return;
    m_host->show();
    draw_frame();
}

void Window::close() {
    if (m_host) m_host->window()->close();
}
QString Window::title() const { return m_host ? m_host->window()->windowTitle() : QString(); }
void Window::set_title(const QString& title) {
    if (m_host) m_host->window()->setWindowTitle(title);
}
QSizeF Window::viewport_size() const {
    m_render.reads_size = true;
    return m_host ? QSizeF(m_host->size()) : QSizeF();
}

void Window::resize(QSizeF size) {
    if (!m_host) return;
    m_host->window()->resize(int(std::lround(size.width())), int(std::lround(size.height())));
    request_frame();
}

void Window::set_min_size(QSizeF size) {
    if (!m_host) return;
    m_host->setMinimumSize(int(std::lround(size.width())), int(std::lround(size.height())));
}

void Window::center() {
    if (!m_host) return;
    QWidget* top = m_host->window();
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QRect frame = top->frameGeometry();
    frame.moveCenter(area.center());
    top->move(frame.topLeft());
}

void Window::activate() {
    if (!m_host) return;
    m_host->window()->raise();
    m_host->window()->activateWindow();
}

runtime::Subscription Window::on_activation_changed(std::function<void(bool, Window&, runtime::App&)> fn) {
    auto shared = std::make_shared<ActivationFn>(
        [fn = std::move(fn)](bool active, Window* w, runtime::App* app) { fn(active, *w, *app); });
    m_activation_fns.push_back(shared);
    return runtime::Subscription(shared);
}

runtime::Subscription Window::on_appearance_changed(std::function<void(Appearance, Window&, runtime::App&)> fn) {
    auto shared = std::make_shared<AppearanceFn>(
        [fn = std::move(fn)](Appearance a, Window* w, runtime::App* app) { fn(a, *w, *app); });
    m_appearance_fns.push_back(shared);
    return runtime::Subscription(shared);
}

Appearance Window::system_appearance() {
    if (!open_windows().empty()) return open_windows().front()->m_system_appearance;
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    return window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

void Window::set_background(WindowBackground background) {
    if (background == m_background) return;
    m_background = background;
    if (m_host) {
        const bool clear = background == WindowBackground::Transparent;
        m_host->setAttribute(Qt::WA_OpaquePaintEvent, !clear);
        if (!m_options.embedded) m_host->window()->setAttribute(Qt::WA_TranslucentBackground, clear);
    }
    repaint();
}

void Window::set_look(WindowLook look) {
    if (look == m_look) return;
    m_look = std::move(look);
    // Text at the root inherits from the look, so every view draws again.
    redraw();
}

void Window::set_rem_size(float px) {
    if (px <= 0 || px == m_rem) return;
    m_rem = px;
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

Appearance Window::appearance() const { return m_appearance_override.value_or(m_system_appearance); }

void Window::set_appearance(std::optional<Appearance> appearance) {
    Appearance before = this->appearance();
    m_appearance_override = appearance;
    if (this->appearance() != before) system_appearance_changed(m_system_appearance);
}

void Window::system_appearance_changed(Appearance appearance) {
    m_system_appearance = appearance;
    Appearance now = this->appearance();
    std::erase_if(m_appearance_fns, [](const auto& f) { return !f->active(); });
    auto fns = m_appearance_fns;
    m_app.update([&](runtime::App& app) {
        for (auto& f : fns) f->call(now, this, &app);
    });
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

void Window::activation_changed(bool active) {
    m_active = active;
    // Releases that happen elsewhere never reach this window.
    if (!active) dispatch_modifiers_changed(Modifiers{});
    restart_caret_blink();
    std::erase_if(m_activation_fns, [](const auto& f) { return !f->active(); });
    auto fns = m_activation_fns;
    m_app.update([&](runtime::App& app) {
        for (auto& f : fns) f->call(active, this, &app);
    });
}

void Window::palette_changed() {
    // Without the desktop's appearance service the palette is all there is.
    const QColor window_color = QGuiApplication::palette().color(QPalette::Window);
    const Appearance from_palette = window_color.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
    if (!m_appearance_service_active && from_palette != m_system_appearance) system_appearance_changed(from_palette);
}

// ----- Frames

void Window::request_frame() {
    if (m_frame_pending) return;
    m_frame_pending = true;
    m_app.foreground().post([alive = std::weak_ptr<Window*>(m_alive)] {
        if (auto w = alive.lock()) {
            if ((*w)->m_frame_pending) (*w)->draw_frame();
        }
    });
}

void Window::redraw() {
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

void Window::request_animation_frame() {
    if (m_animation.is_pending()) return;
    if (m_reduced_motion) return;
    m_animation = m_app.spawn([alive = std::weak_ptr<Window*>(m_alive)](runtime::App& app) -> runtime::Task<void> {
        auto wait = app.timer(frame_interval);
        co_await std::move(wait);
        if (auto w = alive.lock()) {
            for (runtime::EntityId view : (*w)->m_animating) {
                auto it = (*w)->m_views.find(view);
                if (it != (*w)->m_views.end()) it->second.dirty = true;
            }
            (*w)->request_frame();
        }
    });
}

void Window::mark_view_dirty(runtime::EntityId view) {
    auto it = m_views.find(view);
    if (it != m_views.end()) it->second.dirty = true;
    request_frame();
}

ResolvedTextStyle Window::base_text_style() const {
    ResolvedTextStyle s;
    s.family = m_look.font_family.empty() ? QApplication::font().family().toStdString() : m_look.font_family;
    s.size = m_rem;
    s.line_height = std::round(m_rem * 1.25f);
    s.color = m_look.text.value_or(appearance() == Appearance::Dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    return s;
}

Element Window::render_view(const std::shared_ptr<AnyView>& view, const std::string& prefix, bool* rendered) {
    if (rendered) *rendered = false;
    auto [it, inserted] = m_views.try_emplace(view->entity_id());
    ViewRecord& record = it->second;
    if (inserted) {
        record.view = view;
        record.observer = view->observe(m_app, [alive = std::weak_ptr<Window*>(m_alive), id = view->entity_id()] {
            if (auto w = alive.lock()) (*w)->mark_view_dirty(id);
        });
    }
    record.frame = m_frame.number;
    if (!record.dirty && record.tree) {
        for (const auto& key : record.state_keys) m_element_states.note_used(key, view->entity_id());
        return record.tree;
    }
    if (rendered) *rendered = true;
    RenderScope saved = std::exchange(
        m_render,
        RenderScope{
            m_element_states.keys().view_scope(prefix, view->entity_id()), view->entity_id(), false, {}, false, false});
    Element tree = view->render(*this, m_app);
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

std::string Window::state_key(std::string_view id) const {
    return m_element_states.keys().describe_scope(m_render.scope) + "/" + std::string(id);
}

bool Window::has_state(const std::string& key) const { return m_element_states.has(key); }

namespace {
// What an observation is filed as among the element state.
struct Observation {};
}  // namespace

std::shared_ptr<void> Window::keep_observation(runtime::EntityId entity, std::type_index notice,
                                               const Observe& subscribe) {
    std::string id = "\x1f";
    id += std::to_string(static_cast<std::uint64_t>(entity));
    id += ' ';
    id += notice.name();
    const StateKey key = m_element_states.keys().key(m_render.scope, id);
    m_render.keys.push_back(key);
    ElementStates::Slot* found = m_element_states.find(key);
    if (found && found->type == std::type_index(typeid(Observation))) {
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

void Window::mount(const Element& element, int parent, const ResolvedTextStyle& text, const std::string& id_prefix,
                   const std::string& path, runtime::EntityId view, bool deferred, bool overlay) {
    ElementNode* n = element.node();
    if (!n) return;
    if (n->kind == ElementKind::View) {
        bool rendered = false;
        const runtime::EntityId id = n->view->entity_id();
        Element tree = render_view(n->view, id_prefix, &rendered);
        m_kept->mounted_views.emplace_back(id, tree.node());
        // A view that did not render again draws what it drew in the last
        // frame, unless a view inside it changed.
        Kept::MountContext context = Kept::context(*this, tree, parent, text, id_prefix, path, id, deferred, overlay);
        auto kept = m_kept->views.find(id);
        if (!rendered && kept != m_kept->views.end() && m_kept->take(*this, kept->second, context, parent) >= 0) return;
        const int first = int(m_frame.nodes.size());
        const std::size_t views_before = m_kept->mounted_views.size();
        mount(tree, parent, text, id_prefix, path, id, deferred, overlay);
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
    if (!n->id.empty()) m_kept->ids_now.insert_or_assign(path, index);
    m_frame.nodes.emplace_back();
    {
        FrameNode& fn = m_frame.nodes.back();
        fn.element = element.shared_node();
        fn.parent = parent;
        fn.path = path;
        fn.view = view;
        fn.in_deferred = deferred || n->deferred;
        fn.is_overlay = overlay;
        fn.passthrough =
            (parent >= 0 && m_frame.nodes[std::size_t(parent)].passthrough) || (overlay && n->id == "drag-preview");
        if (!n->id.empty()) fn.global_id = id_prefix.empty() ? n->id : id_prefix + "/" + n->id;
        fn.text = resolve_text_style(text, n->style.text, m_rem);
        fn.selectable = n->selectable || (parent >= 0 && m_frame.nodes[std::size_t(parent)].selectable);
        if (n->kind == ElementKind::Text) {
            fn.measure = std::make_unique<TextLeaf>(m_text, m_kept->least_sizes, QString::fromStdString(n->text),
                                                    shaped_runs(*n), fn.text, m_rem);
        } else if (n->kind == ElementKind::Svg) {
            fn.measure = std::make_unique<FixedLeaf>(QSizeF(m_rem, m_rem));
        } else if (n->kind == ElementKind::TextInput && n->input) {
            fn.measure = std::make_unique<InputLeaf>(*n->input, fn.text, m_rem);
        } else if (n->kind == ElementKind::Img) {
            fn.measure = std::make_unique<FixedLeaf>(natural_size(*n, *m_images));
        }
        fn.layout = m_frame.layout.add(&n->style, fn.measure.get());
    }
    if (parent >= 0) {
        m_frame.nodes[std::size_t(parent)].children.push_back(index);
        m_frame.layout.add_child(m_frame.nodes[std::size_t(parent)].layout, m_frame.nodes[std::size_t(index)].layout);
    }
    const std::string child_prefix = n->id.empty() ? id_prefix : m_frame.nodes[std::size_t(index)].global_id;
    const ResolvedTextStyle child_text = m_frame.nodes[std::size_t(index)].text;
    const bool child_deferred = m_frame.nodes[std::size_t(index)].in_deferred;
    std::size_t position = 0;
    for (const Element& child : n->children) {
        const ElementNode* c = child.node();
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

ScrollState& Window::scroll_state_of(const FrameNode& node) {
    const Interactivity* i = node.interactivity();
    if (i && i->scroll) return *i->scroll->state();
    const std::string& key = node.global_id.empty() ? node.path : node.global_id;
    return m_element_states.scroll_of(key);
}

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
            const bool right = corner == 1 || corner == 2;
            const bool above = corner == 2 || corner == 3;
            x = right ? float(anchor.right() - size.width()) : float(anchor.left());
            y = above ? float(anchor.top() - size.height()) : float(anchor.bottom());
            x += float(offset.x());
            y += above ? -float(offset.y()) : float(offset.y());
            if (!above && y + size.height() > view.height() && anchor.top() - size.height() >= 0)
                y = float(anchor.top() - size.height() - offset.y());
            if (above && y < 0 && anchor.bottom() + size.height() <= view.height())
                y = float(anchor.bottom() + offset.y());
        }
        x = std::clamp(x, 0.0f, std::max(0.0f, float(view.width() - size.width())));
        y = std::clamp(y, 0.0f, std::max(0.0f, float(view.height() - size.height())));
        fn.bounds = QRectF(QPointF(x, y), size);
    }
    if (const TooltipSlot::Tooltip* tooltip = m_tooltip.current();
        fn.is_overlay && tooltip && fn.element->id == "tooltip") {
        fn.bounds = QRectF(beside_pointer(tooltip->position, ln.size, viewport_size()), ln.size);
    }
    if (fn.element->deferred || fn.element->anchored) clip = QRectF(QPointF(0, 0), viewport_size());
    fn.clip = clip;
    fn.visible = s.display != Display::None && (fn.parent < 0 || m_frame.nodes[std::size_t(fn.parent)].visible) &&
                 !intersect(clip, fn.bounds).isEmpty() && fn.bounds.width() >= 0;
    QRectF child_clip = clip;
    const QRectF padding_box =
        fn.bounds.adjusted(s.border_widths.left, s.border_widths.top, -s.border_widths.right, -s.border_widths.bottom);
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
        state.max_offset =
            QPointF(s.overflow_x == Overflow::Scroll ? std::max(0.0, content.width() - padding_box.width()) : 0.0,
                    s.overflow_y == Overflow::Scroll ? std::max(0.0, content.height() - padding_box.height()) : 0.0);
        state.bounds = fn.bounds;
        state.child_bounds.clear();
        for (int c : fn.children) {
            const auto& cl = m_frame.layout.node(m_frame.nodes[std::size_t(c)].layout);
            state.child_bounds.emplace_back(cl.location, cl.size);
        }
        if (state.scroll_to_child && *state.scroll_to_child < state.child_bounds.size()) {
            const QRectF target = state.child_bounds[*state.scroll_to_child];
            const float top = float(target.top() - s.border_widths.top);
            const float bottom = float(target.bottom() - s.border_widths.top);
            if (top < state.offset.y()) state.offset.setY(top);
            if (bottom > state.offset.y() + padding_box.height()) state.offset.setY(bottom - padding_box.height());
            if (s.overflow_x == Overflow::Scroll) {
                const float left = float(target.left() - s.border_widths.left);
                const float right = float(target.right() - s.border_widths.left);
                if (left < state.offset.x()) state.offset.setX(left);
                if (right > state.offset.x() + padding_box.width()) state.offset.setX(right - padding_box.width());
            }
        }
        state.scroll_to_child.reset();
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
        fn.shaped = static_cast<TextLeaf*>(fn.measure.get())->shaped_at(float(fn.content.width()));
    }
    // A picture is decoded once it is drawn, or, before its size is known,
    // to learn that size.
    if (fn.element->kind == ElementKind::Img && fn.element->image.isNull() && !fn.element->source.isEmpty() &&
        (fn.visible || (fn.content.isEmpty() && s.display != Display::None &&
                        (fn.parent < 0 || m_frame.nodes[std::size_t(fn.parent)].visible)))) {
        const qreal dpr = m_host ? m_host->devicePixelRatioF() : 1.0;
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
        input.shaped = static_cast<InputLeaf*>(fn.measure.get())->shape(float(fn.content.width()));
        input.line_count = std::size_t(input.shaped->line_count());
        // Past its last row, or past its right edge, the input scrolls to
        // keep the cursor in view.
        const DisplayText display = input.model.display();
        const QRectF caret = input.shaped->caret_rect(input.shaped->utf16_of(display.cursor));
        const float view_h = float(fn.content.height());
        const float content_h = float(input.line_count) * input.shaped->line_height();
        if (caret.top() < input.scroll_y) input.scroll_y = float(caret.top());
        if (caret.bottom() > input.scroll_y + view_h) input.scroll_y = float(caret.bottom()) - view_h;
        input.scroll_y = std::clamp(input.scroll_y, 0.0f, std::max(0.0f, content_h - view_h));
        const float view_w = float(fn.content.width());
        const float caret_w = float(caret_width);
        const float content_w = float(input.shaped->size().width()) + caret_w;
        if (caret.left() < input.scroll_x) input.scroll_x = float(caret.left());
        if (caret.left() + caret_w > input.scroll_x + view_w) input.scroll_x = float(caret.left()) + caret_w - view_w;
        input.scroll_x = std::clamp(input.scroll_x, 0.0f, std::max(0.0f, content_w - view_w));
    }
    const QPointF origin = fn.bounds.topLeft() - scroll;
    // Placing adds no nodes, so the children are read where they are.
    for (std::size_t k = 0; k < m_frame.nodes[std::size_t(index)].children.size(); ++k)
        place(m_frame.nodes[std::size_t(index)].children[k], origin, child_clip, scroll);
}

void Window::draw_frame() {
    if (m_in_frame) {
        request_frame();
        return;
    }
    m_in_frame = true;
    m_frame_pending = false;
    const QSizeF viewport = viewport_size();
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
        ++m_frame.number;
        m_element_states.begin_frame();
        // A view that animates goes on animating when this frame does not
        // render it again (another view changed); one that renders says
        // anew whether it still animates.
        std::erase_if(m_animating, [&](runtime::EntityId view) {
            auto it = m_views.find(view);
            return it == m_views.end() || it->second.dirty;
        });
        std::vector<int> roots;
        const ResolvedTextStyle base = base_text_style();

        auto root_node = std::make_shared<ElementNode>();
        root_node->kind = ElementKind::View;
        root_node->view = std::make_shared<AnyView>(m_root);
        roots.push_back(int(m_frame.nodes.size()));
        mount(Element(root_node), -1, base, "", "", m_root.entity_id(), false, false);

        if (Element layers = overlay_layers()) {
            roots.push_back(int(m_frame.nodes.size()));
            mount(layers, -1, base, "", "overlay", runtime::EntityId{}, false, true);
        }
        for (int r : roots) {
            if (r < int(m_frame.nodes.size()))
                m_frame.layout.compute(m_frame.nodes[std::size_t(r)].layout, viewport, m_rem);
        }
        for (int r : roots) {
            if (r < int(m_frame.nodes.size())) place(r, QPointF(0, 0), QRectF(QPointF(0, 0), viewport), {});
        }
        layout_lists();
        m_kept->end_mounting(m_frame.number, m_rem);
        build_paint_order(roots);
        m_text_input.selection.begin_frame();
        for (int i : m_frame.paint_order) {
            const FrameNode& n = m_frame.nodes[std::size_t(i)];
            if (n.selectable && n.element->kind == ElementKind::Text && n.visible)
                (void)m_text_input.selection.register_text(n.global_id.empty() ? n.path : n.global_id, n.element->text,
                                                           n.element->runs.empty() || n.element->selects_as_block
                                                               ? SelectableKind::Block
                                                               : SelectableKind::Inline);
        }
        run_layout_handlers();
        sweep();
    });
    m_text.end_frame();
    m_kept->least_sizes.end_frame();
    bool shimmers = false;
    for (const auto& n : m_frame.nodes) shimmers = shimmers || (n.element->shimmer && n.visible);
    if (shimmers || !m_animating.empty()) request_animation_frame();
    // The focus may have been given before the input it names was drawn.
    if (caret_wanted() != m_text_input.caret_timer.is_pending()) update_caret_timer();
    report_input_method_cursor();
    m_access_changes->frame_drawn(*this);
    update_hover(true);
    m_in_frame = false;
    repaint();
}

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
                if (!into_deferred && (n.element->deferred || n.element->anchored) && i != root) {
                    deferred.push_back(i);
                    continue;
                }
                m_frame.paint_order.push_back(i);
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) todo.push_back(*it);
            }
        };
        walk(stack, false);
        for (std::size_t d = 0; d < deferred.size(); ++d) {
            std::vector<int> sub{deferred[d]};
            walk(sub, true);
        }
    }
}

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
        ListLayout layout = state.layout(viewport, [&](std::size_t item) {
            int root = mount_item(index, item, std::nullopt);
            if (root < 0) return 0.0f;
            mounted[item] = root;
            return float(m_frame.layout.node(m_frame.nodes[std::size_t(root)].layout).size.height());
        });
        for (const auto& p : layout.items) {
            auto it = mounted.find(p.index);
            int root = it != mounted.end() ? it->second : mount_item(index, p.index, std::nullopt);
            if (root >= 0) placed.emplace_back(root, p.top);
        }
        if (layout.overdraw_pending) request_frame();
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

void Window::run_layout_handlers() {
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        const FrameNode& n = m_frame.nodes[i];
        const Interactivity* in = n.interactivity();
        if (!in || in->layout.empty()) continue;
        const QRectF bounds = n.bounds;
        // The element is held rather than its handlers copied: a handler
        // cannot drop it while it runs.
        const std::shared_ptr<ElementNode> held = n.element;
        for (const auto& h : held->interactivity->layout) h(bounds, *this, m_app);
    }
}

void Window::sweep() {
    // State lives while some view rendered in this frame uses it.
    m_element_states.sweep(m_frame.number);
    std::erase_if(m_views, [&](const auto& entry) { return entry.second.frame < m_frame.number; });
    std::unordered_set<std::string> scrolling;
    for (const auto& n : m_frame.nodes) {
        if (n.style().overflow_x == Overflow::Scroll || n.style().overflow_y == Overflow::Scroll)
            scrolling.insert(n.global_id.empty() ? n.path : n.global_id);
    }
    m_element_states.keep_scrolls(scrolling);
}

std::pair<int, int> Window::selection_in(const FrameNode& node) const {
    if (!node.selectable) return {-1, -1};
    auto range = m_text_input.selection.range_in(node.global_id.empty() ? node.path : node.global_id);
    if (!range) return {-1, -1};
    const std::string& text = node.element->text;
    return {int(utf16_position(text, range->start)), int(utf16_position(text, range->end))};
}

std::optional<SelectionPoint> Window::selection_point_at(QPointF position) const {
    auto point_in = [&](const FrameNode& n, QPointF p) {
        const QPointF local(std::clamp(p.x(), n.content.left(), n.content.right()) - n.content.left(),
                            std::clamp(p.y(), n.content.top(), n.content.bottom() - 0.01) - n.content.top());
        const int at = n.shaped->offset_at(local);
        return SelectionPoint{n.global_id.empty() ? n.path : n.global_id,
                              utf8_offset(n.element->text, std::size_t(std::max(0, at)))};
    };
    auto selectable = [](const FrameNode& n) {
        return n.selectable && n.element->kind == ElementKind::Text && n.shaped && n.visible;
    };
    for (int i : m_frame.hit_chain(position)) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        if (selectable(n)) return point_in(n, position);
    }
    // Past the end of a line, a drag still selects up to the nearest text on
    // that line. A press there starts no selection.
    if (!m_pointer.selecting) return std::nullopt;
    const FrameNode* best = nullptr;
    double best_distance = 1e18;
    for (const auto& n : m_frame.nodes) {
        if (!selectable(n) || !n.clip.contains(position)) continue;
        const double dy = position.y() < n.bounds.top()       ? n.bounds.top() - position.y()
                          : position.y() >= n.bounds.bottom() ? position.y() - n.bounds.bottom()
                                                              : 0.0;
        const double dx = position.x() < n.bounds.left()    ? n.bounds.left() - position.x()
                          : position.x() > n.bounds.right() ? position.x() - n.bounds.right()
                                                            : 0.0;
        const double distance = dy * 1e6 + dx;
        if (distance < best_distance) {
            best_distance = distance;
            best = &n;
        }
    }
    if (!best) return std::nullopt;
    return point_in(*best, position);
}

void Window::repaint() {
    if (!m_host) return;
    // A focus or caret change inside a render would read a frame half
    // built; the frame paints once it is done.
    if (m_in_frame) return;
    // A window on screen keeps its pixels in the backing store: only what
    // changed is painted again. One never shown is painted whole when grabbed.
    if (m_options.headless) {
        m_host->update();
    } else if (const QRegion damage = take_damage(); !damage.isEmpty()) {
        m_host->update(damage);
    }
}

float ease(Easing easing, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (easing) {
        case Easing::Linear:
            return t;
        case Easing::EaseIn:
            return t * t * t;
        case Easing::EaseOut: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Easing::EaseInOut:
            return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 3.0f) / 2.0f;
    }
    return t;
}

void Window::set_reduced_motion(bool reduced) {
    if (reduced == m_reduced_motion) return;
    m_reduced_motion = reduced;
    if (reduced) m_animation = {};
    for (auto& [id, record] : m_views) record.dirty = true;
    request_frame();
}

float Window::animation(std::string_view id, const Animation& animation) {
    ++m_kept->animation_calls;
    auto state = use_state<AnimationState>(id, [] { return AnimationState{}; });
    const AnimationState a = state.update(m_app, [&](AnimationState& s) {
        if (!s.started) {
            s.started = true;
            s.start = m_app.now();
        }
        return s;
    });
    if (m_reduced_motion) return animation.repeat ? 0.0f : 1.0f;
    const double total = double(animation.duration.count());
    if (total <= 0) return 1.0f;
    double t = double((m_app.now() - a.start).count()) / total;
    if (animation.repeat) {
        t = t - std::floor(t);
    } else if (t >= 1.0) {
        return ease(animation.easing, 1.0f);
    }
    if (std::find(m_animating.begin(), m_animating.end(), m_render.owner()) == m_animating.end())
        m_animating.push_back(m_render.owner());
    return ease(animation.easing, float(t));
}

float Window::transition(std::string_view id, float target, runtime::Duration duration, Easing easing) {
    ++m_kept->animation_calls;
    auto state = use_state<AnimationState>(id, [target] { return AnimationState{{}, target, target, true}; });
    const double total = double(duration.count());
    auto value_at = [&](const AnimationState& a, runtime::Instant now) {
        if (total <= 0 || m_reduced_motion) return a.to;
        const float t = float(std::min(1.0, double((now - a.start).count()) / total));
        return a.from + (a.to - a.from) * ease(easing, t);
    };
    const AnimationState a = state.update(m_app, [&](AnimationState& s) {
        if (target != s.to) {
            // A new target starts from wherever the value is now.
            s.from = value_at(s, m_app.now());
            s.to = target;
            s.start = m_app.now();
        }
        return s;
    });
    const float value = value_at(a, m_app.now());
    if (value != a.to && std::find(m_animating.begin(), m_animating.end(), m_render.owner()) == m_animating.end())
        m_animating.push_back(m_render.owner());
    return value;
}

}  // namespace gui
