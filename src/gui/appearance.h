#pragma once

// The desktop's light or dark preference, from the freedesktop settings
// portal ("org.freedesktop.appearance" "color-scheme"), followed as it
// changes. Without a portal (or with no preference) the palette decides.
// Private to the component: windows register with the one watcher.

#include <functional>
#include <optional>

#include <QDBusVariant>
#include <QObject>

namespace gui {

class AppearanceWatcher final : public QObject {
    Q_OBJECT
public:
    // The portal's value: 1 dark, 2 light, anything else no preference.
    static std::optional<bool> dark_from_portal(uint value);
    static AppearanceWatcher& instance();
    // The last answer of the portal: dark or not; none before it answered
    // or when it has no preference.
    std::optional<bool> dark() const { return m_dark; }
    void set_listener(std::function<void(std::optional<bool>)> listener) { m_listener = std::move(listener); }

private Q_SLOTS:
    void setting_changed(const QString& group, const QString& key, const QDBusVariant& value);

private:
    AppearanceWatcher();
    void apply(uint value);
    std::optional<bool> m_dark;
    std::function<void(std::optional<bool>)> m_listener;
};

}  // namespace gui
