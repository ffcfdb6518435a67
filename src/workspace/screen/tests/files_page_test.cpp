#include "workspace/screen/files_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "documents/actions.h"
#include "gui/input.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/theme.h"
#include "kit/tree_state.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"
#include "workspace/root/actions.h"
#include "workspace/screen/file_tree_page.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

gui::Element place(gui::AnyView view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(std::move(view));
    return gui::Element(std::move(node));
}

struct FilesPageTest : ::testing::Test {
    FilesPageTest() {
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
        dir.write("src/main.rs", "fn main() {\n    run();\n}\n");
        dir.write("src/run.rs", "pub fn run() {}\n");
        dir.write("README.md", "Call run to start.\n");
        PageContext context{.project = store::Project{.id = 1, .name = "app", .path = dir.path()},
                            .folder = dir.path(),
                            .changed = [](runtime::App&) {}};
        page = make_files_page(context, holder->window(), app);
        root = gui::testing::make_view(app, [this](gui::Window&) { return place(page->view()); });
        window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{900, 520});
    }
    void shot(const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS")) window->screenshot().save(QString(out) + "/" + name);
    }
    qm_test::TempDir dir;
    runtime::TestApp app;
    runtime::Entity<gui::testing::FnView> blank = gui::testing::make_view(app, [](gui::Window&) { return gui::div(); });
    std::unique_ptr<gui::testing::TestWindow> holder = std::make_unique<gui::testing::TestWindow>(app, blank);
    std::shared_ptr<FilesPage> page;
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> window;
};

TEST_F(FilesPageTest, searches_and_opens_results_as_documents) {
    auto& w = *window;
    EXPECT_TRUE(w.exists("files-search-box"));
    EXPECT_EQ(page->open_files(app).size(), 0u);

    w.click("files-search-box");
    w.type("run");
    app.advance_clock(250ms);
    app.run_until_idle();
    w.draw();
    shot("files-panel-search.png");
    EXPECT_EQ(w.text("search-file-0"), "run.rssrc");
    w.click("search-hit-1");  // src/main.rs line 2
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs"}));
    EXPECT_TRUE(w.exists("document-tab-0"));
    w.click("search-file-0");
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs", "src/run.rs"}));
    EXPECT_EQ(page->active_file(app), "src/run.rs");
    // A file already open is shown again, not opened twice.
    page->open_file_at("src/main.rs", 0, std::nullopt, w.window(), app);
    EXPECT_EQ(page->open_files(app).size(), 2u);
    EXPECT_EQ(page->active_file(app), "src/main.rs");
    app.run_until_idle();
    w.draw();
    shot("files-panel-tabs.png");
    w.click("search-query-input");
    w.press("escape");
    EXPECT_TRUE(w.exists("files-search-box"));
}

TEST_F(FilesPageTest, quick_open_opens_the_chosen_file) {
    auto& w = *window;
    EXPECT_TRUE(w.exists("documents"));
    page->quick_open(w.window(), app);
    app.run_until_idle();
    w.type("readme");
    app.run_until_idle();
    w.draw();
    w.press("enter");
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"README.md"}));
    // Ctrl+W inside the documents closes the one in front.
    ASSERT_TRUE(page->take_focus(w.window(), app));
    w.window().dispatch_action(gui::AnyAction(files::CloseFile{}));
    app.run_until_idle();
    EXPECT_TRUE(page->open_files(app).empty());
}

// The screen puts the page's own tree beside it; a file clicked there opens as a tab.
TEST_F(FilesPageTest, the_tree_beside_the_page_opens_files_into_tabs) {
    auto tree = page->make_tree_view(holder->window(), app);
    ASSERT_TRUE(tree);
    page->show_git_marks({{"src/main.rs", git::StatusKind::Modified}}, app);
    auto both = gui::testing::make_view(app, [&](gui::Window& w) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div()
                       .w(gui::px(220))
                       .h_full()
                       .border_r(1)
                       .border_color(kit::color(w.app(), "border"))
                       .child(place(tree->view())))
            .child(gui::div().flex_1().h_full().child(place(page->view())));
    });
    auto w = std::make_unique<gui::testing::TestWindow>(app, both, QSizeF{1100, 420});
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            app.run_until_idle();
            w->draw();
        }
    };
    settle();
    w->click("src");
    settle();
    w->click("src/main.rs");
    settle();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs"}));
    EXPECT_EQ(w->text("git-mark-src/main.rs"), "M");
    // A document's "reveal" opens the folders down to it in the tree.
    w->click("src");
    settle();
    ASSERT_FALSE(w->exists("src/run.rs"));
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w->window(), app);
    settle();
    ASSERT_TRUE(page->take_focus(w->window(), app));
    w->window().dispatch_action(gui::AnyAction(files::RevealInFiles{}));
    settle();
    EXPECT_TRUE(w->exists("src/run.rs"));
    page->open_file_at("src/main.rs", std::nullopt, std::nullopt, w->window(), app);
    settle();
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        w->screenshot().save(QString(out) + "/files-tool-dark.png");
        // A window made after the change draws every view in the light theme.
        theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
        w = std::make_unique<gui::testing::TestWindow>(app, both, QSizeF{1100, 420});
        settle();
        w->screenshot().save(QString(out) + "/files-tool-light.png");
    }
}

TEST_F(FilesPageTest, compare_with_the_last_commit_opens_one_diff_tab_that_the_next_request_reuses) {
    const std::string git = "cd " + dir.path().string() +
                            " && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one";
    ASSERT_EQ(std::system(git.c_str()), 0);
    dir.write("src/main.rs", "fn main() {\n    start();\n}\n");
    auto tree = page->make_tree_view(holder->window(), app);
    auto both = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div().w(gui::px(220)).h_full().child(place(tree->view())))
            .child(gui::div().flex_1().h_full().child(place(page->view())));
    });
    auto w = std::make_unique<gui::testing::TestWindow>(app, both, QSizeF{1100, 420});
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            app.run_until_idle();
            w->draw();
        }
    };
    auto compare = [&](const char* entry) {
        const QPointF at = w->bounds(std::string("context-menu-") + entry).center();
        w->window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w->window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        settle();
        ASSERT_TRUE(w->exists("entry-compare"));
        w->click("entry-compare");
        settle();
    };
    settle();
    w->click("src");
    settle();
    compare("src/main.rs");
    EXPECT_EQ(w->text("diff-title"), "main.rs since the last commit");
    EXPECT_TRUE(w->exists("diff-file-0"));
    w->click("diff-mode-split");
    settle();
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w->screenshot().save(QString(out) + "/files-diff-tab.png");

    // Another entry: the same tab, read again, still side by side.
    compare("src/run.rs");
    EXPECT_EQ(w->text("diff-title"), "run.rs since the last commit");
    EXPECT_EQ(w->text("empty-state-title"), "No changes");
    EXPECT_FALSE(w->exists("diff-tab-label") && w->exists("document-tab-1"));
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w->window(), app);
    settle();
    EXPECT_FALSE(w->exists("diff-title"));
    w->click("diff-tab-label");
    settle();
    EXPECT_TRUE(w->exists("diff-mode"));
    w->click("diff-tab-close");
    settle();
    EXPECT_FALSE(w->exists("diff-tab-label"));
    EXPECT_TRUE(w->exists("document-tab-0"));
}

}  // namespace
}  // namespace workspace
