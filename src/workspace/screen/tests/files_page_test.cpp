#include "workspace/screen/files_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/input.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

struct Shown {
    std::string text;
    gui::Element render(gui::Window&, runtime::Context<Shown>&) { return gui::div().id("shown-file").child(text); }
};

// A tab whose view names its file and remembers where the cursor was put.
struct FakeTab : FileTab {
    runtime::Entity<Shown> shown;
    std::optional<std::uint32_t> line;
    explicit FakeTab(runtime::Entity<Shown> s) : shown(std::move(s)) {}
    gui::AnyView view() const override { return gui::AnyView(shown); }
    bool has_unsaved_changes(const runtime::App&) const override { return false; }
    void go_to(std::uint32_t l, std::optional<std::uint32_t>, gui::Window&, runtime::App&) override { line = l; }
};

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

TEST_F(FilesPageTest, searches_and_opens_results_as_tabs_from_the_factory) {
    auto& w = *window;
    EXPECT_TRUE(w.exists("files-search-box"));
    EXPECT_EQ(page->open_files(app).size(), 0u);
    std::vector<std::shared_ptr<FakeTab>> made;
    app.set_global(FileTabFactory{[&](const std::filesystem::path& path, const std::string& display, gui::Window&,
                                      runtime::App& a) {
        made.push_back(
            std::make_shared<FakeTab>(a.new_entity<Shown>([&] { return Shown{display + " at " + path.string()}; })));
        return made.back();
    }});

    w.click("files-search-box");
    w.type("run");
    app.advance_clock(250ms);
    app.run_until_idle();
    w.draw();
    shot("files-panel-search.png");
    EXPECT_EQ(w.text("search-file-0"), "run.rssrc");
    w.click("search-hit-1");  // src/main.rs line 2
    w.draw();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->line, 1u);
    EXPECT_EQ(w.text("shown-file"), "src/main.rs at " + (dir.path() / "src/main.rs").string());
    w.click("search-file-0");
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs", "src/run.rs"}));
    EXPECT_EQ(page->active_file(app), "src/run.rs");
    // A file already open is shown again, not opened twice.
    page->open_file_at("src/main.rs", 0, std::nullopt, w.window(), app);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(page->active_file(app), "src/main.rs");
    w.draw();
    shot("files-panel-tabs.png");
    w.click("search-query-input");
    w.press("escape");
    EXPECT_TRUE(w.exists("files-search-box"));
}

TEST_F(FilesPageTest, without_a_factory_a_tab_says_so_and_quick_open_opens_it) {
    auto& w = *window;
    EXPECT_TRUE(w.exists("files-editor"));
    page->quick_open(w.window(), app);
    app.run_until_idle();
    w.type("readme");
    app.run_until_idle();
    w.draw();
    w.press("enter");
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"README.md"}));
    EXPECT_EQ(w.text("files-tab-unavailable"), "README.md cannot be shown here yet.");
}

}  // namespace
}  // namespace workspace
