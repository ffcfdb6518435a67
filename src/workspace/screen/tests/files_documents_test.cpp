#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/actions.h"
#include "editor/editor_actions.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "workspace/screen/files_page.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// Draws a page's view as the screen's result pane does.
struct PageHost {
    std::optional<gui::AnyView> page;
    gui::Element render(gui::Window&, runtime::Context<PageHost>&) {
        if (!page) return gui::div();
        auto node = std::make_shared<gui::ElementNode>();
        node->kind = gui::ElementKind::View;
        node->view = std::make_shared<gui::AnyView>(*page);
        return gui::div().size_full().child(gui::Element(std::move(node)).size_full());
    }
};

TEST(FilesDocuments, open_paths_as_documents_reuse_their_tab_and_count_unsaved_ones) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    kit::use_builtin_icons();
    qm_test::TempDir dir;
    const fs::path folder = dir.mkdir("app");
    dir.write("app/src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
    dir.write("app/README.md", "# App\n");
    store::Project project;
    project.path = folder;
    PageContext context{.project = project, .folder = folder, .folder_index = 0, .changed = [](runtime::App&) {}};
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    keymap.add_bindings(documents::key_bindings());
    app.set_global(std::move(keymap));
    auto host = app.new_entity<PageHost>([](auto&) { return PageHost{}; });
    gui::testing::TestWindow window(app, host, {720, 320});
    auto page = make_files_page(context, window.window(), app);
    ASSERT_TRUE(page);
    host.update(app, [&](PageHost& h, auto& cx) {
        h.page = page->view();
        cx.notify();
    });

    page->open_file_at("README.md", std::nullopt, std::nullopt, window.window(), app);
    page->open_file_at("src/main.rs", 1, std::nullopt, window.window(), app);
    page->open_file_at("README.md", std::nullopt, std::nullopt, window.window(), app);
    app.run_until_idle();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"README.md", "src/main.rs"}));
    EXPECT_EQ(page->active_file(app), "README.md");
    page->open_file_at("src/main.rs", std::nullopt, std::nullopt, window.window(), app);
    app.run_until_idle();
    ASSERT_TRUE(page->take_focus(window.window(), app));
    window.type("// typed ");
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(page->unsaved_files(app), 1u);
    EXPECT_TRUE(window.exists("document-tab-1"));
    if (const char* shots = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(shots) / "document_tabs.png").string()));

    window.press("ctrl-s");
    app.run_until_idle();
    EXPECT_EQ(page->unsaved_files(app), 0u);

    // A document's request about its selection reaches the screen as the files tool's event.
    std::vector<FilesPanelEvent> heard;
    auto hearing = page->subscribe_events([&](const FilesPanelEvent& e, runtime::App&) { heard.push_back(e); });
    window.press("ctrl-l");
    app.run_until_idle();
    ASSERT_EQ(heard.size(), 1u);
    const auto& asked = std::get<files_event::AskAboutSelection>(heard[0]).selection;
    EXPECT_EQ(asked.display_path, "src/main.rs");
    EXPECT_EQ(asked.language, "rs");
    EXPECT_EQ(asked.first_line, 2u);
}

TEST(WatchLimitNotice, shows_once_in_a_run_whatever_the_window) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto host = app.new_entity<PageHost>([](auto&) { return PageHost{}; });
    gui::testing::TestWindow first(app, host, {400, 200});
    gui::testing::TestWindow second(app, host, {400, 200});
    watch_limit_notice(first.window());
    watch_limit_notice(first.window());
    watch_limit_notice(second.window());
    EXPECT_EQ(first.window().notification_count(), 1u);
    EXPECT_EQ(second.window().notification_count(), 0u);
}

}  // namespace
}  // namespace workspace
