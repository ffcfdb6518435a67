#include "workspace/screen/file_tree_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cstdlib>
#include <thread>

#include "gui/input.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/tree_state.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

std::string testing_contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

gui::Element place(gui::AnyView view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(std::move(view));
    return gui::Element(std::move(node));
}

struct FileTreeTest : ::testing::Test {
    FileTreeTest() {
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
        dir.write("app/src/main.rs", "fn main() {}\n");
        dir.write("app/src/a_very_long_file_name_that_cannot_fit_in_the_tree.rs", "\n");
        dir.write("app/README.md", "# App\n");
        dir.write("app/.gitignore", "target/\n");
        dir.write("app/target/out.bin", "x");
        fs::create_directories(dir.path() / "app/.git");
        folder = dir.path() / "app";
        page = make_file_tree_page(
            files::make_roots({{folder}}),
            [this](const std::string& path, gui::Window&, runtime::App&) { opened.push_back(path); }, app);
        root = gui::testing::make_view(app, [this](gui::Window&) {
            return gui::div().flex_col().w(gui::px(240)).h_full().child(place(page->view()));
        });
        window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{240, 320});
        settle();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            app.run_until_idle();
            window->draw();
        }
    }
    void shot(const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS")) window->screenshot().save(QString(out) + "/" + name);
    }
    qm_test::TempDir dir;
    fs::path folder;
    runtime::TestApp app;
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

    w.click("src/main.rs");
    EXPECT_EQ(opened, std::vector<std::string>{"src/main.rs"});
    w.press("up");
    w.press("down");
    w.press("enter");
    EXPECT_EQ(opened, (std::vector<std::string>{"src/main.rs", "src/main.rs"}));

    // The tree follows the disk.
    dir.write("app/src/new.rs", "\n");
    for (int i = 0; i < 50 && !w.exists("src/new.rs"); ++i) {
        // The kernel's events come on the watch's own thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.advance_clock(std::chrono::milliseconds(200));
        settle();
    }
    EXPECT_TRUE(w.exists("src/new.rs"));

    // An ignored folder that is open follows the disk as well.
    w.click("target");
    settle();
    ASSERT_TRUE(w.exists("target/out.bin"));
    dir.write("app/target/more.bin", "y");
    for (int i = 0; i < 50 && !w.exists("target/more.bin"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.advance_clock(std::chrono::milliseconds(200));
        settle();
    }
    EXPECT_TRUE(w.exists("target/more.bin"));
}

TEST_F(FileTreeTest, creates_renames_and_refuses_bad_names) {
    auto& w = *window;
    w.click("src");
    settle();
    w.click("src/main.rs");
    w.press("f2");
    settle();
    ASSERT_TRUE(w.exists("file-name-dialog"));
    w.press("ctrl-a");
    w.type("bad:name.rs");
    w.press("enter");
    settle();
    ASSERT_TRUE(w.exists("file-name-error"));
    shot("file_tree_name_error.png");
    w.press("ctrl-a");
    w.type("lib.rs");
    w.press("enter");
    settle();
    EXPECT_FALSE(w.exists("file-name-dialog"));
    EXPECT_TRUE(fs::exists(folder / "src/lib.rs"));
    EXPECT_FALSE(fs::exists(folder / "src/main.rs"));
    EXPECT_TRUE(w.exists("src/lib.rs"));

    // A new file goes into the selected file's folder, with the folders its name asks for.
    w.click("src/lib.rs");
    w.window().dispatch_action(gui::AnyAction(files::NewFile{}));
    settle();
    w.type("deep/more.rs");
    w.press("enter");
    settle();
    EXPECT_TRUE(fs::exists(folder / "src/deep/more.rs"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "src/deep/more.rs");
}

// With two folders the folders themselves are the top rows, and paths start with their names.
TEST_F(FileTreeTest, several_folders_are_the_top_rows) {
    dir.write("lib/util.rs", "\n");
    auto two = make_file_tree_page(
        files::make_roots({{folder}, {dir.path() / "lib"}}),
        [this](const std::string& path, gui::Window&, runtime::App&) { opened.push_back(path); }, app);
    auto view = gui::testing::make_view(app, [&](gui::Window&) { return place(two->view()); });
    gui::testing::TestWindow w(app, view, QSizeF{240, 320});
    for (int i = 0; i < 10; ++i) {
        app.run_until_idle();
        w.draw();
    }
    ASSERT_TRUE(w.exists("app"));
    ASSERT_TRUE(w.exists("lib"));
    EXPECT_FALSE(w.exists("README.md"));
    w.click("lib");
    for (int i = 0; i < 10; ++i) {
        app.run_until_idle();
        w.draw();
    }
    w.click("lib/util.rs");
    EXPECT_EQ(opened, std::vector<std::string>{"lib/util.rs"});
}

// Trash asks first; the entry's menu offers the same commands.
TEST_F(FileTreeTest, the_entry_menu_trashes_after_asking) {
    qm_test::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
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
    EXPECT_TRUE(fs::exists(folder / "README.md"));
    w.press("enter");
    settle();
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    EXPECT_FALSE(w.exists("README.md"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FileTreeTest, copy_or_cut_then_paste_into_the_selected_folder) {
    auto& w = *window;
    w.click("README.md");
    w.press("ctrl-c");
    w.click("src");
    w.press("ctrl-v");
    settle();
    EXPECT_EQ(testing_contents(folder / "src/README.md"), "# App\n");
    EXPECT_TRUE(fs::exists(folder / "README.md"));
    // A copy pastes again, under a free name.
    w.click("src");
    w.press("ctrl-v");
    settle();
    EXPECT_TRUE(fs::exists(folder / "src/README copy.md"));

    // A cut moves, and is then used up.
    w.click("README.md");
    w.press("ctrl-x");
    w.click("target");
    w.press("ctrl-v");
    settle();
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    EXPECT_TRUE(fs::exists(folder / "target/README.md"));
    const QPointF at = w.bounds("context-menu-src").center();
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    settle();
    ASSERT_TRUE(w.exists("entry-paste"));
    EXPECT_FALSE(w.enabled("entry-paste"));
}

}  // namespace
}  // namespace workspace
