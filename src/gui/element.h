#pragma once

// Elements: cheap values that a view builds afresh on every frame. The
// window lays them out, paints them and routes input to their handlers.
//
//   return div()
//       .id("chat-header")
//       .flex_row().items_center().gap(rem(0.25)).px(rem(0.5))
//       .border_b(1).border_color(theme.border)
//       .child(div().grow().basis(px(0)).min_w(px(0)).truncate().text_size(rem(0.875)).child(title))
//       .child(svg("icons/plus.svg").size(rem(1)).tooltip("New chat").on_click(...));
//
// An Element is a handle to its node: copying it shares the node, so build a
// tree by passing elements into `child`, and do not put one element into two
// places.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QString>

#include "gui/events.h"
#include "gui/keys/keys.h"
#include "gui/style.h"

class QPainter;

namespace runtime {
class App;
}

namespace gui {

class Window;
class Element;
class AnyView;
struct ScrollState;
struct FocusState;
struct ListRender;
struct TextInputRender;
class TextClient;
struct TextSource;

// Scroll position of one scrolling element, shared between a view and the
// element it draws (so that the view can read or set the offset).
class ScrollHandle {
public:
    ScrollHandle();
    QPointF offset() const;
    void set_offset(QPointF offset);
    // The largest offset the content allows, as of the last layout.
    QPointF max_offset() const;
    // The bounds of the scrolling element at its last layout.
    QRectF bounds() const;
    // Scrolls so that the child with this index is in view.
    void scroll_to_child(std::size_t index);
    const std::shared_ptr<ScrollState>& state() const { return m_state; }

private:
    std::shared_ptr<ScrollState> m_state;
};

// Where the accessibility tree places an element; most elements are plain
// groups or texts, and the kit sets the rest.
enum class AccessRole : std::uint8_t {
    None,
    Group,
    Text,
    Button,
    CheckBox,
    TextInput,
    List,
    ListItem,
    Image,
    Dialog,
    Menu,
    MenuItem,
    Tab,
    Link,
    ScrollArea,
    Tooltip,
    Alert,
};

struct TextRun {
    std::string text;
    TextStyle style;
    std::optional<QColor> background;
};

enum class ElementKind : std::uint8_t { Div, Text, Svg, Img, Canvas, View, List, TextInput };

using ClickHandler = std::function<void(const ClickEvent&, Window&, runtime::App&)>;
using MouseDownHandler = std::function<void(const MouseDownEvent&, Window&, runtime::App&)>;
using MouseUpHandler = std::function<void(const MouseUpEvent&, Window&, runtime::App&)>;
using MouseMoveHandler = std::function<void(const MouseMoveEvent&, Window&, runtime::App&)>;
using ScrollWheelHandler = std::function<void(const ScrollWheelEvent&, Window&, runtime::App&)>;
using HoverHandler = std::function<void(bool hovered, Window&, runtime::App&)>;
using LayoutHandler = std::function<void(const QRectF& bounds, Window&, runtime::App&)>;
using ModifiersChangedHandler = std::function<void(const ModifiersChangedEvent&, Window&, runtime::App&)>;
using CanvasPaint = std::function<void(QPainter&, const QRectF& bounds, const Window&)>;
using TooltipBuilder = std::function<Element(Window&, runtime::App&)>;

// An action or key handler on an element, with the window and the
// application it runs in.
struct ElementActionListener {
    ActionTypeId type;
    DispatchPhase phase = DispatchPhase::Bubble;
    std::function<void(const AnyAction&, ActionEvent&, Window&, runtime::App&)> handler;
};
struct ElementKeyListener {
    DispatchPhase phase = DispatchPhase::Bubble;
    std::function<void(KeyDownEvent&, Window&, runtime::App&)> handler;
};

// Which element has the keyboard: a handle that a view keeps and gives to
// the element it draws with `track_focus`.
class FocusHandle {
public:
    FocusHandle();
    bool operator==(const FocusHandle& other) const { return m_state == other.m_state; }
    // Whether this element has the focus, or contains the one that has it.
    bool is_focused(const Window& window) const;
    bool contains_focused(const Window& window) const;
    void focus(Window& window) const;
    const std::shared_ptr<FocusState>& state() const { return m_state; }

private:
    std::shared_ptr<FocusState> m_state;
};

struct DropTarget {
    std::type_index type;
    std::function<void(const std::any& payload, Window&, runtime::App&)> handler;
};

// Pointer handlers run as keys do: the capture ones from the outermost
// element under the pointer in, then the bubble ones from the innermost out;
// a handler that stops propagation ends the walk.
struct Interactivity {
    std::vector<ClickHandler> click;
    std::vector<MouseDownHandler> mouse_down;
    std::vector<MouseDownHandler> mouse_down_out;
    std::vector<MouseUpHandler> mouse_up;
    std::vector<MouseUpHandler> mouse_up_out;
    std::vector<MouseMoveHandler> mouse_move;
    std::vector<ScrollWheelHandler> scroll_wheel;
    std::vector<ClickHandler> capture_click;
    std::vector<MouseDownHandler> capture_mouse_down;
    std::vector<MouseUpHandler> capture_mouse_up;
    std::vector<MouseMoveHandler> capture_mouse_move;
    std::vector<ScrollWheelHandler> capture_scroll_wheel;
    std::vector<HoverHandler> hover;
    std::vector<LayoutHandler> layout;
    std::vector<ModifiersChangedHandler> modifiers_changed;
    std::optional<PaintStyle> hover_style;
    std::optional<PaintStyle> active_style;
    std::optional<PaintStyle> drag_over_style;
    std::string group;
    std::vector<std::pair<std::string, PaintStyle>> group_hover;
    std::optional<std::string> tooltip_text;
    TooltipBuilder tooltip;
    bool tooltip_hoverable = false;
    bool tooltip_when_cut = false;
    std::optional<FocusHandle> focus;
    KeyContext key_context;
    std::vector<ElementActionListener> actions;
    std::vector<ElementKeyListener> keys;
    std::optional<std::any> drag_payload;
    TooltipBuilder drag_preview;
    std::vector<DropTarget> drops;
    HoverHandler drag_hover;
    std::function<void(const std::vector<QString>& paths, Window&, runtime::App&)> drop_paths;
    std::optional<ScrollHandle> scroll;
    bool block_mouse = false;
    bool disabled = false;
};

struct ElementNode {
    ElementKind kind = ElementKind::Div;
    Style style;
    std::string id;
    std::string key;
    std::vector<Element> children;

    std::string text;
    std::vector<TextRun> runs;
    bool selectable = false;
    // A text of runs that is a paragraph of its own in the selection (its
    // copy goes on lines of its own), not a run within the text around it.
    bool selects_as_block = false;
    // Where the text stands in the document its view draws from, for a
    // selection whose ends lie where the view built nothing.
    std::shared_ptr<const TextSource> text_source;
    bool shimmer = false;
    QString source;  // svg path or image path
    QImage image;
    // The identity of an in-memory picture (0: none): its scaled copy is
    // kept in the window's cache under it until the picture is released.
    std::uint64_t picture_id = 0;
    // The picture keeps its aspect, centred in its box.
    bool contain = false;
    CanvasPaint canvas;
    std::shared_ptr<AnyView> view;
    std::shared_ptr<ListRender> list;
    std::shared_ptr<TextInputRender> input;
    // An element that edits a text of its own takes typed text and the
    // input method through this when it has the focus.
    std::shared_ptr<TextClient> text_client;
    bool deferred = false;                            // painted above the rest of the window
    bool own_scroll_bar = false;                      // the framework draws no scroll bar over it
    std::optional<std::pair<int, QPointF>> anchored;  // corner and offset, see Element::anchored

    AccessRole role = AccessRole::None;
    std::string label;
    std::optional<bool> checked;
    bool selected = false;

    std::unique_ptr<Interactivity> interactivity;
    Interactivity& interact() {
        if (!interactivity) interactivity = std::make_unique<Interactivity>();
        return *interactivity;
    }
};

class Element {
public:
    Element() = default;
    explicit Element(std::shared_ptr<ElementNode> node) : m_node(std::move(node)) {}
    // Text children may be written as plain strings.
    Element(std::string_view text);
    Element(const char* text) : Element(std::string_view(text)) {}
    Element(const std::string& text) : Element(std::string_view(text)) {}

    explicit operator bool() const { return m_node != nullptr; }
    ElementNode* node() const { return m_node.get(); }
    const std::shared_ptr<ElementNode>& shared_node() const { return m_node; }

    // ----- Identity
    // A kebab-case id: the key of element state and of test lookups.
    Element& id(std::string v) {
        return set([&](ElementNode& n) { n.id = std::move(v); });
    }
    // Tells list children apart when their order changes.
    Element& key(std::string v) {
        return set([&](ElementNode& n) { n.key = std::move(v); });
    }

    // ----- Children
    Element& child(Element c) {
        if (c && m_node) m_node->children.push_back(std::move(c));
        return *this;
    }
    Element& children(std::vector<Element> cs) {
        for (auto& c : cs) child(std::move(c));
        return *this;
    }
    template <class F>
    Element& when(bool condition, F&& f) {
        if (condition) f(*this);
        return *this;
    }

    // ----- Layout
    Element& flex() {
        return style([](Style& s) { s.display = Display::Flex; });
    }
    Element& hidden() {
        return style([](Style& s) { s.display = Display::None; });
    }
    Element& invisible() {
        return style([](Style& s) { s.visibility = Visibility::Hidden; });
    }
    Element& flex_row() {
        return style([](Style& s) { s.direction = FlexDirection::Row; });
    }
    Element& flex_col() {
        return style([](Style& s) { s.direction = FlexDirection::Column; });
    }
    Element& flex_wrap() {
        return style([](Style& s) { s.wrap = FlexWrap::Wrap; });
    }
    Element& grow(float g = 1.0f) {
        return style([&](Style& s) { s.grow = g; });
    }
    Element& shrink(float f = 1.0f) {
        return style([&](Style& s) { s.shrink = f; });
    }
    Element& flex_none() {
        return style([](Style& s) {
            s.grow = 0;
            s.shrink = 0;
        });
    }
    // grow 1, shrink 1, basis 0: takes an equal share of the room.
    Element& flex_1() {
        return style([](Style& s) {
            s.grow = 1;
            s.shrink = 1;
            s.basis = gui::px(0);
        });
    }
    Element& basis(Length l) {
        return style([&](Style& s) { s.basis = l; });
    }
    Element& w(Length l) {
        return style([&](Style& s) { s.width = l; });
    }
    Element& h(Length l) {
        return style([&](Style& s) { s.height = l; });
    }
    Element& size(Length l) { return w(l).h(l); }
    Element& w_full() { return w(full()); }
    Element& h_full() { return h(full()); }
    Element& size_full() { return w_full().h_full(); }
    Element& min_w(Length l) {
        return style([&](Style& s) { s.min_width = l; });
    }
    Element& min_h(Length l) {
        return style([&](Style& s) { s.min_height = l; });
    }
    Element& max_w(Length l) {
        return style([&](Style& s) { s.max_width = l; });
    }
    Element& max_h(Length l) {
        return style([&](Style& s) { s.max_height = l; });
    }
    Element& aspect_ratio(float r) {
        return style([&](Style& s) { s.aspect_ratio = r; });
    }
    Element& p(Length l) {
        return style([&](Style& s) { s.padding = Edges<Length>::all(l); });
    }
    Element& px(Length l) {
        return style([&](Style& s) {
            s.padding.left = l;
            s.padding.right = l;
        });
    }
    Element& py(Length l) {
        return style([&](Style& s) {
            s.padding.top = l;
            s.padding.bottom = l;
        });
    }
    Element& pt(Length l) {
        return style([&](Style& s) { s.padding.top = l; });
    }
    Element& pr(Length l) {
        return style([&](Style& s) { s.padding.right = l; });
    }
    Element& pb(Length l) {
        return style([&](Style& s) { s.padding.bottom = l; });
    }
    Element& pl(Length l) {
        return style([&](Style& s) { s.padding.left = l; });
    }
    Element& m(Length l) {
        return style([&](Style& s) { s.margin = Edges<Length>::all(l); });
    }
    Element& mx(Length l) {
        return style([&](Style& s) {
            s.margin.left = l;
            s.margin.right = l;
        });
    }
    Element& my(Length l) {
        return style([&](Style& s) {
            s.margin.top = l;
            s.margin.bottom = l;
        });
    }
    Element& mt(Length l) {
        return style([&](Style& s) { s.margin.top = l; });
    }
    Element& mr(Length l) {
        return style([&](Style& s) { s.margin.right = l; });
    }
    Element& mb(Length l) {
        return style([&](Style& s) { s.margin.bottom = l; });
    }
    Element& ml(Length l) {
        return style([&](Style& s) { s.margin.left = l; });
    }
    Element& gap(Length l) {
        return style([&](Style& s) {
            s.row_gap = l;
            s.column_gap = l;
        });
    }
    Element& gap_x(Length l) {
        return style([&](Style& s) { s.column_gap = l; });
    }
    Element& gap_y(Length l) {
        return style([&](Style& s) { s.row_gap = l; });
    }
    Element& items_start() {
        return style([](Style& s) { s.align_items = Align::Start; });
    }
    Element& items_end() {
        return style([](Style& s) { s.align_items = Align::End; });
    }
    Element& items_center() {
        return style([](Style& s) { s.align_items = Align::Center; });
    }
    Element& items_stretch() {
        return style([](Style& s) { s.align_items = Align::Stretch; });
    }
    Element& items_baseline() {
        return style([](Style& s) { s.align_items = Align::Baseline; });
    }
    Element& self_start() {
        return style([](Style& s) { s.align_self = Align::Start; });
    }
    Element& self_end() {
        return style([](Style& s) { s.align_self = Align::End; });
    }
    Element& self_center() {
        return style([](Style& s) { s.align_self = Align::Center; });
    }
    Element& self_stretch() {
        return style([](Style& s) { s.align_self = Align::Stretch; });
    }
    Element& content_start() {
        return style([](Style& s) { s.align_content = Align::Start; });
    }
    Element& content_center() {
        return style([](Style& s) { s.align_content = Align::Center; });
    }
    Element& content_end() {
        return style([](Style& s) { s.align_content = Align::End; });
    }
    Element& content_stretch() {
        return style([](Style& s) { s.align_content = Align::Stretch; });
    }
    Element& justify_start() {
        return style([](Style& s) { s.justify = Justify::Start; });
    }
    Element& justify_end() {
        return style([](Style& s) { s.justify = Justify::End; });
    }
    Element& justify_center() {
        return style([](Style& s) { s.justify = Justify::Center; });
    }
    Element& justify_between() {
        return style([](Style& s) { s.justify = Justify::SpaceBetween; });
    }
    Element& justify_around() {
        return style([](Style& s) { s.justify = Justify::SpaceAround; });
    }
    Element& justify_evenly() {
        return style([](Style& s) { s.justify = Justify::SpaceEvenly; });
    }
    Element& relative() {
        return style([](Style& s) { s.position = Position::Relative; });
    }
    Element& absolute() {
        return style([](Style& s) { s.position = Position::Absolute; });
    }
    // See Style::content_width.
    Element& content_width() {
        return style([](Style& s) { s.content_width = true; });
    }
    Element& top(Length l) {
        return style([&](Style& s) { s.inset.top = l; });
    }
    Element& right(Length l) {
        return style([&](Style& s) { s.inset.right = l; });
    }
    Element& bottom(Length l) {
        return style([&](Style& s) { s.inset.bottom = l; });
    }
    Element& left(Length l) {
        return style([&](Style& s) { s.inset.left = l; });
    }
    Element& inset(Length l) {
        return style([&](Style& s) { s.inset = Edges<Length>::all(l); });
    }
    Element& overflow_hidden() {
        return style([](Style& s) {
            s.overflow_x = Overflow::Hidden;
            s.overflow_y = Overflow::Hidden;
        });
    }
    Element& overflow_x_hidden() {
        return style([](Style& s) { s.overflow_x = Overflow::Hidden; });
    }
    Element& overflow_y_hidden() {
        return style([](Style& s) { s.overflow_y = Overflow::Hidden; });
    }
    Element& overflow_x_scroll() {
        return style([](Style& s) { s.overflow_x = Overflow::Scroll; });
    }
    Element& overflow_y_scroll() {
        return style([](Style& s) { s.overflow_y = Overflow::Scroll; });
    }
    Element& overflow_scroll() { return overflow_x_scroll().overflow_y_scroll(); }
    // The scroll offset of a scrolling element lives in the handle; without
    // one it is kept as element state under the element's id.
    Element& track_scroll(ScrollHandle handle) {
        return set([&](ElementNode& n) { n.interact().scroll = std::move(handle); });
    }

    // ----- Paint
    Element& bg(QColor c) {
        return style([&](Style& s) { s.background = Fill::solid(c); });
    }
    Element& bg(Fill f) {
        return style([&](Style& s) { s.background = f; });
    }
    Element& border(float w = 1.0f) {
        return style([&](Style& s) { s.border_widths = Edges<float>::all(w); });
    }
    Element& border_t(float w = 1.0f) {
        return style([&](Style& s) { s.border_widths.top = w; });
    }
    Element& border_r(float w = 1.0f) {
        return style([&](Style& s) { s.border_widths.right = w; });
    }
    Element& border_b(float w = 1.0f) {
        return style([&](Style& s) { s.border_widths.bottom = w; });
    }
    Element& border_l(float w = 1.0f) {
        return style([&](Style& s) { s.border_widths.left = w; });
    }
    Element& border_color(QColor c) {
        return style([&](Style& s) { s.border_color = c; });
    }
    Element& rounded(Length r) {
        return style([&](Style& s) { s.radius = Corners<Length>::all(r); });
    }
    // Fully round: a radius of half the smaller side.
    Element& rounded_full() { return rounded(gui::px(1e6f)); }
    Element& rounded_corners(Corners<Length> r) {
        return style([&](Style& s) { s.radius = r; });
    }
    Element& shadow(BoxShadow sh) {
        return style([&](Style& s) { s.shadows.push_back(sh); });
    }
    // A picture keeps its aspect ratio, as large as its box allows and
    // centred in it.
    Element& object_contain() {
        return set([](ElementNode& n) { n.contain = true; });
    }
    Element& opacity(float o) {
        return style([&](Style& s) { s.opacity = o; });
    }
    Element& cursor(Qt::CursorShape c) {
        return style([&](Style& s) { s.cursor = c; });
    }
    Element& cursor_pointer() { return cursor(Qt::PointingHandCursor); }
    Element& hover(PaintStyle p) {
        return set([&](ElementNode& n) { n.interact().hover_style = p; });
    }
    Element& active(PaintStyle p) {
        return set([&](ElementNode& n) { n.interact().active_style = p; });
    }
    // Names this element as a hover group; descendants style themselves with
    // group_hover while the pointer is anywhere over it.
    Element& group(std::string name) {
        return set([&](ElementNode& n) { n.interact().group = std::move(name); });
    }
    // While a drag that this element would take rests over it.
    Element& drag_over(PaintStyle p) {
        return set([&](ElementNode& n) { n.interact().drag_over_style = p; });
    }
    Element& group_hover(std::string name, PaintStyle p) {
        return set([&](ElementNode& n) { n.interact().group_hover.emplace_back(std::move(name), p); });
    }

    // ----- Text (inherited by descendants)
    Element& font_family(std::string f) {
        return style([&](Style& s) { s.text.family = std::move(f); });
    }
    Element& text_size(Length l) {
        return style([&](Style& s) { s.text.size = l; });
    }
    Element& text_xs() { return text_size(rem(0.75f)); }
    Element& text_sm() { return text_size(rem(0.875f)); }
    Element& text_base() { return text_size(rem(1.0f)); }
    Element& text_lg() { return text_size(rem(1.125f)); }
    Element& font_weight(int w) {
        return style([&](Style& s) { s.text.weight = w; });
    }
    Element& font_medium() { return font_weight(500); }
    Element& font_semibold() { return font_weight(600); }
    Element& font_bold() { return font_weight(700); }
    Element& italic() {
        return style([](Style& s) { s.text.italic = true; });
    }
    Element& underline() {
        return style([](Style& s) { s.text.underline = true; });
    }
    Element& line_through() {
        return style([](Style& s) { s.text.strikethrough = true; });
    }
    Element& text_color(QColor c) {
        return style([&](Style& s) { s.text.color = c; });
    }
    Element& line_height(Length l) {
        return style([&](Style& s) { s.text.line_height = l; });
    }
    // Every character in a cell of this width, as in a terminal's grid; a
    // text of one line whose characters the font draws one cell wide needs
    // no shaping then and is drawn from the font's glyphs as they are.
    Element& text_cells(float width) {
        return style([&](Style& s) { s.text.cell_width = width; });
    }
    Element& whitespace_nowrap() {
        return style([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; });
    }
    Element& whitespace_normal() {
        return style([](Style& s) { s.text.white_space = WhiteSpace::Normal; });
    }
    Element& text_ellipsis() {
        return style([](Style& s) { s.text.ellipsis = true; });
    }
    // One line, cut with an ellipsis; the element clips its overflow, so it
    // may become narrower than its text.
    Element& truncate() {
        return overflow_hidden().style([](Style& s) {
            s.text.white_space = WhiteSpace::NoWrap;
            s.text.ellipsis = true;
        });
    }
    Element& line_clamp(int lines) {
        return overflow_hidden().style([&](Style& s) {
            s.text.line_clamp = lines;
            s.text.ellipsis = true;
        });
    }
    Element& text_left() {
        return style([](Style& s) { s.text.align = TextAlign::Left; });
    }
    Element& text_center() {
        return style([](Style& s) { s.text.align = TextAlign::Center; });
    }
    Element& text_right() {
        return style([](Style& s) { s.text.align = TextAlign::Right; });
    }
    // Texts under this element join the window-wide text selection.
    Element& selectable(bool on = true) {
        return set([&](ElementNode& n) { n.selectable = on; });
    }
    Element& selects_as_block() {
        return set([](ElementNode& n) { n.selects_as_block = true; });
    }
    Element& text_source(std::shared_ptr<const TextSource> source) {
        return set([&](ElementNode& n) { n.text_source = std::move(source); });
    }

    // ----- Input
    Element& on_click(ClickHandler h) {
        return set([&](ElementNode& n) { n.interact().click.push_back(std::move(h)); });
    }
    Element& on_mouse_down(MouseDownHandler h) {
        return set([&](ElementNode& n) { n.interact().mouse_down.push_back(std::move(h)); });
    }
    // A press anywhere outside this element and its descendants, after the
    // handlers of what was pressed: how popovers and menus close on a click
    // elsewhere.
    Element& on_mouse_down_out(MouseDownHandler h) {
        return set([&](ElementNode& n) { n.interact().mouse_down_out.push_back(std::move(h)); });
    }
    // A release anywhere outside this element and its descendants, after
    // the handlers of what was under the pointer: how a drag that began
    // elsewhere, or left the window's element, still hears its end.
    Element& on_mouse_up_out(MouseUpHandler h) {
        return set([&](ElementNode& n) { n.interact().mouse_up_out.push_back(std::move(h)); });
    }
    Element& on_mouse_up(MouseUpHandler h) {
        return set([&](ElementNode& n) { n.interact().mouse_up.push_back(std::move(h)); });
    }
    Element& on_mouse_move(MouseMoveHandler h) {
        return set([&](ElementNode& n) { n.interact().mouse_move.push_back(std::move(h)); });
    }
    Element& on_scroll_wheel(ScrollWheelHandler h) {
        return set([&](ElementNode& n) { n.interact().scroll_wheel.push_back(std::move(h)); });
    }
    // The same in the capture phase: before the elements inside this one.
    Element& capture_click(ClickHandler h) {
        return set([&](ElementNode& n) { n.interact().capture_click.push_back(std::move(h)); });
    }
    Element& capture_mouse_down(MouseDownHandler h) {
        return set([&](ElementNode& n) { n.interact().capture_mouse_down.push_back(std::move(h)); });
    }
    Element& capture_mouse_up(MouseUpHandler h) {
        return set([&](ElementNode& n) { n.interact().capture_mouse_up.push_back(std::move(h)); });
    }
    Element& capture_mouse_move(MouseMoveHandler h) {
        return set([&](ElementNode& n) { n.interact().capture_mouse_move.push_back(std::move(h)); });
    }
    Element& capture_scroll_wheel(ScrollWheelHandler h) {
        return set([&](ElementNode& n) { n.interact().capture_scroll_wheel.push_back(std::move(h)); });
    }
    Element& on_hover(HoverHandler h) {
        return set([&](ElementNode& n) { n.interact().hover.push_back(std::move(h)); });
    }
    // Called after every layout with the element's bounds, before painting.
    Element& on_layout(LayoutHandler h) {
        return set([&](ElementNode& n) { n.interact().layout.push_back(std::move(h)); });
    }
    // Every change of the held modifier keys, wherever the focus is: each
    // element of the last frame that asks hears it, in tree order.
    Element& on_modifiers_changed(ModifiersChangedHandler h) {
        return set([&](ElementNode& n) { n.interact().modifiers_changed.push_back(std::move(h)); });
    }
    // Mouse events stop here instead of reaching what lies beneath.
    Element& occlude() {
        return set([](ElementNode& n) { n.interact().block_mouse = true; });
    }
    // A scrolling element that draws its own bar: the framework adds none.
    Element& own_scroll_bar() {
        return set([](ElementNode& n) { n.own_scroll_bar = true; });
    }
    // A disabled element ignores the pointer and reports itself disabled.
    Element& disabled(bool d = true) {
        return set([&](ElementNode& n) { n.interact().disabled = d; });
    }
    Element& tooltip(std::string text) {
        return set([&](ElementNode& n) { n.interact().tooltip_text = std::move(text); });
    }
    Element& tooltip(TooltipBuilder build) {
        return set([&](ElementNode& n) { n.interact().tooltip = std::move(build); });
    }
    // The tooltip shows only while a text inside this element is drawn cut
    // with an ellipsis: a label that fits says all it has already.
    Element& tooltip_when_cut(std::string text) {
        return set([&](ElementNode& n) {
            n.interact().tooltip_text = std::move(text);
            n.interact().tooltip_when_cut = true;
        });
    }
    // The tooltip stays while the pointer moves onto it.
    Element& hoverable_tooltip(TooltipBuilder build) {
        return set([&](ElementNode& n) {
            n.interact().tooltip = std::move(build);
            n.interact().tooltip_hoverable = true;
        });
    }
    // A press here that moves a few pixels starts a drag carrying `payload`;
    // `preview` (optional) draws what follows the pointer. The element under
    // the pointer that has an `on_drop<T>` for the same T takes it.
    template <class T>
    Element& on_drag(T payload, TooltipBuilder preview = {}) {
        return set([&](ElementNode& n) {
            n.interact().drag_payload = std::any(std::move(payload));
            n.interact().drag_preview = std::move(preview);
        });
    }
    template <class T, class F>
    Element& on_drop(F&& fn) {
        return set([&](ElementNode& n) {
            n.interact().drops.push_back(
                DropTarget{std::type_index(typeid(T)),
                           [fn = std::forward<F>(fn)](const std::any& payload, Window& w, runtime::App& app) mutable {
                               if (auto* v = std::any_cast<T>(&payload)) fn(*v, w, app);
                           }});
        });
    }
    // An in-window drag that this element takes came over it (true) or
    // left it, dropped or was cancelled (false).
    Element& on_drag_hover(HoverHandler fn) {
        return set([&](ElementNode& n) { n.interact().drag_hover = std::move(fn); });
    }
    // Paths and URLs dropped from outside the program: local files as paths,
    // anything else as its URL.
    Element& on_drop_paths(std::function<void(const std::vector<QString>&, Window&, runtime::App&)> fn) {
        return set([&](ElementNode& n) { n.interact().drop_paths = std::move(fn); });
    }

    // ----- Focus and actions
    // The element takes the focus when clicked and sits on the focus path.
    Element& track_focus(FocusHandle handle) {
        return set([&](ElementNode& n) { n.interact().focus = std::move(handle); });
    }
    // A key context such as "Workspace" or "Terminal mode=full", which
    // bindings' predicates test.
    Element& key_context(std::string_view context) {
        return set([&](ElementNode& n) {
            auto parsed = KeyContext::parse(context);
            n.interact().key_context = parsed ? std::move(*parsed) : KeyContext(std::string(context));
        });
    }
    Element& key_context(KeyContext context) {
        return set([&](ElementNode& n) { n.interact().key_context = std::move(context); });
    }
    // Bubble phase: runs when the focus is here or below and takes the
    // action unless it calls `window.propagate()` (or event.propagate()).
    // `fn` is (const A&, Window&, App&) or (const A&, ActionEvent&, Window&, App&).
    template <ActionType A, class F>
    Element& on_action(F&& fn) {
        return add_action<A>(DispatchPhase::Bubble, std::forward<F>(fn));
    }
    // Capture phase: runs on the way down from the root, before the focused
    // element's own handlers; it lets the action go on unless it stops it.
    template <ActionType A, class F>
    Element& capture_action(F&& fn) {
        return add_action<A>(DispatchPhase::Capture, std::forward<F>(fn));
    }
    // Bubble phase for an action known by its type alone, as a listener that
    // hands on whole families of commands takes them.
    Element& on_action_of(ActionTypeId type, std::function<void(const AnyAction&, Window&, runtime::App&)> fn) {
        return set([&](ElementNode& n) {
            n.interact().actions.push_back(
                ElementActionListener{type, DispatchPhase::Bubble,
                                      [fn = std::move(fn)](const AnyAction& action, ActionEvent&, Window& w,
                                                           runtime::App& app) { fn(action, w, app); }});
        });
    }
    // The types of the actions the element listens to, in the order added.
    std::vector<ActionTypeId> action_types() const {
        std::vector<ActionTypeId> types;
        if (m_node && m_node->interactivity)
            for (const ElementActionListener& l : m_node->interactivity->actions) types.push_back(l.type);
        return types;
    }
    // A key that no binding took, on the way up from the focused element.
    Element& on_key_down(std::function<void(KeyDownEvent&, Window&, runtime::App&)> fn) {
        return set([&](ElementNode& n) { n.interact().keys.push_back({DispatchPhase::Bubble, std::move(fn)}); });
    }
    Element& capture_key_down(std::function<void(KeyDownEvent&, Window&, runtime::App&)> fn) {
        return set([&](ElementNode& n) { n.interact().keys.push_back({DispatchPhase::Capture, std::move(fn)}); });
    }

    // Typed text and the input method go to `client` while this element has
    // the focus (see gui/text_input/text_client.h).
    Element& text_client(std::shared_ptr<TextClient> client) {
        return set([&](ElementNode& n) { n.text_client = std::move(client); });
    }

    // ----- Accessibility
    Element& role(AccessRole r) {
        return set([&](ElementNode& n) { n.role = r; });
    }
    Element& label(std::string l) {
        return set([&](ElementNode& n) { n.label = std::move(l); });
    }
    Element& checked(bool c) {
        return set([&](ElementNode& n) { n.checked = c; });
    }
    Element& selected(bool s = true) {
        return set([&](ElementNode& n) { n.selected = s; });
    }

    // ----- Overlay placement
    // Painted after the rest of the window, above everything else.
    Element& deferred() {
        return set([](ElementNode& n) { n.deferred = true; });
    }

    // Direct style access for what the builder does not cover.
    template <class F>
    Element& style(F&& f) {
        if (m_node) f(m_node->style);
        return *this;
    }
    template <class F>
    Element& set(F&& f) {
        if (m_node) f(*m_node);
        return *this;
    }

private:
    template <ActionType A, class F>
    Element& add_action(DispatchPhase phase, F&& fn) {
        return set([&](ElementNode& n) {
            n.interact().actions.push_back(ElementActionListener{
                action_type_id<A>(), phase,
                [fn = std::forward<F>(fn)](const AnyAction& action, ActionEvent& event, Window& w,
                                           runtime::App& app) mutable {
                    const A* typed = action.as<A>();
                    if (!typed) return;
                    if constexpr (std::invocable<F&, const A&, ActionEvent&, Window&, runtime::App&>) {
                        fn(*typed, event, w, app);
                    } else {
                        fn(*typed, w, app);
                    }
                }});
        });
    }

    std::shared_ptr<ElementNode> m_node;
};

// A flex container (a row unless told otherwise).
Element div();
Element text(std::string text);
// Text made of runs, each with its own style over the inherited one.
Element styled_text(std::vector<TextRun> runs);
// Text that shimmers while something is under way.
Element shimmer_text(std::string text);
// An icon from the icon set (or a file path), tinted with the text colour.
Element svg(QString path);
// A picture from a file (decoded in the background and cached) or in memory.
Element img(QString path);
Element img(QImage image);
// Where a picture element draws inside its content box: the whole box, or
// for `object_contain` the largest centred rectangle of the picture's aspect.
QRectF picture_rect(const ElementNode& picture, const QRectF& content);
// An in-memory picture known by its identity (see `ImageCache::picture`).
Element img(QImage image, std::uint64_t picture_id);
// Paints itself with `paint`; sized like a div.
Element canvas(CanvasPaint paint);
// A popover against its parent (the anchor), painted above the window and
// kept inside it. `corner` is the popover's corner that touches the anchor:
// 0 top left (below the anchor, left edges aligned), 1 top right (below,
// right edges aligned), 2 bottom right and 3 bottom left (above). It flips
// to the other side when the window has no room below (or above).
Element anchored(int corner = 0, QPointF offset = {});
// A popover beside its anchor, top edges level (moved by `offset`): to the
// right of it, or to its left when the window has no room on the right, as a
// submenu opens beside its menu rather than over it.
inline constexpr int anchor_beside = 4;
Element anchored_beside(QPointF offset = {});

}  // namespace gui
