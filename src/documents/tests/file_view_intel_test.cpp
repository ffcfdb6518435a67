#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"

namespace documents {
namespace {

using testing::DocumentFixture;

struct Shown {
    std::vector<OutlineEntry> outline;
    std::string title;
    std::vector<ReferenceEntry> references;
};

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

std::shared_ptr<const Navigate> navigate() {
    return std::make_shared<const Navigate>([](const std::filesystem::path&, std::uint32_t, runtime::App&) {});
}

TEST(DocumentOutline, comes_from_the_patterns_over_the_text_being_edited) {
    DocumentFixture f;
    auto shown = std::make_shared<Shown>();
    install_lists(f.app, shown);
    const auto file = f.dir.write("src/lib.rs", "pub struct Index {\n}\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(cx,
                        DocumentOptions{.path = file, .root = f.dir.path(), .navigate = navigate(), .kept = f.kept});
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
    shown->outline = {{"stale", "", 0, 0, 0}};
    f.update([](FileView& v, FileView::Cx& cx) { v.show_outline(cx); });
    EXPECT_EQ(shown->outline.size(), 1u);
}

TEST(DocumentReferences, search_the_folder_for_the_whole_word_in_path_and_line_order) {
    qm_test::TempDir dir;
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
        return FileView(cx,
                        DocumentOptions{.path = file, .root = f.dir.path(), .navigate = navigate(), .kept = f.kept});
    });
    f.app.run_until_idle();
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    window.draw();
    f.select(14, 14);  // just after parse_line
    f.update([](FileView& v, FileView::Cx& cx) { v.find_references(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(shown->title, "References to parse_line (2)");
    f.select(46, 46);  // inside 42abc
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
    CodeLists lists = f.app.global<CodeLists>();
    lists.server_outline = [served](runtime::App&, std::filesystem::path,
                                    std::filesystem::path) -> runtime::Task<std::optional<std::vector<OutlineEntry>>> {
        co_return *served;
    };
    lists.server_references =
        [served, asked](runtime::App&, std::filesystem::path root, std::filesystem::path,
                        TextDocumentPosition at) -> runtime::Task<std::optional<std::vector<ReferenceEntry>>> {
        *asked = at;
        if (served->empty()) co_return std::nullopt;
        co_return std::vector<ReferenceEntry>{{root / "far.py", "served", 7}};
    };
    f.app.set_global(std::move(lists));
    const auto file = f.dir.write("main.py", "def parse_line(x):\n    return parse_line(x)\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(cx,
                        DocumentOptions{.path = file, .root = f.dir.path(), .navigate = navigate(), .kept = f.kept});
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
    EXPECT_EQ(shown->title, "References to parse_line (1)");
    EXPECT_EQ(shown->references, (std::vector<ReferenceEntry>{{f.dir.path() / "far.py", "served", 7}}));
}

TEST(DocumentRename, the_servers_edits_change_the_open_text_and_rewrite_other_files) {
    DocumentFixture f;
    auto shown = std::make_shared<Shown>();
    install_lists(f.app, shown);
    const auto file = f.dir.write("main.py", "def area():\n    pass\n");
    const auto other = f.dir.write("use.py", "from main import area\n");
    f.open(file);
    auto asked = std::make_shared<std::string>();
    CodeLists lists = f.app.global<CodeLists>();
    lists.server_rename = [asked, file, other](
                              runtime::App&, std::filesystem::path, std::filesystem::path, TextDocumentPosition,
                              std::string name) -> runtime::Task<base::Result<std::vector<editing::FileEdits>>> {
        *asked = name;
        co_return std::vector<editing::FileEdits>{{file, {{{0, 4}, {0, 8}, name}}},
                                                  {other, {{{0, 17}, {0, 21}, name}}}};
    };
    f.app.set_global(std::move(lists));
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to("surface", v.lsp_position(cx.app()), cx); });
    f.app.run_until_idle();
    EXPECT_EQ(*asked, "surface");
    EXPECT_EQ(f.text(), "def surface():\n    pass\n");
    EXPECT_EQ(testing::contents(other), "from main import surface\n");

    // The command without a name asks for one first.
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([](FileView& v, FileView::Cx& cx) { v.rename_to({}, v.lsp_position(cx.app()), cx); });
    window.draw();
    ASSERT_TRUE(window.exists("rename-symbol-field"));
    window.type("span");
    window.draw();
    if (const char* out = std::getenv("QM_SCREENSHOTS")) window.screenshot().save(QString(out) + "/rename.png");
    window.press("enter");
    f.app.run_until_idle();
    EXPECT_EQ(*asked, "span");
    EXPECT_EQ(f.text(), "def spanace():\n    pass\n") << "the fake's edit spans the first four letters";
}

TEST(DocumentPreferences, reach_the_editor_of_every_open_document) {
    DocumentFixture f;
    f.open(f.dir.write("t.txt", "x"));
    theme::Preferences preferences;
    preferences.editor.tab_size = 8;
    preferences.editor.line_numbers = false;
    f.app.set_global(preferences);
    f.app.run_until_idle();
    EXPECT_EQ(f.v().editor().read(f.app).settings().tab_size, 8u);
    EXPECT_FALSE(f.v().editor().read(f.app).settings().line_numbers);
}

}  // namespace
}  // namespace documents
