/*
 * Drives a files page the way a user would, with clicks, typed keys and dispatched actions, and
 * then checks the open tabs, the drawn elements and the files on disk. The fixture gives each test
 * a fresh folder, app and window around one page; tests that need the tree build it from the same
 * page and lay both out in a window of their own. Reads, searches and saves finish later than the
 * call that starts them, so a test runs the app until idle and draws again before it looks.
 * Element lookups go by id and see the last drawn frame.
 */
#include "files_views/files_page.h"
#include "test_support/environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "documents/actions.h"
#include "documents/diff_tab.h"
#include "documents/viewers/media_player.h"
#include "editor/editor_actions.h"
#include "files_views/file_tree_page.h"
#include "gui/input.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/theme.h"
#include "kit/tree_state.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "test_support/media_files.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/preferences.h"
#include "theme/themes.h"
#include "ui/assets.h"
#include "workspace/root/actions.h"
#include "workspace/screen/tests/program_keys.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

// Wraps a view in an element node of kind View, so that a page or a tree can be the child of a div
// or the whole content of a test window.
gui::Element place(gui::AnyView view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(std::move(view));
    return gui::Element(std::move(node));
}

// GoogleTest builds a new fixture for every test, so tabs, preferences and files written by one
// test are not there in the next.
struct FilesPageTest : ::testing::Test {
    // The member initializers have run by now, so the app and the holder window exist. Theme,
    // icons, assets and keymap are put in place before the page is made and drawn.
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
        // The keymap is moved in as one global. A test that needs other keys builds a complete
        // keymap and sets it again, as the find test does.
        app.set_global(std::move(keymap));
        // The word "run" stands once in the text of each of these three files, and also in the
        // name src/run.rs. The search and find tests count on that, so changing these texts
        // changes their results.
        dir.write("src/main.rs", "fn main() {\n    run();\n}\n");
        dir.write("src/run.rs", "pub fn run() {}\n");
        dir.write("README.md", "Call run to start.\n");
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path())));
        // The callback for changes does nothing: the tests ask the page for its state instead of
        // waiting to be told.
        PageContext context{.project = store::Project{.id = 1, .name = "app", .path = dir.path()},
                            .folder = dir.path(),
                            .changed = [](runtime::App&) {}};
        // The page needs a window to be made, while the window that shows it needs a view that
        // draws the page. The holder window breaks this circle.
        page = make_files_page(context, holder->window(), app);
        // The lambda reads the page member at each draw, so the page has to be assigned before a
        // window draws this view.
        root = gui::testing::make_view(app, [this](gui::Window&) { return place(page->view()); });
        window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{900, 520});
    }
    // Lets the documents' reads on other threads finish, and draws.
    void settle() {
        // Ten rounds of 5 ms give other threads at least 50 ms. Each round then takes in what has
        // arrived and draws it, and the next round can pick up work which that started.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(5ms);
            app.run_until_idle();
            window->draw();
        }
    }
    // Writes a picture only when QM_SCREENSHOTS names a folder; otherwise it does nothing, so the
    // checks don't depend on it.
    void shot(const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS")) window->screenshot().save(QString(out) + "/" + name);
    }
    // The order of these members matters. They are built from the top, where blank needs the app
    // and holder needs blank, and destroyed from the bottom, so the windows go before the page,
    // the page before the app, and the folder last.
    qm_test::TempDir dir;
    runtime::TestApp app;
    runtime::Entity<gui::testing::FnView> blank = gui::testing::make_view(app, [](gui::Window&) { return gui::div(); });
    // Stands in where a window is needed to make a page or a tree; it shows only an empty div.
    std::unique_ptr<gui::testing::TestWindow> holder = std::make_unique<gui::testing::TestWindow>(app, blank);
    std::shared_ptr<FilesPage> page;
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> window;
};

// Opens one file through a line found in it and another through its heading in the results, and
// checks that both end up as tabs in the order they were opened.
TEST_F(FilesPageTest, searches_and_opens_results_as_documents) {
    auto& w = *window;
    EXPECT_TRUE(w.exists("files-search-box"));
    EXPECT_EQ(page->open_files(app).size(), 0u);

    w.click("files-search-box");
    w.type("run");
    // The app's clock is moved by hand, so a delay after the last key passes without real waiting.
    app.advance_clock(250ms);
    app.run_until_idle();
    w.draw();
    shot("files-panel-search.png");
    // The row's text is the file name followed directly by its folder, "run.rs" and "src", with
    // nothing between them.
    EXPECT_EQ(w.text("search-file-0"), "run.rssrc");
    w.click("search-hit-1");  // src/main.rs line 2
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/main.rs"}));
    EXPECT_TRUE(w.exists("open-file-label-0"));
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
    // The click puts the focus in the query first, so that Escape goes to the search and not to
    // the document opened before.
    w.click("search-query-input");
    w.press("escape");
    EXPECT_TRUE(w.exists("files-search-box"));
}

// Types a name in lower case and gets README.md, so the match ignores case. The app runs until
// idle before and after the typing, so that the list is ready when Enter chooses from it.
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
    // An action starts from whatever has the focus, which is why the documents take it first. The
    // action is sent directly, so this checks the closing and not the key bound to it.
    w.window().dispatch_action(gui::AnyAction(files::CloseFile{}));
    app.run_until_idle();
    EXPECT_TRUE(page->open_files(app).empty());
}

// The screen puts the page's own tree beside it; a file clicked there opens as a tab.
TEST_F(FilesPageTest, the_tree_beside_the_page_opens_files_into_tabs) {
    // The tree comes from the page itself, which is what ties a click on a row to the page's tabs
    // and a document's reveal to the tree's folders.
    auto tree = page->make_tree_view(holder->window(), app);
    ASSERT_TRUE(tree);
    // Marks are given by path relative to the folder. The row for src/main.rs exists only once src
    // is unfolded, so the "M" is checked further down.
    page->show_git_marks({{"src/main.rs", git::StatusKind::Modified}}, app);
    // The lambda holds the local tree by reference. The tree is declared before the window that
    // draws it, so it outlives that window.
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
    // Hides the fixture's settle on purpose: that one draws the fixture's window, and the lookups
    // here need new frames of this one.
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
    // The second click on src folded it again. Without this check, the row found after the reveal
    // could simply have been there all along.
    ASSERT_FALSE(w->exists("src/run.rs"));
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w->window(), app);
    settle();
    ASSERT_TRUE(page->take_focus(w->window(), app));
    w->window().dispatch_action(gui::AnyAction(files::RevealInFiles{}));
    settle();
    EXPECT_TRUE(w->exists("src/run.rs"));
    // The tab's menu has the document ask the same way, and the search
    // gives way to the tree.
    w->click("src");
    // The row is now out of sight twice over, by the folded folder and by the search shown in
    // place of the tree. Finding it afterwards shows that the reveal undoes both.
    page->focus_search(w->window(), app);
    settle();
    ASSERT_FALSE(w->exists("src/run.rs"));
    ASSERT_TRUE(w->exists("files-search"));
    // Tab 1 is src/run.rs, since src/main.rs was opened first. The menu comes from a right button
    // pressed and released at the middle of the tab, and has to be drawn before its entry can be
    // clicked.
    const QPointF at = w->bounds("context-menu-open-file-label-1").center();
    w->window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w->window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    settle();
    w->click("tab-reveal-in-files");
    settle();
    EXPECT_TRUE(w->exists("src/run.rs"));
    EXPECT_FALSE(w->exists("files-search"));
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

// The folder renamed away and replaced by a link out since it was pinned:
// a click in the tree listed before opens nothing, and the window says why.
TEST_F(FilesPageTest, a_replaced_folder_opens_nothing_from_a_tree_listed_before) {
    // The fixture has already held this folder under the same path; holding it once more must
    // succeed too.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path())));
    auto tree = page->make_tree_view(holder->window(), app);
    ASSERT_TRUE(tree);
    auto w = std::make_unique<gui::testing::TestWindow>(
        app,
        gui::testing::make_view(app, [&](gui::Window&) { return gui::div().size_full().child(place(tree->view())); }),
        QSizeF{400, 420});
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            app.run_until_idle();
            w->draw();
        }
    };
    settle();
    w->click("src");
    settle();
    ASSERT_TRUE(w->exists("src/main.rs"));
    // The outside folder has a file at the same relative path. Following the link would therefore
    // find something to open, and an empty list of tabs shows that it was not followed, not that
    // the file was missing.
    qm_test::TempDir away;
    away.write("src/main.rs", "outside\n");
    // The new name is a sibling of the old one, so the rename stays within one parent folder and
    // moves no contents.
    const std::filesystem::path aside = dir.path().string() + ".old";
    std::filesystem::rename(dir.path(), aside);
    std::filesystem::create_directory_symlink(away.path(), dir.path());
    // Nothing is run or drawn between the swap and the click, so the click lands on the row listed
    // from the real folder.
    ASSERT_TRUE(w->exists("src/main.rs"));
    w->click("src/main.rs");
    settle();
    EXPECT_TRUE(page->open_files(app).empty());
    EXPECT_TRUE(w->exists("workspace-folder-moved"));
    // Removing the path deletes the link itself and not the folder it points to. The real folder
    // then gets its name back, so dir again names what it created.
    std::filesystem::remove(dir.path());
    std::filesystem::rename(aside, dir.path());
}

// Plays a short sound, brings another file to the front and comes back, reading the state from the
// play button's tooltip.
TEST_F(FilesPageTest, a_sound_playing_in_front_pauses_when_another_tab_takes_its_place) {
    auto& w = *window;
    // Set before the first sound is opened, so that the engine starts with these settings.
    qm_test::change_environment(documents::media_engine_environment());
    dir.write("tone.wav", qm_test::tiny_wav());
    page->open_file_at("tone.wav", std::nullopt, std::nullopt, w.window(), app);
    // The media engine opens the file on threads and Qt events of its own.
    for (int i = 0; i < 300 && !w.exists("media-play"); ++i) {
        // Both queues need a turn in each round: Qt's events for the engine, the app's for the
        // page. The 300 rounds of 10 ms allow about three seconds of sleeping before the test
        // gives up.
        QCoreApplication::processEvents();
        app.run_until_idle();
        w.draw();
        // The reading message only means that loading goes on. Any other message means this
        // machine can't play the file, which skips the test instead of failing it.
        if (w.exists("media-message") && w.text("media-message") != "Reading the sound…")
            GTEST_SKIP() << "the media engine cannot open sound here: " << w.text("media-message");
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(w.exists("media-play"));
    w.click("media-play");
    w.draw();
    // The tooltip names what a click would do next, so "Pause" means that the sound is playing.
    EXPECT_EQ(w.tooltip_of("media-play"), "Pause");
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w.window(), app);
    app.run_until_idle();
    page->open_file_at("tone.wav", std::nullopt, std::nullopt, w.window(), app);
    app.run_until_idle();
    w.draw();
    // The button can be seen only with its tab in front, so the check comes after the return.
    // "Play" shows that the sound stopped and did not start again by itself.
    EXPECT_EQ(w.tooltip_of("media-play"), "Play");
}

// Clicks the tab of the file already in front from three different focus positions, and expects
// the find keys to reach that file each time.
TEST_F(FilesPageTest, the_find_keys_reach_the_front_document_from_its_tab_whatever_had_the_focus) {
    // The program's keymap, where the editor and its tab bind the same keys
    // in their own deeper contexts.
    gui::Keymap keymap = testing::program_keymap();
    // This keymap takes the place of the fixture's, so the tree's bindings have to be added to it
    // again.
    keymap.add_bindings(file_tree_key_bindings());
    app.set_global(std::move(keymap));
    auto tree = page->make_tree_view(holder->window(), app);
    auto both = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div().w(gui::px(220)).h_full().child(place(tree->view())))
            .child(gui::div().flex_1().h_full().child(place(page->view())));
    });
    // The one window that shows the documents, as in the program.
    window.reset();
    gui::testing::TestWindow w(app, both, QSizeF{1000, 420});
    auto settle = [&] {
        for (int i = 0; i < 5; ++i) {
            app.run_until_idle();
            w.draw();
        }
    };
    page->open_file_at("README.md", std::nullopt, std::nullopt, w.window(), app);
    page->open_file_at("src/main.rs", std::nullopt, std::nullopt, w.window(), app);
    settle();
    // One starting position: a label for failure messages, a step that puts the focus there, the
    // keys to press, and whether the replacement row should show.
    struct Case {
        const char* where;
        std::function<void()> focus_before;
        const char* keys;
        bool replace_row;
    };
    const Case cases[] = {
        {"the focus nowhere", [&] { w.window().blur(); }, "ctrl-f", false},
        {"the focus in the document", [&] { ASSERT_TRUE(page->take_focus(w.window(), app)); }, "ctrl-f", false},
        // The replacement row, once shown, stays for later openings.
        {"the focus on a tree row", [&] { w.click("src"); }, "ctrl-h", true},
    };
    for (const Case& c : cases) {
        c.focus_before();
        settle();
        // Tab 1 is src/main.rs, already in front, so the click changes no tab. What counts is that
        // it moves the focus to where the find keys work.
        w.click("open-file-label-1");
        settle();
        ASSERT_FALSE(w.exists("find-bar")) << c.where;
        w.press(c.keys);
        settle();
        ASSERT_TRUE(w.exists("find-bar")) << c.where;
        EXPECT_EQ(w.exists("find-replacement"), c.replace_row) << c.where;
        // The keys now go to the bar, not to the file.
        w.press("ctrl-a");
        w.type("run");
        settle();
        // The file holds "run" once, hence "1 of 1". Had Ctrl+A and the letters gone to the
        // editor, they would have replaced its text and the count of unsaved files would be 1, not
        // 0.
        EXPECT_EQ(w.text("find-result"), "1 of 1") << c.where;
        EXPECT_EQ(page->unsaved_files(app), 0u) << c.where;
        if (const char* out = std::getenv("QM_SCREENSHOTS"); out && c.replace_row)
            w.screenshot().save(QString(out) + "/files-find-from-tab.png");
        w.press("escape");
        settle();
        // Each round has to leave the bar closed, because the next one starts by requiring that it
        // is absent.
        EXPECT_FALSE(w.exists("find-bar")) << c.where;
    }
    EXPECT_EQ(page->active_file(app), "src/main.rs");
}

TEST_F(FilesPageTest, back_and_forward_return_to_the_files_left_and_ctrl_n_adds_one_beside_the_front_one) {
    auto& w = *window;
    auto tree = page->make_tree_view(holder->window(), app);
    page->open_file_at("src/main.rs", 2, std::nullopt, w.window(), app);
    app.run_until_idle();
    page->open_file_at("README.md", std::nullopt, std::nullopt, w.window(), app);
    app.run_until_idle();
    w.draw();
    ASSERT_TRUE(page->take_focus(w.window(), app));
    // Sends one action and brings the window up to date, so that each check sees the effect of
    // exactly that step.
    auto step = [&](gui::AnyAction action) {
        w.window().dispatch_action(std::move(action));
        app.run_until_idle();
        w.draw();
    };
    // The files were visited in the order src/main.rs, README.md. Back goes to the first, Forward
    // to the second, another Forward stays there, and Back reaches the first again, so the extra
    // Forward left no trace in the history.
    step(gui::AnyAction(files::NavigateBack{}));
    EXPECT_EQ(page->active_file(app), "src/main.rs");
    step(gui::AnyAction(files::NavigateForward{}));
    EXPECT_EQ(page->active_file(app), "README.md");
    step(gui::AnyAction(files::NavigateForward{}));  // nothing further on
    EXPECT_EQ(page->active_file(app), "README.md");
    step(gui::AnyAction(files::NavigateBack{}));
    EXPECT_EQ(page->active_file(app), "src/main.rs");

    // A new file goes into the folder of the file in front.
    ASSERT_TRUE(page->take_focus(w.window(), app));
    // src/main.rs is in front after the last Back, so the name typed below becomes src/lib.rs and
    // not lib.rs at the top.
    step(gui::AnyAction(files::NewFile{}));
    ASSERT_TRUE(w.exists("file-name-dialog"));
    w.type("lib.rs");
    w.press("enter");
    // The file can appear after the dialog is done, so the disk is polled for up to 20 rounds of
    // 10 ms. The check after the loop turns a timeout into a failure.
    for (int i = 0; i < 20 && !std::filesystem::exists(dir.path() / "src/lib.rs"); ++i) {
        std::this_thread::sleep_for(10ms);
        app.run_until_idle();
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "src/lib.rs"));
}

TEST_F(FilesPageTest, files_dropped_on_the_open_files_open_there_or_in_a_window_of_their_own) {
    auto& w = *window;
    // State changes are left out, since opening a tab may report them too. What remains can then
    // be counted exactly.
    std::vector<FilesPanelEvent> events;
    auto heard = page->subscribe_events([&](const FilesPanelEvent& e, runtime::App&) {
        if (!std::holds_alternative<files_event::StateChanged>(e)) events.push_back(e);
    });
    qm_test::TempDir outside;
    outside.write("notes.txt", "n\n");
    auto url = [](const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };
    // Three kinds of drop in one go: a file inside the folder becomes a tab, a folder gives
    // neither a tab nor an event, and a file from outside is handed on as a request for its own
    // window.
    EXPECT_TRUE(w.drop_urls(
        "documents", {url(dir.path() / "src/run.rs"), url(dir.path() / "src"), url(outside.path() / "notes.txt")}));
    app.run_until_idle();
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"src/run.rs"}));
    ASSERT_EQ(events.size(), 1u);
    // Points into the events vector, so it is good only while no further event is added.
    const auto* own_window = std::get_if<files_event::OpenInWindow>(&events[0]);
    ASSERT_TRUE(own_window);
    EXPECT_EQ(own_window->path, outside.path() / "notes.txt");
}

TEST_F(FilesPageTest, closing_changed_tabs_asks_first_unless_auto_save_may_save_them) {
    auto& w = *window;
    // Starts from default preferences and changes only auto-save, then replaces the global as a
    // whole.
    auto auto_save = [&](theme::AutoSave mode) {
        theme::Preferences preferences;
        preferences.editor.auto_save = mode;
        app.set_global(preferences);
    };
    // Reads the file from disk and not from the editor, so it shows what was really saved. A file
    // that can't be opened reads as an empty string.
    auto read = [&](const char* name) {
        std::ifstream in(dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto_save(theme::AutoSave::Off);
    page->open_file_at("README.md", std::nullopt, std::nullopt, w.window(), app);
    page->open_file_at("src/main.rs", std::nullopt, std::nullopt, w.window(), app);
    settle();
    ASSERT_TRUE(page->take_focus(w.window(), app));
    w.type("x");
    settle();
    ASSERT_EQ(page->unsaved_files(app), 1u);

    w.window().dispatch_action(gui::AnyAction(files::CloseFile{}));
    settle();
    ASSERT_TRUE(w.exists("close-unsaved"));
    // The dialog's text holds more than the question, so only a part is matched. The file is named
    // without its folder.
    EXPECT_NE(w.text("close-unsaved").find("Save the changes to main.rs?"), std::string::npos);
    shot("files-close-unsaved.png");
    w.click("close-cancel");
    settle();
    // Cancel keeps both tabs and also the typed change, which the Close All below needs in order
    // to ask again.
    EXPECT_EQ(page->open_files(app).size(), 2u);

    // Close All from a tab's menu: "Don't Save" closes every tab and leaves the file as it was.
    const QPointF at = w.bounds("context-menu-open-file-label-0").center();
    // The menu belongs to tab 0, the unchanged README.md, while the change is in tab 1. The
    // question still has to come, because Close All takes in both.
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    settle();
    w.click("tab-close-all");
    settle();
    ASSERT_TRUE(w.exists("close-unsaved"));
    // Nothing closes while the question is open, not even the tab without changes.
    EXPECT_EQ(page->open_files(app).size(), 2u);
    w.click("close-discard");
    settle();
    EXPECT_TRUE(page->open_files(app).empty());
    EXPECT_EQ(read("src/main.rs"), "fn main() {\n    run();\n}\n");

    // With auto-save on, the change is saved and the tab closes without a question.
    auto_save(theme::AutoSave::AfterPause);
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w.window(), app);
    settle();
    ASSERT_TRUE(page->take_focus(w.window(), app));
    w.type("y");
    // The close follows the letter with no settle between, so it meets a change that auto-save's
    // pause has had no time to save.
    w.window().dispatch_action(gui::AnyAction(files::CloseFile{}));
    // The tab goes only after the save, which may take a while, so this waits up to 50 settles,
    // about two and a half seconds of sleeping.
    for (int i = 0; i < 50 && !page->open_files(app).empty(); ++i) settle();
    EXPECT_FALSE(w.exists("close-unsaved"));
    EXPECT_TRUE(page->open_files(app).empty());
    // The file as first written has no "y" in it, so finding one proves that the typed letter
    // reached the disk.
    EXPECT_NE(read("src/run.rs").find('y'), std::string::npos);
}

TEST_F(FilesPageTest, a_json_file_in_front_is_formatted_or_minified_and_anything_else_is_refused) {
    auto& w = *window;
    auto read = [&](const char* name) {
        std::ifstream in(dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The buttons change the text in the editor, not the file, so each result is saved before it
    // is read back. The focus is taken again first, as the click on a button may have moved it.
    auto save = [&] {
        ASSERT_TRUE(page->take_focus(w.window(), app));
        w.window().dispatch_action(gui::AnyAction(files::SaveFile{}));
        for (int i = 0; i < 20 && page->unsaved_files(app) > 0; ++i) settle();
    };
    // "b" stands before "a" so that the checks below also show that formatting keeps the order of
    // the keys.
    dir.write("data.json", R"({"b":1,"a":[1,2]})");
    dir.write("bad.json", "{\"a\": 1,}");
    page->open_file_at("README.md", std::nullopt, std::nullopt, w.window(), app);
    settle();
    EXPECT_FALSE(w.exists("json-format"));
    page->open_file_at("data.json", std::nullopt, std::nullopt, w.window(), app);
    settle();
    shot("files-json-buttons.png");
    w.click("json-format");
    save();
    EXPECT_EQ(read("data.json"), "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}");
    w.click("json-minify");
    save();
    // Minifying gives back the very bytes the file started with, without a line end added.
    EXPECT_EQ(read("data.json"), R"({"b":1,"a":[1,2]})");
    // Shown only rendered, the text is not there to lay out.
    w.click("view-preview");
    settle();
    EXPECT_FALSE(w.exists("json-format"));
    w.click("view-source");
    settle();
    EXPECT_TRUE(w.exists("json-format"));

    page->open_file_at("bad.json", std::nullopt, std::nullopt, w.window(), app);
    settle();
    w.click("json-format");
    settle();
    // A refused format must leave the text untouched: had the editor been changed, the file would
    // count as unsaved.
    EXPECT_EQ(page->unsaved_files(app), 0u);
    // The middle part of a notification's id isn't known here, so the test goes through all nodes
    // of the frame instead of asking for one id.
    bool told = false;
    for (const gui::FrameNode& node : w.frame().nodes) {
        const std::string& id = node.global_id;
        // Keeps what follows the last slash: "a/b/notification-3-message" gives
        // "notification-3-message", and an id without a slash stays whole.
        const std::string own = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
        // Only the start of the message is compared, since the reason after it depends on the
        // parser.
        if (own.starts_with("notification-") && own.ends_with("-message"))
            told = told || w.text(own).starts_with("Not valid JSON: ");
    }
    EXPECT_TRUE(told);
}

// However many tabs are open, the strip keeps one line: names are cut
// rather than wrapped, the unsaved dot stays beside its name, and the strip
// scrolls to the tab brought to the front.
TEST_F(FilesPageTest, a_full_tab_strip_stays_one_line) {
    auto& w = *window;
    const auto name = [](int i) { return "configuration-" + std::to_string(i) + ".json"; };
    for (int i = 0; i < 14; ++i) dir.write(name(i), "{}\n");
    page->open_file_at(name(0), std::nullopt, std::nullopt, w.window(), app);
    settle();
    // Measured with a single tab open, where there is room to spare. These are the sizes the full
    // strip is held to later.
    const QRectF one_tab = w.bounds("open-files");
    const QRectF one_name = w.bounds("open-file-name-0");
    for (int i = 1; i < 14; ++i) page->open_file_at(name(i), std::nullopt, std::nullopt, w.window(), app);
    settle();
    ASSERT_TRUE(page->take_focus(w.window(), app));
    // Opening a file brings it to the front, so the letter goes into the last one, number 13, and
    // the dot is looked for there.
    w.type("x");
    settle();
    ASSERT_EQ(page->unsaved_files(app), 1u);
    // Going from the last tab to the first makes the strip scroll all the way back, which the
    // checks of the front tab's edges rely on.
    page->open_file_at(name(0), std::nullopt, std::nullopt, w.window(), app);
    settle();
    shot("files-full-tab-strip.png");

    const QRectF strip = w.bounds("open-files");
    EXPECT_EQ(strip.height(), one_tab.height()) << "the strip keeps its height";
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const QRectF shown = w.bounds("open-file-name-" + std::to_string(i));
        EXPECT_EQ(shown.top(), one_name.top());
        EXPECT_EQ(shown.height(), one_name.height()) << "one line";
    }
    EXPECT_TRUE(w.frame().is_cut(w.get("open-file-name-0"))) << "a full strip cuts its names";
    const QRectF dot = w.bounds("open-file-unsaved-13");
    const QRectF beside = w.bounds("open-file-name-13");
    // The dot starts where the name ends or further right, and lies within the name's height, so
    // it has not wrapped to a second line.
    EXPECT_GE(dot.left(), beside.right());
    EXPECT_GE(dot.top(), beside.top());
    EXPECT_LE(dot.bottom(), beside.bottom());
    // The tab in front is shown whole, the first one too.
    const QRectF front = w.bounds("context-menu-open-file-label-0");
    EXPECT_GE(front.left(), strip.left());
    EXPECT_LE(front.right(), strip.right());
}

// The empty page shows whole in a narrow pane: beside its own search, which
// gives way down to its least width, and beside the tree, which at 1000 px
// leaves it about 115 px.
TEST_F(FilesPageTest, a_narrow_pane_shows_the_empty_page_whole) {
    auto& w = *window;
    // Checks that the documents stay within the pane and that the empty page's title stays within
    // the documents.
    const auto shown_whole = [&] {
        const QRectF pane = w.bounds("files-panel");
        const QRectF documents = w.bounds("documents");
        EXPECT_LE(documents.right(), pane.right());
        // The title's text itself, which overflows its box when there is no room for it.
        const gui::FrameNode& title = w.get("empty-state-title");
        // The title's first child is an index into the frame's nodes, so the list must not be
        // empty before it is used.
        ASSERT_FALSE(title.children.empty());
        const QRectF text = w.frame().nodes[std::size_t(title.children.front())].bounds;
        EXPECT_GE(text.left(), documents.left());
        EXPECT_LE(text.right(), documents.right());
    };
    for (const double width : {355.0, 480.0, 900.0}) {
        SCOPED_TRACE(width);
        w.resize({width, 520});
        settle();
        const double side = w.bounds("files-side").width();
        EXPECT_GE(side, 160.0);
        // The side takes at most 40% of the width but never less than 160, with 1 px to spare. At
        // 355, 40% is 142, so the limit is 161; at 480 it is 193 and at 900 it is 361.
        EXPECT_LE(side, std::max(160.0, 0.4 * width) + 1.0);
        shown_whole();
    }
    auto tree = page->make_tree_view(holder->window(), app);
    w.resize({115, 520});
    settle();
    EXPECT_FALSE(w.exists("files-side"));
    shown_whole();
}

// Open files follow the entries the tree moves.
TEST_F(FilesPageTest, open_files_follow_entries_the_tree_moves) {
    auto tree = page->make_tree_view(holder->window(), app);
    auto both = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div().w(gui::px(220)).h_full().child(place(tree->view())))
            .child(gui::div().flex_1().h_full().child(place(page->view())));
    });
    auto w = std::make_unique<gui::testing::TestWindow>(app, both, QSizeF{1100, 420});
    // Sleeps in each round, unlike the local versions in other tests, because moving entries works
    // on the disk and may finish on another thread.
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(5ms);
            app.run_until_idle();
            w->draw();
        }
    };
    settle();
    // The folder has to be unfolded so that src/run.rs has a row to drag.
    w->click("src");
    settle();
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w->window(), app);
    page->open_file_at("README.md", std::nullopt, std::nullopt, w->window(), app);
    settle();
    w->drag_onto("src", "README.md");  // onto a file at the top: nothing, src is there already
    // A drop on a file counts as a drop into the folder that holds it. README.md is at the top, so
    // src/run.rs becomes run.rs, once the question is answered.
    w->drag_onto("src/run.rs", "README.md");
    settle();
    ASSERT_TRUE(w->exists("files-move-confirm"));
    w->click("files-move-ok");
    settle();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "run.rs"));
    // The moved file keeps its tab and its place as number 0 and only its path changes. README.md
    // stays in front, so following a move doesn't switch tabs.
    EXPECT_EQ(page->open_files(app), (std::vector<std::string>{"run.rs", "README.md"}));
    EXPECT_EQ(page->active_file(app), "README.md");
}

TEST_F(FilesPageTest, a_diff_tab_shows_a_file_since_the_last_commit_and_the_next_request_reuses_it) {
    // The name and address are given on the command line, so the commit works on a machine with no
    // git identity set. The parts are joined with &&, so a failure in one makes the whole command
    // return non-zero.
    const std::string git = "cd " + dir.path().string() +
                            " && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one";
    ASSERT_EQ(std::system(git.c_str()), 0);
    // Written after the commit, so src/main.rs differs from it in one line while src/run.rs has no
    // difference to show.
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
    // What the screen does with the tree's "Compare with Last Commit".
    auto compare = [&](const char* entry) {
        const std::string name = std::filesystem::path(entry).filename().string();
        // The source is made once and kept in the lambda, so the tab can call it again whenever it
        // has to read the difference anew.
        page->add_diff_tab(
            name + " since the last commit",
            [source = documents::head_diff_source(dir.path(), entry)] { return (*source)(); }, w->window(), app);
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
    // src/run.rs is as committed, so the reused tab must drop the earlier difference and show the
    // empty state.
    EXPECT_EQ(w->text("empty-state-title"), "No changes");
    EXPECT_FALSE(w->exists("diff-tab-label") && w->exists("open-file-label-1"));
    page->open_file_at("src/run.rs", std::nullopt, std::nullopt, w->window(), app);
    settle();
    // A file brought to the front hides the diff but doesn't close it; its tab is still there to
    // click.
    EXPECT_FALSE(w->exists("diff-title"));
    w->click("diff-tab-label");
    settle();
    EXPECT_TRUE(w->exists("diff-mode"));
    w->click("close-diff");
    settle();
    EXPECT_FALSE(w->exists("diff-tab-label"));
    // Closing the diff takes away only its own tab, and the file opened beside it stays as tab 0.
    EXPECT_TRUE(w->exists("open-file-label-0"));
}

}  // namespace
}  // namespace workspace
