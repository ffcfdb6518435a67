#include "files_views/file_tree_page.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "files/file_tree_model.h"
#include "files/project_watcher.h"
#include "git/runner.h"
#include "gui/input.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/tree_state.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/ssh.h"
#include "repo/changes_panel.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/folder_watch.h"
#include "workspace/screen/tests/served_drive.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using testing::ServedDrive;

gui::Element place(gui::AnyView view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(std::move(view));
    return gui::Element(std::move(node));
}

// The messages of the notifications the window shows.
std::vector<std::string> notices(gui::testing::TestWindow& w) {
    std::vector<std::string> out;
    for (const gui::FrameNode& node : w.frame().nodes) {
        const std::string& id = node.global_id;
        const std::string own = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
        if (own.starts_with("notification-") && own.ends_with("-message")) out.push_back(w.text(own));
    }
    return out;
}

// The theme, the icons and the keys a tree's window needs.
void set_up_tree_window(runtime::App& app) {
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    ui::Assets::install();
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    keymap.add_bindings(kit::tree_key_bindings());
    keymap.add_bindings(file_tree_key_bindings());
    app.set_global(std::move(keymap));
}

// Each folder held as the workspace model holds a workspace's folders: one
// on a drive on that drive's own lane, where a mount that stops answering
// holds only that lane. A folder that cannot be held then (a drive not
// mounted) is recorded as such, as the model leaves it.
std::vector<files::WorkspaceRoot> held_roots(runtime::TestApp& app, const std::vector<files::RootFolder>& folders) {
    for (const files::RootFolder& folder : folders) {
        const fs::path path = folder.path;
        auto hold = remote::look_at(
            app, path, [path] { return platform::Root::hold(platform::NamedFolder::user_named(path)).has_value(); });
        EXPECT_TRUE(app.block_on(std::move(hold), std::chrono::seconds(30)).has_value()) << path;
    }
    return files::make_roots(folders);
}

struct FileTreeTest : ::testing::Test {
    FileTreeTest() {
        set_up_tree_window(app);
        dir.write("app/src/main.rs", "fn main() {}\n");
        dir.write("app/src/a_very_long_file_name_that_cannot_fit_in_the_tree.rs", "\n");
        dir.write("app/README.md", "# App\n");
        dir.write("app/.gitignore", "target/\n");
        dir.write("app/target/out.bin", "x");
        fs::create_directories(dir.path() / "app/.git");
        folder = dir.path() / "app";
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder)));
        store = *store::StoreHandle::open(data.path() / "db.sqlite", {.clock = app.shared_clock(), .migrations = {}});
        page = make_file_tree_page(files::make_roots({{folder}}), hooks(), app);
        root = gui::testing::make_view(app, [this](gui::Window&) {
            return gui::div().flex_col().w(gui::px(240)).h_full().child(place(page->view()));
        });
        window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{240, 320});
        settle();
    }
    FileTreeHooks hooks() {
        return FileTreeHooks{
            .open = [this](const std::string& path, gui::Window&, runtime::App&) { opened.push_back(path); },
            .unsaved_under = [this](const fs::path& path, const runtime::App&) -> std::optional<std::string> {
                if (unsaved && files::path_holds(path, folder / *unsaved)) return *unsaved;
                return std::nullopt;
            },
            .moved = [this](const auto& moves,
                            runtime::App&) { moved.insert(moved.end(), moves.begin(), moves.end()); },
            .store = store,
            .event = [this](FilesPanelEvent e, runtime::App&) { events.push_back(std::move(e)); },
        };
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            app.run_until_idle();
            window->draw();
        }
    }
    // Lets the background transfer finish and the folders list again.
    void settle_disk() {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            settle();
        }
    }
    // Whether the row of an entry made on the disk came: through the
    // watcher, the kernel's event on the watch's own thread, then the
    // watcher's batch window.
    bool shows_from_the_disk(const std::string& row) {
        return app.run_until(
            [&] {
                app.advance_clock(files::watch_batch_window);
                window->draw();
                return window->exists(row);
            },
            std::chrono::seconds(60));
    }
    void shot(const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS")) window->screenshot().save(QString(out) + "/" + name);
    }
    qm_test::TempDir dir;
    qm_test::TempDir data;
    fs::path folder;
    runtime::TestApp app;
    std::optional<store::StoreHandle> store;
    // An open file with unsaved changes, relative to the folder.
    std::optional<std::string> unsaved;
    std::vector<std::pair<fs::path, fs::path>> moved;
    std::vector<FilesPanelEvent> events;
    std::shared_ptr<FileTreePage> page;
    std::vector<std::string> opened;
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> window;
};

TEST_F(FileTreeTest, lists_folders_as_they_open_marks_changes_and_opens_files) {
    auto& w = *window;
    ASSERT_TRUE(w.exists("src"));
    EXPECT_TRUE(w.exists("README.md"));
    EXPECT_TRUE(w.exists("target"));
    EXPECT_FALSE(w.exists(".git"));
    EXPECT_FALSE(w.exists("src/main.rs"));

    page->show_git_marks({{"README.md", git::StatusKind::Modified}, {"src/main.rs", git::StatusKind::Untracked}}, app);
    w.click("src");
    settle();
    ASSERT_TRUE(w.exists("src/main.rs"));
    EXPECT_EQ(w.text("git-mark-README.md"), "M");
    EXPECT_EQ(w.text("git-mark-src/main.rs"), "U");
    shot("file_tree.png");

    // Only a name that the row cuts repeats itself in a tooltip.
    const std::string long_name = "a_very_long_file_name_that_cannot_fit_in_the_tree.rs";
    for (const auto& [row, tip] : {std::pair<std::string, std::optional<std::string>>{"src/" + long_name, long_name},
                                   {"src/main.rs", std::nullopt}}) {
        w.hover(row);
        w.advance(gui::Window::tooltip_delay);
        EXPECT_EQ(w.tooltip_text(), tip) << row;
    }

    w.click("src/main.rs");
    EXPECT_EQ(opened, std::vector<std::string>{"src/main.rs"});
    w.press("up");
    w.press("down");
    w.press("enter");
    EXPECT_EQ(opened, (std::vector<std::string>{"src/main.rs", "src/main.rs"}));

    // The tree follows the disk.
    dir.write("app/src/new.rs", "\n");
    EXPECT_TRUE(shows_from_the_disk("src/new.rs"));

    // An ignored folder that is open follows the disk as well.
    w.click("target");
    settle();
    ASSERT_TRUE(w.exists("target/out.bin"));
    dir.write("app/target/more.bin", "y");
    EXPECT_TRUE(shows_from_the_disk("target/more.bin"));
}

TEST_F(FileTreeTest, creates_renames_and_refuses_bad_names) {
    auto& w = *window;
    w.click("src");
    settle();
    w.click("src/main.rs");
    w.press("f2");
    settle();
    ASSERT_TRUE(w.exists("file-name-dialog"));
    EXPECT_EQ(w.text("file-name-dialog-title"), "Rename main.rs");
    w.press("ctrl-a");
    w.type("bad:name.rs");
    w.press("enter");
    settle();
    ASSERT_TRUE(w.exists("file-name-dialog-error"));
    shot("file_tree_name_error.png");
    w.press("ctrl-a");
    w.type("lib.rs");
    w.press("enter");
    settle();
    EXPECT_FALSE(w.exists("file-name-dialog"));
    EXPECT_TRUE(fs::exists(folder / "src/lib.rs"));
    EXPECT_FALSE(fs::exists(folder / "src/main.rs"));
    EXPECT_TRUE(w.exists("src/lib.rs"));
    EXPECT_EQ(moved, (std::vector<std::pair<fs::path, fs::path>>{{folder / "src/main.rs", folder / "src/lib.rs"}}));

    // A new file goes into the selected file's folder, with the folders its name asks for.
    w.click("src/lib.rs");
    w.window().dispatch_action(gui::AnyAction(files::NewFile{}));
    settle();
    EXPECT_EQ(w.text("file-name-dialog-title"), "New file in src");
    w.type("deep/more.rs");
    w.press("enter");
    settle();
    EXPECT_TRUE(fs::exists(folder / "src/deep/more.rs"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "src/deep/more.rs");
    EXPECT_FALSE(w.exists("file-name-dialog"));

    // A name the file system refuses (one that exists, a parent that is a
    // file, one longer than a name may be) keeps the dialog open, as typed,
    // with the reason under the field, the system's own words included.
    const std::string too_long(300, 'n');
    for (const auto& [refused, reason] : {std::pair<std::string, std::string>{"deep/more.rs", "already exists"},
                                          {"lib.rs/inner.rs", ""},
                                          {too_long, "File name too long"}}) {
        w.click("src/lib.rs");
        w.window().dispatch_action(gui::AnyAction(files::NewFile{}));
        settle();
        const std::size_t opened_before = opened.size();
        w.type(refused);
        w.press("enter");
        settle();
        ASSERT_TRUE(w.exists("file-name-dialog")) << refused;
        ASSERT_TRUE(w.exists("file-name-dialog-error")) << refused;
        EXPECT_FALSE(w.text("file-name-dialog-error").empty());
        EXPECT_NE(w.text("file-name-dialog-error").find(reason), std::string::npos) << w.text("file-name-dialog-error");
        EXPECT_EQ(w.get("file-name-dialog-field-input").element->input->model.text(), refused);
        EXPECT_EQ(opened.size(), opened_before);
        w.press("escape");
        settle();
    }
    EXPECT_FALSE(fs::exists(folder / "src/lib.rs/inner.rs"));
}

// With two folders the folders themselves are the top rows, and paths start with their names.
TEST_F(FileTreeTest, several_folders_are_the_top_rows) {
    dir.write("lib/util.rs", "\n");
    auto two = make_file_tree_page(held_roots(app, {{folder}, {dir.path() / "lib"}}), hooks(), app);
    auto view = gui::testing::make_view(app, [&](gui::Window&) { return place(two->view()); });
    gui::testing::TestWindow w(app, view, QSizeF{240, 320});
    for (int i = 0; i < 10; ++i) {
        app.run_until_idle();
        w.draw();
    }
    ASSERT_TRUE(w.exists("app"));
    ASSERT_TRUE(w.exists("lib"));
    EXPECT_FALSE(w.exists("README.md"));
    // The first folder is where agents start.
    EXPECT_TRUE(w.exists("badge-primary-app"));
    EXPECT_FALSE(w.exists("badge-primary-lib"));
    w.click("lib");
    for (int i = 0; i < 10; ++i) {
        app.run_until_idle();
        w.draw();
    }
    w.click("lib/util.rs");
    EXPECT_EQ(opened, std::vector<std::string>{"lib/util.rs"});

    // The workspace level of several folders takes no drop; the folders themselves are not dragged.
    const QPointF blank = w.bounds("file-tree-panel").bottomLeft() + QPointF(20, -20);
    w.press_at(w.bounds("lib/util.rs").center());
    w.move_pressed(w.bounds("lib/util.rs").center() + QPointF(0, 8));
    w.move_pressed(blank);
    w.release_at(blank);
    EXPECT_EQ(notices(w), std::vector<std::string>{"Drop on one of the workspace's folders."});
    w.drag_onto("lib", "app");
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.run_until_idle();
        w.draw();
    }
    EXPECT_TRUE(fs::exists(dir.path() / "lib/util.rs"));
}

// The entry menu asks the screen for what lies outside the tree.
TEST_F(FileTreeTest, the_entry_menu_picks_two_files_to_compare_and_asks_the_screen_for_the_rest) {
    // Room for the whole menu.
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 800});
    auto& w = *window;
    w.click("src");
    settle();
    auto menu_on = [&](const std::string& id) {
        const QPointF at = w.bounds("context-menu-" + id).center();
        w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        settle();
    };
    // The menu is taller than its room: the compare items are at its end.
    auto pick = [&](const std::string& item) {
        w.scroll_at(w.bounds("entry-copy-path").center(), QPointF(0, -600));
        settle();
        w.click(item);
        settle();
    };
    // The desktop opens the file and shows it in its folder.
    gui::testing::FakeServices services;
    services.install(app);
    menu_on("README.md");
    w.click("entry-open-default");
    settle();
    menu_on("README.md");
    w.click("entry-reveal");
    settle();
    EXPECT_EQ(services.desktop->opened,
              std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((folder / "README.md").string()))});
    EXPECT_EQ(services.desktop->revealed.size(), 1u);

    menu_on("README.md");
    shot("file_tree_entry_menu.png");
    EXPECT_FALSE(w.exists("entry-compare-with"));
    pick("entry-select-for-compare");
    settle();
    EXPECT_TRUE(w.exists("badge-compare-README.md"));
    menu_on("src/main.rs");
    ASSERT_TRUE(w.exists("entry-compare-with"));
    EXPECT_EQ(w.text("entry-compare-with"), "Compare with \u201cREADME.md\u201d");
    pick("entry-compare-with");
    settle();
    EXPECT_FALSE(w.exists("badge-compare-README.md"));
    menu_on("src");
    w.click("entry-terminal");
    settle();
    ASSERT_EQ(events.size(), 2u);
    const auto* compare = std::get_if<files_event::CompareFiles>(&events[0]);
    ASSERT_TRUE(compare);
    EXPECT_EQ(compare->a, folder / "README.md");
    EXPECT_EQ(compare->b, folder / "src/main.rs");
    const auto* terminal = std::get_if<files_event::OpenTerminal>(&events[1]);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->folder, folder / "src");
}

TEST_F(FileTreeTest, the_toolbar_makes_entries_lists_again_closes_folders_and_asks_for_a_folder) {
    auto& w = *window;
    w.click("src");
    settle();
    ASSERT_TRUE(w.exists("src/main.rs"));
    // Written while no clock moves, so that only the button lists it.
    dir.write("app/src/late.rs", "\n");
    w.click("files-refresh");
    settle_disk();
    EXPECT_TRUE(w.exists("src/late.rs"));

    w.click("files-collapse");
    settle();
    EXPECT_FALSE(w.exists("src/main.rs"));
    EXPECT_TRUE(w.exists("src"));
    // A closed folder is let go by a refresh and listed anew when opened.
    dir.write("app/src/later.rs", "\n");
    w.click("files-refresh");
    settle_disk();
    w.click("src");
    settle_disk();
    EXPECT_TRUE(w.exists("src/later.rs"));

    w.click("files-new-folder");
    settle();
    ASSERT_TRUE(w.exists("file-name-dialog"));
    EXPECT_EQ(w.text("file-name-dialog-title"), "New folder in src");
    w.press("escape");
    settle();

    events.clear();
    w.click("files-add-folder");
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<files_event::AddFolder>(events[0]));

    // Each tip opens over the rows below it, so they come last.
    for (const auto& [id, tip] : {std::pair{"files-new-file", "New file"},
                                  {"files-new-folder", "New folder"},
                                  {"files-refresh", "Refresh"},
                                  {"files-collapse", "Collapse all folders"},
                                  {"files-add-folder", "Add a folder to this workspace"}}) {
        w.hover(id);
        w.advance(gui::Window::tooltip_delay);
        EXPECT_EQ(w.tooltip_text(), std::optional<std::string>(tip)) << id;
    }
    shot("file_tree_toolbar.png");
}

TEST_F(FileTreeTest, a_batch_that_says_to_read_everything_again_lists_every_open_folder_again) {
    auto& w = *window;
    w.click("src");
    settle();
    w.click("src/main.rs");
    settle();
    ASSERT_TRUE(w.exists("src/main.rs"));
    opened.clear();
    // Written while no clock moves, so that the watcher's own batch never
    // comes: only the re-read names no folder of these files.
    dir.write("app/src/late.rs", "\n");
    dir.write("app/NEWS.md", "\n");
    auto watcher = files::ProjectWatcher::shared(folder, app);
    watcher.update(app, [&](files::ProjectWatcher&, runtime::Context<files::ProjectWatcher>& cx) {
        cx.emit(files::FilesChanged{.paths = {folder}, .rescan = true});
    });
    settle_disk();
    EXPECT_TRUE(w.exists("src/late.rs"));
    EXPECT_TRUE(w.exists("NEWS.md"));
    // The folder stays open and the file selected.
    EXPECT_TRUE(w.exists("src/main.rs"));
    w.press("enter");
    EXPECT_EQ(opened, std::vector<std::string>{"src/main.rs"});
}

TEST_F(FileTreeTest, a_right_click_beside_the_rows_or_on_several_selected_gives_their_own_menus) {
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 800});
    auto& w = *window;
    auto right_click = [&](QPointF at) {
        w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        settle();
    };
    right_click(w.bounds("file-tree-panel").bottomLeft() + QPointF(40, -40));
    EXPECT_TRUE(w.exists("area-new-file"));
    EXPECT_FALSE(w.exists("entry-rename"));
    w.press("escape");
    settle();

    right_click(w.bounds("README.md").center());
    EXPECT_TRUE(w.exists("entry-rename"));
    EXPECT_FALSE(w.exists("area-new-file"));
    w.press("escape");
    settle();

    w.click("README.md");
    w.click(".gitignore", Qt::ControlModifier);
    right_click(w.bounds("README.md").center());
    EXPECT_TRUE(w.exists("selection-copy-paths"));
    EXPECT_FALSE(w.exists("entry-rename"));
}

TEST_F(FileTreeTest, the_entry_menu_stages_discards_and_ignores_through_git) {
    qm_test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    git::set_search_path(git::SearchPath::OwnEnvironment);
    home.write(".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.com\n");
    fs::remove_all(folder / ".git");
    const std::string in_folder = "cd '" + folder.string() + "' && ";
    ASSERT_EQ(std::system((in_folder + "git init -q && git add -A && git commit -qm first >/dev/null").c_str()), 0);
    dir.write("app/README.md", "# Changed\n");
    dir.write("app/new.txt", "new\n");
    page->show_git_marks({{"README.md", git::StatusKind::Modified}, {"new.txt", git::StatusKind::Untracked}}, app);
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 800});
    auto& w = *window;
    for (int i = 0; i < 50 && !w.exists("new.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.advance_clock(std::chrono::milliseconds(200));
        settle();
    }
    ASSERT_TRUE(w.exists("new.txt"));
    auto pick = [&](const std::string& id, const std::string& item) {
        const QPointF at = w.bounds("context-menu-" + id).center();
        w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        settle();
        w.scroll_at(w.bounds("entry-copy-path").center(), QPointF(0, -600));
        settle();
        w.click(item);
        settle_disk();
    };
    auto read = [](const fs::path& path) {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    };
    pick("README.md", "entry-stage");
    EXPECT_EQ(git::git_output(folder, {"diff", "--cached", "--name-only"}).value_or(""), "README.md\n");
    // A staged change is offered to be unstaged, then staged again.
    pick("README.md", "entry-unstage");
    EXPECT_EQ(git::git_output(folder, {"diff", "--cached", "--name-only"}).value_or("?"), "");
    pick("README.md", "entry-stage");
    EXPECT_EQ(git::git_output(folder, {"diff", "--cached", "--name-only"}).value_or(""), "README.md\n");
    pick("README.md", "entry-discard");
    ASSERT_TRUE(w.exists("discard-confirm"));
    w.press("enter");
    settle_disk();
    EXPECT_EQ(read(folder / "README.md"), "# App\n");
    EXPECT_EQ(git::git_output(folder, {"diff", "--cached", "--name-only"}).value_or("?"), "");
    pick("new.txt", "entry-ignore");
    EXPECT_NE(read(folder / ".gitignore").find("/new.txt"), std::string::npos);
}

// Trash asks first; the entry's menu offers the same commands.
TEST_F(FileTreeTest, the_entry_menu_trashes_after_asking) {
    qm_test::TempDir trash_home;
    ::setenv("XDG_DATA_HOME", trash_home.path().c_str(), 1);
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 800});
    auto& w = *window;
    const QPointF at = w.bounds("context-menu-README.md").center();
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    settle();
    shot("file_tree_menu.png");
    ASSERT_TRUE(w.exists("entry-trash"));
    w.click("entry-trash");
    settle();
    ASSERT_TRUE(w.exists("trash-confirm"));
    EXPECT_EQ(w.text("trash-confirm-title"), "Move \u201cREADME.md\u201d to the Trash?");
    EXPECT_TRUE(fs::exists(folder / "README.md"));
    w.press("enter");
    settle();
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    EXPECT_FALSE(w.exists("README.md"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FileTreeTest, drags_move_into_folders_after_asking_and_copy_with_ctrl) {
    // Room for the question beside the tree.
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 360});
    auto& w = *window;
    dir.write("app/docs/guide.md", "guide\n");
    ASSERT_TRUE(shows_from_the_disk("docs"));
    settle();
    w.click("src");
    settle();

    // The preview follows the pointer with the entry's name.
    w.press_at(w.bounds("README.md").center());
    w.move_pressed(w.bounds("README.md").center() + QPointF(0, 8));
    w.move_pressed(w.bounds("src").center());
    ASSERT_TRUE(w.exists("file-drag-label"));
    EXPECT_EQ(w.text("file-drag-label"), "README.md");
    EXPECT_EQ(w.window().drop_target(), w.get("src").path);
    shot("file_tree_drag.png");
    w.release_at(w.bounds("src").center());
    settle();

    // The question; Cancel, even with the box ticked, changes nothing.
    ASSERT_TRUE(w.exists("files-move-confirm"));
    EXPECT_NE(w.text("files-move-confirm").find("Move \u201cREADME.md\u201d into \u201csrc\u201d?"), std::string::npos);
    w.click("files-move-ask-again");
    settle();
    shot("file_tree_move_question.png");
    w.click("files-move-cancel");
    settle();
    EXPECT_TRUE(fs::exists(folder / "README.md"));
    EXPECT_FALSE(store::get_setting(*store, confirm_drag_move_setting));

    // Move, with "Don't ask again" ticked: the setting is kept and the entry moves.
    w.drag_onto("README.md", "src");
    settle();
    ASSERT_TRUE(w.exists("files-move-confirm"));
    w.click("files-move-ask-again");
    w.click("files-move-ok");
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "src/README.md"));
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    EXPECT_EQ(store::get_setting(*store, confirm_drag_move_setting), "false");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], std::make_pair(folder / "README.md", folder / "src/README.md"));
    ASSERT_TRUE(w.exists("src/README.md"));

    // The next move goes without asking, here onto a file row: into that file's folder.
    w.drag_onto("docs", "src/main.rs");
    settle_disk();
    EXPECT_FALSE(w.exists("files-move-confirm"));
    EXPECT_TRUE(fs::exists(folder / "src/docs/guide.md"));

    // Ctrl copies, beside itself too, and never asks.
    w.drag_onto("src/main.rs", "src", Qt::ControlModifier);
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "src/main copy.rs"));
    EXPECT_TRUE(fs::exists(folder / "src/main.rs"));
    EXPECT_EQ(moved.size(), 2u);
}

TEST_F(FileTreeTest, drags_that_would_go_nowhere_or_take_unsaved_work_move_nothing) {
    auto& w = *window;
    ASSERT_TRUE(store::set_setting(*store, confirm_drag_move_setting, base::Json(false)));
    dir.write("app/src/inner/deep.rs", "\n");
    settle();
    w.click("src");
    settle();
    w.click("src/inner");
    settle();
    ASSERT_TRUE(w.exists("src/inner/deep.rs"));
    struct Case {
        const char* name;
        const char* from;
        const char* onto;
    };
    for (const Case& c :
         {Case{"a folder onto itself", "src", "src"}, Case{"a folder into its own sub-folder", "src", "src/inner"},
          Case{"a file onto a file of its own folder", "src/main.rs",
               "src/a_very_long_file_name_that_cannot_fit_in_the_tree.rs"}}) {
        SCOPED_TRACE(c.name);
        w.drag_onto(c.from, c.onto);
        settle_disk();
        EXPECT_TRUE(fs::exists(folder / "src/inner/deep.rs"));
        EXPECT_TRUE(fs::exists(folder / "src/main.rs"));
        EXPECT_TRUE(moved.empty());
        EXPECT_TRUE(notices(w).empty());
    }

    // Unsaved work under a moved folder blocks the move.
    unsaved = "src/inner/deep.rs";
    w.drag_onto("src/inner", "target");
    settle();
    EXPECT_EQ(notices(w), std::vector<std::string>{"Save or close src/inner/deep.rs first: it has unsaved changes."});
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "src/inner/deep.rs"));
    EXPECT_TRUE(moved.empty());
}

TEST_F(FileTreeTest, a_drag_resting_on_a_closed_folder_opens_it) {
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{480, 360});
    auto& w = *window;
    dir.write("app/docs/guide.md", "guide\n");
    ASSERT_TRUE(shows_from_the_disk("docs"));
    settle();
    auto rest = [&](int ms) {
        app.advance_clock(std::chrono::milliseconds(ms));
        settle();
    };
    w.press_at(w.bounds("README.md").center());
    w.move_pressed(w.bounds("README.md").center() + QPointF(0, 8));
    // Leaving a folder before the delay opens nothing.
    w.move_pressed(w.bounds("target").center());
    rest(600);
    w.move_pressed(w.bounds("docs").center());
    rest(200);
    EXPECT_FALSE(w.exists("target/out.bin"));
    // Moving within the row does not start the wait again.
    w.move_pressed(w.bounds("docs").center() + QPointF(10, 2));
    rest(500);
    EXPECT_TRUE(w.exists("docs/guide.md"));
    EXPECT_FALSE(w.exists("target/out.bin"));

    // A drop before the delay goes into the folder and opens nothing afterwards.
    w.move_pressed(w.bounds("src").center());
    rest(300);
    w.release_at(w.bounds("src").center());
    settle();
    w.click("files-move-cancel");
    rest(800);
    EXPECT_FALSE(w.exists("src/main.rs"));
}

TEST_F(FileTreeTest, cut_copy_and_paste_move_and_copy_entries_between_folders) {
    auto& w = *window;
    w.click("src");
    settle();
    // A folder and a file inside it are copied once, through the folder.
    w.click("src/main.rs", Qt::ControlModifier);
    w.press("ctrl-c");
    w.click("target");
    settle();
    w.press("ctrl-v");
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "target/src/main.rs"));
    EXPECT_FALSE(fs::exists(folder / "target/main.rs"));
    // A copy stays on the clipboard for another paste.
    w.click("target");
    w.press("ctrl-v");
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "target/src copy/main.rs"));

    // A cut blocked by unsaved work moves nothing; once saved it moves, and only once.
    w.click("README.md");
    w.press("ctrl-x");
    unsaved = "README.md";
    w.click("src");
    w.press("ctrl-v");
    settle_disk();
    EXPECT_EQ(notices(w), std::vector<std::string>{"Save or close README.md first: it has unsaved changes."});
    EXPECT_TRUE(fs::exists(folder / "README.md"));
    unsaved.reset();
    w.press("ctrl-v");
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "src/README.md"));
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    ASSERT_EQ(moved.size(), 1u);
    w.click("target");
    w.press("ctrl-v");
    settle_disk();
    EXPECT_FALSE(fs::exists(folder / "target/README.md"));
}

TEST_F(FileTreeTest, files_from_outside_are_copied_into_the_folder_under_them) {
    // Tall enough for blank space below the rows, where the drop at the end goes.
    window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{240, 800});
    auto& w = *window;
    qm_test::TempDir outside;
    outside.write("main.rs", "other\n");
    outside.write("notes.txt", "n\n");
    EXPECT_TRUE(
        w.drop_urls("src", {QUrl::fromLocalFile(QString::fromStdString((outside.path() / "main.rs").string())),
                            QUrl::fromLocalFile(QString::fromStdString((outside.path() / "notes.txt").string())),
                            QUrl("https://example.com/page")}));
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "src/notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "src/main copy.rs"));
    EXPECT_TRUE(fs::exists(outside.path() / "main.rs"));
    EXPECT_TRUE(w.exists("src/notes.txt"));

    // Below the rows is the one folder itself.
    EXPECT_TRUE(w.drop_urls("file-tree-panel",
                            {QUrl::fromLocalFile(QString::fromStdString((outside.path() / "notes.txt").string()))}));
    settle_disk();
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// A folder on a network drive with nothing mounted on it: the tree tells
// it in place of the rows it never listed, with Mount again in its line; Mount again mounts it with the
// drive's own sign-in, and a mount that goes away is told again while the
// tree is in sight.
TEST_F(FileTreeTest, a_drive_that_is_not_mounted_is_told_with_mount_again) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    if (!fs::exists("/dev/fuse") || !fs::exists("/usr/bin/sshfs")) GTEST_SKIP() << "no FUSE or no sshfs";
    remote::set_ssh_folder(data.path() / "ssh");
    // The server's own ssh first on the path, whatever login a window of an earlier test read.
    remote::set_login_environment(std::nullopt, std::getenv("PATH"));
    const qm_test::TempDir there;
    there.write("a.txt", "a\n");
    const fs::path mounted = dir.path() / "drive";
    fs::create_directories(mounted);
    const remote::NetworkDrive drive{.local = mounted.string(),
                                     .resolved = {},
                                     .host = server.host(),
                                     .port = server.port(),
                                     .remote = there.path().string()};
    auto keys = remote::scan_host_keys(drive);
    ASSERT_TRUE(keys) << keys.error().with_causes();
    ASSERT_TRUE(remote::trust_host_keys(*keys));
    remote::set_drives({drive});
    struct Unmount {
        fs::path at;
        ~Unmount() {
            qm_test::run_shell("fusermount -u -z '" + at.string() + "' 2>/dev/null");
            remote::set_drives({});
            remote::set_login_environment(std::nullopt, std::nullopt);
        }
    } unmount{mounted};

    events.clear();
    auto on_drive = make_file_tree_page(held_roots(app, {{mounted}}), hooks(), app);
    on_drive->set_visibility(PageVisibility::OnScreen, app);
    auto view = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div().flex_col().w(gui::px(320)).h_full().child(place(on_drive->view()));
    });
    gui::testing::TestWindow w(app, view, QSizeF{320, 320});
    // The clock runs ahead of the look: a look still under way by its
    // deadline is told as a drive that does not answer until it comes back.
    const auto told = [&] {
        return app.run_until([&] {
            app.advance_clock(std::chrono::seconds(5));
            w.draw();
            return w.exists("files-not-mounted") &&
                   w.text("files-not-mounted") == remote::not_mounted_sentence(server.host());
        });
    };
    ASSERT_TRUE(told());
    EXPECT_FALSE(w.exists("a.txt"));
    // Nothing was listed: the sentence stands where the rows will come.
    EXPECT_TRUE(w.exists("files-unlisted"));
    EXPECT_TRUE(std::ranges::any_of(
        events, [](const FilesPanelEvent& e) { return std::holds_alternative<files_event::DriveChanged>(e); }));

    w.click("files-mount-again");
    ASSERT_TRUE(app.run_until(
        [&] {
            w.draw();
            return w.exists("a.txt");
        },
        std::chrono::seconds(30)))
        << fmt::format("{}", fmt::join(notices(w), "\n"));
    EXPECT_FALSE(w.exists("files-not-mounted"));

    // Nothing tells the tree the mount went: its own look finds the folder
    // bare, and the rows shown stay where they were.
    const QRectF row = w.bounds("a.txt");
    ASSERT_EQ(qm_test::run_shell("fusermount -u -z '" + mounted.string() + "'"), 0);
    ASSERT_TRUE(told());
    ASSERT_TRUE(w.exists("a.txt"));
    EXPECT_EQ(w.bounds("a.txt"), row);
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString(out) + "/file-tree-not-mounted.png");
}

// The tree of a drive whose server went away says so in the Git tab's
// words beside its rows, and offers no mount: the mount is there, its
// server is not.
TEST_F(FileTreeTest, a_drive_whose_server_is_gone_is_told_beside_its_rows) {
    ServedDrive drive(dir.path() / "drive", data.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    auto on_drive = make_file_tree_page(held_roots(app, {{drive.mounted}}), hooks(), app);
    on_drive->set_visibility(PageVisibility::OnScreen, app);
    auto view = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div().flex_col().w(gui::px(320)).h_full().child(place(on_drive->view()));
    });
    gui::testing::TestWindow w(app, view, QSizeF{320, 320});
    ASSERT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("a.txt");
    }));

    drive.server.stop();
    // A look that has not come back by its deadline is told as a drive that
    // does not answer; the look's own answer follows.
    ASSERT_TRUE(app.run_until(
        [&] {
            app.advance_clock(repo::drive_look_interval);
            w.draw();
            return w.exists("files-not-mounted") &&
                   w.text("files-not-mounted") == remote::lost_server_sentence(drive.server.host());
        },
        std::chrono::seconds(30)))
        << (w.exists("files-not-mounted") ? w.text("files-not-mounted") : "");
    EXPECT_FALSE(w.exists("files-mount-again"));
    EXPECT_TRUE(w.exists("a.txt"));
}

// While a drive's mount answers nothing (its helper stopped), what a click
// on a tab or a new status does to its tree answers, and a tree of a folder
// on no drive still lists with a single shared worker. Should anything wait
// on the mount, the helper is let go in the end so that the test fails
// rather than hangs.
TEST(FileTreeOnAHeldDrive, the_tree_answers_and_a_tree_beside_it_lists) {
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    ui::Assets::install();
    qm_test::TempDir dir;
    dir.write("local/README.md", "# Here\n");
    ServedDrive drive(dir.path() / "drive", dir.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    fs::create_directories(drive.there.path() / ".git");
    fs::create_directories(drive.there.path() / "sub");
    // As the program's start has it.
    files::ProjectWatcher::leave_unwatched(
        pooled, [](const fs::path& root) { return remote::map_local_path(root).has_value(); });
    std::vector<std::string> opened;
    const auto hooks = [&] {
        return FileTreeHooks{
            .open = [&](const std::string& path, gui::Window&, runtime::App&) { opened.push_back(path); }};
    };
    const auto window_of = [&](const std::shared_ptr<FileTreePage>& page) {
        auto view = gui::testing::make_view(pooled, [page](gui::Window&) {
            return gui::div().flex_col().w(gui::px(320)).h_full().child(place(page->view()));
        });
        return std::make_unique<gui::testing::TestWindow>(pooled, view, QSizeF{320, 320});
    };
    auto on_drive = make_file_tree_page(held_roots(pooled, {{drive.mounted}}), hooks(), pooled);
    on_drive->set_visibility(PageVisibility::OnScreen, pooled);
    auto w = window_of(on_drive);
    ASSERT_TRUE(pooled.run_until(
        [&] {
            w->draw();
            return w->exists("a.txt");
        },
        std::chrono::seconds(30)));

    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);

    on_drive->set_visibility(PageVisibility::Background, pooled);
    on_drive->set_visibility(PageVisibility::OnScreen, pooled);
    on_drive->show_git_marks({{"a.txt", git::StatusKind::Modified}}, pooled);
    w->draw();
    w->click("a.txt");
    const QPointF at = w->bounds("a.txt").center();
    w->window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w->window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    w->draw();
    EXPECT_EQ(opened, std::vector<std::string>{"a.txt"});
    // By the Git tab's deadline the tree says that the drive does not answer
    // (a look that answered just before the hold leaves it to the next).
    ASSERT_TRUE(pooled.run_until(
        [&] {
            pooled.advance_clock(repo::drive_look_interval);
            w->draw();
            return w->exists("files-not-mounted");
        },
        std::chrono::seconds(30)));
    EXPECT_NE(w->text("files-not-mounted").find("does not answer"), std::string::npos) << w->text("files-not-mounted");
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w->screenshot().save(QString(out) + "/file-tree-held-drive.png");

    // A workspace of the drive opened now: its folders are neither looked
    // at nor watched on this thread, and its tree lists in the background.
    const fs::path sub = drive.mounted / "sub";
    EXPECT_EQ(git_folder_indexes(store::Project{.path = sub}), std::vector<std::size_t>{0});
    EXPECT_TRUE(FolderWatch(pooled, {}, sub).watched().empty());
    // Below the drive's folder held already, so it is reached from there.
    auto second = make_file_tree_page(files::make_roots({{sub}}), hooks(), pooled);
    second->set_visibility(PageVisibility::OnScreen, pooled);
    auto w3 = window_of(second);
    w3->draw();

    auto beside = make_file_tree_page(held_roots(pooled, {{dir.path() / "local"}}), hooks(), pooled);
    auto w2 = window_of(beside);
    EXPECT_TRUE(pooled.run_until(
        [&] {
            w2->draw();
            return w2->exists("README.md");
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(watchdog.stop()) << "something waited on the mount";
    helper.release();
    // Once the mount answers, its files are back.
    EXPECT_TRUE(pooled.run_until(
        [&] {
            w->draw();
            return w->exists("a.txt");
        },
        std::chrono::seconds(30)));
}

// A mount the user made by hand and never declared is a drive all the
// same: with its helper stopped, the tree's look at it waits on its thread,
// and by the deadline the tree says it does not answer, naming the mount,
// with nothing offered to mount it again.
TEST(FileTreeOnAHeldDrive, a_mount_made_by_hand_is_told_as_a_drive_that_does_not_answer) {
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    ui::Assets::install();
    qm_test::TempDir dir;
    ServedDrive drive(dir.path() / "drive", dir.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    remote::set_drives({});
    auto page = make_file_tree_page(held_roots(pooled, {{drive.mounted}}), FileTreeHooks{}, pooled);
    page->set_visibility(PageVisibility::OnScreen, pooled);
    auto view = gui::testing::make_view(pooled, [page](gui::Window&) {
        return gui::div().flex_col().w(gui::px(320)).h_full().child(place(page->view()));
    });
    gui::testing::TestWindow w(pooled, view, QSizeF{320, 320});
    ASSERT_TRUE(pooled.run_until(
        [&] {
            w.draw();
            return w.exists("a.txt");
        },
        std::chrono::seconds(30)));

    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    ASSERT_TRUE(pooled.run_until(
        [&] {
            pooled.advance_clock(repo::drive_look_interval);
            w.draw();
            return w.exists("files-not-mounted");
        },
        std::chrono::seconds(30)));
    const std::string told = w.text("files-not-mounted");
    EXPECT_NE(told.find("does not answer"), std::string::npos) << told;
    EXPECT_NE(told.find(drive.mounted.string()), std::string::npos) << told;
    EXPECT_FALSE(w.exists("files-mount-again"));
    EXPECT_FALSE(watchdog.stop()) << "something waited on the mount";
}

// A workspace on a drive whose mount stops answering (its helper held), or
// whose helper has died: the rows shown stay where the pointer found them,
// a click aimed at a row still opens that row, and the sentence (with Mount
// again once mounting helps) comes in the line the tree keeps for its drive,
// which holds its place. A duplicate asked meanwhile says by the drive's
// deadline that it does not answer, with nothing changed; a folder opened
// meanwhile tells the drive's sentence in its own row by the deadline and
// fills in by itself once the drive answers.
TEST(FileTreeOnAHeldDrive, the_rows_stay_put_and_the_sentence_comes_in_the_drive_s_own_line) {
    const struct {
        const char* name;
        bool helper_dies;
    } cases[] = {{"held", false}, {"helper gone", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 2});
        set_up_tree_window(pooled);
        qm_test::TempDir dir;
        ServedDrive drive(dir.path() / "drive", dir.path() / "ssh");
        if (drive.skipped) GTEST_SKIP() << *drive.skipped;
        drive.there.write("b.txt", "b\n");
        drive.there.write("sub/c.txt", "c\n");
        files::ProjectWatcher::leave_unwatched(
            pooled, [](const fs::path& root) { return remote::map_local_path(root).has_value(); });
        std::vector<std::string> opened;
        auto page = make_file_tree_page(held_roots(pooled, {{drive.mounted}}),
                                        FileTreeHooks{.open = [&](const std::string& path, gui::Window&,
                                                                  runtime::App&) { opened.push_back(path); }},
                                        pooled);
        page->set_visibility(PageVisibility::OnScreen, pooled);
        auto view = gui::testing::make_view(pooled, [page](gui::Window&) {
            return gui::div().flex_col().w(gui::px(320)).h_full().child(place(page->view()));
        });
        // Tall enough for the entry menu below the rows.
        gui::testing::TestWindow w(pooled, view, QSizeF{320, 560});
        const std::vector<std::string> rows = {"sub", "a.txt", "b.txt"};
        ASSERT_TRUE(pooled.run_until(
            [&] {
                w.draw();
                return std::ranges::all_of(rows, [&](const std::string& id) { return w.exists(id); });
            },
            std::chrono::seconds(30)));
        EXPECT_FALSE(w.exists("files-not-mounted"));
        EXPECT_EQ(w.text("files-drive-line"), remote::drives().front().server_label());
        std::map<std::string, QRectF> before;
        for (const std::string& id : rows) before[id] = w.bounds(id);
        const QRectF line = w.bounds("files-drive-line");
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (out && !row.helper_dies) w.screenshot().save(QString(out) + "/B-before-the-stall.png");

        std::optional<qm_test::HeldHelper> helper;
        std::optional<testing::HeldMountWatchdog> watchdog;
        if (row.helper_dies) {
            for (int pid : qm_test::sshfs_serving(drive.mounted)) ::kill(pid, SIGKILL);
        } else {
            helper.emplace(drive.mounted);
            ASSERT_TRUE(helper->held());
            watchdog.emplace(*helper);
        }
        const std::string told = row.helper_dies ? remote::not_mounted_sentence(drive.server.host())
                                                 : remote::drive_not_answering(remote::drives().front()).message();
        ASSERT_TRUE(pooled.run_until(
            [&] {
                pooled.advance_clock(repo::drive_look_interval);
                w.draw();
                return w.exists("files-not-mounted") && w.text("files-not-mounted") == told;
            },
            std::chrono::seconds(30)))
            << (w.exists("files-not-mounted") ? w.text("files-not-mounted") : "no sentence");
        for (const std::string& id : rows) {
            ASSERT_TRUE(w.exists(id)) << id;
            EXPECT_EQ(w.bounds(id), before[id]) << id;
        }
        EXPECT_EQ(w.bounds("files-drive-line"), line);
        EXPECT_TRUE(line.contains(w.bounds("files-not-mounted")));
        EXPECT_EQ(w.exists("files-mount-again"), row.helper_dies);
        if (w.exists("files-mount-again")) {
            const QRectF button = w.bounds("files-mount-again");
            EXPECT_TRUE(line.contains(button));
            for (const auto& [id, bounds] : before) EXPECT_FALSE(bounds.intersects(button)) << id;
        }
        if (out) w.screenshot().save(QString(out) + (row.helper_dies ? "/B-helper-gone.png" : "/B-in-the-stall.png"));

        // Where the pointer was aimed, the row it was aimed at.
        const QPointF at = before["a.txt"].center();
        w.window().dispatch_mouse_down({at, gui::MouseButton::Left, {}, 1});
        w.window().dispatch_mouse_up({at, gui::MouseButton::Left, {}, 1});
        w.draw();
        EXPECT_EQ(opened, std::vector<std::string>{"a.txt"});
        if (!row.helper_dies) {
            w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
            w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
            w.draw();
            ASSERT_TRUE(w.exists("entry-duplicate"));
            w.click("entry-duplicate");
            const auto said = [&] {
                return std::ranges::any_of(notices(w), [](const std::string& notice) {
                    return notice.find("does not answer") != std::string::npos &&
                           notice.find("Nothing was changed.") != std::string::npos;
                });
            };
            // A second at a time: a notice goes again after a few.
            EXPECT_TRUE(pooled.run_until(
                [&] {
                    pooled.advance_clock(std::chrono::seconds(1));
                    w.draw();
                    return said();
                },
                std::chrono::seconds(30)))
                << fmt::format("{}", fmt::join(notices(w), "\n"));

            // The folder's row says it is loading, then by the drive's
            // deadline the drive's sentence in the same place, no row below
            // moving; closed and opened again it tells the sentence at once,
            // its one look on the drive's lane not asked again.
            const std::string waiting = files::placeholder_id("sub");
            // Once the notice over the rows has gone.
            ASSERT_TRUE(pooled.run_until(
                [&] {
                    pooled.advance_clock(std::chrono::seconds(1));
                    w.draw();
                    return notices(w).empty();
                },
                std::chrono::seconds(30)));
            w.click("sub");
            w.draw();
            ASSERT_TRUE(w.exists(waiting));
            EXPECT_EQ(w.text(waiting), "Loading\u2026");
            std::map<std::string, QRectF> open_rows;
            for (const std::string& id : {waiting, std::string("a.txt"), std::string("b.txt")})
                open_rows[id] = w.bounds(id);
            const std::string sentence = remote::unanswered_words(drive.mounted / "sub", remote::Late::FillsIn);
            EXPECT_TRUE(pooled.run_until(
                [&] {
                    pooled.advance_clock(std::chrono::seconds(1));
                    w.draw();
                    return w.text(waiting) == sentence;
                },
                std::chrono::seconds(30)))
                << w.text(waiting);
            for (const auto& [id, bounds] : open_rows) EXPECT_EQ(w.bounds(id), bounds) << id;
            w.click("sub");
            w.draw();
            EXPECT_FALSE(w.exists(waiting));
            w.click("sub");
            w.draw();
            ASSERT_TRUE(w.exists(waiting));
            EXPECT_EQ(w.text(waiting), sentence);
            if (out) w.screenshot().save(QString(out) + "/A-folder-in-the-stall.png");
            EXPECT_FALSE(watchdog->stop()) << "something waited on the mount";
            helper->release();
            // Once it answers the folder fills in with no key, the row
            // chosen and the folder open as the user left them.
            EXPECT_TRUE(pooled.run_until(
                [&] {
                    w.draw();
                    return w.exists("sub/c.txt") && !w.exists(waiting);
                },
                std::chrono::seconds(30)));
            EXPECT_EQ(w.bounds("sub"), before["sub"]);
            EXPECT_TRUE(w.get("sub").element->selected);
            EXPECT_FALSE(fs::exists(drive.there.path() / "a copy.txt"));
        }
    }
}

// A workspace with a folder on each of two drives, the second one's helper
// stopped: the first drive's folder still lists, and the sentence names
// only the drive that does not answer.
TEST(FileTreeOnAHeldDrive, a_second_drive_held_leaves_the_first_listing_and_is_the_one_named) {
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    ui::Assets::install();
    qm_test::TempDir dir;
    ServedDrive drive(dir.path() / "first", dir.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    qm_test::TempDir second_there;
    second_there.write("b.txt", "b\n");
    const fs::path second = dir.path() / "second";
    if (auto why = drive.server.mount(second_there.path(), second)) GTEST_SKIP() << *why;
    remote::NetworkDrive first_drive = remote::drives().front();
    remote::NetworkDrive second_drive = first_drive;
    second_drive.local = second.string();
    second_drive.remote = second_there.path().string();
    remote::set_drives({first_drive, second_drive});
    files::ProjectWatcher::leave_unwatched(
        pooled, [](const fs::path& root) { return remote::map_local_path(root).has_value(); });

    // Held while both mounts answer, as the workspace model held them at start.
    std::vector<files::WorkspaceRoot> roots = held_roots(pooled, {{drive.mounted}, {second}});
    qm_test::HeldHelper helper(second);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    auto page = make_file_tree_page(std::move(roots), FileTreeHooks{}, pooled);
    page->set_visibility(PageVisibility::OnScreen, pooled);
    auto view = gui::testing::make_view(pooled, [page](gui::Window&) {
        return gui::div().flex_col().w(gui::px(320)).h_full().child(place(page->view()));
    });
    gui::testing::TestWindow w(pooled, view, QSizeF{320, 480});
    page->reveal("first/a.txt", pooled);
    ASSERT_TRUE(pooled.run_until(
        [&] {
            pooled.advance_clock(repo::drive_look_interval);
            w.draw();
            return w.exists("files-not-mounted") && w.exists("first/a.txt");
        },
        std::chrono::seconds(30)))
        << (w.exists("files-not-mounted") ? w.text("files-not-mounted") : "no sentence");
    EXPECT_EQ(w.text("files-not-mounted"), remote::drive_not_answering(second_drive).message());
    // It comes in below the rows, which stay where the pointer found them.
    EXPECT_GE(w.bounds("files-not-mounted").top(), w.bounds("first/a.txt").bottom());
    EXPECT_FALSE(watchdog.stop()) << "something waited on the held mount";
    helper.release();
    page->reveal("second/b.txt", pooled);
    EXPECT_TRUE(pooled.run_until(
        [&] {
            pooled.advance_clock(repo::drive_look_interval);
            w.draw();
            return !w.exists("files-not-mounted") && w.exists("second/b.txt");
        },
        std::chrono::seconds(30)));
}

// In a workspace of a local folder and a drive whose helper is stopped,
// Duplicate, Paste and Move to Trash of a local file open only the local
// folder's root, on the one shared worker, and finish while the drive is
// held; a new file asked for on the drive says by the drive's deadline that
// the drive does not answer, with the name kept as typed.
TEST(FileTreeOnAHeldDrive, local_operations_beside_it_finish_and_a_new_file_on_it_says_why_it_waits) {
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    set_up_tree_window(pooled);
    qm_test::TempDir dir;
    qm_test::TempDir trash_home;
    ::setenv("XDG_DATA_HOME", trash_home.path().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("XDG_DATA_HOME"); }
    } unset;
    dir.write("local/README.md", "# Here\n");
    dir.mkdir("local/sub");
    ServedDrive drive(dir.path() / "drive", dir.path() / "ssh");
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    files::ProjectWatcher::leave_unwatched(
        pooled, [](const fs::path& root) { return remote::map_local_path(root).has_value(); });
    const fs::path local = dir.path() / "local";

    // Held while the mount answers, as the workspace model held them at start.
    std::vector<files::WorkspaceRoot> roots = held_roots(pooled, {{local}, {drive.mounted}});
    qm_test::HeldHelper helper(drive.mounted);
    ASSERT_TRUE(helper.held());
    testing::HeldMountWatchdog watchdog(helper);
    auto page = make_file_tree_page(std::move(roots), FileTreeHooks{}, pooled);
    page->set_visibility(PageVisibility::OnScreen, pooled);
    auto view = gui::testing::make_view(pooled, [page](gui::Window&) {
        return gui::div().flex_col().w(gui::px(480)).h_full().child(place(page->view()));
    });
    gui::testing::TestWindow w(pooled, view, QSizeF{480, 800});
    page->reveal("local/README.md", pooled);
    ASSERT_TRUE(pooled.run_until(
        [&] {
            w.draw();
            return w.exists("context-menu-local/README.md");
        },
        std::chrono::seconds(30)));
    const auto pick = [&](const char* item) {
        const QPointF at = w.bounds("context-menu-local/README.md").center();
        w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        w.draw();
        ASSERT_TRUE(w.exists(item));
        w.click(item);
        w.draw();
    };
    pick("entry-duplicate");
    EXPECT_TRUE(pooled.run_until([&] { return fs::exists(local / "README copy.md"); }, std::chrono::seconds(30)));
    w.click("local/README.md");
    w.press("ctrl-c");
    w.click("local/sub");
    w.press("ctrl-v");
    EXPECT_TRUE(pooled.run_until([&] { return fs::exists(local / "sub/README.md"); }, std::chrono::seconds(30)));
    pick("entry-trash");
    ASSERT_TRUE(w.exists("trash-confirm"));
    w.press("enter");
    EXPECT_TRUE(pooled.run_until(
        [&] {
            w.draw();
            return !fs::exists(local / "README.md");
        },
        std::chrono::seconds(30)));

    w.click("drive");
    w.window().dispatch_action(gui::AnyAction(files::NewFile{}));
    w.draw();
    ASSERT_TRUE(w.exists("file-name-dialog"));
    w.type("new.txt");
    w.press("enter");
    pooled.run_foreground_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("file-name-dialog-error"));
    pooled.advance_clock(remote::look_deadline);
    pooled.run_foreground_until_idle();
    w.draw();
    ASSERT_TRUE(w.exists("file-name-dialog-error"));
    const std::string told = w.text("file-name-dialog-error");
    const auto match = remote::map_local_path(drive.mounted);
    ASSERT_TRUE(match);
    EXPECT_TRUE(told.starts_with(remote::unanswered_state(match->drive).sentence)) << told;
    EXPECT_EQ(w.get("file-name-dialog-field-input").element->input->model.text(), "new.txt");
    EXPECT_FALSE(watchdog.stop()) << "something waited on the held mount";
}

}  // namespace
}  // namespace workspace
