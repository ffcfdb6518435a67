/*
 * Serves a system-wide key through the desktop portal over D-Bus. Registrations wait in a queue:
 * the first opens a session, then bind_next sends them one at a time, and each answer reports to
 * its caller and starts the next. Both portal methods go through ask, which keeps the callback in
 * m_requests under the request's object path until a Response signal or a failed call takes it
 * out. Once a key is held, the Activated and Deactivated signals reach the listener as true and
 * false.
 */
#include "app/hot_keys_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <fmt/format.h>

#include "base/log.h"

namespace {

// Letters become lower case ("A" gives "a"), since an upper-case keysym name means the shifted
// letter; names missing from the table, such as "F5" or "7", pass through unchanged.
std::string keysym_name(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> named = {
        {"Space", "space"}, {"Enter", "Return"},  {"Delete", "Delete"}, {"Backspace", "BackSpace"},
        {"Tab", "Tab"},     {"Escape", "Escape"}, {"Insert", "Insert"}, {"Home", "Home"},
        {"End", "End"},     {"PageUp", "Prior"},  {"PageDown", "Next"}, {"Up", "Up"},
        {"Down", "Down"},   {"Left", "Left"},     {"Right", "Right"},   {"Print", "Print"},
        {"Pause", "Pause"}, {"Menu", "Menu"},     {"'", "apostrophe"},  {",", "comma"},
        {"-", "minus"},     {".", "period"},      {"/", "slash"},       {";", "semicolon"},
        {"=", "equal"},     {"[", "bracketleft"}, {"\\", "backslash"},  {"]", "bracketright"},
        {"`", "grave"},
    };
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return std::string(1, char(key[0] - 'A' + 'a'));
    return key;
}

// What the desktop's Request answered, or why it did not.
std::string refusal(uint response) {
    return response == 1 ? "the desktop's dialog was dismissed" : "the desktop refused it";
}

}  // namespace

namespace app {

// The order of the fields is the wire format, a string and then a map, so the reading operator
// must take them in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.options;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.options;
    in.endStructure();
    return in;
}

void register_portal_types() {
    // A function-local static runs its initialiser once, however many services are constructed.
    static const bool done = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)done;
}

// The modifiers come in a fixed order whatever the combination: shift, super and "A" give
// "SHIFT+LOGO+a".
std::string portal_trigger(const workspace::KeyCombination& c) {
    std::string text;
    if (c.ctrl) text += "CTRL+";
    if (c.alt) text += "ALT+";
    if (c.shift) text += "SHIFT+";
    if (c.super) text += "LOGO+";
    return text + keysym_name(c.key);
}

PortalHotKeys::PortalHotKeys(QDBusConnection bus) : m_bus(std::move(bus)) {
    register_portal_types();
    // These subscriptions exist before any session does and are not tied to one, which is why both
    // slots compare the session handle themselves. Qt finds the slots by this text, so it must
    // keep matching their declarations.
    m_bus.connect(portal_service, portal_path, portal_shortcuts, "Activated", this, SLOT(activated(QDBusMessage)));
    m_bus.connect(portal_service, portal_path, portal_shortcuts, "Deactivated", this, SLOT(deactivated(QDBusMessage)));
}

PortalHotKeys::~PortalHotKeys() {
    // The desktop lets go of the keys with the session.
    if (m_session)
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(portal_service, *m_session, "org.freedesktop.portal.Session", "Close"));
}

// The portal derives a request's path from the caller's bus name and the token, so the path can be
// worked out before the call is sent. A caller named ":1.42" with token quillmarch3 gets the path
// ending in "/1_42/quillmarch3".
void PortalHotKeys::ask(const QString& method, QList<QVariant> arguments, QVariantMap options,
                        std::function<void(uint, const QVariantMap&)> answered) {
    const QString token = QStringLiteral("quillmarch%1").arg(++m_next_token);
    QString sender = m_bus.baseService().mid(1);
    sender.replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_requests[path] = std::move(answered);
    m_bus.connect(portal_service, path, portal_request, "Response", this, SLOT(responded(QDBusMessage)));
    // Must be the same token as in the path above, or the Response would arrive on a path nobody
    // listens to.
    options.insert("handle_token", token);
    // The options map is the last argument of both portal methods used here, so callers pass only
    // what comes before it.
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(portal_service, portal_path, portal_shortcuts, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        // A successful reply means only that the request was accepted; its outcome comes later in
        // the Response signal.
        if (!reply.isError()) return;
        // Extracting the entry lets the callback run at most once, whether the failed call or a
        // Response gets here first.
        auto answered = m_requests.extract(path);
        m_bus.disconnect(portal_service, path, portal_request, "Response", this, SLOT(responded(QDBusMessage)));
        // A failed call is passed on as response 2 with the bus's message under "error", so
        // callbacks handle it like a refusal but can show the better text.
        if (answered) answered.mapped()(2, {{"error", reply.error().message()}});
    });
}

void PortalHotKeys::responded(const QDBusMessage& message) {
    // The entry leaves the map before its callback runs, because the callback may call ask again
    // and add a new one.
    auto answered = m_requests.extract(message.path());
    if (!answered) return;
    m_bus.disconnect(portal_service, message.path(), portal_request, "Response", this, SLOT(responded(QDBusMessage)));
    const QList<QVariant> args = message.arguments();
    // An answer without a code counts as 2, a failure, rather than as the success that 0 stands
    // for.
    const uint response = args.size() > 0 ? args[0].toUInt() : 2;
    QVariantMap results;
    if (args.size() > 1) args[1].value<QDBusArgument>() >> results;
    answered.mapped()(response, results);
}

void PortalHotKeys::create_session() {
    // While this is set, register_key only queues, so several early registrations share one
    // session.
    m_creating = true;
    // The session token and the request token come from the same counter: on first use the session
    // gets quillmarch1, and ask then takes quillmarch2 for the request.
    ask("CreateSession", {}, {{"session_handle_token", QStringLiteral("quillmarch%1").arg(++m_next_token)}},
        [this](uint response, const QVariantMap& results) {
            // Cleared before anything is reported, so a callback that registers again after a
            // failure starts a new attempt.
            m_creating = false;
            const QString session = results.value("session_handle").toString();
            if (response != 0 || session.isEmpty()) {
                const QString error = results.value("error").toString();
                fail_waiting(error.isEmpty() ? refusal(response) : error.toStdString());
                return;
            }
            m_session = session;
            bind_next();
        });
}

void PortalHotKeys::fail_waiting(const std::string& reason) {
    // The queue is emptied first: a callback that registers again adds to the fresh queue and does
    // not disturb this loop.
    auto waiting = std::exchange(m_waiting, {});
    for (auto& w : waiting)
        w.done(base::fail(workspace::HotKeyErrorKind::Taken, fmt::format("the desktop portal: {}", reason)));
}

void PortalHotKeys::register_key(const workspace::KeyCombination& combination, Registered done) {
    m_waiting.push_back({combination, std::move(done)});
    if (!m_session) {
        if (!m_creating) create_session();
        return;
    }
    bind_next();
}

void PortalHotKeys::bind_next() {
    // One bind runs at a time. The entry being bound stays at the front until its answer comes,
    // while new ones join at the back, so the answer belongs to the front entry.
    if (m_binding || m_waiting.empty() || !m_session) return;
    m_binding = true;
    const workspace::KeyCombination combination = m_waiting.front().combination;
    QList<PortalShortcut> shortcuts = {{portal_shortcut_id,
                                        {{"description", "Show or hide the quick chat"},
                                         {"preferred_trigger", QString::fromStdString(portal_trigger(combination))}}}};
    ask("BindShortcuts", {QVariant::fromValue(QDBusObjectPath(*m_session)), QVariant::fromValue(shortcuts), QString()},
        {}, [this](uint response, const QVariantMap& results) {
            m_binding = false;
            if (m_waiting.empty()) return;
            Waiting waiting = std::move(m_waiting.front());
            // Removed before done is called, since done may register another key and change the
            // vector. If that already starts a bind, the bind_next at the end sees m_binding and
            // returns.
            m_waiting.erase(m_waiting.begin());
            if (response != 0) {
                const QString error = results.value("error").toString();
                waiting.done(base::fail(workspace::HotKeyErrorKind::Taken,
                                        error.isEmpty() ? refusal(response) : error.toStdString()));
            } else {
                // Stays empty when the desktop gives no description; the key still counts as held,
                // and trigger_text then answers nothing.
                std::string trigger;
                QList<PortalShortcut> bound;
                results.value("shortcuts").value<QDBusArgument>() >> bound;
                for (const auto& shortcut : bound)
                    if (shortcut.id == portal_shortcut_id)
                        trigger = shortcut.options.value("trigger_description").toString().toStdString();
                // Counts up before use, so the first id is 1, and ids are not reused after
                // unregister_key.
                const workspace::HotKeyId id = ++m_next_id;
                m_held[id] = trigger;
                waiting.done(id);
            }
            bind_next();
        });
}

void PortalHotKeys::unregister_key(workspace::HotKeyId id) {
    // The portal has no unbinding: presses with no key held are not passed on.
    m_held.erase(id);
}

std::optional<std::string> PortalHotKeys::trigger_text(workspace::HotKeyId id) const {
    auto it = m_held.find(id);
    if (it == m_held.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

void PortalHotKeys::activated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The first two arguments are the session handle and the shortcut's id; a signal for another
    // session is dropped here.
    if (args.size() < 2 || !m_session || args[0].value<QDBusObjectPath>().path() != *m_session) return;
    // An empty m_held means every key was unregistered, though the desktop may still report
    // presses for the binding it keeps.
    if (args[1].toString() != portal_shortcut_id || m_held.empty() || !m_listener) return;
    m_listener(true);
}

void PortalHotKeys::deactivated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || !m_session || args[0].value<QDBusObjectPath>().path() != *m_session) return;
    if (args[1].toString() != portal_shortcut_id || m_held.empty() || !m_listener) return;
    m_listener(false);
}

std::shared_ptr<workspace::HotKeyService> open_portal_hot_keys(QDBusConnection bus) {
    // interface() is null without a connection, and the query below needs it.
    if (!bus.isConnected() || !bus.interface()) return nullptr;
    // The bus daemon answers this itself; the portal is not asked until a
    // key is registered.
    if (!bus.interface()->isServiceRegistered(portal_service)) return nullptr;
    // Construction only subscribes to signals; the session is opened by the first register_key.
    return std::make_shared<PortalHotKeys>(std::move(bus));
}

}  // namespace app
