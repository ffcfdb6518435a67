#pragma once

// The painted elements as Qt's accessibility sees them: the host widget's
// interface has one child per element that carries a role, a label or a
// text, nested as the elements are, with name, role, state and bounds read
// from the window's last frame. Screen readers and test tools that walk the
// accessibility tree see the interface as drawn.

class QAccessibleInterface;
class QObject;
class QString;

namespace gui {

// Qt's factory for host widgets; the window installs it once.
QAccessibleInterface* accessible_for(const QString& key, QObject* object);
void install_accessibility();

}  // namespace gui
