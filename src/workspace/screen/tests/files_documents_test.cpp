/*
 * Runs a files page in a test window over a temporary folder, with fake services standing in for
 * things such as the clipboard, and checks what its tabs, history, focus and code navigation do.
 * The fixture builds the page and draws it through a small host view; the tests then open files,
 * press keys or dispatch actions, let the app go idle, and read back the page's state or the drawn
 * elements. Paths given to the page are relative to its folder, while files are written relative
 * to the temporary directory above it. Tests that install language servers release their page
 * before stopping the servers.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "code_intel_views/code_lists.h"
#include "documents/actions.h"
#include "documents/server_offer.h"
#include "editor/editor_actions.h"
#include "fake_server/fake_server.h"
#include "files_views/file_tree_page.h"
#include "files_views/files_keymap.h"
#include "files_views/files_page.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "lsp/paths.h"
#include "lsp/service.h"
#include "platform/environment.h"
#include "platform/root.h"
#include "preview/view_mode.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// Draws a page's view as the screen's result pane does.
struct PageHost {
    // Empty until the page is made: the window needs a host to draw, and the page needs that
    // window. Until then the host draws an empty box.
    std::optional<gui::AnyView> page;
    gui::Element render(gui::Window&, runtime::Context<PageHost>&) {
        if (!page) return gui::div();
        // The view is wrapped by hand in a node of kind View, which holds its own copy of the
        // handle, so the page is laid out as a child filling the host.
        auto node = std::make_shared<gui::ElementNode>();
        node->kind = gui::ElementKind::View;
        node->view = std::make_shared<gui::AnyView>(*page);
        return gui::div().size_full().child(gui::Element(std::move(node)).size_full());
    }
};

// A files page over one folder, drawn in a window with the program's keys.
struct FilesDocuments : ::testing::Test {
    // Members are destroyed in reverse order, so the page handle goes first, then the window, and
    // the app last. The folder is made from the temporary directory and must stay declared after
    // it.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir dir;
    fs::path folder = dir.mkdir("app");
    std::optional<gui::testing::TestWindow> shown;
    std::shared_ptr<FilesPage> page;

    FilesDocuments() {
        services.install(app);
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder)));
        kit::use_builtin_icons();
        // These two files are present in every test of the fixture. The page knows them as
        // src/main.rs and README.md, without the app/ prefix.
        dir.write("app/src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
        dir.write("app/README.md", "# App\n");
        store::Project project;
        project.path = folder;
        PageContext context{.project = project, .folder = folder, .folder_index = 0, .changed = [](runtime::App&) {}};
        // The tests press real key combinations, so the bindings of the editor, the documents, the
        // file tree and the overlays all have to be in the global keymap.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(editor::key_bindings());
        keymap.add_bindings(documents::key_bindings());
        keymap.add_bindings(file_tree_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        // Three steps break a circle: an empty host, a window showing it, then a page made with
        // that window and handed back to the host.
        auto host = app.new_entity<PageHost>([](auto&) { return PageHost{}; });
        shown.emplace(app, host, QSizeF{720, 320});
        page = make_files_page(context, shown->window(), app);
        host.update(app, [&](PageHost& h, auto& cx) {
            // The host has changed after the window was built, so it must notify for the page to
            // be drawn.
            h.page = page->view();
            cx.notify();
        });
    }
    // The line is zero-based, and without one no position is asked for. Running until idle lets
    // the opening finish before the caller looks at the page.
    void open(const std::string& path, std::optional<std::uint32_t> line = std::nullopt) {
        page->open_file_at(path, line, std::nullopt, shown->window(), app);
        app.run_until_idle();
    }
    template <class A>
    void act(A action) {
        // Sends the action straight to the window without a key press, so the test doesn't depend
        // on which key is bound to it.
        shown->window().dispatch_action(gui::AnyAction(std::move(action)));
        app.run_until_idle();
    }
    // A function and the file that calls it, with the cursor on the call.
    void open_call() {
        dir.write("app/src/shapes.py", "import math\n\ndef area(w, h):\n    return w * h\n");
        dir.write("app/src/use.py", "from shapes import area\n\nprint(area(2, 3))\n");
        open_call_again();
    }
    void open_call_again() {
        page->open_file_at("src/use.py", 2, 7, shown->window(), app);
        app.run_until_idle();
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(page->take_focus(shown->window(), app));
    }
    // Draws again on each pass, so an element that appears after background work is found. Gives
    // false if it hasn't appeared by the time the run gives up.
    bool shows(std::string_view id) {
        return app.run_until([&] {
            shown->draw();
            return shown->exists(id);
        });
    }
    std::string cursor() {
        shown->draw();
        return shown->text("status-position");
    }
    // Reads the focused editor by selecting all and copying, so it replaces both the selection and
    // the clipboard. With no text on the clipboard the result is empty.
    std::string front_text() {
        shown->press("ctrl-a ctrl-c");
        app.run_until_idle();
        return services.clipboard->text ? services.clipboard->text->plain : std::string();
    }
};

TEST_F(FilesDocuments, open_paths_as_documents_reuse_their_tab_and_count_unsaved_ones) {
    ASSERT_TRUE(page);
    gui::testing::TestWindow& window = *shown;
    // The requests are queued without going idle in between, so the second one for README.md must
    // find the tab of the first even then. Three requests give two tabs, with README.md in front.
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
    // Labels are numbered from zero in tab order, so this is src/main.rs.
    EXPECT_TRUE(window.exists("open-file-label-1"));
    // A picture is saved only when the variable names a directory; otherwise the test writes none.
    if (const char* shots = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(shots) / "document_tabs.png").string()));

    window.press("ctrl-s");
    app.run_until_idle();
    EXPECT_EQ(page->unsaved_files(app), 0u);

    // A document's request about its selection reaches the screen as the files tool's event.
    std::vector<FilesPanelEvent> heard;
    // The callback writes to the vector by reference, so the vector is declared first and outlives
    // the subscription.
    auto hearing = page->subscribe_events([&](const FilesPanelEvent& e, runtime::App&) { heard.push_back(e); });
    // Nothing is selected at this point, so the event tells of the cursor's place.
    window.press("ctrl-l");
    app.run_until_idle();
    ASSERT_EQ(heard.size(), 1u);
    const auto& asked = std::get<files_event::AskAboutSelection>(heard[0]).selection;
    EXPECT_EQ(asked.display_path, "src/main.rs");
    EXPECT_EQ(asked.language, "rs");
    EXPECT_EQ(asked.first_line, 2u);
}

TEST_F(FilesDocuments, back_and_forward_return_to_where_the_user_was_before_a_jump) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line\n";
    dir.write("app/long.txt", lines);
    open("README.md");
    open("src/main.rs", 1);
    open("long.txt", 2);
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    // A cursor move of ten lines or more is a jump.
    shown->press("ctrl-end");
    app.run_until_idle();

    // The first step back stays in long.txt, returning to the place before the jump to its end;
    // only the second leaves the file.
    act(files::NavigateBack{});
    EXPECT_EQ(page->active_file(app), "long.txt");
    act(files::NavigateBack{});
    EXPECT_EQ(page->active_file(app), "src/main.rs");
    // The file gone meanwhile is skipped for good.
    fs::remove(folder / "README.md");
    act(files::NavigateBack{});
    EXPECT_EQ(page->active_file(app), "src/main.rs");
    // Going forward retraces both places in long.txt, so the file in front is the same after each
    // step.
    act(files::NavigateForward{});
    EXPECT_EQ(page->active_file(app), "long.txt");
    act(files::NavigateForward{});
    EXPECT_EQ(page->active_file(app), "long.txt");
}

TEST_F(FilesDocuments, closing_the_front_tab_brings_the_one_in_front_before_it) {
    dir.write("app/a.txt", "a\n");
    dir.write("app/b.txt", "b\n");
    // The tabs stand as a.txt, src/main.rs, b.txt, but b.txt was in front just before a.txt came
    // back. Expecting b.txt tells recent use apart from picking the neighbouring tab, which would
    // be src/main.rs.
    open("a.txt");
    open("src/main.rs");
    open("b.txt");
    open("a.txt");
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    act(files::CloseFile{});
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs", "b.txt"}));
    EXPECT_EQ(page->active_file(app), "b.txt");
}

TEST_F(FilesDocuments, the_tab_brought_to_the_front_scrolls_into_view) {
    // Twelve long names are wider together than the 720-wide window, so the strip has to scroll.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "a-rather-long-file-name-" + std::to_string(i) + ".txt";
        dir.write("app/" + name, "x\n");
        open(name);
    }
    shown->draw();
    const QRectF strip = shown->bounds("open-files");
    // The last tab opened must end within the strip, and later the first must begin within it.
    // Half a unit is allowed for rounding.
    EXPECT_LE(shown->bounds("open-file-label-11").right(), strip.right() + 0.5);
    open("a-rather-long-file-name-0.txt");
    shown->draw();
    EXPECT_GE(shown->bounds("open-file-label-0").left(), strip.left() - 0.5);
}

TEST_F(FilesDocuments, restoring_opens_only_existing_files_and_brings_the_front_one_forward) {
    // Of the four names, src is a directory and missing.rs doesn't exist, so both are dropped and
    // the rest keep their order. The front file is the first one, so it can't be in front merely
    // for being opened last.
    page->restore_files({"src/main.rs", "src", "missing.rs", "README.md"}, "src/main.rs", shown->window(), app);
    app.run_until_idle();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs", "README.md"}));
    EXPECT_EQ(page->active_file(app), "src/main.rs");
}

TEST_F(FilesDocuments, the_focus_goes_to_an_editor_only_when_its_source_is_in_sight) {
    // View modes outlive a page, so they are cleared here for README.md to open as a rendering
    // alone, and again at the end so that the split chosen below doesn't reach other tests.
    preview::forget_view_modes();
    open("README.md");
    shown->draw();
    ASSERT_FALSE(shown->exists("document-source"));
    // Only the rendering: what is typed does not reach the hidden source.
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    shown->type("x");
    app.run_until_idle();
    EXPECT_EQ(page->unsaved_files(app), 0u);

    shown->click("view-split");
    app.run_until_idle();
    // Focus is asked for again after each change of view, because where it goes depends on whether
    // the source is shown at that moment.
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    shown->type("x");
    app.run_until_idle();
    EXPECT_EQ(page->unsaved_files(app), 1u);

    // The rendering alone still takes the find keys, and shows the source for them.
    shown->click("view-preview");
    app.run_until_idle();
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    shown->press("ctrl-f");
    app.run_until_idle();
    shown->draw();
    EXPECT_TRUE(shown->exists("find-bar"));
    EXPECT_TRUE(shown->exists("document-source"));
    preview::forget_view_modes();
}

TEST_F(FilesDocuments, coming_back_to_the_window_reads_a_file_changed_meanwhile) {
    dir.write("app/notes.txt", "old\n");
    open("notes.txt");
    dir.write("app/notes.txt", "changed elsewhere\n");
    // Losing and regaining activation stands for the user leaving and coming back. The tab has no
    // unsaved edits, so the text on disk can replace what it shows.
    shown->window().activation_changed(false);
    shown->window().activation_changed(true);
    app.run_until_idle();
    ASSERT_TRUE(page->take_focus(shown->window(), app));
    shown->press("ctrl-a");
    shown->press("ctrl-c");
    app.run_until_idle();
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "changed elsewhere\n");
}

// Without the file's server the code index answers F12, and a whole-word
// search Shift+F12; either opens the place in its tab with the keys there.
TEST_F(FilesDocuments, f12_and_shift_f12_reach_other_files_from_the_code_index_alone) {
    code_intel_views::install_code_lists(app);
    lsp::ManagerOptions options;
    // No program is ever found, so no language server can start and the code index has to answer.
    options.find_program = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
    lsp::LanguageServers::install(app, options);
    open_call();
    shown->press("f12");
    // The answer comes from background work, so the test waits for the file to come to the front
    // instead of only going idle.
    ASSERT_TRUE(app.run_until([&] { return page->active_file(app) == "src/shapes.py"; }));
    EXPECT_EQ(cursor(), "Ln 3, Col 1");
    shown->type("#");
    app.run_until_idle();
    EXPECT_EQ(page->unsaved_files(app), 1u) << "the definition's editor takes the keys";
    // Undoes the probe character, so shapes.py is back to its written text before the next search.
    shown->press("ctrl-z");
    app.run_until_idle();

    open_call_again();
    shown->press("shift-f12");
    ASSERT_TRUE(shows("references-dialog"));
    // Rows count from zero, so row 2 is the third. Enter then takes the row chosen at the start,
    // which is the definition.
    EXPECT_TRUE(shown->exists("picker-row-2")) << "the definition, the import and the call";
    shown->press("enter");
    app.run_until_idle();
    EXPECT_EQ(page->active_file(app), "src/shapes.py");
    EXPECT_EQ(cursor(), "Ln 3, Col 1");
    // The page handle is dropped and the resulting work is run before the servers are stopped.
    page.reset();
    app.run_until_idle();
    lsp::LanguageServers::stop_all(app);
}

base::Json protocol_range(int line, int start, int end) {
    return base::Json{{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

// With the file's server, F12, Shift+F12 and F2 take its answers.
TEST_F(FilesDocuments, f12_shift_f12_and_f2_take_the_files_language_server_answers) {
    using base::Json;
    code_intel_views::install_code_lists(app);
    const std::string shapes = *lsp::file_uri(folder / "src/shapes.py");
    const std::string use = *lsp::file_uri(folder / "src/use.py");
    auto edit = [](int line, int start, int end) {
        return Json{{"range", protocol_range(line, start, end)}, {"newText", "size"}};
    };
    // Each answer is fixed by method name, whatever position is asked about. The references leave
    // out the import on purpose, so two rows mean the server answered and three would mean the
    // word search did. The rename edits cover all three places: columns 19 to 23 of the import, 6
    // to 10 of the call and 4 to 8 of the definition.
    lsp_test::FakeServer server(Json::array({Json{
        {"serve", Json{{"answers", Json{{"textDocument/definition",
                                         Json::array({Json{{"uri", shapes}, {"range", protocol_range(2, 4, 8)}}})},
                                        {"textDocument/references",
                                         Json::array({Json{{"uri", use}, {"range", protocol_range(2, 6, 10)}},
                                                      Json{{"uri", shapes}, {"range", protocol_range(2, 4, 8)}}})},
                                        {"textDocument/rename",
                                         Json{{"changes", Json{{use, Json::array({edit(0, 19, 23), edit(2, 6, 10)})},
                                                               {shapes, Json::array({edit(2, 4, 8)})}}}}}}}}}}}));
    lsp::ManagerOptions options;
    // Only this one name leads to the fake server; every other program counts as not installed.
    options.find_program = [&](std::string_view name) -> std::optional<fs::path> {
        if (name == "pyright-langserver") return server.program();
        return std::nullopt;
    };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    open_call();
    // The keys must wait until the status shows the server, or the code index could answer in its
    // place.
    ASSERT_TRUE(app.run_until([&] {
        shown->draw();
        return shown->exists("language-server") && shown->text("language-server") == "Pyright";
    }));

    shown->press("f12");
    ASSERT_TRUE(app.run_until([&] { return page->active_file(app) == "src/shapes.py"; }));
    EXPECT_EQ(cursor(), "Ln 3, Col 1");

    open_call_again();
    shown->press("shift-f12");
    ASSERT_TRUE(shows("references-dialog"));
    EXPECT_TRUE(shown->exists("picker-row-1"));
    EXPECT_FALSE(shown->exists("picker-row-2")) << "the server's two places, not the word's three";
    shown->press("escape");
    app.run_until_idle();

    open_call_again();
    shown->press("f2");
    ASSERT_TRUE(shows("rename-field"));
    // The new text in the files comes from the server's fixed edits, which also say size, so the
    // typed name has to match them only for the reader's sake.
    shown->type("size");
    shown->press("enter");
    // Two files change but one counts as unsaved: use.py, in front, keeps its edits in the editor,
    // while shapes.py is written to disk, as the check below reads.
    ASSERT_TRUE(app.run_until([&] { return page->unsaved_files(app) == 1; }));
    EXPECT_EQ(front_text(), "from shapes import size\n\nprint(size(2, 3))\n");
    std::ifstream written(folder / "src/shapes.py");
    std::string line;
    // After three reads the variable holds the third line, where the function is defined.
    for (int i = 0; i < 3; ++i) std::getline(written, line);
    EXPECT_EQ(line, "def size(w, h):");
    page.reset();
    app.run_until_idle();
    lsp::LanguageServers::stop_all(app);
}

// Builds its own page instead of using the fixture, whose page is made without a store.
TEST(FilesDocumentsStore, a_missing_server_offered_is_noted_in_the_store_the_page_was_given) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    kit::use_builtin_icons();
    qm_test::TempDir dir;
    const fs::path folder = dir.mkdir("app");
    dir.write("app/src/app.ts", "export const a = 1;\n");
    lsp::ManagerOptions options;
    // With no server program to be found, opening a TypeScript file leads to the offer to install
    // one.
    options.find_program = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
    lsp::LanguageServers::install(app, options);
    auto store = store::StoreHandle::open(dir.path() / "q.db");
    ASSERT_TRUE(store);
    store::Project project;
    project.path = folder;
    PageContext context{.project = project, .folder = folder, .folder_index = 0, .changed = [](runtime::App&) {}};
    auto host = app.new_entity<PageHost>([](auto&) { return PageHost{}; });
    gui::testing::TestWindow window(app, host, QSizeF{720, 320});
    auto page = make_files_page(context, window.window(), app, *store);
    host.update(app, [&](PageHost& h, auto& cx) {
        h.page = page->view();
        cx.notify();
    });
    page->open_file_at("src/app.ts", std::nullopt, std::nullopt, window.window(), app);
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("server-offer-text"), "Install the TypeScript language server?");
    // Read through the test's own handle, which shows that the page wrote to this store and not to
    // another. The entry is keyed by the language name that the offer shows.
    const auto stored = store::get_setting(*store, documents::offered_setting);
    ASSERT_TRUE(stored);
    const auto times = documents::parse_offer_times(*stored);
    ASSERT_TRUE(times);
    EXPECT_TRUE(times->contains("TypeScript")) << *stored;
    page.reset();
    app.run_until_idle();
    lsp::LanguageServers::stop_all(app);
}

TEST(WatchLimitNotice, shows_once_in_a_run_whatever_the_window) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto host = app.new_entity<PageHost>([](auto&) { return PageHost{}; });
    gui::testing::TestWindow first(app, host, {400, 200});
    gui::testing::TestWindow second(app, host, {400, 200});
    // Two calls for one window and one for another give a single notice in the first, so the limit
    // holds across windows and not for each.
    watch_limit_notice(first.window());
    watch_limit_notice(first.window());
    watch_limit_notice(second.window());
    EXPECT_EQ(first.window().notification_count(), 1u);
    EXPECT_EQ(second.window().notification_count(), 0u);
}

}  // namespace
}  // namespace workspace
