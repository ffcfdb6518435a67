/*
 * Turns the notification server's D-Bus signals into calls of one handler, through a map from
 * number to tag that showing fills, a click reads and a close trims.
 */
#include "gui/notification_clicks.h"

namespace gui {

namespace {

constexpr const char* server = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";

}  // namespace

NotificationClicks::NotificationClicks(QDBusConnection bus) {
    // Qt finds the slots by these strings at run time, so a renamed slot or changed parameter must
    // be repeated here.
    bus.connect(server, server_path, server, "ActionInvoked", this, SLOT(action_invoked(uint, QString)));
    bus.connect(server, server_path, server, "NotificationClosed", this, SLOT(closed(uint, uint)));
}

std::optional<QString> NotificationClicks::tag_of(uint id) const {
    auto found = m_tags.constFind(id);
    if (found == m_tags.constEnd()) return std::nullopt;
    return *found;
}

void NotificationClicks::action_invoked(uint id, const QString& action) {
    // Another program's notification, or one of ours already closed.
    auto tag = tag_of(id);
    if (!tag || action != QStringLiteral("default") || !m_handler) return;
    m_handler(*tag);
}

void NotificationClicks::closed(uint id, uint) { m_tags.remove(id); }

}  // namespace gui
