#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "agent/hub/chats.h"
#include "app/control_handlers.h"
#include "app/memory.h"
#include "app/start.h"
#include "app/start_failure.h"
#include "control/registry.h"
#include "gui/frame.h"
#include "gui/keys/keymap.h"
#include "run_program.h"
#include "runtime/qt_app.h"
#include "test_support/mapped_files.h"
#include "workspace/root/keys.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace app {
namespace {

TEST(Menus, four_menus_with_their_entries_and_actions) {
    QMainWindow window;
    install_menus(window, application_menus());
    std::vector<std::string> seen;
    for (QAction* menu_action : window.menuBar()->actions()) {
        seen.push_back("[" + menu_action->text().toStdString() + "]");
        for (QAction* action : menu_action->menu()->actions()) {
            if (action->isSeparator())
                seen.push_back("-");
            else
                seen.push_back(action->text().toStdString() + " = " + action->objectName().toStdString());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "[Quillmarch]",
                        "Settings\u2026 = workspace::OpenSettings",
                        "-",
                        "Quit Quillmarch = workspace::Quit",
                        "[File]",
                        "Open Folder\u2026 = workspace::AddProject",
                        "New Workspace = workspace::NewWorkspace",
                        "Add Folder to Workspace\u2026 = workspace::AddFolderToWorkspace",
                        "New Chat = workspace::NewSession",
                        "[Edit]",
                        "Cut = input::Cut",
                        "Copy = input::Copy",
                        "Paste = input::Paste",
                        "Select All = input::SelectAll",
                        "[View]",
                        "Command Palette = workspace::ToggleCommandPalette",
                        "-",
                        "Show or Hide the Chat = workspace::ToggleSidebar",
                        "Show or Hide the Result Pane = workspace::ToggleContextPanel",
                        "-",
                        "Files = workspace::ShowFiles",
                        "Changes = workspace::ShowChanges",
                        "Terminal = workspace::ShowTerminal",
                    }));
}

TEST(Menus, entries_show_the_keys_of_their_actions_in_the_workspace_window) {
    gui::Keymap keymap;
    keymap.add_bindings(workspace::bind_workspace_keys());
    QMainWindow window;
    install_menus(window, application_menus(),
                  [&](const std::string& action) { return workspace_menu_keys(keymap, action); });
    std::map<std::string, std::string> texts;
    for (QAction* menu_action : window.menuBar()->actions())
        for (QAction* action : menu_action->menu()->actions())
            texts[action->objectName().toStdString()] = action->text().toStdString();
    EXPECT_EQ(texts["workspace::OpenSettings"], "Settings\u2026\tCtrl+,");
    EXPECT_EQ(texts["workspace::AddProject"], "Open Folder\u2026\tCtrl+O");
    EXPECT_EQ(texts["workspace::NewSession"], "New Chat\tCtrl+N");
    EXPECT_EQ(texts["workspace::ToggleCommandPalette"], "Command Palette\tCtrl+K");
    EXPECT_EQ(texts["workspace::Quit"], "Quit Quillmarch\tCtrl+Q");
    EXPECT_EQ(texts["workspace::NewWorkspace"], "New Workspace") << "no key";
    EXPECT_EQ(texts["input::Copy"], "Copy") << "Qt shows the edit keys";
}

TEST(FileUrls, only_local_file_urls_become_paths) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/me/a%20b.txt", "/home/me/a b.txt"},
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"file://server/share/x", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"not a url at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(file_url_to_path(c.url), c.path) << c.url;
}

TEST(FileUrls, the_loop_opens_the_file_urls_of_each_list) {
    auto [sender, receiver] = UrlChannel::make();
    std::vector<std::vector<std::string>> opened;
    open_url_loop(std::move(receiver), [&](const std::vector<std::string>& paths) -> base::Result<void> {
        opened.push_back(paths);
        return base::fail("opening failed");
    });
    EXPECT_TRUE(sender.send({"file:///tmp/one", "https://example.org/"}));
    EXPECT_TRUE(sender.send({"mailto:someone@example.org"}));
    QApplication::processEvents();
    QApplication::processEvents();
    // A failure is logged and the loop waits for the next list.
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"/tmp/one"}, {}}));
    EXPECT_TRUE(sender.send({"file:///tmp/two"}));
    QApplication::processEvents();
    EXPECT_EQ(opened.back(), std::vector<std::string>{"/tmp/two"});
}

TEST(FileUrls, a_list_sent_after_the_loop_is_gone_is_dropped) {
    auto [sender, receiver] = UrlChannel::make();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send({"file:///tmp/x"}));
}

TEST(FileUrls, paths_in_messages_are_written_in_their_debug_form) {
    EXPECT_EQ(debug_paths({"/a", "b \"c\"\\d"}), R"(["/a", "b \"c\"\\d"])");
    EXPECT_EQ(debug_paths({}), "[]");
}

// Started from a desktop nobody reads the terminal: the failure is shown
// in a window there, and never where tests and scripts would wait on it.
TEST(StartFailure, a_window_is_shown_only_on_a_display_with_no_terminal_to_read) {
    struct Row {
        const char* name;
        StartFailureSeat seat;
        bool shown;
    };
    const Row rows[] = {
        {"from a desktop", {.stderr_is_terminal = false, .platform = std::nullopt, .display_named = true}, true},
        {"on X by name", {.stderr_is_terminal = false, .platform = "xcb", .display_named = true}, true},
        {"from a terminal", {.stderr_is_terminal = true, .platform = std::nullopt, .display_named = true}, false},
        {"with no display", {.stderr_is_terminal = false, .platform = std::nullopt, .display_named = false}, false},
        {"offscreen", {.stderr_is_terminal = false, .platform = "offscreen", .display_named = true}, false},
        {"minimal", {.stderr_is_terminal = false, .platform = "minimal:enable_fonts", .display_named = true}, false},
    };
    for (const Row& row : rows) EXPECT_EQ(start_failure_seen_only_in_a_window(row.seat), row.shown) << row.name;
}

TEST(StartFailure, the_window_says_why_and_its_button_closes_it) {
    runtime::QtApp app;
    const std::string words = "Quillmarch could not start: the database is damaged (file is not a database).";
    const std::unique_ptr<gui::Window> window = open_start_failure_window(app, words);
    window->draw_frame();
    const gui::FrameNode* said = window->frame().find("start-failure-words");
    ASSERT_TRUE(said);
    EXPECT_EQ(window->frame().text_of(*said), words);
    ASSERT_TRUE(window->widget()->isVisible());
    const gui::FrameNode* close = window->frame().find("start-failure-close");
    ASSERT_TRUE(close);
    const QPointF at = close->bounds.center();
    window->dispatch_mouse_down({.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
    window->dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->widget()->isVisible());
}

TEST(StartUp, registers_the_methods_installs_the_globals_and_serves_the_socket) {
    testing::TempDir data;
    testing::TempDir runtime_dir;
    ::chmod(runtime_dir.path().c_str(), 0700);
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    auto store = store::StoreHandle::open(data.path() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    {
        runtime::QtApp app;
        // A name that another component took first is the program's after the start.
        control::ControlRegistry::register_method(
            app, "app.ping", control::MethodKind::Deferred,
            control::immediate_handler(
                [](const base::Json&, runtime::App&) -> base::Result<base::Json> { return base::Json("taken"); }));
        // The first start's welcome tour would hold the window's keys and menus.
        ::setenv("QUILLMARCH_NO_TOUR", "1", 1);
        run_app(StartArgs{.paths = {}, .store = *store, .open_urls = {}, .quick_chat = false}, app,
                *qobject_cast<QApplication*>(QApplication::instance()));
        ::unsetenv("QUILLMARCH_NO_TOUR");
        auto main = workspace::main_window(app);
        ASSERT_TRUE(main);
        // The web engine's libraries and the OpenGL context its pages share
        // wait for the first page, and the video libraries for the first
        // video: the start loads none of them.
        const std::string mapped = qm_test::mapped_files();
        EXPECT_EQ(mapped.find("libQt6WebEngine"), std::string::npos);
        EXPECT_EQ(mapped.find("quillmarch-web-engine"), std::string::npos);
        for (const char* video : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"})
            EXPECT_EQ(mapped.find(video), std::string::npos) << video;
        // Nor the network, PDF, OpenEXR, legacy workbook, keyring and media
        // engine libraries, with all they need: each waits for its first use.
        for (const char* later : {"libcurl", "libQt6Pdf", "quillmarch-pdf", "libOpenEXR", "quillmarch-exr", "libgsf",
                                  "libxml2", "libsecret", "libQt6Multimedia", "quillmarch-media", "libpulse"})
            EXPECT_EQ(mapped.find(later), std::string::npos) << later;
        // Nor the system libraries of work the first window does not do:
        // digests and certificates, the desktop's settings, Markdown, YAML,
        // the picture writers, the QR code and the terminal.
        for (const char* later : {"libcrypto", "libgio", "libcmark-gfm", "libyaml", "libgif", "libjpeg", "libwebp",
                                  "libqrencode", "libvterm"})
            EXPECT_EQ(mapped.find(later), std::string::npos) << later;
        // Nor any image plugin, which Qt loads all at once to learn the
        // format of the menu bar's overflow icon unless the style draws it.
        EXPECT_EQ(mapped.find("plugins/imageformats"), std::string::npos);
        EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
        // The frame's title names the view in front.
        EXPECT_TRUE(main->window->title().endsWith(QStringLiteral("Quillmarch")))
            << main->window->title().toStdString();
        // The first start lists the Chats workspace and shows it.
        EXPECT_EQ(main->workspace.read(app).workspaces.size(), 1u);
        EXPECT_EQ(main->workspace.read(app).front, workspace::FrontView::workspace());
        // A menu entry sends its action into the window, as its key would.
        QAction* files = nullptr;
        const QToolButton* overflow = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<QMainWindow*>(widget)) {
                files = frame->menuBar()->findChild<QAction*>("workspace::ShowFiles");
                overflow = frame->menuBar()->findChild<QToolButton*>();
            }
        ASSERT_NE(files, nullptr);
        // The bar's overflow arrow still has its picture, made without them.
        ASSERT_NE(overflow, nullptr);
        EXPECT_FALSE(overflow->icon().isNull());
        // The window's first frame puts the root view's listeners in place.
        main->window->draw_frame();
        files->trigger();
        const auto& shown = main->workspace.read(app);
        const auto& screen = shown.screens.at(*shown.current).read(app);
        EXPECT_EQ(screen.context_tab, workspace::ContextTab::Files);
        EXPECT_TRUE(screen.context_panel_open);
        EXPECT_TRUE(app.has_global<MemoryTrimHook>());
        EXPECT_TRUE(app.has_global<WorkspaceFolders>());
        EXPECT_TRUE(app.has_global<agent::ConnectionStarter>());
        auto& registry = control::ControlRegistry::global(app);
        for (const char* name : {"runs.ports", "app.ping", "app.state", "project.resolve", "app.open", "app.quick_chat",
                                 "todo.list", "todo.add", "util.list", "util.run"})
            EXPECT_NE(registry.find(name), nullptr) << name;
        EXPECT_EQ(registry.find("util.run")->kind, control::MethodKind::Deferred);
        EXPECT_EQ(registry.find("app.ping")->kind, control::MethodKind::Immediate);
        EXPECT_TRUE(std::filesystem::exists(data.path() / "control.pipe"));
        main = std::nullopt;
        // Deleting a frame deletes its menus, which are top-level widgets too.
        std::vector<QPointer<QMainWindow>> frames;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<QMainWindow*>(widget)) frames.emplace_back(frame);
        for (auto& frame : frames) delete frame.data();
    }
    ::unsetenv("QUILLMARCH_DATA_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace app
