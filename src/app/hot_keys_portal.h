#pragma once

// The desktop portal's global shortcuts, for desktops that keep their keys
// to themselves (Wayland): the program asks for the key, the desktop (often
// after asking the user) binds it and says which keys it bound, and tells of
// each press. Every call is answered on the event loop, never waited for.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace/app/quick_chat_shortcut.h"

namespace app {

inline constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
inline constexpr const char* portal_shortcuts = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* portal_request = "org.freedesktop.portal.Request";
// The one shortcut the program binds; the desktop keeps its keys by this id.
inline constexpr const char* portal_shortcut_id = "quick-chat";

// One entry of the portal's a(sa{sv}) list of shortcuts.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);
// Lets the bus carry lists of them; once is enough, more do no harm.
void register_portal_types();

// "CTRL+ALT+space": the trigger the portal is asked to prefer.
std::string portal_trigger(const workspace::KeyCombination& combination);

class PortalHotKeys final : public QObject, public workspace::HotKeyService {
    Q_OBJECT
public:
    explicit PortalHotKeys(QDBusConnection bus);
    ~PortalHotKeys() override;
    PortalHotKeys(const PortalHotKeys&) = delete;
    PortalHotKeys& operator=(const PortalHotKeys&) = delete;

    void set_listener(std::function<void(bool)> listener) override { m_listener = std::move(listener); }
    void register_key(const workspace::KeyCombination& combination, Registered done) override;
    void unregister_key(workspace::HotKeyId id) override;
    std::optional<std::string> trigger_text(workspace::HotKeyId id) const override;

private Q_SLOTS:
    void responded(const QDBusMessage& message);
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);

private:
    struct Waiting {
        workspace::KeyCombination combination;
        Registered done;
    };
    // Asks the portal with a token of its own, listening on the request's
    // path first so that no answer comes before the listener.
    void ask(const QString& method, QList<QVariant> arguments, QVariantMap options,
             std::function<void(uint, const QVariantMap&)> answered);
    void create_session();
    void bind_next();
    void fail_waiting(const std::string& reason);

    QDBusConnection m_bus;
    std::function<void(bool)> m_listener;
    std::optional<QString> m_session;
    bool m_creating = false;
    bool m_binding = false;
    std::vector<Waiting> m_waiting;
    std::map<workspace::HotKeyId, std::string> m_held;
    std::map<QString, std::function<void(uint, const QVariantMap&)>> m_requests;
    workspace::HotKeyId m_next_id = 0;
    std::uint64_t m_next_token = 0;
};

// The portal's service when the session bus has it; none otherwise.
std::shared_ptr<workspace::HotKeyService> open_portal_hot_keys(QDBusConnection bus);

}  // namespace app

Q_DECLARE_METATYPE(app::PortalShortcut)
