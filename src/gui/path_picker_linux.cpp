#include "gui/path_picker.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "base/json.h"
#include "base/log.h"
#include "gui/host.h"
#include "gui/window.h"
#include "platform/child_exit.h"
#include "platform/drive_map.h"
#include "platform/environment.h"
#include "platform/fd_io.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "remote/drive_looks.h"

namespace gui {

namespace {

using PathAnswer = std::function<void(std::optional<std::vector<QString>>)>;

// How long a picker waits for its start folder on a network drive to
// answer before it starts in the home folder instead.
constexpr std::chrono::seconds drive_start_deadline{1};

// The most a child may say: the paths of many thousand files.
constexpr std::size_t answer_limit = 16u * 1024 * 1024;

// How long a child given up has to close its dialog, saving what it keeps
// in the user's settings, before it is killed.
constexpr std::chrono::seconds given_up_grace{2};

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
// the user's Qt settings and looks at each on the thread that runs it as it
// is made (the history again when its list is opened). Those on a drive are
// taken out first, told by where the kernel lands them, which never waits
// on the drive; the sidebar's are answered, to be given back once the
// dialog has read its state and again once it has saved its own, so that
// the user's bookmarks outlive it however it ends.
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

// The bookmarks the dialog was not shown, put back beside what it keeps.
void give_bookmarks_back(const QStringList& bookmarks) {
    if (bookmarks.isEmpty()) return;
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.beginGroup(QStringLiteral("FileDialog"));
    QStringList shortcuts = settings.value(QStringLiteral("shortcuts")).toStringList();
    for (const QString& place : bookmarks)
        if (!shortcuts.contains(place)) shortcuts << place;
    settings.setValue(QStringLiteral("shortcuts"), shortcuts);
}

// Qt's dialog for `options` at `start`, opened: its signals answer later.
// `before_showing` is handed the dialog made and not shown yet.
QFileDialog* open_dialog(const PathPromptOptions& options, const QString& start, PathAnswer answer,
                         const std::function<void(QFileDialog&)>& before_showing = {}) {
    const QStringList bookmarks = leave_drives_out_of_dialog_state();
    auto* dialog = new QFileDialog(nullptr, QString(), start);
    // Emitted once the dialog's own end has saved its state.
    QObject::connect(dialog, &QObject::destroyed, [bookmarks] { give_bookmarks_back(bookmarks); });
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
    auto shared = std::make_shared<PathAnswer>(std::move(answer));
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [shared, answered](const QStringList& files) {
        *answered = true;
        (*shared)(std::vector<QString>(files.begin(), files.end()));
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [shared, answered](int) {
        if (!*answered) (*shared)(std::nullopt);
        *answered = true;
    });
    if (before_showing) before_showing(*dialog);
    dialog->open();
    // Its state was read as it was made and shown: a kill before it saves
    // its own leaves the user's bookmarks where they were.
    give_bookmarks_back(bookmarks);
    return dialog;
}

// ----- What the program and its child say to each other

std::string request_json(const PathPromptOptions& options, const QString& start, std::optional<WId> parent) {
    base::Json patterns = base::Json::array();
    for (const QString& pattern : options.name_patterns) patterns.push_back(pattern.toStdString());
    base::Json request = {
        {"start", start.toStdString()},
        {"files", options.files},
        {"folders", options.folders},
        {"multiple", options.multiple},
        {"confirm_label", options.confirm_label.toStdString()},
        {"save_name", options.save_name.toStdString()},
        {"default_suffix", options.default_suffix.toStdString()},
        {"name_patterns", std::move(patterns)},
    };
    if (parent) request["parent_window"] = static_cast<std::uint64_t>(*parent);
    return base::to_json_text(request);
}

struct PickerRequest {
    PathPromptOptions options;
    QString start;
    std::optional<WId> parent;
};

base::Result<PickerRequest> read_request(std::span<const std::string> args) {
    if (args.size() != 1) return base::fail("The picker takes one request, written as JSON.");
    const base::Json json = QM_TRY_CONTEXT(base::parse_json(args.front()), "The picker's request is not JSON.");
    if (!json.is_object()) return base::fail("The picker's request is not a JSON object.");
    auto text = [&](std::string_view key) -> base::Result<QString> {
        const base::Json* value = base::json_member(json, key);
        if (!value) return QString();
        if (!value->is_string()) return base::fail(fmt::format("The picker's \"{}\" is not a text.", key));
        return QString::fromStdString(value->get<std::string>());
    };
    auto flag = [&](std::string_view key, bool otherwise) -> base::Result<bool> {
        const base::Json* value = base::json_member(json, key);
        if (!value) return otherwise;
        if (!value->is_boolean()) return base::fail(fmt::format("The picker's \"{}\" is not true or false.", key));
        return value->get<bool>();
    };
    PickerRequest request;
    request.start = QM_TRY(text("start"));
    request.options.files = QM_TRY(flag("files", true));
    request.options.folders = QM_TRY(flag("folders", false));
    request.options.multiple = QM_TRY(flag("multiple", false));
    request.options.confirm_label = QM_TRY(text("confirm_label"));
    request.options.save_name = QM_TRY(text("save_name"));
    request.options.default_suffix = QM_TRY(text("default_suffix"));
    if (const base::Json* patterns = base::json_member(json, "name_patterns")) {
        if (!patterns->is_array()) return base::fail("The picker's \"name_patterns\" is not a list.");
        for (const base::Json& pattern : *patterns) {
            if (!pattern.is_string()) return base::fail("The picker's \"name_patterns\" holds something not a text.");
            request.options.name_patterns << QString::fromStdString(pattern.get<std::string>());
        }
    }
    if (const base::Json* parent = base::json_member(json, "parent_window")) {
        if (!parent->is_number_unsigned())
            return base::fail("The picker's \"parent_window\" is not a window's number.");
        request.parent = static_cast<WId>(parent->get<std::uint64_t>());
    }
    if (request.start.isEmpty()) request.start = QDir::homePath();
    return request;
}

std::string answer_json(const std::optional<std::vector<QString>>& paths) {
    base::Json answer = base::Json::object();
    if (!paths) {
        answer["paths"] = nullptr;
    } else {
        answer["paths"] = base::Json::array();
        for (const QString& path : *paths) answer["paths"].push_back(path.toStdString());
    }
    return base::to_json_text(answer) + "\n";
}

base::Result<std::optional<std::vector<QString>>> read_answer(const std::string& said) {
    const base::Json json = QM_TRY_CONTEXT(base::parse_json(said), "The file picker's answer is not JSON.");
    const base::Json* paths = json.is_object() ? base::json_member(json, "paths") : nullptr;
    if (!paths || !(paths->is_null() || paths->is_array()))
        return base::fail("The file picker's answer names no paths.");
    if (paths->is_null()) return std::optional<std::vector<QString>>();
    std::vector<QString> chosen;
    for (const base::Json& path : *paths) {
        if (!path.is_string() || path.get_ref<const std::string&>().empty())
            return base::fail("The file picker's answer holds something that is not a path.");
        chosen.push_back(QString::fromStdString(path.get<std::string>()));
    }
    if (chosen.empty()) return std::optional<std::vector<QString>>();
    return std::optional<std::vector<QString>>(std::move(chosen));
}

// ----- The program's side

// The window a prompt made now belongs to: the active one.
QWidget* prompting_window() { return QApplication::activeWindow(); }

// `words` shown in the program's window that `widget` is, if it is one.
void say_in(QWidget* widget, const std::string& words) {
    QM_WARN("{}", words);
    if (!widget) return;
    auto* host = dynamic_cast<HostWidget*>(widget);
    if (!host) host = widget->findChild<HostWidget*>();
    if (!host || !host->gui_window()) return;
    host->gui_window()->notify(Notification{
        .id = "file-picker-failed",
        .text = words,
        .kind = NotificationKind::Error,
        .auto_dismiss = std::nullopt,
        .content = {},
        .own_card = false,
    });
}

// One prompt's child: what it says is read on the event loop as it comes;
// the prompt belongs to its window, and the child is ended with it.
class ChildPrompt final : public QObject {
public:
    ChildPrompt(platform::ChildProcess child, PathAnswer answer, QWidget* window)
        : QObject(window ? static_cast<QObject*>(window) : QCoreApplication::instance()),
          m_child(std::move(child)),
          m_input(m_child.take_stdin()),
          m_output(m_child.take_stdout()),
          m_answer(std::move(answer)),
          m_window(window) {
        m_reading = new QSocketNotifier(m_output->native_handle(), QSocketNotifier::Read, this);
        connect(m_reading, &QSocketNotifier::activated, this, [this] { read(); });
    }
    ~ChildPrompt() override {
        if (m_ended) return;
        // Given up with its window or the program: the end of its input
        // tells the child to close its dialog, which saves what it keeps;
        // one held by a drive is killed after the grace.
        m_input.reset();
        platform::end_in_background(std::move(m_child), given_up_grace, 0);
    }
    ChildPrompt(const ChildPrompt&) = delete;
    ChildPrompt& operator=(const ChildPrompt&) = delete;

private:
    void read() {
        std::array<char, 64 * 1024> buffer;
        // Readable: the read does not wait.
        auto got = m_output->read_some(buffer);
        if (got && *got > 0) {
            m_said.append(buffer.data(), *got);
            if (m_said.size() <= answer_limit) return;
            m_reading->setEnabled(false);
            fail("The file picker said more than a choice of paths would, and was stopped.");
            return;
        }
        m_reading->setEnabled(false);
        m_output.reset();
        if (!got) {
            fail(fmt::format("The file picker's answer could not be read: {}", got.error().with_causes()));
            return;
        }
        auto chosen = read_answer(m_said);
        if (chosen) {
            answer(std::move(*chosen));
            return;
        }
        // What ended it says most; it may still be ending.
        const auto status = m_child.try_wait();
        if (status && *status && !(*status)->success()) {
            fail(ended_words(**status));
            return;
        }
        if (status && *status) {
            fail(fmt::format("The file picker closed without an answer. {}", chosen.error().with_causes()));
            return;
        }
        auto watch = platform::watch_child_exit(m_child);
        if (!watch) {
            fail(fmt::format("The file picker closed without an answer. {}", chosen.error().with_causes()));
            return;
        }
        m_exit = std::move(*watch);
        auto* ended = new QSocketNotifier(m_exit.get(), QSocketNotifier::Read, this);
        connect(ended, &QSocketNotifier::activated, this, [this, ended] {
            ended->setEnabled(false);
            const auto status = m_child.try_wait();
            fail(status && *status ? ended_words(**status) : "The file picker closed without an answer.");
        });
    }

    static std::string ended_words(const platform::ExitStatus& status) {
        return fmt::format("The file picker closed without an answer: it ended with {}.", status.describe());
    }

    void answer(std::optional<std::vector<QString>> paths) {
        finish();
        std::exchange(m_answer, {})(std::move(paths));
    }

    void fail(const std::string& words) {
        finish();
        say_in(m_window, words);
        std::exchange(m_answer, {})(std::nullopt);
    }

    // The child has said all it will: it is ending, or is ended now.
    void finish() {
        m_ended = true;
        m_input.reset();
        platform::end_in_background(std::move(m_child), given_up_grace, 0);
        deleteLater();
    }

    platform::ChildProcess m_child;
    // Kept open, never written: its end is the prompt given up.
    std::optional<platform::PipeWriter> m_input;
    std::optional<platform::PipeReader> m_output;
    QSocketNotifier* m_reading = nullptr;
    platform::UniqueFd m_exit;
    std::string m_said;
    PathAnswer m_answer;
    QPointer<QWidget> m_window;
    bool m_ended = false;
};

class ChildPathPrompter final : public PathPrompter {
public:
    explicit ChildPathPrompter(PickerProgram program) : m_program(std::move(program)) {}

    void prompt(const PathPromptOptions& options, PathAnswer answer) override {
        // An empty start would be the process's working folder, which is
        // wherever the program was started from.
        const QString start = options.start_folder.isEmpty() ? QDir::homePath() : options.start_folder;
        const std::filesystem::path folder = start.toStdString();
        QPointer<QWidget> window = prompting_window();
        auto open = [program = m_program, options, window, answer = std::move(answer)](const QString& at) mutable {
            open_child(program, options, at, window, std::move(answer));
        };
        if (!platform::drive_at(folder)) {
            open(start);
            return;
        }
        // Opened at a folder that does not answer, the child's dialog would
        // show nothing until it did: the folder is looked at on its drive's
        // lane first, and the home folder taken if that look has no answer
        // by the deadline. The first of the two to come opens it.
        auto* started = new StartAnswer(std::move(open), QCoreApplication::instance());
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
    static void open_child(const PickerProgram& program, const PathPromptOptions& options, const QString& start,
                           const QPointer<QWidget>& window, PathAnswer answer) {
        // Kept above the window where the window system takes another
        // program's window as its parent by number.
        std::optional<WId> parent;
        if (window && QGuiApplication::platformName() == QLatin1String("xcb")) parent = window->winId();
        platform::ProcessSpec spec{
            .program = program.program,
            .arguments = program.arguments,
            .environment = platform::current_environment(),
            .stdin_mode = platform::Stdio::Piped,
            .stdout_mode = platform::Stdio::Piped,
            .stderr_mode = platform::Stdio::Inherit,
        };
        spec.arguments.push_back(request_json(options, start, parent));
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) {
            // A picker of some kind is better than none: this process's own.
            QM_WARN("the file picker's own process could not be started, so it is shown in the program's: {}",
                    child.error().with_causes());
            QFileDialog* dialog = open_dialog(options, start, std::move(answer));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            return;
        }
        new ChildPrompt(std::move(*child), std::move(answer), window.data());
    }

    PickerProgram m_program;
};

// ----- The child's side

// The end of the program's end of standard input: the prompt was given up.
class InputEnd final : public QObject {
public:
    InputEnd(std::function<void()> ended, QObject* parent)
        : QObject(parent), m_ended(std::move(ended)), m_watch(STDIN_FILENO, QSocketNotifier::Read, this) {
        connect(&m_watch, &QSocketNotifier::activated, this, [this] {
            std::array<char, 256> ignored;
            const ssize_t got =
                platform::retry_on_eintr([&] { return ::read(STDIN_FILENO, ignored.data(), ignored.size()); });
            if (got > 0) return;
            m_watch.setEnabled(false);
            if (m_ended) std::exchange(m_ended, {})();
        });
    }

private:
    std::function<void()> m_ended;
    QSocketNotifier m_watch;
};

}  // namespace

base::Result<PickerProgram> own_picker_program() {
    std::filesystem::path program =
        QM_TRY_CONTEXT(platform::current_exe(), "The file picker's program, this one, is not known.");
    return PickerProgram{.program = std::move(program), .arguments = {std::string(picker_mode)}};
}

std::shared_ptr<PathPrompter> child_path_prompter(PickerProgram program) {
    return std::make_shared<ChildPathPrompter>(std::move(program));
}

int run_path_picker(std::span<const std::string> args, const std::function<void(QFileDialog&)>& opened) {
    auto request = read_request(args);
    if (!request) {
        const std::string words = fmt::format("quillmarch: {}\n", request.error().with_causes());
        (void)platform::write_all(STDERR_FILENO, words);
        return 2;
    }
    // Qt keeps the count and the names for as long as it runs.
    static int argc = 1;
    static char name[] = "quillmarch";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    // The dialog's own loop, which its answer ends: the process's end is no
    // quit of the program's.
    QEventLoop shown;
    std::optional<std::vector<QString>> chosen;
    bool given_up = false;
    // The program's window, by its number, which the window system keeps
    // the dialog above; gone with the dialog.
    std::unique_ptr<QWindow> parent;
    QPointer<QFileDialog> dialog = open_dialog(
        request->options, request->start,
        [&](std::optional<std::vector<QString>> paths) {
            chosen = std::move(paths);
            shown.exit(0);
        },
        [&](QFileDialog& made) {
            if (!request->parent || QGuiApplication::platformName() != QLatin1String("xcb")) return;
            parent.reset(QWindow::fromWinId(*request->parent));
            made.winId();
            if (parent && made.windowHandle()) made.windowHandle()->setTransientParent(parent.get());
        });
    InputEnd input_end(
        [&] {
            given_up = true;
            if (dialog) dialog->reject();
        },
        nullptr);
    if (opened) opened(*dialog);
    shown.exec();
    // The dialog saves what it keeps in the user's settings as it goes, and
    // the bookmarks it was not shown are put back after, before the answer:
    // the program may end this process once it has it.
    delete dialog.data();
    if (given_up) return 0;
    if (platform::write_all(STDOUT_FILENO, answer_json(chosen)) != 0) return 1;
    return 0;
}

}  // namespace gui
