#include "gui/accessibility.h"

#include <unordered_map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include "gui/host.h"
#include "gui/input.h"
#include "gui/window.h"

namespace gui {

namespace {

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
            return QAccessible::ScrollBar;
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

bool exposed(const FrameNode& n) {
    const ElementNode& e = *n.element;
    if (e.role != AccessRole::None || !e.label.empty()) return true;
    if (e.kind == ElementKind::Text || e.kind == ElementKind::TextInput) return true;
    return e.interactivity && !e.interactivity->click.empty();
}

// The nearest exposed descendants of a frame node (or of the roots).
std::vector<int> exposed_children(const Frame& frame, int parent) {
    std::vector<int> out;
    std::vector<int> todo;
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
        if (!n.visible) continue;
        if (exposed(n)) {
            out.push_back(i);
            continue;
        }
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) todo.push_back(*it);
    }
    return out;
}

class HostAccessible;

// One element, found again by its path in every frame.
class ElementAccessible final : public QAccessibleInterface {
public:
    ElementAccessible(HostAccessible* host, std::string path) : m_host(host), m_path(std::move(path)) {}
    bool isValid() const override { return node() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override {
        const FrameNode* n = node();
        if (!n) return QAccessible::NoRole;
        if (n->element->role == AccessRole::None) {
            if (n->element->kind == ElementKind::Text) return QAccessible::StaticText;
            if (n->element->interactivity && !n->element->interactivity->click.empty()) return QAccessible::Button;
        }
        return qt_role(n->element->role);
    }
    QAccessible::State state() const override;
    const std::string& path() const { return m_path; }
    const FrameNode* node() const;

private:
    HostAccessible* m_host;
    std::string m_path;
};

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
        auto* e = dynamic_cast<const ElementAccessible*>(child);
        if (!e) return -1;
        auto kids = exposed_children(frame(), -1);
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (frame().nodes[std::size_t(kids[i])].path == e->path()) return int(i);
        return -1;
    }
    const Frame& frame() const { return m_window->frame(); }
    Window* gui_window() const { return m_window; }
    QWidget* host_widget() const { return widget(); }
    // One interface per path, registered with Qt, which owns it.
    QAccessibleInterface* element(const std::string& path) const {
        auto it = m_elements.find(path);
        if (it != m_elements.end()) {
            if (QAccessible::accessibleInterface(it->second)) return QAccessible::accessibleInterface(it->second);
        }
        auto* iface = new ElementAccessible(const_cast<HostAccessible*>(this), path);
        m_elements[path] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }
    const FrameNode* find(const std::string& path) const {
        for (const auto& n : frame().nodes)
            if (n.path == path) return &n;
        return nullptr;
    }

private:
    Window* m_window;
    mutable std::unordered_map<std::string, QAccessible::Id> m_elements;
};

const FrameNode* ElementAccessible::node() const { return m_host->find(m_path); }

QWindow* ElementAccessible::window() const { return m_host->window(); }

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

QString ElementAccessible::text(QAccessible::Text t) const {
    const FrameNode* n = node();
    if (!n) return {};
    const ElementNode& e = *n->element;
    if (t == QAccessible::Name) {
        if (!e.label.empty()) return QString::fromStdString(e.label);
        if (e.input) return QString::fromStdString(e.input->model.text());
        return QString::fromStdString(m_host->frame().text_of(*n));
    }
    if (t == QAccessible::Description && e.interactivity && e.interactivity->tooltip_text)
        return QString::fromStdString(*e.interactivity->tooltip_text);
    if (t == QAccessible::Value && e.input) return QString::fromStdString(e.input->model.text());
    return {};
}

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
    if (e.checked) {
        s.checkable = true;
        s.checked = *e.checked;
    }
    s.selected = e.selected;
    s.editable = e.kind == ElementKind::TextInput;
    return s;
}

}  // namespace

QAccessibleInterface* accessible_for(const QString&, QObject* object) {
    auto* host = dynamic_cast<HostWidget*>(object);
    if (!host || !host->gui_window()) return nullptr;
    return new HostAccessible(host, host->gui_window());
}

void install_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessible_for);
        return true;
    }();
    (void)installed;
}

}  // namespace gui
