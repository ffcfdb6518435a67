#pragma once

// Clicks on the desktop's notifications. The notification server numbers
// what it shows and tells a click (its "default" action) and a close by that
// number; the program knows its notifications by tag ("schedule-12",
// "todo-4"), so the numbers of the ones still shown are kept with their tags.

#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace gui {

class NotificationClicks final : public QObject {
    Q_OBJECT
public:
    // Listens on that bus from now on.
    explicit NotificationClicks(QDBusConnection bus);

    void shown(uint id, const QString& tag) { m_tags.insert(id, tag); }
    std::optional<QString> tag_of(uint id) const;
    // Gets the tag of every clicked notification of the program's.
    void set_handler(std::function<void(const QString& tag)> handler) { m_handler = std::move(handler); }

private Q_SLOTS:
    void action_invoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    QHash<uint, QString> m_tags;
    std::function<void(const QString&)> m_handler;
};

}  // namespace gui
