#include <gtest/gtest.h>

#include "documents/actions.h"
#include "documents/tests/document_fixture.h"
#include "editor/editor_actions.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "test_support/file_size_limit.h"

namespace documents {
namespace {

using testing::DocumentFixture;

// Holds the latest lists the document asked to have shown. A later call overwrites the earlier one
// and nothing resets it in between, so a test that expects no call has to plant or clear a value
// first.
struct Shown {
    std::vector<OutlineEntry> outline;
    std::string title;
    std::vector<ReferenceEntry> references;
};

// Replaces the whole CodeLists value, leaving the three server callbacks empty so that the
// document has only its own patterns and word search to go by. The show callbacks live in the
// app's global, hence the shared pointer: they own the record together with the test.
void install_lists(runtime::App& app, const std::shared_ptr<Shown>& shown) {
    app.set_global(CodeLists{.server_outline = {},
                             .server_references = {},
                             .server_rename = {},
                             .show_outline = [shown](gui::Window&, const std::filesystem::path&,
                                                     std::vector<OutlineEntry> entries, std::shared_ptr<const Navigate>,
                                                     runtime::App&) { shown->outline = std::move(entries); },
                             .show_references =
                                 [shown](gui::Window&, std::string title, std::vector<ReferenceEntry> entries,
                                         std::shared_ptr<const Navigate>, runtime::App&) {
                                     shown->title = std::move(title);
                                     shown->references = std::move(entries);
                                 }});
}

// The callback does nothing when called. It is there because a document without one shows no list,
// as the end of the first outline test checks.
std::shared_ptr<const Navigate> navigate() {
    return std::make_shared<const Navigate>([](const std::filesystem::path&, std::uint32_t, runtime::App&) {});
}

TEST(DocumentOutline, comes_from_the_patterns_over_the_text_being_edited) {
    DocumentFixture f;
    auto shown = std::make_shared<Shown>();
    install_lists(f.app, shown);
    const auto file = f.dir.write("src/lib.rs", "pub struct Index {\n}\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(
            cx,
            DocumentOptions{
                .path = file, .home = documents::InWorkspace{f.dir.path()}, .navigate = navigate(), .kept = f.kept});
    });
    f.app.run_until_idle();
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    window.draw();
    f.type_at(f.text().size(), "fn typed_since() {}\n");
    f.update([](FileView& v, FileView::Cx& cx) { v.show_outline(cx); });
    EXPECT_EQ(shown->outline,
              (std::vector<OutlineEntry>{{"Index", "struct", 0, 23, 0}, {"typed_since", "fn", 0, 12, 2}}));

    // No extension, no symbols; no navigate callback, no list.
    f.open(f.dir.write(".profile", "fn main() {}\n"));
    EXPECT_TRUE(f.v().pattern_outline(f.app).empty());
    // The planted entry tells no call apart from a call with an empty list: the latter would
    // overwrite it and leave a size of 0.
    shown->outline = {{"stale", "", 0, 0, 0}};
    f.update([](FileView& v, FileView::Cx& cx) { v.show_outline(cx); });
    EXPECT_EQ(shown->outline.size(), 1u);
}

TEST(DocumentReferences, search_the_folder_for_the_whole_word_in_path_and_line_order) {
    qm_test::TempDir dir;
    // b.rs is written before a.rs, yet the result has to list a.rs first, so the order cannot come
    // from the order of creation.
    dir.write("b.rs", "\n\nlet x = len;\n");
    dir.write("a.rs", "\nlen(1)\n\n\n\n\n\n\n  call(len)  \nlength\n");
    dir.write("ignored/c.rs", "len\n");
    dir.write(".gitignore", "ignored/\n");
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && git init -q").c_str()), 0);
    auto found = search_word(dir.path(), "len");
    EXPECT_EQ(found, (std::vector<ReferenceEntry>{{dir.path() / "a.rs", "len(1)", 1},
                                                  {dir.path() / "a.rs", "call(len)", 8},
                                                  {dir.path() / "b.rs", "let x = len;", 2}}));
    std::string many;
    // Gives 800 matching lines, one match each. The check below expects the search to stop at its
    // limit, so this count has to stay at or above reference_search_limit if that is ever raised.
    for (int i = 0; i < 800; ++i) many += "hit\n";
    dir.write("many.txt", many);
    EXPECT_EQ(search_word(dir.path(), "hit").size(), reference_search_limit);
}

TEST(DocumentReferences, list_the_uses_of_the_name_at_the_cursor) {
    DocumentFixture f;
    auto shown = std::make_shared<Shown>();
    install_lists(f.app, shown);
    const auto file = f.dir.write("main.py", "def parse_line(x):\n    return parse_line(x)\n42abc\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(
            cx,
            DocumentOptions{
                .path = file, .home = documents::InWorkspace{f.dir.path()}, .navigate = navigate(), .kept = f.kept});
    });
    f.app.run_until_idle();
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    window.draw();
    // The name covers offsets 4 to 14 of the first line, so 14 is the position behind its last
    // letter. A cursor that touches the end of a name still counts as being on it.
    f.select(14, 14);  // just after parse_line
    f.update([](FileView& v, FileView::Cx& cx) { v.find_references(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->title, "References to parse_line (2)");
    // The first line takes 19 characters with its newline and the second 25, so 42abc starts at 44
    // and offset 46 lies between the digits and the letters. A word that starts with a digit is
    // not taken for a name, not even its abc part.
    f.select(46, 46);  // inside 42abc
    // Without this the title from the first search would still be there, and the check could not
    // show that the second one displayed nothing.
    shown->title.clear();
    f.update([](FileView& v, FileView::Cx& cx) { v.find_references(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->title, "") << "no name under the cursor";
}

TEST(DocumentCodeLists, the_servers_rows_come_first_and_an_empty_answer_leaves_the_documents_own) {
    DocumentFixture f;
    auto shown = std::make_shared<Shown>();
    install_lists(f.app, shown);
    auto served = std::make_shared<std::vector<OutlineEntry>>();
    auto asked = std::make_shared<TextDocumentPosition>();
    // Works on a copy of the installed value and sets it back whole, which keeps the show
    // callbacks that fill the Shown record.
    CodeLists lists = f.app.global<CodeLists>();
    lists.server_outline = [served](runtime::App&, std::filesystem::path,
                                    std::filesystem::path) -> runtime::Task<std::optional<std::vector<OutlineEntry>>> {
        // While served is empty this returns a present but empty list, whereas the references
        // callback returns no value at all. The document has to fall back to its own results in
        // both cases.
        co_return *served;
    };
    lists.server_references =
        [served, asked](runtime::App&, std::filesystem::path root, std::filesystem::path,
                        TextDocumentPosition at) -> runtime::Task<std::optional<std::vector<ReferenceEntry>>> {
        *asked = at;
        // The position is recorded before this check, so the test can see what the server was
        // asked even when it gives no answer.
        if (served->empty()) co_return std::nullopt;
        co_return std::vector<ReferenceEntry>{{root / "far.py", "served", 7}};
    };
    f.app.set_global(std::move(lists));
    const auto file = f.dir.write("main.py", "def parse_line(x):\n    return parse_line(x)\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(
            cx,
            DocumentOptions{
                .path = file, .home = documents::InWorkspace{f.dir.path()}, .navigate = navigate(), .kept = f.kept});
    });
    f.app.run_until_idle();
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    window.draw();
    f.select(30, 30);  // inside the second parse_line

    // No answer: the patterns and the whole-word search.
    f.update([](FileView& v, FileView::Cx& cx) { v.show_outline(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->outline, (std::vector<OutlineEntry>{{"parse_line", "def", 0, 12, 0}}));
    f.update([](FileView& v, FileView::Cx& cx) { v.find_references(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->references.size(), 2u);
    EXPECT_EQ(asked->line, 1u);
    EXPECT_EQ(asked->character, 11u);

    *served = {{"Served", "class", 0, 5, 3}};
    f.update([](FileView& v, FileView::Cx& cx) { v.show_outline(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->outline, *served);
    f.update([](FileView& v, FileView::Cx& cx) { v.find_references(cx); });
    f.app.run_until_idle();
    // The text still uses the name twice, so a count of 1 shows that the server's single row
    // replaced the word search instead of being added to it.
    EXPECT_EQ(shown->title, "References to parse_line (1)");
    EXPECT_EQ(shown->references, (std::vector<ReferenceEntry>{{f.dir.path() / "far.py", "served", 7}}));
}

// The messages of the window's notifications, in the order they came.
std::vector<std::string> notices(const gui::testing::TestWindow& window) {
    std::vector<std::string> out;
    // Reads the frame drawn last, not the live state, so a test has to call draw after the app has
    // settled or it sees old notifications.
    for (const gui::FrameNode& node : window.frame().nodes) {
        const std::string& id = node.element->id;
        if (id.starts_with("notification-") && id.ends_with("-message")) out.push_back(window.text(id));
    }
    return out;
}

// A server whose rename answer the test hands over when it chooses, so that
// the user can type while it works.
struct RenameServer {
    // Both members are shared pointers because the installed callback keeps its own copies. The
    // test can read the name asked for, or set the answer, while a request is in progress.
    std::shared_ptr<std::string> asked = std::make_shared<std::string>();
    std::shared_ptr<std::optional<RenameAnswer>> answer = std::make_shared<std::optional<RenameAnswer>>();

    // A static function that takes the pointer by value, so the coroutine's frame owns it across
    // each pause. A coroutine lambda would reach its captures through the lambda object, which
    // would then have to outlive the wait.
    static runtime::Task<RenameAnswer> answering(runtime::App& app,
                                                 std::shared_ptr<std::optional<RenameAnswer>> answer) {
        // Checks again after every 10 milliseconds on the app's timer. A test that sets the answer
        // late has to let at least that much time pass, as the 50 millisecond waits do; an answer
        // set beforehand is returned without a pause.
        while (!*answer) {
            auto pause = app.timer(std::chrono::milliseconds(10));
            co_await std::move(pause);
        }
        // Moves the answer out but leaves the outer optional filled. A second request therefore
        // does not wait, and gets whatever the move left behind, so a test that needs a real
        // second answer must set it again.
        co_return std::move(**answer);
    }
    // Extends the CodeLists value already in the app, so install_lists has to come first. Only the
    // rename callback changes.
    void install(runtime::App& app) const {
        CodeLists lists = app.global<CodeLists>();
        lists.server_rename = [asked = asked, answer = answer](runtime::App& app, std::filesystem::path,
                                                               std::filesystem::path, TextDocumentPosition,
                                                               std::string name) {
            *asked = std::move(name);
            return answering(app, answer);
        };
        app.set_global(std::move(lists));
    }
};

// The editor's rename key reaches the document only while the editor has
// language hooks.
struct NoAnswers final : editor::LanguageProvider {};

TEST(DocumentRename, the_servers_edits_change_the_open_text_and_rewrite_other_files) {
    DocumentFixture f;
    install_lists(f.app, std::make_shared<Shown>());
    const auto file = f.dir.write("main.py", "def area():\n    pass\n");
    const auto other = f.dir.write("use.py", "from main import area\n");
    f.open(file);
    // In the answer below, area covers characters 4 to 8 of the first line of main.py and 17 to 21
    // in use.py, since "from main import " is 17 characters long. The entry for use.py also
    // carries that file's text as it is on disk.
    RenameServer server;
    server.install(f.app);
    *server.answer = std::optional(std::vector<editing::FileEdits>{
        {file, {{{0, 4}, {0, 8}, "surface"}}}, {other, {{{0, 17}, {0, 21}, "surface"}}, "from main import area\n"}});
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("surface", v.lsp_position(cx.app()), cx); });
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(*server.asked, "surface");
    EXPECT_EQ(f.text(), "def surface():\n    pass\n");
    // The open file is renamed in its tab only and left for the user to save, while use.py is
    // written to disk at once. That is also why use.py alone is listed as rewritten.
    EXPECT_TRUE(f.v().unsaved());
    EXPECT_EQ(testing::contents(other), "from main import surface\n");
    EXPECT_EQ(f.servers->rewritten, std::vector<std::string>{"use.py"}) << "the servers read it again";
    EXPECT_EQ(notices(window), (std::vector<std::string>{"Renamed in 2 files"}));

    // F2 in the editor asks for the new name, the current one given.
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    keymap.add_bindings(documents::key_bindings());
    f.app.set_global(std::move(keymap));
    f.v().editor().update(f.app, [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        e.set_provider(0, std::make_shared<NoAnswers>(), cx);
    });
    f.select(6, 6);
    window.window().focus(f.v().editor().read(f.app).focus_handle());
    window.press("f2");
    window.draw();
    ASSERT_TRUE(window.exists("rename-field"));
    // Moves the caret behind the name already in the field, so that the typed text is appended and
    // gives surface_all. If the name were selected, typing would replace it.
    window.press("end");
    window.type("_all");
    window.draw();
    // Saves a picture only when the environment variable names a folder; getenv returns null
    // otherwise and the test goes on without it.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) window.screenshot().save(QString(out) + "/rename.png");
    window.press("enter");
    f.app.run_until_idle();
    // Checks only the name that was sent. The stored answer was moved out by the first rename, so
    // the outcome of this one says nothing.
    EXPECT_EQ(*server.asked, "surface_all");
}

// Checked before any file is written: the project is never left renamed in
// the other files and not in this one.
TEST(DocumentRename, text_typed_while_the_server_answers_is_kept_and_nothing_is_renamed) {
    DocumentFixture f;
    install_lists(f.app, std::make_shared<Shown>());
    const auto file = f.dir.write("src/main.py", "def area():\n    pass\n");
    const auto other = f.dir.write("use.py", "from main import area\n");
    f.open(file);
    RenameServer server;
    server.install(f.app);
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("surface", v.lsp_position(cx.app()), cx); });
    // No answer is set yet, so the rename has sent its request and now waits in the polling loop.
    // The text typed next therefore lands between the question and the answer.
    f.wait(std::chrono::milliseconds(50));
    f.type_at(f.text().size(), "# typed\n");
    *server.answer = std::optional(std::vector<editing::FileEdits>{
        {file, {{{0, 4}, {0, 8}, "surface"}}}, {other, {{{0, 17}, {0, 21}, "surface"}}, "from main import area\n"}});
    f.wait(std::chrono::milliseconds(50));
    window.draw();
    EXPECT_EQ(testing::contents(other), "from main import area\n");
    EXPECT_EQ(f.text(), "def area():\n    pass\n# typed\n");
    // The typed line is in the tab only. The file on disk keeps its first text, so giving up on
    // the rename neither saved nor dropped the user's work.
    EXPECT_EQ(testing::contents(file), "def area():\n    pass\n");
    EXPECT_EQ(notices(window),
              (std::vector<std::string>{
                  "src/main.py changed while the server worked on the rename, so nothing was renamed; rename again."}));
}

// Many files: the tab takes its new name first, progress shows past a
// second, and typing in the tab meanwhile changes nothing of the rename.
TEST(DocumentRename, typing_while_many_files_are_written_changes_nothing_of_the_rename) {
    DocumentFixture f;
    install_lists(f.app, std::make_shared<Shown>());
    const auto file = f.dir.write("main.py", "def area():\n    pass\n");
    // The open file comes first in the answer and 400 others follow, which makes the 401 files
    // that both notifications name.
    std::vector<editing::FileEdits> answer{{file, {{{0, 4}, {0, 8}, "surface"}}}};
    constexpr int others = 400;
    for (int i = 0; i < others; ++i) {
        const auto other = f.dir.write(fmt::format("uses/u{}.py", i), "from main import area\n");
        answer.push_back({other, {{{0, 17}, {0, 21}, "surface"}}, "from main import area\n"});
    }
    f.open(file);
    RenameServer server;
    server.install(f.app);
    *server.answer = std::optional(std::move(answer));
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("surface", v.lsp_position(cx.app()), cx); });
    // Stops once the tab is renamed, the writes still queued.
    ASSERT_TRUE(f.app.run_until([&] { return f.text() == "def surface():\n    pass\n"; }));
    f.type_at(f.text().size(), "# typed\n", false);
    // Moves the fake clock to the point where progress is due, so no real second has to pass.
    f.app.fake_clock().advance(rename_progress_after);
    // The window draws at its next frame, the writes left queued.
    f.app.run_foreground_until_idle();
    f.app.fake_clock().advance(std::chrono::milliseconds(50));
    f.app.run_foreground_until_idle();
    // The first of the other files still has its old text, which shows that the writes had not
    // begun when the progress message was drawn and agrees with its 0 written.
    EXPECT_EQ(testing::contents(f.dir.path() / "uses/u0.py"), "from main import area\n");
    EXPECT_EQ(notices(window), (std::vector<std::string>{"Renaming in 401 files: 0 written\u2026"}));

    // Now the queued writes get to run. The final notification is the only one left, so it takes
    // the place of the progress message.
    f.wait(std::chrono::milliseconds(50));
    window.draw();
    // The text typed during the rename stays behind the renamed line, unlike text typed before the
    // server has answered, which calls the rename off.
    EXPECT_EQ(f.text(), "def surface():\n    pass\n# typed\n");
    int renamed = 0;
    for (int i = 0; i < others; ++i)
        renamed += testing::contents(f.dir.path() / fmt::format("uses/u{}.py", i)) == "from main import surface\n";
    EXPECT_EQ(renamed, others);
    EXPECT_EQ(notices(window), (std::vector<std::string>{"Renamed in 401 files"}));
}

// A write refused in the second file leaves every file, the tab too, as it was.
TEST(DocumentRename, a_refused_write_puts_back_the_tab_and_the_files_written) {
    DocumentFixture f;
    install_lists(f.app, std::make_shared<Shown>());
    const auto file = f.dir.write("main.py", "def area():\n    pass\n");
    const auto first = f.dir.write("a.py", "from main import area\n");
    const auto sealed = f.dir.write("b.py", "from main import area\n");
    f.open(file);
    RenameServer server;
    server.install(f.app);
    *server.answer = std::optional(std::vector<editing::FileEdits>{
        {file, {{{0, 4}, {0, 8}, "surface"}}},
        {first, {{{0, 17}, {0, 21}, "surface"}}, "from main import area\n"},
        {sealed, {{{0, 17}, {0, 21}, std::string(1 << 16, 's')}}, "from main import area\n"}});
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("surface", v.lsp_position(cx.app()), cx); });
    // Its new text is more than the disk takes.
    ASSERT_TRUE(f.app.run_until([&] { return f.text() == "def surface():\n    pass\n"; }));
    {
        // The limit is 4096 bytes and lasts to the end of this block. The new a.py has 17 + 7 + 1
        // = 25 bytes and fits, while the name of 65536 letters makes b.py far too large. The
        // rename thus fails after one file has been written, and there is something to put back.
        const qm_test::FileSizeLimit full(1 << 12);
        f.app.run_until_idle();
    }
    f.wait(std::chrono::milliseconds(50));
    window.draw();
    EXPECT_EQ(f.text(), "def area():\n    pass\n");
    EXPECT_EQ(testing::contents(first), "from main import area\n");
    EXPECT_EQ(testing::contents(sealed), "from main import area\n");
    const auto shown = notices(window);
    ASSERT_EQ(shown.size(), 1u);
    // Compares only the beginning, because the reason after the colon comes from the failed write
    // and can differ between systems. The count of 1 is a.py; the tab is put back as well but not
    // counted.
    EXPECT_TRUE(shown[0].starts_with(
        "Nothing was renamed (the 1 file already renamed was put back); rename again once b.py can be written: "))
        << shown[0];
}

TEST(DocumentRename, tells_what_the_server_answered_when_nothing_is_written_or_one_file_is) {
    // One server answer with the tab text and the single notification it must lead to. The answer
    // is a function of the path because the folder, and so the path, exists only once the fixture
    // for that case has been made.
    struct Case {
        std::string name;
        std::function<RenameAnswer(const std::filesystem::path&)> answer;
        std::string text;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"one file",
         [](const std::filesystem::path& file) -> RenameAnswer {
             return std::optional(std::vector<editing::FileEdits>{{file, {{{0, 4}, {0, 8}, "size"}}}});
         },
         "def size():\n    pass\n", "Renamed in 1 file"},
        {"nothing", [](const std::filesystem::path&) -> RenameAnswer { return std::nullopt; },
         "def area():\n    pass\n", "Nothing to rename here."},
        {"failed",
         [](const std::filesystem::path&) -> RenameAnswer {
             // The server's error text is expected in the notification word for word.
             return base::fail(base::Error("the language server is not running"));
         },
         "def area():\n    pass\n", "the language server is not running"},
        {"another file unsaved",
         [](const std::filesystem::path& file) -> RenameAnswer {
             return std::optional(std::vector<editing::FileEdits>{
                 {file, {{{0, 4}, {0, 8}, "size"}}}, {file.parent_path() / "use.py", {{{0, 0}, {0, 1}, "x"}}}});
         },
         "def area():\n    pass\n", "save use.py first: the rename changes it too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentFixture f;
        install_lists(f.app, std::make_shared<Shown>());
        const auto file = f.dir.write("main.py", "def area():\n    pass\n");
        const auto other = f.dir.write("use.py", "from main import area\n");
        // Every case starts with unsaved text kept for use.py. It matters only in the last one,
        // whose edits touch that file: there the whole rename is refused, including the edit to
        // main.py. The other cases show that unsaved work in a file outside the rename does not
        // block it.
        ASSERT_TRUE(f.kept->keep(other, "unsaved work"));
        f.open(file);
        RenameServer server;
        server.install(f.app);
        *server.answer = c.answer(file);
        gui::testing::TestWindow window(f.app, f.doc, {500, 300});
        window.draw();
        f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("size", v.lsp_position(cx.app()), cx); });
        f.wait(std::chrono::milliseconds(50));
        window.draw();
        EXPECT_EQ(f.text(), c.text);
        EXPECT_EQ(testing::contents(other), "from main import area\n");
        EXPECT_EQ(notices(window), (std::vector<std::string>{c.notice}));
    }
}

TEST(DocumentDefinition, a_place_in_another_file_goes_to_the_opener_at_its_line) {
    DocumentFixture f;
    const auto file = f.dir.write("main.py", "area(2, 3)\n");
    auto opened = std::make_shared<std::vector<std::pair<std::filesystem::path, std::uint32_t>>>();
    auto opener = std::make_shared<const Navigate>([opened](const std::filesystem::path& path, std::uint32_t line,
                                                            runtime::App&) { opened->emplace_back(path, line); });
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(
            cx, DocumentOptions{
                    .path = file, .home = documents::InWorkspace{f.dir.path()}, .navigate = opener, .kept = f.kept});
    });
    f.app.run_until_idle();
    // This file is never created. The view passes the path on to the opener without needing it to
    // exist.
    const auto other = f.dir.path() / "shapes.py";
    const auto open = [&](editor::Location place) {
        // The result tells whether the view took the place over. False leaves the jump to the
        // editor, which is right for an empty path and for the document's own path.
        const bool handled = f.update([&](FileView& v, FileView::Cx& cx) { return v.open_other_file(place, cx); });
        f.app.run_until_idle();
        return handled;
    };
    EXPECT_TRUE(open({other.string(), {4, 8}, 7}));
    EXPECT_FALSE(open({"", {0, 4}, 0})) << "this document's place is the editor's own";
    EXPECT_FALSE(open({file.string(), {0, 4}, 0}));
    // A single entry shows that the two refused places never reached the opener. The line passed
    // on is the place's last number, 7, and not the range 4 to 8.
    EXPECT_EQ(*opened, (std::vector<std::pair<std::filesystem::path, std::uint32_t>>{{other, 7}}));

    // The editor's go to definition into another file goes the same way.
    f.v().editor().update(f.app, [&](editor::CodeEditor&, runtime::Context<editor::CodeEditor>& cx) {
        // Sends the event as the editor would, so this covers the view's subscription to it and
        // not just the direct call above. The different line, 2, tells this entry from the first.
        cx.emit(editor::DefinitionRequested{{{other.string(), {4, 8}, 2}}});
    });
    f.app.run_until_idle();
    EXPECT_EQ(opened->back(), std::make_pair(other, std::uint32_t{2}));
}

TEST(DocumentPreferences, reach_the_editor_of_every_open_document) {
    DocumentFixture f;
    f.open(f.dir.write("t.txt", "x"));
    theme::Preferences preferences;
    preferences.editor.tab_size = 8;
    preferences.editor.line_numbers = false;
    // Set after the document is open, so the new values can reach its editor only by way of the
    // changed global, not when the editor is created.
    f.app.set_global(preferences);
    f.app.run_until_idle();
    EXPECT_EQ(f.v().editor().read(f.app).settings().tab_size, 8u);
    EXPECT_FALSE(f.v().editor().read(f.app).settings().line_numbers);
}

}  // namespace
}  // namespace documents
