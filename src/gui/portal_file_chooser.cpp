/*
 * Shows the desktop's file picker through its D-Bus portal and hands over to another prompter when
 * the portal cannot serve. A prompt becomes one self-owned request, which first subscribes to the
 * answer signal at a path it works out itself, then sends the call without blocking. The call's
 * reply only confirms that path or reports an error; the user's choice comes later, in the signal.
 * A request ends either by giving its answer or by running the fallback, and whichever happens
 * empties both callbacks before the object deletes itself through the event loop.
 */
#include "gui/portal_file_chooser.h"

#include <atomic>
#include <utility>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>

#include "base/log.h"

// The portal's filters, a(sa(us)): each a name with its patterns, a kind
// 0 being a glob.
namespace gui::portal {
struct Pattern {
    uint kind = 0;
    QString pattern;
};
struct Filter {
    QString name;
    QList<Pattern> patterns;
};
using Filters = QList<Filter>;
}  // namespace gui::portal

// The macro has to stand at global scope, so gui::portal is closed before it and reopened after.
Q_DECLARE_METATYPE(gui::portal::Pattern)
Q_DECLARE_METATYPE(gui::portal::Filter)

namespace gui::portal {

// Qt finds the D-Bus signature by streaming a default-built value through this operator, so the
// order and types of the fields are the wire format: uint then string gives (us). The reading
// operator must take them in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const Pattern& pattern) {
    out.beginStructure();
    out << pattern.kind << pattern.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Pattern& pattern) {
    in.beginStructure();
    in >> pattern.kind >> pattern.pattern;
    in.endStructure();
    return in;
}
// The nested list is streamed with Pattern's operator above, which makes the whole (sa(us)).
QDBusArgument& operator<<(QDBusArgument& out, const Filter& filter) {
    out.beginStructure();
    out << filter.name << filter.patterns;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Filter& filter) {
    in.beginStructure();
    in >> filter.name >> filter.patterns;
    in.endStructure();
    return in;
}

// The accepted names first, where the portal starts, then every file.
QVariant filters_of(const QStringList& name_patterns) {
    // Runs once, on the first call, and must come before the variant is sent: QtDBus cannot
    // marshal a custom type it has no registration for, and that holds for the lists as well as
    // their elements.
    [[maybe_unused]] static const bool registered = [] {
        qDBusRegisterMetaType<Pattern>();
        qDBusRegisterMetaType<QList<Pattern>>();
        qDBusRegisterMetaType<Filter>();
        qDBusRegisterMetaType<Filters>();
        return true;
    }();
    // For "*.png" and "*.jpg" the result is ("Accepted files", [(0, "*.png"), (0, "*.jpg")])
    // followed by ("All files", [(0, "*")]).
    Filter accepted{QStringLiteral("Accepted files"), {}};
    for (const QString& pattern : name_patterns) accepted.patterns.push_back({0, pattern});
    return QVariant::fromValue(Filters{accepted, Filter{QStringLiteral("All files"), {{0, QStringLiteral("*")}}}});
}

}  // namespace gui::portal

namespace gui {

namespace {

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooser_interface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString request_interface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answer codes: the user chose, the user cancelled, and any
// other end (the portal could not show its picker).
constexpr uint chose = 0;
constexpr uint cancelled = 1;

// Each request in the process needs its own token, or two open pickers would share one object
// path. The counter is raised before use, so the first is quillmarch1.
QString next_token() {
    static std::atomic<unsigned> count{0};
    return QStringLiteral("quillmarch%1").arg(++count);
}

// Where the portal puts the request's object, from the caller's own name
// on the bus, so that its answer is listened for before it can come.
QString request_path(const QDBusConnection& bus, const QString& token) {
    // A bus name of ":1.42" with token "quillmarch3" ends in request/1_42/quillmarch3. Object
    // paths allow neither the colon nor the dot.
    QString sender = bus.baseService();
    if (sender.startsWith(':')) sender.remove(0, 1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// A folder as the portal takes it: its path's bytes with a closing NUL.
QByteArray folder_bytes(const QString& folder) {
    QByteArray bytes = folder.toUtf8();
    // QByteArray's own terminator is not counted in its size and would not be sent, so "/tmp" has
    // to grow to five bytes here.
    bytes.append('\0');
    return bytes;
}

class PortalPathPrompter final : public PathPrompter {
public:
    PortalPathPrompter(QDBusConnection bus, std::shared_ptr<PathPrompter> fallback)
        : m_bus(std::move(bus)), m_fallback(std::move(fallback)) {}

    void prompt(const PathPromptOptions& options, PathAnswer answer) override {
        // Both callbacks below need the one answer, though just one of them gets to use it, so
        // they share it. The fallback and the options are captured by value because they may be
        // needed long after this call has returned.
        auto shared = std::make_shared<PathAnswer>(std::move(answer));
        PortalFileRequest::ask(
            m_bus, options, [shared](std::optional<std::vector<QString>> paths) { (*shared)(std::move(paths)); },
            [fallback = m_fallback, options, shared] {
                fallback->prompt(options,
                                 [shared](std::optional<std::vector<QString>> paths) { (*shared)(std::move(paths)); });
            });
    }

private:
    QDBusConnection m_bus;
    std::shared_ptr<PathPrompter> m_fallback;
};

}  // namespace

PortalFileRequest::PortalFileRequest(QDBusConnection bus, PathAnswer answer, std::function<void()> no_portal)
    : m_bus(std::move(bus)), m_answer(std::move(answer)), m_no_portal(std::move(no_portal)) {}

void PortalFileRequest::ask(QDBusConnection bus, const PathPromptOptions& options, PathAnswer answer,
                            std::function<void()> no_portal) {
    // Here the fallback runs before ask returns, and no request is created.
    if (!bus.isConnected()) {
        no_portal();
        return;
    }
    // Nothing else owns the request; response() and no_answer() delete it.
    auto* request = new PortalFileRequest(bus, std::move(answer), std::move(no_portal));
    const QString token = next_token();
    request->listen_at(request_path(bus, token));

    // A save name decides first, and the folder, multiple and pattern options then go unread.
    // Without one, folders alone asks for directories, while folders together with files takes the
    // file branch.
    const bool saving = !options.save_name.isEmpty();
    QVariantMap asked;
    asked.insert(QStringLiteral("handle_token"), token);
    asked.insert(QStringLiteral("modal"), true);
    if (!options.confirm_label.isEmpty()) asked.insert(QStringLiteral("accept_label"), options.confirm_label);
    if (!options.start_folder.isEmpty())
        asked.insert(QStringLiteral("current_folder"), folder_bytes(options.start_folder));
    QString title;
    if (saving) {
        // The name is offered whole, its suffix in it: one added after the
        // portal's answer would write over a file the portal never asked
        // about replacing.
        asked.insert(QStringLiteral("current_name"), options.save_name);
        title = QStringLiteral("Save");
    } else if (options.folders && !options.files) {
        asked.insert(QStringLiteral("directory"), true);
        asked.insert(QStringLiteral("multiple"), options.multiple);
        title = options.multiple ? QStringLiteral("Choose folders") : QStringLiteral("Choose a folder");
    } else {
        asked.insert(QStringLiteral("multiple"), options.multiple);
        if (!options.name_patterns.isEmpty())
            asked.insert(QStringLiteral("filters"), portal::filters_of(options.name_patterns));
        title = options.multiple ? QStringLiteral("Choose files") : QStringLiteral("Choose a file");
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal_service, portal_path, chooser_interface,
                                       saving ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    call << QString() << title << asked;
    // The watcher is the request's child and the request is the connection's context, so once the
    // request is gone the lambda can no longer run with its raw pointer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // No portal on this bus, or none with a file chooser.
            QM_INFO("the desktop portal's file chooser did not answer ({}): showing the program's own",
                    reply.error().message().toStdString());
            request->no_answer();
            return;
        }
        // A portal older than the handle token names its own object.
        if (const QString path = reply.value().path(); path != request->m_listened) request->listen_at(path);
    });
}

// Drops the old subscription before making the new one, so a request hears one path at a time. The
// slot is matched by its signature text, which must agree with the declaration.
void PortalFileRequest::listen_at(const QString& path) {
    if (!m_listened.isEmpty())
        m_bus.disconnect(portal_service, m_listened, request_interface, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
    m_listened = path;
    m_bus.connect(portal_service, path, request_interface, QStringLiteral("Response"), this,
                  SLOT(response(uint, QVariantMap)));
}

void PortalFileRequest::no_answer() {
    // Emptied before it is called, so it cannot run twice. Clearing the answer next makes a late
    // signal return at the top of response().
    if (m_no_portal) std::exchange(m_no_portal, {})();
    m_answer = {};
    deleteLater();
}

void PortalFileRequest::response(uint code, const QVariantMap& results) {
    // Deletion is deferred, so a signal can still arrive after the request has ended; an empty
    // answer marks that state.
    if (!m_answer) return;
    if (code != chose && code != cancelled) {
        QM_INFO("the desktop portal could not show its file chooser (answer {}): showing the program's own", code);
        no_answer();
        return;
    }
    // Stays empty on cancel, and is emptied again if no local file is left, so a caller that gets
    // a list can count on at least one path.
    std::optional<std::vector<QString>> paths;
    if (code == chose) {
        paths.emplace();
        for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
            const QUrl url(uri);
            // The portal hands local files only; anything else is not a path here.
            if (url.isLocalFile()) paths->push_back(url.toLocalFile());
        }
        if (paths->empty()) paths.reset();
    }
    // Both callbacks are cleared before the answer runs, so nothing it sets off can answer again
    // or start the fallback.
    m_no_portal = {};
    std::exchange(m_answer, {})(std::move(paths));
    deleteLater();
}

// The fallback must not be null: it is called unchecked when the portal fails.
std::shared_ptr<PathPrompter> portal_path_prompter(QDBusConnection bus, std::shared_ptr<PathPrompter> fallback) {
    return std::make_shared<PortalPathPrompter>(std::move(bus), std::move(fallback));
}

}  // namespace gui
