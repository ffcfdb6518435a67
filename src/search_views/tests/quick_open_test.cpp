/*
 * Checks quick open and symbol search by opening their pickers in a test window, typing, and
 * reading the rows. Quick open runs over real files in temporary folders, or over a list made by
 * hand where the order of results matters. Symbol search runs first over made-up indexes, then
 * over the installed ones with a drive whose thread is blocked by a semaphore. Those drive tests
 * follow one path: block, type, let the deadline pass, release, and watch the rows and the
 * footnote change. The declared drives belong to the process and not to the app, so each test that
 * sets them clears them again.
 */
#include "search_views/quick_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <semaphore>

#include "code_intel/symbol_indexes.h"

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"

namespace {

using namespace std::chrono_literals;
using runtime::Context;

// The look and the keys the pickers are drawn and driven with.
void install_look_and_keys(runtime::TestApp& app) {
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    ui::Assets::install();
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    app.set_global(std::move(keymap));
}

// A fixture with two workspace folders, a bare page and a window for the pickers to open over. The
// page and the window have initializers of their own, so they are built before the constructor's
// body installs the look; the pickers are opened later, in the tests.
struct QuickOpenTest : ::testing::Test {
    QuickOpenTest() {
        install_look_and_keys(app);
        // Four files, three of them named main.rs, so "main" leaves exactly one out and has to
        // rank paths of both folders.
        app_dir.write("src/main.rs", "fn main() {}\n");
        app_dir.write("src/lib.rs");
        app_dir.write("main.rs");
        web_dir.write("src/main.rs");
    }
    std::vector<std::string> opened;
    // The callback writes into this fixture, so a picker that holds it must not be confirmed after
    // the fixture is gone.
    search_views::OpenPath record() {
        return [this](const std::string& path, gui::Window&, runtime::App&) { opened.push_back(path); };
    }
    // Reads the delegate as quick open's own type, so it must not be given a symbol search picker.
    const search_views::QuickOpenDelegate& delegate(const runtime::Entity<kit::Picker>& p) {
        return p.read(app).delegate_as<search_views::QuickOpenDelegate>();
    }
    // The matches are positions in the delegate's file list, in the order of the rows. They mean
    // something only together with that same list, so both are read from the delegate in one go.
    std::vector<std::string> rows(const runtime::Entity<kit::Picker>& p) {
        std::vector<std::string> out;
        for (auto i : delegate(p).matches()) out.push_back((*delegate(p).files())[i]);
        return out;
    }
    qm_test::TempDir app_dir, web_dir;
    runtime::TestApp app;
    runtime::Entity<gui::testing::FnView> page =
        gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {700, 500}};
};

TEST_F(QuickOpenTest, the_first_opening_builds_the_list_and_ranks_what_was_typed_meanwhile) {
    auto find = search::FindInProject::create(app, {{"app", app_dir.path()}, {"web", web_dir.path()}});
    auto picker = search_views::open_quick_open(w.window(), find, record());
    // Nothing has run since the opening, so there is no list yet. "main" is typed in that gap, and
    // the rows below show that the query is ranked once the list arrives.
    EXPECT_TRUE(rows(picker).empty());
    w.draw();
    w.type("main");
    app.run_until_idle();
    w.draw();
    // With two folders each display path starts with its folder's name, which keeps the two
    // src/main.rs apart.
    EXPECT_EQ(rows(picker), (std::vector<std::string>{"app/main.rs", "app/src/main.rs", "web/src/main.rs"}));
    EXPECT_TRUE(find.read(app).file_list);
    EXPECT_EQ(w.text("picker-row-1"), "main.rsapp/src");
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w.screenshot().save(QString(out) + "/quick-open.png");
    // The first row is highlighted from the start, so one step down chooses the second,
    // app/src/main.rs.
    w.press("down");
    w.press("enter");
    EXPECT_EQ(opened, (std::vector<std::string>{"app/src/main.rs"}));
    EXPECT_EQ(w.window().dialog_count(), 0u);

    // The stored list serves the next opening; nothing matches "zzz" and Enter does nothing.
    auto again = search_views::open_quick_open(w.window(), find, record());
    // All four files are there before any task has run: the list came from the state, and an empty
    // query keeps every file.
    EXPECT_EQ(rows(again).size(), 4u);
    w.draw();
    w.type("zzz");
    app.run_until_idle();
    EXPECT_TRUE(rows(again).empty());
    w.press("enter");
    EXPECT_EQ(opened.size(), 1u);
    w.press("escape");
    EXPECT_EQ(w.window().dialog_count(), 0u);
}

TEST_F(QuickOpenTest, a_result_for_an_old_query_or_an_old_list_is_dropped) {
    auto list = std::make_shared<const search::FileList>(search::FileList{"a/main.rs", "b/lib.rs"});
    auto picker = kit::Picker::create(app, std::make_unique<search_views::QuickOpenDelegate>(list, record()), "Go");
    kit::open_picker_dialog(w.window(), picker);
    app.run_until_idle();
    // Held outside the lambdas, so that the tasks are still there when run_until_idle carries them
    // on.
    std::optional<runtime::Task<void>> stale, fresh;
    picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
        auto& d = p.delegate_as<search_views::QuickOpenDelegate>();
        // Both searches start before either can finish, so "lib" is already the old query when its
        // result comes. Applied by mistake, it would show b/lib.rs.
        stale = app.spawn(d.search("lib", cx.weak_entity(), app));
        fresh = app.spawn(d.search("main", cx.weak_entity(), app));
    });
    app.run_until_idle();
    EXPECT_EQ(rows(picker), (std::vector<std::string>{"a/main.rs"}));

    auto replaced = std::make_shared<const search::FileList>(search::FileList{"c/main.rs"});
    picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
        auto& d = p.delegate_as<search_views::QuickOpenDelegate>();
        // Now the query is the same and only the list changes. Matches are positions, so those of
        // the two-file list must not be read against the new one: position 1 would lie past the
        // end of a list with a single file.
        stale = app.spawn(d.search("main", cx.weak_entity(), app));
        fresh = app.spawn(d.set_files(replaced, cx.weak_entity(), app));
    });
    app.run_until_idle();
    EXPECT_EQ(rows(picker), (std::vector<std::string>{"c/main.rs"}));
}

// Three folders' symbols; the choice opens the display path at the zero-based line.
struct Symbols : search::SymbolIndex {
    std::vector<search::IndexedSymbol> all;
    void refresh() override {}
    // A plain substring test that minds the case, keeps the order of `all` and ignores the limit.
    // Any ranking seen in the rows is therefore the delegate's work.
    std::vector<search::IndexedSymbol> search(std::string_view q, std::size_t) override {
        std::vector<search::IndexedSymbol> out;
        for (const auto& s : all)
            if (s.name.find(q) != std::string::npos) out.push_back(s);
        return out;
    }
};

TEST_F(QuickOpenTest, symbol_search_lists_and_opens_a_definition) {
    auto index = std::make_shared<Symbols>();
    // The lines are counted from one, as an index gives them. The query "ars" is in both names,
    // while "par" would miss "Parser" here because of its capital.
    index->all = {{"parse", "fn", std::make_shared<const std::string>("src/lib.rs"), 12},
                  {"Parser", "struct", std::make_shared<const std::string>("src/parse.rs"), 1}};
    // Every root gets the same index, so each symbol is found once per folder and the order of the
    // folders can be seen in the rows.
    app.set_global(search::SymbolIndexes{.for_root = [index](const std::filesystem::path&) { return index; }});
    std::vector<std::pair<std::string, std::uint32_t>> places;
    auto picker = search_views::open_symbol_search(w.window(), {{"app", app_dir.path()}, {"web", web_dir.path()}},
                                                   [&](const std::string& path, std::uint32_t line, gui::Window&,
                                                       runtime::App&) { places.emplace_back(path, line); });
    w.draw();
    // Nothing is listed before a query is typed.
    EXPECT_TRUE(w.exists("picker-empty"));
    w.type("ars");
    app.run_until_idle();
    w.draw();
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w.screenshot().save(QString(out) + "/symbol-search.png");
    // Shorter names first, then folder order.
    EXPECT_EQ(w.text("picker-row-0"), "fnparseapp/src/lib.rs:12");
    EXPECT_EQ(w.text("picker-row-1"), "fnparseweb/src/lib.rs:12");
    EXPECT_EQ(w.text("picker-row-2"), "structParserapp/src/parse.rs:1");
    w.press("enter");
    // Enter takes the first row without an arrow key. Its line is shown as 12 and handed over as
    // 11, because the callback counts from zero.
    EXPECT_EQ(places, (std::vector<std::pair<std::string, std::uint32_t>>{{"app/src/lib.rs", 11}}));
}

// A folder on a network drive that does not answer holds back only its own
// symbols: the local folder's show meanwhile, and the drive's join them in
// folder order once it answers.
struct HeldSymbols : Symbols {
    // Shared, so that any number of searches can wait on the one release; a search that starts
    // after it passes straight through.
    std::shared_future<void> released;
    std::vector<search::IndexedSymbol> search(std::string_view q, std::size_t limit) override {
        released.wait();
        return Symbols::search(q, limit);
    }
};

// There is a single background thread on purpose. If the held folder's search took it, the local
// folder's search could never run and its row would not appear.
TEST(SymbolSearchOnADrive, a_folder_on_a_drive_that_does_not_answer_holds_back_only_its_own_symbols) {
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    install_look_and_keys(app);
    qm_test::TempDir local_dir, drive_dir;
    // Makes the second folder count as a network drive, which is what sends its searches away from
    // the shared thread.
    remote::set_drives({remote::NetworkDrive{
        .local = drive_dir.path().string(), .resolved = {}, .host = "nas", .port = {}, .remote = "/srv"}});
    std::promise<void> release;
    auto local = std::make_shared<Symbols>();
    auto held = std::make_shared<HeldSymbols>();
    held->released = release.get_future().share();
    local->all = held->all = {{"parse", "fn", std::make_shared<const std::string>("src/lib.rs"), 12}};
    app.set_global(search::SymbolIndexes{.for_root = [&](const std::filesystem::path& root) {
        return root == drive_dir.path() ? std::shared_ptr<search::SymbolIndex>(held)
                                        : std::shared_ptr<search::SymbolIndex>(local);
    }});
    auto page = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {700, 500}};
    // The drive's folder comes first in the list, so its symbol has to move above the local one
    // once it is found.
    auto picker =
        search_views::open_symbol_search(w.window(), {{"nas", drive_dir.path()}, {"app", local_dir.path()}},
                                         [](const std::string&, std::uint32_t, gui::Window&, runtime::App&) {});
    w.draw();
    w.type("par");
    // Each round draws before it looks, because exists() sees only the last frame.
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-row-0");
    }));
    EXPECT_EQ(w.text("picker-row-0"), "fnparseapp/src/lib.rs:12");
    EXPECT_FALSE(w.exists("picker-row-1"));
    release.set_value();
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-row-1");
    }));
    // Both names are "parse", so their length decides nothing and the folder order does: the
    // drive's row goes on top and the local one moves down to row 1.
    EXPECT_EQ(w.text("picker-row-0"), "fnparsenas/src/lib.rs:12");
    EXPECT_EQ(w.text("picker-row-1"), "fnparseapp/src/lib.rs:12");
    // The table of drives outlives this app, so it is emptied for the tests that follow.
    remote::set_drives({});
}

// A workspace that lies whole on a held drive: by the drive's deadline the
// picker says so under its (empty) list, the shared workers go on
// meanwhile, and once the drive answers its symbols are found.
TEST(SymbolSearchOnADrive, a_workspace_on_a_held_drive_is_told_by_its_deadline_and_searched_once_it_answers) {
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    install_look_and_keys(app);
    // The real indexes are used from here on, reading the files in the folder, in place of the
    // made-up ones above.
    code_intel::install_symbol_indexes(app);
    qm_test::TempDir dir;
    dir.write("a.py", "def parse_far():\n");
    // The resolved path is used for both the workspace and the drive's root, so that the two agree
    // even where the temporary folder is reached through a link.
    const std::filesystem::path ws = std::filesystem::canonical(dir.path());
    // The lane names the thread on which looks at this drive run; the blocking job below is posted
    // to the same "box".
    platform::set_declared_drives({{.root = ws.string(), .name = "box:/srv", .lane = "box"}});
    // Clears the declared drives on every way out of the test, also when something throws.
    struct Undeclare {
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    auto held = std::make_shared<std::binary_semaphore>(0);
    // Frees the drive's thread if the test ends before it has done so itself; otherwise that
    // thread would wait for ever. It is declared after the app and so runs before the app is
    // destroyed. `done` prevents a second release, which could take a binary semaphore past its
    // maximum of one.
    struct Release {
        std::shared_ptr<std::binary_semaphore> held;
        bool done = false;
        ~Release() {
            if (!done) held->release();
        }
    } release{held};
    // Takes up the drive's thread: the semaphore starts at zero, so the job waits and later looks
    // at the drive queue behind it. The job shares ownership of the semaphore, which therefore
    // lives as long as the job needs it.
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto page = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {700, 500}};
    auto picker = search_views::open_symbol_search(
        w.window(), {{"ws", ws}}, [](const std::string&, std::uint32_t, gui::Window&, runtime::App&) {});
    w.draw();
    w.type("parse");
    app.run_until_idle();
    // Both shared workers are free while the search waits on the drive.
    auto first = app.background().spawn([] { return 1; });
    auto second = app.background().spawn([] { return 2; });
    EXPECT_EQ(app.block_on(std::move(first)), 1);
    EXPECT_EQ(app.block_on(std::move(second)), 2);
    w.draw();
    // Before the deadline the picker says nothing about the drive, so a drive that is merely slow
    // raises no notice.
    EXPECT_FALSE(w.exists("picker-footnote"));

    w.advance(remote::look_deadline);
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-footnote");
    }));
    // The sentence names the drive as it was declared, "box:/srv", and not by the local folder it
    // is mounted on.
    EXPECT_NE(w.text("picker-footnote").find("box:/srv"), std::string::npos) << w.text("picker-footnote");
    EXPECT_TRUE(w.text("picker-footnote").ends_with("The list fills in once it answers.")) << w.text("picker-footnote");
    EXPECT_FALSE(w.exists("picker-row-0"));

    // The open picker takes the drive's symbols once it answers, with no key.
    held->release();
    release.done = true;
    // Both conditions must hold in the same frame: the symbol is there and the notice is gone.
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-row-0") && !w.exists("picker-footnote");
    }));
    // Kind, name and place are joined. The workspace has a single folder, so the path has no
    // folder name in front.
    EXPECT_EQ(w.text("picker-row-0"), "defparse_fara.py:1");
    // The list was empty until now, so the first row to arrive takes the highlight and Enter would
    // work at once.
    EXPECT_EQ(picker.read(app).selected_row(), std::optional<std::size_t>(0));
}

// A drive mounted inside a folder on this computer, held: the folder's own
// symbols show, the drive's sentence comes under them without moving a row,
// and once the drive answers its symbols are found and the sentence goes.
TEST(SymbolSearchBesideADrive, a_held_drive_is_told_under_the_symbols_found_here_until_it_answers) {
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    install_look_and_keys(app);
    code_intel::install_symbol_indexes(app);
    qm_test::TempDir dir;
    dir.write("a.py", "def parse_here():\n");
    dir.write("nas/b.py", "def parse_far():\n");
    const std::filesystem::path ws = std::filesystem::canonical(dir.path());
    // Only the subfolder nas is declared as a drive. The workspace around it stays local, so one
    // folder's index has a part that can be read at once and a part that must wait.
    platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    struct Undeclare {
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto page = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {700, 500}};
    auto picker = search_views::open_symbol_search(
        w.window(), {{"ws", ws}}, [](const std::string&, std::uint32_t, gui::Window&, runtime::App&) {});
    w.draw();
    w.type("parse");
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-row-0");
    }));
    // Idle once the drive's read waits on its thread: its deadline counts from then.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("picker-row-0"), "defparse_herea.py:1");
    EXPECT_FALSE(w.exists("picker-footnote"));
    // Kept to compare with later frames: neither the notice nor the drive's late symbols may move
    // this row.
    const QRectF row = w.bounds("picker-row-0");

    w.advance(remote::look_deadline);
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-footnote");
    }));
    EXPECT_NE(w.text("picker-footnote").find("box:/srv"), std::string::npos) << w.text("picker-footnote");
    EXPECT_TRUE(w.text("picker-footnote").ends_with("The list fills in once it answers.")) << w.text("picker-footnote");
    EXPECT_EQ(w.bounds("picker-row-0"), row);
    EXPECT_FALSE(w.exists("picker-row-1"));

    // Typed on while the drive is held: the sentence stays, not blinking.
    w.type("_");
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("picker-row-0"), "defparse_herea.py:1");
    EXPECT_TRUE(w.exists("picker-footnote"));
    // Lets the deadline of the second search pass too, so that the answer below comes late for it
    // as well.
    w.advance(remote::look_deadline);
    app.run_until_idle();
    // Makes sure that a row is highlighted before the drive answers; without that the check at the
    // end would not show that the highlight was kept.
    ASSERT_EQ(picker.read(app).selected_row(), std::optional<std::size_t>(0));

    // Answering after the deadline, with no key: the drive's symbols go
    // below the row shown, which keeps its place and its highlight.
    held->release();
    EXPECT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("picker-row-1");
    }));
    EXPECT_EQ(w.text("picker-row-0"), "defparse_herea.py:1");
    // "parse_far" is shorter than "parse_here" and would come first by the usual ranking. It goes
    // below because it arrived after the deadline, when the user may already be aiming at the
    // first row. In the test with the shared future above, the late folder's row goes on top
    // instead, as no deadline had passed.
    EXPECT_EQ(w.text("picker-row-1"), "defparse_farnas/b.py:1");
    EXPECT_EQ(w.bounds("picker-row-0"), row);
    EXPECT_EQ(picker.read(app).selected_row(), std::optional<std::size_t>(0));
    EXPECT_FALSE(w.exists("picker-footnote"));
}

}  // namespace
