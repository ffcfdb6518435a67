#include <filesystem>
#include <memory>
#include <utility>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include "base/log.h"
#include "gui/notification_clicks.h"
#include "gui/path_picker.h"
#include "gui/portal_file_chooser.h"
#include "gui/services.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

class SystemClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasText()) return std::nullopt;
        return to_utf8(data->text());
    }
    std::uint64_t mark() override {
        // Another program's copy takes the clipboard's ownership from this one.
        return QGuiApplication::clipboard()->ownsClipboard() ? m_writes : 0;
    }
    void write(const ClipboardText& content) override {
        ++m_writes;
        auto data = std::make_unique<QMimeData>();
        data->setText(to_qstring(content.plain));
        if (!content.html.empty()) data->setHtml(to_qstring(content.html));
        // The clipboard takes ownership of the data.
        QGuiApplication::clipboard()->setMimeData(data.release());
    }
    std::optional<QImage> read_image() override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasImage()) return std::nullopt;
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull()) return std::nullopt;
        return image;
    }
    std::vector<QString> read_paths() override {
        std::vector<QString> out;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasUrls()) return out;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) out.push_back(url.toLocalFile());
        return out;
    }
    void write_image(const QImage& image) override {
        ++m_writes;
        QGuiApplication::clipboard()->setImage(image);
    }

private:
    std::uint64_t m_writes = 0;
};

class SystemDesktop final : public Desktop {
public:
    base::Result<void> open_url(const QUrl& url) override {
        if (!url.isValid()) return base::fail(fmt::format("\"{}\" is not a valid URL.", url.toString().toStdString()));
        if (!QDesktopServices::openUrl(url))
            return base::fail(fmt::format("No program opened \"{}\".", url.toString().toStdString()));
        return {};
    }

    void reveal_path(const QString& path) override {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (!w->isError()) return;
            // No file manager answers: the folder that holds the item opens
            // in its default program, as the file manager would have shown
            // it there. Found from the path's text: a look at the item
            // itself could wait on a held drive.
            const QString folder = QString::fromStdString(
                std::filesystem::path(path.toStdString()).lexically_normal().parent_path().string());
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                QM_WARN("Revealing \"{}\" failed: no file manager answered.", path.toStdString());
        });
    }

    void notify(const QString& tag, const QString& title, const QString& body) override {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
        // The server numbers what it shows; the number of a tag's last one
        // makes the next take its place.
        const uint replaces = tag.isEmpty() ? 0 : m_shown->value(tag, 0);
        // "default" is the click on the notification itself.
        call << QString("Quillmarch") << replaces << QString() << title << body
             << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << int(-1);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            // The notice in the window is all there is then.
            if (!std::exchange(*m_warned, true))
                QM_WARN("System notifications cannot be shown: there is no session bus.");
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [shown = m_shown, clicks = clicks(), warned = m_warned, tag](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (w->isError()) {
                                 // Without a notification server every notice would say so again.
                                 if (!std::exchange(*warned, true))
                                     QM_WARN("System notifications cannot be shown: {}",
                                             w->error().message().toStdString());
                                 return;
                             }
                             QDBusPendingReply<uint> reply = *w;
                             if (tag.isEmpty() || !reply.isValid()) return;
                             shown->insert(tag, reply.value());
                             clicks->shown(reply.value(), tag);
                         });
    }

    void on_notification_click(std::function<void(const QString& tag)> handler) override {
        clicks()->set_handler(std::move(handler));
    }

private:
    // Made at the first use, on the UI thread, listening on the session bus.
    const std::shared_ptr<NotificationClicks>& clicks() {
        if (!m_clicks) m_clicks = std::make_shared<NotificationClicks>(QDBusConnection::sessionBus());
        return m_clicks;
    }

    // Shared with the replies in flight, which may come after the desktop is gone.
    std::shared_ptr<QHash<QString, uint>> m_shown = std::make_shared<QHash<QString, uint>>();
    std::shared_ptr<NotificationClicks> m_clicks;
    std::shared_ptr<bool> m_warned = std::make_shared<bool>(false);
};

}  // namespace

PlatformServices system_services() {
    // The desktop's own picker where its portal answers, the program's own
    // where none does: both out of this process.
    auto own = own_picker_program();
    if (!own) QM_WARN("{}", own.error().with_causes());
    return {std::make_shared<SystemClipboard>(),
            portal_path_prompter(QDBusConnection::sessionBus(),
                                 child_path_prompter(own ? std::move(*own) : PickerProgram{})),
            std::make_shared<SystemDesktop>()};
}

void install_system_services(runtime::App& app) { app.set_global(system_services()); }

const PlatformServices& services(runtime::App& app) {
    if (!app.has_global<PlatformServices>()) install_system_services(app);
    return app.global<PlatformServices>();
}

}  // namespace gui
