#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include "gui/path_picker.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "test_support/command_line.h"
#include "test_support/environment.h"
#include "test_support/log_capture.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"
#include "test_support/x_server.h"

namespace {

namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

gui::PathPromptOptions one_file_at(const QString& start) {
    return {.files = true, .folders = false, .multiple = false, .confirm_label = {}, .start_folder = start};
}

// The picker's child writes to the user's Qt settings: the test's own
// folder stands for them, set before anything of the prompt runs.
class PickerChild : public ::testing::Test {
protected:
    void SetUp() override { qm_test::set_env_var("XDG_CONFIG_HOME", config.path().string()); }
    void TearDown() override { qm_test::remove_env_var("XDG_CONFIG_HOME"); }

    std::shared_ptr<gui::PathPrompter> prompter(const std::string& action) {
        return gui::child_path_prompter({.program = QM_PICKER_PROBE, .arguments = {report.string(), action}});
    }
    struct Answer {
        bool answered = false;
        std::optional<std::vector<QString>> paths;
    };
    // One prompt's answer, once the child has given it.
    std::shared_ptr<Answer> ask(const std::shared_ptr<gui::PathPrompter>& prompter,
                                const gui::PathPromptOptions& options) {
        auto answer = std::make_shared<Answer>();
        prompter->prompt(options, [answer](std::optional<std::vector<QString>> paths) {
            answer->answered = true;
            answer->paths = std::move(paths);
        });
        return answer;
    }
    std::string reported() const { return read_text(report); }
    QSettings saved() const {
        return QSettings(QString::fromStdString((config.path() / "QtProject.conf").string()), QSettings::IniFormat);
    }

    qm_test::TempDir config;
    qm_test::TempDir scratch;
    fs::path report = scratch.path() / "report";
};

// The dialog shows what the prompt asks for in a process of its own, and
// what the user picks there is the prompt's answer.
TEST_F(PickerChild, shows_the_prompt_as_asked_and_answers_with_the_choice) {
    qm_test::TempDir folder;
    std::ofstream(folder.path() / "a.png") << "x";
    fs::create_directory(folder.path() / "sub");
    const QString at = QString::fromStdString(folder.path().string());
    struct Case {
        const char* name;
        gui::PathPromptOptions options;
        std::string action;
        std::vector<std::string> shown;
        std::optional<std::vector<QString>> answer;
    };
    const Case cases[] = {
        {"files of a kind",
         {.files = true,
          .folders = false,
          .multiple = true,
          .confirm_label = "Attach",
          .start_folder = at,
          .name_patterns = {"*.png", "*.gif"}},
         "choose:a.png",
         {"mode 3 0", "label Attach", "filters Accepted files (*.png *.gif)|All files (*)"},
         std::vector<QString>{at + "/a.png"}},
        {"a folder",
         {.files = false, .folders = true, .multiple = false, .confirm_label = {}, .start_folder = at},
         "choose:sub",
         {"mode 2 0"},
         std::vector<QString>{at + "/sub"}},
        {"a new file, its suffix added",
         {.files = true,
          .folders = false,
          .multiple = false,
          .confirm_label = {},
          .start_folder = at,
          .save_name = "frame.png",
          .default_suffix = "png"},
         "choose:frame",
         {"mode 0 1", "suffix png"},
         std::vector<QString>{at + "/frame.png"}},
        {"cancelled", one_file_at(at), "cancel", {"mode 1 0"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(report);
        auto answer = ask(prompter(c.action), c.options);
        ASSERT_TRUE(wait_until([&] { return answer->answered; }));
        EXPECT_EQ(answer->paths, c.answer);
        const std::string shown = reported();
        EXPECT_NE(shown.find("directory " + folder.path().string() + "\n"), std::string::npos) << shown;
        for (const std::string& line : c.shown) EXPECT_NE(shown.find(line + "\n"), std::string::npos) << shown;
    }
}

// A child that ends without a choice answers nothing, and says so; one that
// cannot start at all gives way to the same dialog in this process.
TEST_F(PickerChild, a_child_that_dies_answers_nothing_and_one_that_cannot_start_gives_way) {
    qm_test::LogCapture log;
    auto died = ask(prompter("die"), one_file_at(QDir::homePath()));
    ASSERT_TRUE(wait_until([&] { return died->answered; }));
    EXPECT_FALSE(died->paths);
    EXPECT_NE(log.text().find("The file picker closed without an answer: it ended with exit code 3."),
              std::string::npos)
        << log.text();

    auto own = ask(gui::child_path_prompter({.program = scratch.path() / "no-such-program", .arguments = {}}),
                   one_file_at(QDir::homePath()));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible()) dialog = shown;
        return dialog != nullptr;
    }));
    dialog->reject();
    ASSERT_TRUE(wait_until([&] { return own->answered; }));
    EXPECT_FALSE(own->paths);
}

// On X11 the child's dialog stays above the program's window, named to it
// by the window's number.
TEST_F(PickerChild, the_dialog_is_kept_above_the_window_the_program_names) {
    qm_test::OwnXServer server;
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb to run an X server of the test's own";
    const std::string display = "-display " + server.name();
    const std::string root = qm_test::shell_output("xwininfo " + display + " -root");
    const std::size_t id_at = root.find("Window id: ");
    ASSERT_NE(id_at, std::string::npos) << root;
    const unsigned long parent = std::stoul(root.substr(id_at + 11), nullptr, 16);
    platform::ProcessSpec spec{
        .program = QM_PICKER_PROBE,
        .arguments = {report.string(), "wait",
                      "{\"start\": \"" + scratch.path().string() + "\", \"parent_window\": " + std::to_string(parent) +
                          "}"},
        .environment = platform::current_environment(),
        .stdin_mode = platform::Stdio::Piped,
        .stdout_mode = platform::Stdio::Null,
        .stderr_mode = platform::Stdio::Null,
    };
    spec.environment["DISPLAY"] = server.name();
    spec.environment["QT_QPA_PLATFORM"] = "xcb";
    auto child = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error().with_causes();
    ASSERT_TRUE(wait_until([&] { return reported().find("window ") != std::string::npos; }));
    const std::string shown = reported();
    const unsigned long window = std::stoul(shown.substr(shown.find("window ") + 7));
    const std::string said =
        qm_test::shell_output("xprop " + display + " -id " + std::to_string(window) + " WM_TRANSIENT_FOR");
    EXPECT_NE(said.find(fmt::format("window id # {:#x}", parent)), std::string::npos) << said;
    // Its input's end closes it, as a prompt given up does.
    child->close_stdin();
    auto ended = child->wait_for(std::chrono::seconds(20));
    ASSERT_TRUE(ended && *ended);
    EXPECT_TRUE((*ended)->success()) << (*ended)->describe();
}

// Qt's dialog looks at the folders it shows, and at the sidebar's bookmarks
// it keeps in the user's Qt settings, on the thread that runs it; one on a
// drive that stopped answering would hold it for minutes. The start folder
// on a held drive gives way to the home folder and no bookmark on the drive
// is shown, which the settings keep all the same; and whatever the dialog
// looks at later holds its own process alone: the program's window
// answers, and the child is ended with the prompt's window.
TEST_F(PickerChild, a_held_drive_holds_the_pickers_own_process_alone_which_ends_with_its_window) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    const fs::path mounted = server.dir().path() / "mnt";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    remote::set_drives({remote::NetworkDrive{.local = mounted.string(),
                                             .resolved = {},
                                             .host = server.host(),
                                             .port = server.port(),
                                             .remote = there.path().string()}});
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    auto threads = remote::drive_look_threads(app);

    // Folders the kernel has not looked at yet, so that nothing it kept answers for the drive.
    fs::create_directory(there.path() / "bookmarked");
    fs::create_directory(there.path() / "visited");
    const QString on_drive = QUrl::fromLocalFile(QString::fromStdString((mounted / "bookmarked").string())).toString();
    const QString home = QUrl::fromLocalFile(QDir::homePath()).toString();
    const QString local = QString::fromStdString(scratch.path().string());
    {
        QSettings settings = saved();
        settings.setValue("FileDialog/shortcuts", QStringList{home, on_drive});
        settings.setValue("FileDialog/history", QStringList{on_drive, local});
        settings.setValue("FileDialog/lastVisited", on_drive);
        // The dialog restores none of it without the width it saves beside.
        settings.setValue("FileDialog/sidebarWidth", 120);
    }
    const gui::PathPromptOptions folder_options{
        .files = false, .folders = true, .multiple = false, .confirm_label = {}, .start_folder = {}};
    qm_test::HeldHelper helper(mounted, std::chrono::seconds(60));
    ASSERT_TRUE(helper.held());

    auto started = folder_options;
    started.start_folder = QString::fromStdString(mounted.string());
    auto cancelled = ask(prompter("cancel"), started);
    ASSERT_TRUE(wait_until([&] { return cancelled->answered; }, 60000));
    EXPECT_NE(reported().find("directory " + QDir::homePath().toStdString() + "\n"), std::string::npos) << reported();
    EXPECT_FALSE(helper.timed_out()) << "the picker waited on the held drive";
    EXPECT_TRUE(saved().value("FileDialog/shortcuts").toStringList().contains(on_drive))
        << "the user's bookmark outlives the dialog";
    EXPECT_FALSE(saved().value("FileDialog/history").toStringList().contains(on_drive));

    // The user opens a folder of the drive in the dialog.
    fs::remove(report);
    auto window = std::make_unique<QWidget>();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == window.get(); }));
    started.start_folder = local;
    auto visiting = ask(prompter("visit:" + (mounted / "visited").string()), started);
    ASSERT_TRUE(wait_until([&] { return reported().find("looking\n") != std::string::npos; }));
    bool answers = false;
    QTimer::singleShot(0, [&] { answers = true; });
    EXPECT_TRUE(wait_until([&] { return answers; }, 5000)) << "the window waits with the picker";
    const std::string shown = reported();
    EXPECT_EQ(shown.find("looked\n"), std::string::npos) << "the picker's look did not reach the held drive";
    const int pid = std::stoi(shown.substr(shown.find("pid ") + 4));

    // Its window closed, the prompt is given up: the child ends, held as it is.
    window.reset();
    EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 20000))
        << "the picker's process outlives its prompt";
    EXPECT_TRUE(helper.held());
    EXPECT_FALSE(visiting->answered);
    helper.release();
    remote::set_drives({});
}

}  // namespace
