/*
 * Checks the outline, references, rename and dialog code against a fake language server, a real
 * Python one where installed, and a test window. The server tests share one pattern: write files
 * to a temporary folder, install a manager whose program lookup leads to the wanted server, open
 * documents in it, and run the returned task with block_on. Opening comes first, because a file
 * the server does not hold is never asked about. Each of these tests ends by stopping the servers
 * while its local objects still live.
 */
#include "code_intel_views/code_lists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fake_server/fake_server.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "lsp/paths.h"
#include "lsp/service.h"
#include "platform/process.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"

namespace {

using base::Json;
using documents::OutlineEntry;
using documents::ReferenceEntry;

struct CodeListsTest : ::testing::Test {
    // Theme, icons, assets and key bindings are app-wide state that the dialog relies on to be
    // drawn and to react to keys, so they are set up before any test body runs.
    CodeListsTest() {
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        ui::Assets::install();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
    }
    // Notes the path and line instead of opening anything. The callback holds `this`, so it must
    // not be called after the fixture is gone.
    std::shared_ptr<const documents::Navigate> record() {
        return std::make_shared<const documents::Navigate>(
            [this](const std::filesystem::path& path, std::uint32_t line, runtime::App&) {
                opened.emplace_back(path.string(), line);
            });
    }
    std::vector<std::pair<std::string, std::uint32_t>> opened;
    qm_test::TempDir root;
    // Declared before `page` and `w`, which are built from it; members are destroyed in reverse,
    // so the app also outlives them.
    runtime::TestApp app;
    runtime::Entity<gui::testing::FnView> page =
        gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {700, 500}};
};

TEST_F(CodeListsTest, the_server_that_holds_the_file_answers_the_outline_and_references) {
    const auto main = root.write("main.py", "class Shape:\n    def area(self):\n        return 0\nShape().area()\n");
    const std::string uri = *lsp::file_uri(main);
    // Covers characters 0 to 4 of one line; the 4 comes back as the rename edit's end below.
    auto range = [](int line) {
        return Json{{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", 4}}}};
    };
    // The method is a child of the class, so it must come out one level deeper. The class has no
    // detail, which must become an empty one. In LSP, kind 5 is a class and 6 a method.
    const Json symbols = Json::array({Json{{"name", "Shape"},
                                           {"kind", 5},
                                           {"range", range(0)},
                                           {"selectionRange", range(0)},
                                           {"children", Json::array({Json{{"name", "area"},
                                                                          {"detail", "(self)"},
                                                                          {"kind", 6},
                                                                          {"range", range(1)},
                                                                          {"selectionRange", range(1)}}})}}});
    const Json places = Json::array({Json{{"uri", uri}, {"range", range(3)}}, Json{{"uri", uri}, {"range", range(1)}}});
    lsp_test::FakeServer server(Json::array({Json{
        {"serve",
         Json{{"answers",
               Json{{"textDocument/documentSymbol", symbols},
                    {"textDocument/references", places},
                    {"textDocument/rename",
                     Json{{"changes", {{uri, Json::array({Json{{"range", range(0)}, {"newText", "Form"}}})}}}}}}}}}}}));
    lsp::ManagerOptions options;
    // Whatever program the manager looks for, it finds the fake server.
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);

    // Not open with the server: nothing asked, the document's own lists stay.
    auto unopened = app.block_on(code_intel_views::server_outline(app, root.path(), main));
    // The outer optional tells whether the task finished, the inner one whether there is an
    // outline.
    ASSERT_TRUE(unopened);
    EXPECT_FALSE(*unopened);
    auto manager = lsp::LanguageServers::for_root(app, root.path());
    ASSERT_TRUE(manager);
    // The opened text is one line long while the file on disk has four. The references' texts
    // checked below can therefore only come from the disk.
    manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, main, "class Shape:\n"); });

    auto outline = app.block_on(code_intel_views::server_outline(app, root.path(), main));
    ASSERT_TRUE(outline && *outline);
    // The fields are name, detail, depth, kind and line, the line counted from 0.
    EXPECT_EQ(**outline, (std::vector<OutlineEntry>{{"Shape", "", 0, 5, 0}, {"area", "(self)", 1, 6, 1}}));
    auto references =
        app.block_on(code_intel_views::server_references(app, root.path(), main, {.uri = uri, .line = 3}));
    ASSERT_TRUE(references && *references);
    // The method's line is indented in the file and comes back trimmed.
    EXPECT_EQ(**references, (std::vector<ReferenceEntry>{{main, "Shape().area()", 3}, {main, "def area(self):", 1}}));
    auto renamed = app.block_on(code_intel_views::server_rename(app, root.path(), main, {.uri = uri}, "Form"));
    // Three layers are checked in turn: the task finished, it did not fail, and it holds edits.
    ASSERT_TRUE(renamed && *renamed && **renamed);
    const std::vector<editing::FileEdits>& edits = ***renamed;
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].path, main);
    EXPECT_EQ(edits[0].edits.at(0).new_text, "Form");
    EXPECT_EQ(edits[0].edits.at(0).end.character, 4u);
    // Same folder and server, but a file that was never opened: a rename reports this as an error,
    // where the outline gives none.
    auto elsewhere = app.block_on(code_intel_views::server_rename(app, root.path(), root.path() / "x.py", {}, "y"));
    ASSERT_TRUE(elsewhere && !*elsewhere);
    EXPECT_EQ((*elsewhere).error().message(), "no language server for this file");
    // The installed options refer to the local `server`, so the servers are stopped before it goes
    // out of scope.
    lsp::LanguageServers::stop_all(app);
}

// A server that answers a rename with null has nothing to rename there:
// not a failure.
TEST_F(CodeListsTest, a_null_rename_answer_is_nothing_to_rename) {
    const auto main = root.write("main.py", "x = 1\n");
    // No answers are listed, so the rename gets null.
    lsp_test::FakeServer server(Json::array({Json{{"serve", Json::object()}}}));
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    auto manager = lsp::LanguageServers::for_root(app, root.path());
    ASSERT_TRUE(manager);
    manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, main, "x = 1\n"); });
    auto renamed =
        app.block_on(code_intel_views::server_rename(app, root.path(), main, {.uri = *lsp::file_uri(main)}, "y"));
    ASSERT_TRUE(renamed && *renamed);
    // The task finished and succeeded, and only the innermost optional is empty.
    EXPECT_FALSE(**renamed);
    lsp::LanguageServers::stop_all(app);
}

// The server computes a rename on the texts it was last sent: an open
// file's, or a closed one's as read and sent before the rename is asked
// again. Each file carries that text, the lent ones are closed after, and
// an answer after an open file changed is dropped naming it.
TEST_F(CodeListsTest, a_rename_answer_carries_what_the_server_saw_and_is_dropped_once_a_file_changed) {
    const auto main = root.write("main.py", "total = 1\n");
    const auto other = root.write("other.py", "from main import total\n");
    const auto closed = root.write("closed.py", "from main import total\n");
    // The edits are only carried and never applied here, so it does not matter that in the two
    // importing files they cover the word "from" and a space.
    const Json edit = Json::array(
        {Json{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 5}}}}},
              {"newText", "sum"}}});
    lsp_test::FakeServer server(Json::array(
        {Json{{"serve", Json{{"answers", Json{{"textDocument/rename", Json{{"changes",
                                                                            {{*lsp::file_uri(main), edit},
                                                                             {*lsp::file_uri(other), edit},
                                                                             {*lsp::file_uri(closed), edit}}}}}}}}}}}));
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    auto manager = lsp::LanguageServers::for_root(app, root.path());
    ASSERT_TRUE(manager);
    manager->update(app, [&](auto& m, auto& cx) {
        m.did_open(cx, main, "total = 1\n");
        // Differs from the file on disk, so the check on seen_text shows that the held text is
        // used and not the saved one.
        m.did_open(cx, other, "# unsaved\nfrom main import total\n");
    });
    const documents::TextDocumentPosition at{.uri = *lsp::file_uri(main)};

    auto renamed = app.block_on(code_intel_views::server_rename(app, root.path(), main, at, "sum"));
    ASSERT_TRUE(renamed && *renamed && **renamed);
    const std::vector<editing::FileEdits>& edits = ***renamed;
    ASSERT_EQ(edits.size(), 3u);
    // The indexes follow the answer's order: main, other, closed. The first is the asking file,
    // whose text the tab holds, so it carries none.
    EXPECT_FALSE(edits[0].seen_text);
    EXPECT_EQ(edits[1].seen_text, "# unsaved\nfrom main import total\n");
    EXPECT_EQ(edits[2].seen_text, "from main import total\n");
    EXPECT_FALSE(manager->read(app).is_open(closed));
    auto methods = server.methods();
    // The first answer names closed.py, which the server was not given; it is lent and the second
    // answer has a known text for every file, so no third question follows.
    EXPECT_EQ(std::ranges::count(methods, "textDocument/rename"), 2);
    // The file lent for the rename is given back once it was asked; the
    // notice may reach the server just after the answer.
    EXPECT_TRUE(app.run_until([&] { return std::ranges::count(server.methods(), "textDocument/didClose") == 1; }));

    // Every file open, the answer comes in one round: a change after the
    // asking drops it.
    manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, closed, "from main import total\n"); });
    // The call itself records the versions and asks, so the change on the next line is later than
    // both even though the task has not been waited for. Changing the document before the call
    // would make the rename succeed.
    auto late = code_intel_views::server_rename(app, root.path(), main, at, "sum");
    manager->update(app, [&](auto& m, auto& cx) { m.did_change(cx, other, "from main import total\n"); });
    auto dropped = app.block_on(std::move(late));
    ASSERT_TRUE(dropped && !*dropped);
    EXPECT_EQ(dropped->error().message(),
              "other.py changed while the server worked on the rename, so nothing was renamed; rename again.");
    lsp::LanguageServers::stop_all(app);
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty,
// which then fails the comparison.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A rename carried out as the document carries it out, through a server
// that renames a word in the texts it holds: the ones it was sent, and the
// closed files as it read them at its start.
std::string rename_through(runtime::TestApp& app, const std::filesystem::path& folder,
                           const std::filesystem::path& main, const std::string& main_text, std::uint32_t line,
                           std::uint32_t column) {
    // Every failure is returned as its text, so a test's EXPECT_EQ shows the reason in place of
    // the expected content. The 60 s allowed is more than three rounds at the 15 s deadline, 45 s
    // in all.
    auto renamed =
        app.block_on(code_intel_views::server_rename(
                         app, folder, main, {.uri = *lsp::file_uri(main), .line = line, .character = column}, "calc"),
                     std::chrono::seconds(60));
    if (!renamed) return "no answer in time";
    if (!*renamed) return renamed->error().message();
    if (!**renamed) return "nothing to rename";
    // The plan combines the edits, the tab's text and a root opened on the folder; nothing is
    // written until write_rename.
    auto plan = editing::plan_rename(***renamed, main, main_text, {},
                                     platform::Root::open(platform::NamedFolder::user_named(folder)).value());
    if (!plan) return plan.error().message();
    auto written = editing::write_rename(*plan);
    if (!written) return written.error().message();
    // The asking file's new text is returned rather than looked for on disk, as the tab holds it;
    // the other files are checked through `contents`.
    return plan->current_new_text.value_or("(the tab unchanged)");
}

TEST_F(CodeListsTest, a_rename_is_made_on_the_very_texts_the_server_computed_on) {
    // The main file and its expected result are the same in all cases; only the way b.py is named,
    // edited or changed differs.
    const std::string main_text = "from b import compute\ncompute(5)\n";
    const std::string b_text = "def compute(x):\n    return x\nx1 = compute(1)\nx2 = compute(2)\n";
    struct Case {
        const char* name;
        // The server replaces the whole text instead of single words.
        bool whole_file;
        // The server names b.py by two different paths in one answer, and the rename must treat
        // them as one file.
        bool two_spellings;
        // A line is put in front of b.py after the server has read it.
        bool shifted;
        // What b.py must hold on disk after the rename.
        const char* b_after;
    };
    const std::vector<Case> cases = {
        {"one file under two spellings", false, true, false,
         "def calc(x):\n    return x\nx1 = calc(1)\nx2 = calc(2)\n"},
        // Its lines still line up with the old edits: the server is given
        // the file as it is now, and asked again.
        {"a file shifted from outside after the server read it", false, false, true,
         "x0 = calc(0)\ndef calc(x):\n    return x\nx1 = calc(1)\nx2 = calc(2)\n"},
        {"whole-file edits", true, false, false, "def calc(x):\n    return x\nx1 = calc(1)\nx2 = calc(2)\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, case0 to case2, so that no case sees files an earlier one
        // rewrote.
        const std::filesystem::path folder = root.path() / fmt::format("case{}", n++);
        const auto main = root.write(folder / "main.py", main_text);
        const auto b = root.write(folder / "b.py", b_text);
        Json rename{{"word", "compute"}, {"files", Json::array({*lsp::file_uri(b)})}, {"whole_file", c.whole_file}};
        if (c.two_spellings)
            rename["spellings"] = Json{{*lsp::file_uri(b), Json::array({*lsp::file_uri(folder / "." / "b.py")})}};
        // Unlike the canned answers above, this server computes its edits from the texts it has,
        // so a wrong basis would show in the result.
        lsp_test::FakeServer server(Json::array({Json{{"serve", Json{{"rename", rename}}}}}));
        lsp::ManagerOptions options;
        options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
        options.environment = [] { return platform::current_environment(); };
        lsp::LanguageServers::install(app, options);
        auto manager = lsp::LanguageServers::for_root(app, folder);
        ASSERT_TRUE(manager);
        manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, main, main_text); });
        // The server reads the closed files as it starts, so a method received from it means that
        // this reading is done. Shifting b.py earlier could let it read the new text at once and
        // the case would test nothing.
        ASSERT_TRUE(app.run_until([&] { return !server.methods().empty(); }));
        // The temporary stream is closed at the end of the statement, so the new text is complete
        // on disk before the rename starts.
        if (c.shifted) std::ofstream(b) << "x0 = compute(0)\n" << b_text;

        EXPECT_EQ(rename_through(app, folder, main, main_text, 1, 0), "from b import calc\ncalc(5)\n");
        // In the shifted case the added line must read "x0 = calc(0)", which edits computed on the
        // old text could not contain.
        EXPECT_EQ(contents(b), c.b_after);
        EXPECT_FALSE(manager->read(app).is_open(b)) << "lent for the rename only";
        lsp::LanguageServers::stop_all(app);
    }
}

// The Python server replaces whole files; the rename takes them.
TEST_F(CodeListsTest, a_rename_through_the_python_lsp_server_renames_every_file) {
    const std::filesystem::path program = "/usr/bin/pylsp";
    // Needs an installed program, so without it the test is skipped, not failed.
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "python3-pylsp is not installed";
    const std::string main_text = "from b import compute\n\ncompute(5)\n";
    const auto main = root.write("main.py", main_text);
    const auto b = root.write("b.py", "def compute(x):\n    return x\n\n\nx1 = compute(1)\n");
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view name) {
        // Other programs are reported as missing, so the manager cannot choose another server.
        return name == "pylsp" ? std::optional(program) : std::nullopt;
    };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    auto manager = lsp::LanguageServers::for_root(app, root.path());
    ASSERT_TRUE(manager);
    manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, main, main_text); });
    EXPECT_EQ(rename_through(app, root.path(), main, main_text, 2, 0), "from b import calc\n\ncalc(5)\n");
    EXPECT_EQ(contents(b), "def calc(x):\n    return x\n\n\nx1 = calc(1)\n");
    lsp::LanguageServers::stop_all(app);
}

// A server that never answers is told once the deadline passes, and its
// late answer can no longer be applied.
TEST_F(CodeListsTest, a_rename_the_server_never_answers_is_told_at_its_deadline) {
    const auto main = root.write("main.py", "x = 1\n");
    lsp_test::FakeServer server(Json::array({Json{{"serve", Json{{"silent", Json::array({"textDocument/rename"})}}}}}));
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    auto manager = lsp::LanguageServers::for_root(app, root.path());
    ASSERT_TRUE(manager);
    manager->update(app, [&](auto& m, auto& cx) { m.did_open(cx, main, "x = 1\n"); });
    auto asking = code_intel_views::server_rename(app, root.path(), main, {.uri = *lsp::file_uri(main)}, "y");
    // Waits until the request has reached the server, so that what runs out below is the wait for
    // an answer and not the server's start.
    ASSERT_TRUE(app.run_until([&] {
        auto methods = server.methods();
        return std::ranges::find(methods, "textDocument/rename") != methods.end();
    }));
    app.run_until_idle();
    // The app has nothing left to do and the task still waits, which shows that only the clock can
    // end it.
    EXPECT_TRUE(asking.is_pending());
    // Moves the test's clock by the full 15 s at once, with no real waiting.
    app.advance_clock(code_intel_views::rename_deadline);
    auto renamed = app.block_on(std::move(asking));
    ASSERT_TRUE(renamed && !*renamed);
    // The part up to the bracket comes from the deadline and starts with the open document's
    // server name; renaming adds that nothing was renamed.
    EXPECT_EQ(renamed->error().message(), "Pyright is not answering (no answer within 15 s); nothing was renamed.");
    lsp::LanguageServers::stop_all(app);
}

TEST_F(CodeListsTest, the_dialog_filters_its_rows_and_opens_the_chosen_place) {
    code_intel_views::install_code_lists(app);
    const auto& lists = app.global<documents::CodeLists>();
    ASSERT_TRUE(lists.server_outline && lists.server_references && lists.show_references);
    // No server is involved: the rows come from these entries, given as name, detail, depth, kind
    // and line.
    lists.show_outline(w.window(), "/w/shapes.rs",
                       {{"Shape", "struct", 0, 23, 0}, {"area", "fn", 1, 6, 4}, {"Circle", "struct", 0, 23, 9}},
                       record(), app);
    // The list starts empty and is filled by a search task, so pending tasks must run before
    // drawing; the same holds after typing.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("picker-row-0"), "Shapestruct1");
    EXPECT_EQ(w.text("picker-row-1"), "areafn5");
    // Matches the detail "fn" despite its case; neither "struct" row contains it.
    w.type("FN");
    app.run_until_idle();
    w.draw();
    // Saves a picture only when the variable names a folder; it has no part in the checks.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w.screenshot().save(QString(out) + "/outline.png");
    EXPECT_EQ(w.text("picker-row-0"), "areafn5");
    EXPECT_FALSE(w.exists("picker-row-1"));
    w.press("enter");
    // The test never selects a row, and confirm does nothing without a selection, so the filtered
    // list must have selected its first row. The recorded line is 4, from 0, though the row shows
    // 5.
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::uint32_t>>{{"/w/shapes.rs", 4}}));

    lists.show_references(w.window(), "References", {}, record(), app);
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("picker-empty"), "Nothing found.") << "no place at all is not a filter without a match";
}

TEST(ListRows, the_query_matches_name_detail_or_place_ignoring_case) {
    // The two rows share "sum" in their details and differ in name, folder and line, so each query
    // below can tell which field was matched.
    const auto rows =
        code_intel_views::reference_rows({{"/w/src/a.rs", "let total = sum;", 4}, {"/w/lib/b.rs", "fn sum() {}", 0}});
    EXPECT_EQ(rows[0].name, "a.rs:5");
    EXPECT_EQ(rows[0].place, "/w/src");
    struct Case {
        const char* query;
        std::vector<std::size_t> rows;
    };
    for (const Case& c : {Case{"", {0, 1}}, Case{"  SUM ", {0, 1}}, Case{"TOTAL", {0}}, Case{"lib", {1}},
                          Case{"b.rs:1", {1}}, Case{"nothing", {}}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(code_intel_views::matching_rows(rows, c.query), c.rows);
    }
}

}  // namespace
