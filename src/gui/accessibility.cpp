/*
 * Presents the elements of a window's drawn frame to Qt accessibility as a tree, and announces
 * what changed between frames. Qt asks the installed factory for a host widget's interface, and
 * that root hands out one registered interface per exposed element. An element interface keeps a
 * path instead of a node and looks the node up in the window's present frame for its answers, so
 * it survives redraws. After a frame is drawn, frame_drawn compares names, values, cursors, check
 * marks and focus with those it recorded before, sends the events, and then releases the
 * interfaces whose paths are gone.
 */
#include "gui/accessibility.h"

#include <unordered_map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include "gui/host.h"
#include "gui/input.h"
#include "gui/text_input/utf16.h"
#include "gui/window.h"

namespace gui {

namespace {

// Group and None leave the switch and become Grouping, as would a role added to the enum without a
// case here.
QAccessible::Role qt_role(AccessRole role) {
    switch (role) {
        case AccessRole::Button:
            return QAccessible::Button;
        case AccessRole::CheckBox:
            return QAccessible::CheckBox;
        case AccessRole::TextInput:
            return QAccessible::EditableText;
        case AccessRole::List:
            return QAccessible::List;
        case AccessRole::ListItem:
            return QAccessible::ListItem;
        case AccessRole::Image:
            return QAccessible::Graphic;
        case AccessRole::Dialog:
            return QAccessible::Dialog;
        case AccessRole::Menu:
            return QAccessible::PopupMenu;
        case AccessRole::MenuItem:
            return QAccessible::MenuItem;
        case AccessRole::Tab:
            return QAccessible::PageTab;
        case AccessRole::Link:
            return QAccessible::Link;
        case AccessRole::ScrollArea:
            return QAccessible::Pane;
        case AccessRole::Tooltip:
            return QAccessible::ToolTip;
        case AccessRole::Alert:
            return QAccessible::AlertMessage;
        case AccessRole::Text:
            return QAccessible::StaticText;
        case AccessRole::Group:
        case AccessRole::None:
            break;
    }
    return QAccessible::Grouping;
}

bool scrolls(const ElementNode& e) {
    return e.kind == ElementKind::List || e.style.overflow_x == Overflow::Scroll ||
           e.style.overflow_y == Overflow::Scroll;
}

// Decides which nodes get an interface of their own. exposed_children looks through nodes that
// fail this test, and ElementAccessible::parent skips them on the way up, so both have to use the
// same test or parent and child would disagree. A plain unlabelled box around a text, for example,
// vanishes, and the text becomes a child of the box's nearest exposed ancestor.
bool exposed(const FrameNode& n) {
    const ElementNode& e = *n.element;
    if (e.role != AccessRole::None || !e.label.empty()) return true;
    if (e.kind == ElementKind::Text || e.kind == ElementKind::TextInput || scrolls(e)) return true;
    return e.interactivity && !e.interactivity->click.empty();
}

// A role set on the element wins. Otherwise the order of the tests decides: a clickable text stays
// static text, and a clickable scroll area becomes a button.
QAccessible::Role role_of(const ElementNode& e) {
    if (e.role == AccessRole::None) {
        if (e.kind == ElementKind::Text) return QAccessible::StaticText;
        if (e.interactivity && !e.interactivity->click.empty()) return QAccessible::Button;
        if (scrolls(e)) return QAccessible::Pane;
    }
    return qt_role(e.role);
}

// The nearest exposed descendants of a frame node (or of the roots).
std::vector<int> exposed_children(const Frame& frame, int parent) {
    std::vector<int> out;
    std::vector<int> todo;
    // A negative parent stands for the host widget, so the walk starts at the nodes that have no
    // parent themselves.
    if (parent < 0) {
        for (std::size_t i = 0; i < frame.nodes.size(); ++i)
            if (frame.nodes[i].parent < 0) todo.push_back(int(i));
    } else {
        todo = frame.nodes[std::size_t(parent)].children;
    }
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        int i = todo.back();
        todo.pop_back();
        const FrameNode& n = frame.nodes[std::size_t(i)];
        // Skipping here drops the whole subtree, because the children are never pushed.
        if (!n.visible) continue;
        if (exposed(n)) {
            // The walk stops at an exposed node, since what lies below it belongs to that node's
            // own child list.
            out.push_back(i);
            continue;
        }
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) todo.push_back(*it);
    }
    return out;
}

class HostAccessible;

// One element, found again by its path in every frame.
class ElementAccessible final : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    // The host is borrowed, and lookups go through it unchecked, so it must be alive whenever this
    // object is asked anything.
    ElementAccessible(HostAccessible* host, std::string path) : m_host(host), m_path(std::move(path)) {}
    // The text interface is offered only while the present frame has an input at this path. The
    // cast matters because the result is a void pointer: the second base may lie at another
    // address than the object itself.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && input()) return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }
    bool isValid() const override { return node() != nullptr; }
    // With no QObject to be found by, an element is reached through the id that
    // HostAccessible::element registers.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override {
        const FrameNode* n = node();
        return n ? role_of(*n->element) : QAccessible::NoRole;
    }
    QAccessible::State state() const override;
    const std::string& path() const { return m_path; }
    const FrameNode* node() const;

    // The text interface of an input, in UTF-16 positions as Qt counts.
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    // The model holds a single selection, so adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    // A selection whose two ends are equal is just the caret.
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    // The end is exclusive: for "abcd", 1 to 3 gives "bc".
    QString text(int start, int end) const override { return full_text().mid(start, end - start); }
    int characterCount() const override { return int(full_text().size()); }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

private:
    // The result belongs to the element in the present frame, so fetch it again for each call
    // instead of keeping it.
    TextInputRender* input() const {
        const FrameNode* n = node();
        return n ? n->element->input.get() : nullptr;
    }
    QString full_text() const {
        const TextInputRender* in = input();
        return in ? to_qstring(in->model.readable_text()) : QString();
    }
    // The model counts UTF-8 bytes and Qt counts UTF-16 units: after "é", byte 2 is position 1.
    // Both this and byte_of dereference input() unchecked, so callers must have tested it first.
    int position_of(std::size_t byte) const { return int(utf16_position(input()->model.readable_text(), byte)); }
    // Positions from outside are clamped before conversion: in a text of 5 units, -1 becomes 0 and
    // 9 becomes 5.
    std::size_t byte_of(int position) const {
        return utf8_offset(input()->model.readable_text(), std::size_t(std::clamp(position, 0, characterCount())));
    }
    // The input's origin in global coordinates, where its text starts.
    QPointF text_origin() const;

    HostAccessible* m_host;
    // A path stays meaningful when a new frame brings new nodes, which a node pointer or index
    // would not.
    std::string m_path;
};

// Root of the tree, which replaces the widget's own children with the exposed roots of the frame.
// Child lists are worked out again on each query, so an index holds only for the frame it was
// asked in. Qt's queries are const, hence the mutable caches.
class HostAccessible final : public QAccessibleWidget {
public:
    explicit HostAccessible(HostWidget* widget, Window* window)
        : QAccessibleWidget(widget, QAccessible::Client), m_window(window) {}
    int childCount() const override { return int(exposed_children(frame(), -1).size()); }
    QAccessibleInterface* child(int index) const override {
        auto kids = exposed_children(frame(), -1);
        if (index < 0 || index >= int(kids.size())) return nullptr;
        return element(frame().nodes[std::size_t(kids[std::size_t(index)])].path);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Another kind of interface, or null, fails the cast and gives -1. Children are matched by
        // path, not by address.
        auto* e = dynamic_cast<const ElementAccessible*>(child);
        if (!e) return -1;
        auto kids = exposed_children(frame(), -1);
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (frame().nodes[std::size_t(kids[i])].path == e->path()) return int(i);
        return -1;
    }
    // The point is in global coordinates, as is the rectangle it is compared with.
    QAccessibleInterface* childAt(int x, int y) const override {
        // What is painted last lies on top.
        auto kids = exposed_children(frame(), -1);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            QAccessibleInterface* iface = element(frame().nodes[std::size_t(*it)].path);
            if (iface->rect().contains(x, y)) return iface;
        }
        return nullptr;
    }
    const Frame& frame() const { return m_window->frame(); }
    Window* gui_window() const { return m_window; }
    QWidget* host_widget() const { return widget(); }
    // One interface per path, registered with Qt, which owns it.
    QAccessibleInterface* element(const std::string& path) const {
        auto it = m_elements.find(path);
        if (it != m_elements.end()) {
            // The map keeps ids instead of pointers, so an interface that Qt has already deleted
            // shows up as null here. A new one is then made and its id replaces the old.
            if (QAccessible::accessibleInterface(it->second)) return QAccessible::accessibleInterface(it->second);
        }
        auto* iface = new ElementAccessible(const_cast<HostAccessible*>(this), path);
        m_elements[path] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }
    // Lets go of the interfaces of elements that are no longer drawn.
    void forget_gone() {
        for (auto it = m_elements.begin(); it != m_elements.end();) {
            // Being in the frame's nodes is enough to stay: an element that is present but
            // invisible keeps its interface.
            if (find(it->first)) {
                ++it;
                continue;
            }
            // An id that Qt has already let go must not be deleted again, but its map entry still
            // goes.
            if (QAccessible::accessibleInterface(it->second)) QAccessible::deleteAccessibleInterface(it->second);
            it = m_elements.erase(it);
        }
    }
    // Returns a pointer into the frame's node vector, valid until that frame is replaced, or null
    // when the path is absent.
    const FrameNode* find(const std::string& path) const {
        const Frame& f = frame();
        // The count is compared as well, so nodes added or removed under the same frame number
        // also cause a rebuild and no stored index can point past the end.
        if (m_indexed_frame != f.number || m_indexed_count != f.nodes.size()) {
            m_index.clear();
            // emplace leaves an existing entry alone, so of two nodes with the same path the first
            // is found.
            for (std::size_t i = 0; i < f.nodes.size(); ++i) m_index.emplace(f.nodes[i].path, i);
            m_indexed_frame = f.number;
            m_indexed_count = f.nodes.size();
        }
        auto it = m_index.find(path);
        return it == m_index.end() ? nullptr : &f.nodes[it->second];
    }

private:
    Window* m_window;
    mutable std::unordered_map<std::string, QAccessible::Id> m_elements;
    // The frame's nodes by path, made again for each frame.
    mutable std::unordered_map<std::string, std::size_t> m_index;
    // Together with the count of 0 this makes the first lookup build the index: even a frame with
    // this very number would differ in count as soon as it had a node.
    mutable std::uint64_t m_indexed_frame = ~std::uint64_t(0);
    mutable std::size_t m_indexed_count = 0;
};

const FrameNode* ElementAccessible::node() const { return m_host->find(m_path); }

QWindow* ElementAccessible::window() const { return m_host->window(); }

// Climbs to the nearest exposed ancestor, the reverse of exposed_children. The host answers when
// there is none, or when the element itself is gone.
QAccessibleInterface* ElementAccessible::parent() const {
    const FrameNode* n = node();
    if (!n) return m_host;
    for (int p = n->parent; p >= 0; p = m_host->frame().nodes[std::size_t(p)].parent) {
        const FrameNode& pn = m_host->frame().nodes[std::size_t(p)];
        if (exposed(pn)) return m_host->element(pn.path);
    }
    return m_host;
}

QAccessibleInterface* ElementAccessible::child(int index) const {
    const FrameNode* n = node();
    if (!n) return nullptr;
    // find returns a pointer into this same vector, so subtracting the vector's start gives the
    // node's index.
    const int self = int(n - m_host->frame().nodes.data());
    auto kids = exposed_children(m_host->frame(), self);
    if (index < 0 || index >= int(kids.size())) return nullptr;
    return m_host->element(m_host->frame().nodes[std::size_t(kids[std::size_t(index)])].path);
}

int ElementAccessible::childCount() const {
    const FrameNode* n = node();
    if (!n) return 0;
    return int(exposed_children(m_host->frame(), int(n - m_host->frame().nodes.data())).size());
}

int ElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    auto* e = dynamic_cast<const ElementAccessible*>(child);
    const FrameNode* n = node();
    if (!e || !n) return -1;
    auto kids = exposed_children(m_host->frame(), int(n - m_host->frame().nodes.data()));
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (m_host->frame().nodes[std::size_t(kids[i])].path == e->path()) return int(i);
    return -1;
}

// Tries later children first, as the host does, and gives null when the point hits none of them,
// even if it lies inside this element.
QAccessibleInterface* ElementAccessible::childAt(int x, int y) const {
    const FrameNode* n = node();
    if (!n) return nullptr;
    auto kids = exposed_children(m_host->frame(), int(n - m_host->frame().nodes.data()));
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        QAccessibleInterface* iface = m_host->element(m_host->frame().nodes[std::size_t(*it)].path);
        if (iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
}

// Both outputs are zeroed first, so a missing input, an index other than 0 or an empty selection
// reads as 0 to 0.
void ElementAccessible::selection(int index, int* start, int* end) const {
    *start = 0;
    *end = 0;
    const TextInputRender* in = input();
    if (!in || index != 0 || in->model.selection().empty()) return;
    *start = position_of(in->model.selection().start());
    *end = position_of(in->model.selection().end());
}

// A bare caret counts as no selection, which keeps the count at 0 or 1 and in step with
// selection().
int ElementAccessible::selectionCount() const {
    const TextInputRender* in = input();
    return in && !in->model.selection().empty() ? 1 : 0;
}

// Collapses the selection to the cursor and leaves the text alone: with 2 to 6 selected and the
// cursor at 6, both ends become 6.
void ElementAccessible::removeSelection(int index) {
    if (index == 0) setCursorPosition(cursorPosition());
}

void ElementAccessible::setSelection(int index, int start, int end) {
    TextInputRender* in = input();
    Window* w = m_host->gui_window();
    if (!in || index != 0) return;
    // Converted only after the null check above, because byte_of needs the input.
    const TextSelection selection{byte_of(start), byte_of(end)};
    // The change is made through the app's update and the input's own edit, not on the model
    // directly. The lambdas capture locals by reference, so they have to run before update
    // returns.
    w->app().update(
        [&](runtime::App& app) { in->edit(*w, app, [&](TextInputModel& m) { m.set_selection(selection); }); });
}

int ElementAccessible::cursorPosition() const {
    const TextInputRender* in = input();
    return in ? position_of(in->model.cursor()) : 0;
}

// Scrolling moves the text against its box: with the content at x 10 and a scroll of 30, the text
// starts at -20 in the widget. The widget's global corner is then added.
QPointF ElementAccessible::text_origin() const {
    const FrameNode* n = node();
    const TextInputRender* in = input();
    if (!n || !in || !m_host->host_widget()) return {};
    const QPointF local = n->content.topLeft() - QPointF(in->scroll_x, in->scroll_y);
    return QPointF(m_host->host_widget()->mapToGlobal(QPoint(0, 0))) + local;
}

QRect ElementAccessible::characterRect(int offset) const {
    const TextInputRender* in = input();
    if (!in || !in->shaped || in->model.shows_placeholder() || offset < 0 || offset >= characterCount()) return {};
    // The width is the distance between two carets: carets at 10 and 18 give 8. At the end of a
    // line the next caret sits elsewhere, so half the height is used, 10 for a height of 20.
    // Asking for offset + 1 stays in range because offset is below the character count.
    const QRectF at = in->shaped->caret_rect(offset);
    const QRectF next = in->shaped->caret_rect(offset + 1);
    // The last character of a line has no neighbour on its line to end at.
    const double right = next.top() == at.top() && next.left() > at.left() ? next.left() : at.left() + at.height() / 2;
    // Rounds outward to whole pixels, so the character stays covered.
    return QRectF(at.topLeft(), QPointF(right, at.bottom())).translated(text_origin()).toAlignedRect();
}

// The reverse of characterRect: the global point is moved into the text's own coordinates before
// the hit test. -1 means there is no typed text to hit.
int ElementAccessible::offsetAtPoint(const QPoint& point) const {
    const TextInputRender* in = input();
    if (!in || !in->shaped || in->model.shows_placeholder()) return -1;
    return in->shaped->offset_at(QPointF(point) - text_origin());
}

QString ElementAccessible::text(QAccessible::Text t) const {
    const FrameNode* n = node();
    if (!n) return {};
    const ElementNode& e = *n->element;
    if (t == QAccessible::Name) {
        // An input with a label gives the label as its name and its content as its value. Without
        // a label, the content serves as both.
        if (!e.label.empty()) return QString::fromStdString(e.label);
        if (e.input) return QString::fromStdString(e.input->model.readable_text());
        return QString::fromStdString(m_host->frame().text_of(*n));
    }
    if (t == QAccessible::Description && e.interactivity && e.interactivity->tooltip_text)
        return QString::fromStdString(*e.interactivity->tooltip_text);
    if (t == QAccessible::Value && e.input) return QString::fromStdString(e.input->model.readable_text());
    return {};
}

// Rounds the bounds outward, then maps only the corner to global coordinates and keeps the size.
QRect ElementAccessible::rect() const {
    const FrameNode* n = node();
    if (!n || !m_host->host_widget()) return {};
    const QRect local = n->bounds.toAlignedRect();
    return QRect(m_host->host_widget()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State ElementAccessible::state() const {
    QAccessible::State s;
    const FrameNode* n = node();
    if (!n) {
        // For an element that is gone, invalid is the one flag set, and the rest keep their
        // defaults.
        s.invalid = true;
        return s;
    }
    const ElementNode& e = *n->element;
    Window* w = m_host->gui_window();
    s.invisible = !w->is_shown(*n);
    if (e.interactivity) {
        s.disabled = e.interactivity->disabled;
        if (e.interactivity->focus) {
            s.focusable = true;
            s.focused = e.interactivity->focus->is_focused(*w);
        }
    }
    // checked is optional: no value means the element cannot be checked at all, while false means
    // checkable but unchecked.
    if (e.checked) {
        s.checkable = true;
        s.checked = *e.checked;
    }
    s.selected = e.selected;
    s.editable = e.kind == ElementKind::TextInput;
    if (e.input) s.multiLine = e.input->options.mode == InputMode::MultiLine;
    return s;
}

// One sink shared by all windows, made on first use. While it is empty, events go to Qt.
AccessEventSink& event_sink() {
    static AccessEventSink sink;
    return sink;
}

}  // namespace

void set_access_event_sink(AccessEventSink sink) { event_sink() = std::move(sink); }

// Call this once the window holds its new frame. It compares that frame with m_seen and m_focused
// from the call before, then replaces both.
void AccessChanges::frame_drawn(Window& window) {
    const bool listening = bool(event_sink()) || QAccessible::isActive();
    if (!listening || !window.widget()) {
        // Forgetting the old state lets a later listener start from a fresh record instead of
        // getting changes against a stale one.
        m_listening = false;
        m_seen.clear();
        m_focused.clear();
        return;
    }
    // What was said before anyone listened is nothing to announce.
    const bool announce = m_listening;
    // The first frame with a listener is only recorded, and events start with the next one.
    m_listening = true;
    // The query reaches accessible_for through Qt. The cast fails if the widget got some other
    // interface, and then there is no tree to report on.
    auto* host = dynamic_cast<HostAccessible*>(QAccessible::queryAccessibleInterface(window.widget()));
    if (!host) return;
    auto send = [&](QAccessibleEvent& event) {
        if (!announce) return;
        if (event_sink()) {
            event_sink()(event);
        } else {
            QAccessible::updateAccessibility(&event);
        }
    };
    const Frame& frame = window.frame();
    // Filled anew for each frame, so elements that have gone drop out without a removal step.
    std::unordered_map<std::string, Seen> seen;
    std::string focused;
    for (const FrameNode& n : frame.nodes) {
        if (!n.visible || !exposed(n)) continue;
        QAccessibleInterface* iface = host->element(n.path);
        const ElementNode& e = *n.element;
        Seen now;
        now.name = iface->text(QAccessible::Name);
        if (e.input) {
            now.value = to_qstring(e.input->model.readable_text());
            now.cursor = int(utf16_position(e.input->model.readable_text(), e.input->model.cursor()));
        }
        // No check mark counts as unchecked, so gaining an unchecked one sends no event.
        now.checked = e.checked.value_or(false);
        now.disabled = e.interactivity && e.interactivity->disabled;
        if (e.interactivity && e.interactivity->focus && e.interactivity->focus->is_focused(window)) focused = n.path;
        // An element without an earlier record has nothing to compare with and gets none of the
        // change events below, though it can still get the focus event.
        auto before = m_seen.find(n.path);
        if (before != m_seen.end()) {
            const Seen& was = before->second;
            if (was.name != now.name) {
                QAccessibleEvent event(iface, QAccessible::NameChanged);
                send(event);
            }
            if (e.input && was.value != now.value) {
                // The change is told as a whole replacement from position 0, not as the smallest
                // edit: "cat" to "cart" says that "cat" went and "cart" came.
                QAccessibleTextUpdateEvent text(iface, 0, was.value, now.value);
                send(text);
                QAccessibleValueChangeEvent value(iface, now.value);
                send(value);
            }
            // Sent after the text events, so the new position refers to text the listener has
            // already been told about.
            if (e.input && was.cursor != now.cursor) {
                QAccessibleTextCursorEvent cursor(iface, now.cursor);
                send(cursor);
            }
            if (was.checked != now.checked || was.disabled != now.disabled) {
                // These flags say which states changed, not what they are now: unchecking also
                // sets changed.checked to true, and the listener reads the new value from state().
                QAccessible::State changed;
                changed.checked = was.checked != now.checked;
                changed.disabled = was.disabled != now.disabled;
                QAccessibleStateChangeEvent state(iface, changed);
                send(state);
            }
        }
        seen.emplace(n.path, std::move(now));
    }
    // Losing focus altogether sends nothing but still clears m_focused below, so coming back to
    // the same element is announced again.
    if (focused != m_focused && !focused.empty()) {
        QAccessibleEvent event(host->element(focused), QAccessible::Focus);
        send(event);
    }
    m_seen = std::move(seen);
    m_focused = std::move(focused);
    // Comes last because the events above carry interface pointers, which must not be deleted
    // before they are sent.
    host->forget_gone();
}

// Factory for Qt, which takes over the interface it returns. Null leaves the object to Qt's other
// factories.
QAccessibleInterface* accessible_for(const QString&, QObject* object) {
    // The web engine asks for its own items, which are no widgets, while it
    // is still making them.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* host = dynamic_cast<HostWidget*>(static_cast<QWidget*>(object));
    // HostAccessible uses its window unchecked, so none is made for a host without one.
    if (!host || !host->gui_window()) return nullptr;
    return new HostAccessible(host, host->gui_window());
}

// The static makes repeated calls install the factory just once. Call it before Qt first asks
// about a host widget: Qt keeps the interface it gets, and frame_drawn would then find one of
// another type.
void install_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessible_for);
        return true;
    }();
    (void)installed;
}

}  // namespace gui
