#pragma once

// The painted elements as Qt's accessibility sees them: the host widget's
// interface has one child per element that carries a role, a label or a
// text, or that scrolls, nested as the elements are, with name, role, state
// and bounds read from the window's last frame; a text input gives the text
// interface too. Screen readers and test tools that walk the accessibility
// tree see the interface as drawn, and hear after each frame what changed:
// the focus, names, values and the text and cursor of inputs.

#include <functional>
#include <string>
#include <unordered_map>

#include <QString>

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;

namespace gui {

class Window;

// Qt's factory for host widgets; the window installs it once.
QAccessibleInterface* accessible_for(const QString& key, QObject* object);
void install_accessibility();

// Where the change events go: Qt's accessibility when an assistive tool
// listens (the default), or a test's recorder. Nothing is compared while
// nobody listens.
using AccessEventSink = std::function<void(QAccessibleEvent&)>;
void set_access_event_sink(AccessEventSink sink);

// What a window's accessibility tree said at its last frame, to tell what
// changed since.
class AccessChanges {
public:
    void frame_drawn(Window& window);

private:
    struct Seen {
        QString name;
        QString value;
        int cursor = -1;
        bool checked = false;
        bool disabled = false;
    };
    std::unordered_map<std::string, Seen> m_seen;
    std::string m_focused;
    bool m_listening = false;
};

}  // namespace gui
