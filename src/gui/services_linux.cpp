#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QSettings>
#include <QTimer>

#include "base/log.h"
#include "gui/notification_clicks.h"
#include "gui/portal_file_chooser.h"
#include "gui/services.h"
#include "gui/text_input/utf16.h"
#include "platform/drive_map.h"
#include "platform/path_looks.h"
#include "remote/drive_looks.h"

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

// How long a picker waits for its start folder on a network drive to
// answer before it starts in the home folder instead.
constexpr std::chrono::seconds drive_start_deadline{1};

// The UI thread's end of a look at a picker's start folder on a drive's
// lane. What the answer opens lives here, on the UI thread, and goes with
// it; the lane reaches it through its door only while it is there, so a
// look that answers after the quit (or never) touches nothing that has gone.
class StartAnswer final : public QObject {
public:
    struct Door {
        std::mutex lock;
        StartAnswer* to = nullptr;
    };

    StartAnswer(std::function<void(const QString&)> open, QObject* parent)
        : QObject(parent), m_open(std::move(open)), m_door(std::make_shared<Door>()) {
        m_door->to = this;
    }
    ~StartAnswer() override {
        // Before QObject's own end drops what was posted to it: nothing is posted after this.
        std::lock_guard lock(m_door->lock);
        m_door->to = nullptr;
    }
    StartAnswer(const StartAnswer&) = delete;
    StartAnswer& operator=(const StartAnswer&) = delete;

    std::shared_ptr<Door> door() const { return m_door; }

    // The UI thread: the first answer opens the picker at `at`.
    void open(const QString& at) {
        if (!m_open) return;
        std::exchange(m_open, {})(at);
        deleteLater();
    }

    // Any thread: `at` handed to the UI thread, when the answer's end is still there.
    static void post(const std::shared_ptr<Door>& door, const QString& at) {
        std::lock_guard lock(door->lock);
        if (StartAnswer* to = door->to)
            QMetaObject::invokeMethod(
                to, [to, at] { to->open(at); }, Qt::QueuedConnection);
    }

private:
    std::function<void(const QString&)> m_open;
    std::shared_ptr<Door> m_door;
};

// Qt's dialog keeps its sidebar, its folder history and its last folder in
// the user's Qt settings and looks at each on the UI thread as it is made
// (the history again when its list is opened). Those on a drive are taken
// out first, told by where the kernel lands them, which never waits on the
// drive; the sidebar's are answered, to be given back once the dialog has
// saved its own state, so that the user's bookmarks outlive it.
QStringList leave_drives_out_of_dialog_state() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    if (!settings.childGroups().contains(QStringLiteral("FileDialog"))) return {};
    settings.beginGroup(QStringLiteral("FileDialog"));
    const auto on_drive = [](const QString& written) {
        const QUrl url(written);
        return url.isLocalFile() && platform::drive_at(url.toLocalFile().toStdString()).has_value();
    };
    QStringList bookmarks;
    for (const QString& key : {QStringLiteral("shortcuts"), QStringLiteral("history")}) {
        QStringList kept;
        bool left_out = false;
        for (const QString& place : settings.value(key).toStringList()) {
            if (!on_drive(place)) {
                kept << place;
                continue;
            }
            left_out = true;
            if (key == QLatin1String("shortcuts")) bookmarks << place;
        }
        if (left_out) settings.setValue(key, kept);
    }
    if (on_drive(settings.value(QStringLiteral("lastVisited")).toString()))
        settings.remove(QStringLiteral("lastVisited"));
    return bookmarks;
}

// After the dialog has written its sidebar: the bookmarks it was not shown.
void give_bookmarks_back(const QStringList& bookmarks) {
    if (bookmarks.isEmpty()) return;
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.beginGroup(QStringLiteral("FileDialog"));
    QStringList shortcuts = settings.value(QStringLiteral("shortcuts")).toStringList();
    for (const QString& place : bookmarks)
        if (!shortcuts.contains(place)) shortcuts << place;
    settings.setValue(QStringLiteral("shortcuts"), shortcuts);
}

class SystemPathPrompter final : public PathPrompter {
public:
    void prompt(const PathPromptOptions& options,
                std::function<void(std::optional<std::vector<QString>>)> answer) override {
        // An empty start would be the process's working folder, which is
        // wherever the program was started from.
        const QString start = options.start_folder.isEmpty() ? QDir::homePath() : options.start_folder;
        const std::filesystem::path folder = start.toStdString();
        if (!platform::drive_at(folder)) {
            open_dialog(options, start, std::move(answer));
            return;
        }
        // The dialog looks at its start folder on the UI thread, which a
        // held drive would stop for minutes: the folder is looked at on its
        // drive's lane first, and the home folder taken if that look has no
        // answer by the deadline. The first of the two to come opens it.
        auto* started = new StartAnswer([options, answer = std::move(answer)](
                                            const QString& at) mutable { open_dialog(options, at, std::move(answer)); },
                                        QCoreApplication::instance());
        const bool posted = remote::post_on_drive_lane(folder, [folder, start, door = started->door()] {
            // A listing, not a look at the folder's facts: the kernel may
            // answer those from what it kept of the drive's last answer,
            // while opening and reading a folder always asks the drive, as
            // the dialog's own looks will.
            const bool reachable = platform::folder_entries(folder, platform::Links::Refused, 1).has_value();
            StartAnswer::post(door, reachable ? start : QDir::homePath());
        });
        if (!posted) {
            started->open(QDir::homePath());
            return;
        }
        QTimer::singleShot(drive_start_deadline, started, [started] { started->open(QDir::homePath()); });
    }

private:
    static void open_dialog(const PathPromptOptions& options, const QString& start,
                            std::function<void(std::optional<std::vector<QString>>)> answer) {
        const QStringList bookmarks = leave_drives_out_of_dialog_state();
        // The dialog is opened, not run: its signals answer later.
        auto* dialog = new QFileDialog(nullptr, QString(), start);
        // Emitted once the dialog's own end has saved its state.
        QObject::connect(dialog, &QObject::destroyed, [bookmarks] { give_bookmarks_back(bookmarks); });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(options.folders && !options.files ? QFileDialog::Directory
                            : options.multiple                ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
        if (options.folders && !options.files) dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!options.save_name.isEmpty()) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->selectFile(options.save_name);
            if (!options.default_suffix.isEmpty()) dialog->setDefaultSuffix(options.default_suffix);
        }
        if (!options.confirm_label.isEmpty()) dialog->setLabelText(QFileDialog::Accept, options.confirm_label);
        if (!options.name_patterns.isEmpty())
            dialog->setNameFilters({QStringLiteral("Accepted files (%1)").arg(options.name_patterns.join(' ')),
                                    QStringLiteral("All files (*)")});
        auto shared = std::make_shared<std::function<void(std::optional<std::vector<QString>>)>>(std::move(answer));
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [shared, answered](const QStringList& files) {
            *answered = true;
            (*shared)(std::vector<QString>(files.begin(), files.end()));
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [shared, answered](int) {
            if (!*answered) (*shared)(std::nullopt);
            *answered = true;
        });
        dialog->open();
    }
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
    // The desktop's own picker where its portal answers, out of this
    // process; the program's own where none does.
    return {std::make_shared<SystemClipboard>(),
            portal_path_prompter(QDBusConnection::sessionBus(), std::make_shared<SystemPathPrompter>()),
            std::make_shared<SystemDesktop>()};
}

void install_system_services(runtime::App& app) { app.set_global(system_services()); }

const PlatformServices& services(runtime::App& app) {
    if (!app.has_global<PlatformServices>()) install_system_services(app);
    return app.global<PlatformServices>();
}

}  // namespace gui
