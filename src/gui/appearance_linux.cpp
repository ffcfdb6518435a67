/*
 * Asks the portal once for the colour scheme and then follows its change signal; both paths unwrap
 * the value and end in apply, which stores the preference and calls the listener. The first read
 * is asynchronous, so dark() stays empty until an answer comes in through the event loop. A
 * listener set after that is not told the stored answer and has to read dark() itself.
 */
#include "gui/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace gui {

namespace {
constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings = "org.freedesktop.portal.Settings";

// Read answers a variant holding the variant with the value.
uint unwrap(QVariant v) {
    // Peels every layer, so the nested answer of Read and the value of the signal both end as a
    // plain number; what does not convert gives 0, no preference.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v.toUInt();
}
}  // namespace

std::optional<bool> AppearanceWatcher::dark_from_portal(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

AppearanceWatcher& AppearanceWatcher::instance() {
    static AppearanceWatcher* watcher = new AppearanceWatcher();
    return *watcher;
}

AppearanceWatcher::AppearanceWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the read is sent, so a change between the two is not missed.
    bus.connect(portal, portal_path, settings, "SettingChanged", this,
                SLOT(setting_changed(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portal, portal_path, settings, "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (reply.isError()) return;  // no portal: the palette decides
        apply(unwrap(reply.value()));
    });
}

void AppearanceWatcher::setting_changed(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return;
    apply(unwrap(value.variant()));
}

void AppearanceWatcher::apply(uint value) {
    m_dark = dark_from_portal(value);
    if (m_listener) m_listener(m_dark);
}

}  // namespace gui
