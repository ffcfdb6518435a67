#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "documents/actions.h"
#include "documents/tests/document_fixture.h"
#include "editor/editor_actions.h"
#include "git/runner.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

using testing::DocumentFixture;

std::size_t offset_of_line(const std::string& text, int line) {
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    return at;
}

TEST(DocumentReferences, name_the_lines_meant_and_fence_them_as_markdown) {
    DocumentFixture f;
    std::string text;
    for (int i = 1; i <= 9; ++i) text += "line " + std::to_string(i) + "\n";
    text += "   \n";
    f.open(f.dir.write("src/app.rs", text));

    f.select(offset_of_line(text, 6) + 2, offset_of_line(text, 6) + 2);  // the cursor on line 7
    EXPECT_EQ(f.v().reference(f.app), "src/app.rs:7");
    EXPECT_EQ(f.v().markdown_block(f.app), "`src/app.rs:7`\n```rs\nline 7\n```\n");

    // From the start of line 3 to the start of line 6: lines 3 to 5, and the
    // line feeds at its end are not in the block.
    f.select(offset_of_line(text, 2), offset_of_line(text, 5));
    EXPECT_EQ(f.v().reference(f.app), "src/app.rs:3-5");
    EXPECT_EQ(f.v().markdown_block(f.app), "`src/app.rs:3-5`\n```rs\nline 3\nline 4\nline 5\n```\n");

    // A blank line references nothing.
    f.select(offset_of_line(text, 9) + 1, offset_of_line(text, 9) + 1);
    EXPECT_FALSE(f.v().reference(f.app));

    // A display path names the file; the language still comes from the relative path.
    f.open(f.dir.write("src/app.rs", text), "proj/src/app.rs");
    EXPECT_EQ(f.v().reference(f.app), "proj/src/app.rs:1");

    struct Case {
        const char* path;
        const char* language;
    };
    for (Case c : {Case{"src/App.TSX", "tsx"}, Case{".gitignore", "gitignore"}, Case{"Makefile", "Makefile"},
                   Case{"notes.", "notes."}, Case{"archive.TAR.GZ", "gz"}})
        EXPECT_EQ(fence_language(c.path), c.language) << c.path;
}

TEST(DocumentRequests, raise_the_selection_with_its_intent_and_the_line_question_only_for_a_workspace) {
    DocumentFixture f;
    enable_why_is_this_here();
    const std::string text = "fn a() {}\n\nreturn x;\n";
    f.open(f.dir.write("src/main.rs", text), "app/src/main.rs");
    f.select(13, 13);
    f.update([](FileView& v, FileView::Cx& cx) { v.request_selection(SelectionIntent::Explain, cx); });
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<SelectionRequest>(f.events[0]), (SelectionRequest{.path = "app/src/main.rs",
                                                                         .text = "return x;",
                                                                         .language = "rs",
                                                                         .start_line = 3,
                                                                         .end_line = 3,
                                                                         .intent = SelectionIntent::Explain}));
    // From line 1 down to line 3, the cursor at the end: the question is about line 1.
    f.select(2, 14);
    f.update([](FileView& v, FileView::Cx& cx) { v.why_is_this_here(cx); });
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(std::get<event::WhyIsThisHere>(f.events[1]).line, 1u);

    // A blank line, and a document opened without workspace requests, raise nothing.
    f.select(10, 10);
    f.update([](FileView& v, FileView::Cx& cx) { v.request_selection(SelectionIntent::Ask, cx); });
    f.open(f.dir.write("src/main.rs", text), "", false);
    f.select(0, 5);
    f.update([](FileView& v, FileView::Cx& cx) {
        v.request_selection(SelectionIntent::Ask, cx);
        v.why_is_this_here(cx);
    });
    f.app.run_until_idle();
    EXPECT_TRUE(f.events.empty());
}

TEST(DocumentJumps, a_move_of_ten_lines_is_a_jump_and_going_to_a_line_is_not) {
    DocumentFixture f;
    std::string text;
    for (int i = 0; i < 600; ++i) text += "row " + std::to_string(i) + "\n";
    f.open(f.dir.write("long.txt", text));
    f.select(offset_of_line(text, 20), offset_of_line(text, 20));
    f.events.clear();
    f.select(offset_of_line(text, 29), offset_of_line(text, 29));
    EXPECT_TRUE(f.events.empty()) << "nine lines";
    f.select(offset_of_line(text, 39), offset_of_line(text, 39));
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<event::Jumped>(f.events[0]).from_line, 29u);
    f.update([](FileView& v, FileView::Cx& cx) { v.go_to_line(500, std::nullopt, cx); });
    f.app.run_until_idle();
    EXPECT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.selection().begin, offset_of_line(text, 500));
}

TEST(DocumentLineTargets, read_line_and_column_from_one_and_refuse_anything_else) {
    struct Case {
        const char* typed;
        std::optional<LineTarget> target;
    };
    const Case cases[] = {
        {"42", LineTarget{41, 0}}, {"42:7", LineTarget{41, 6}},  {" 42 , 7 ", LineTarget{41, 6}},
        {"0", LineTarget{0, 0}},   {"+5", LineTarget{4, 0}},     {"12:", LineTarget{11, 0}},
        {"-5", std::nullopt},      {"5x", std::nullopt},         {":5", std::nullopt},
        {"42:7:9", std::nullopt},  {"4294967296", std::nullopt}, {"4294967295", LineTarget{4294967294, 0}},
        {"+", std::nullopt},       {"4 2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_line_target(c.typed), c.target) << c.typed;
}

TEST(DocumentLineLinks, point_at_the_commit_on_the_hosts_form) {
    qm_test::TempDir dir;
    const std::string root = dir.path().string();
    dir.write("web/notes #1.md", "a\nb\nc\n");
    const std::string git = "cd " + root + " && git init -q && git -c user.name=t -c user.email=t@t add . && " +
                            "git -c user.name=t -c user.email=t@t commit -qm first";
    ASSERT_EQ(std::system(git.c_str()), 0);
    LineLinkRequest request{.root = dir.path() / "web", .relative_path = "notes #1.md", .start_line = 3, .end_line = 5};
    EXPECT_FALSE(line_link(request)) << "no remote";
    ASSERT_EQ(
        std::system(("cd " + root + " && git remote add origin https://gitlab.example.com/team/site.git").c_str()), 0);
    auto head = git::git_output(dir.path(), {"rev-parse", "HEAD"});
    ASSERT_TRUE(head);
    const std::string commit(base::trim_unicode_space(*head));
    EXPECT_EQ(line_link(request),
              "https://gitlab.example.com/team/site/-/blob/" + commit + "/web/notes%20%231.md#L3-5");
    ASSERT_EQ(std::system(("cd " + root + " && git remote set-url origin git@github.com:team/site.git").c_str()), 0);
    request.end_line = 3;
    EXPECT_EQ(line_link(request), "https://github.com/team/site/blob/" + commit + "/web/notes%20%231.md#L3");
    request.start_line = 1;
    request.end_line = 2;
    request.root = dir.path();
    request.relative_path = "web/notes #1.md";
    EXPECT_EQ(line_link(request), "https://github.com/team/site/blob/" + commit + "/web/notes%20%231.md#L1-L2");
}

TEST(DocumentEditing, deletes_words_within_the_line) {
    DocumentFixture f;
    const std::string text = "one\r\nfoo   bar\n        foo\n";
    f.open(f.dir.write("w.txt", text));
    // At a line's start, left removes just the "\r\n" before it.
    f.select(5, 5);
    f.update([](FileView& v, FileView::Cx& cx) { v.delete_word(true, cx); });
    EXPECT_EQ(f.text(), "onefoo   bar\n        foo\n");
    // Before "bar", the run of spaces goes alone.
    f.select(9, 9);
    f.update([](FileView& v, FileView::Cx& cx) { v.delete_word(true, cx); });
    EXPECT_EQ(f.text(), "onefoobar\n        foo\n");
    EXPECT_EQ(f.selection(), (editor::Range{6, 6}));
    // After the leading spaces, only they go.
    f.select(18, 18);
    f.update([](FileView& v, FileView::Cx& cx) { v.delete_word(true, cx); });
    EXPECT_EQ(f.text(), "onefoobar\nfoo\n");
}

// The keys a document answers to in the program, the framework's and the
// editor's beneath its own.
void use_document_keys(DocumentFixture& f) {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    keymap.add_bindings(documents::key_bindings());
    f.app.set_global(std::move(keymap));
}

std::vector<editor::Range> selections_of(const DocumentFixture& f) {
    std::vector<editor::Range> ranges;
    for (const editor::Selection& s : f.v().editor().read(f.app).buffer().selections()) ranges.push_back(s.range());
    return ranges;
}

TEST(DocumentEditing, ctrl_d_selects_the_word_then_adds_each_next_place_as_a_further_selection) {
    DocumentFixture f;
    use_document_keys(f);
    f.open(f.dir.write("o.txt", "value x value y Value value\n42abc"));
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    f.v().editor().read(f.app).focus_handle().focus(window.window());
    window.draw();
    using R = editor::Range;

    f.select(2, 2);
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{0, 5}})) << "the word at the cursor, alone";
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{0, 5}, {8, 13}})) << "two selections";
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{0, 5}, {8, 13}, {22, 27}})) << "three, and case counts";
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        // The fixture has no theme; a picture wants the selection's colour.
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
        window.draw();
        window.screenshot().save(QString(out) + "/select_next_occurrence.png");
    }
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f).size(), 3u) << "wrapping to a place already selected adds nothing";

    // Typing goes to every place at once.
    window.type("v");
    EXPECT_EQ(f.text(), "v x v y Value v\n42abc");

    f.select(19, 19);
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{19, 19}})) << "a run that starts with a digit is no word";
    f.select(8, 8);
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{8, 13}})) << "a word with no other place: selected, nothing added";
    window.press("ctrl-d");
    EXPECT_EQ(selections_of(f), (std::vector<R>{{8, 13}}));
}

TEST(DocumentEditing, line_commands_edit_whole_lines_as_one_step) {
    DocumentFixture f;
    f.open(f.dir.write("l.rs", "one\ntwo\nthree\n"));
    using C = FileView::LineCommand;
    struct Step {
        C command;
        const char* after;
    };
    f.select(5, 5);  // on "two"
    for (Step step : {Step{C::ToggleComment, "one\n// two\nthree\n"}, Step{C::ToggleComment, "one\ntwo\nthree\n"},
                      Step{C::MoveUp, "two\none\nthree\n"}, Step{C::CopyDown, "two\ntwo\none\nthree\n"},
                      Step{C::Delete, "two\none\nthree\n"}, Step{C::InsertBelow, "two\none\n\nthree\n"}}) {
        f.update([&](FileView& v, FileView::Cx& cx) { v.run_line_command(step.command, cx); });
        EXPECT_EQ(f.text(), step.after);
    }
    EXPECT_TRUE(f.v().unsaved());
}

TEST(DocumentEditing, enter_in_a_markdown_list_starts_the_next_item_or_ends_the_list) {
    DocumentFixture f;
    use_document_keys(f);
    f.open(f.dir.write("notes.md", "3. three"));
    // A Markdown file opens rendered; the key reaches only a shown source.
    f.update([](FileView& v, FileView::Cx& cx) { v.set_view_mode(preview::ViewMode::Source, cx); });
    preview::forget_view_modes();
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    f.v().editor().read(f.app).focus_handle().focus(window.window());
    window.draw();
    f.select(8, 8);
    window.press("enter");
    EXPECT_EQ(f.text(), "3. three\n4. ");
    EXPECT_EQ(f.selection().begin, 12u);
    window.press("shift-enter");  // the editor's own line break
    EXPECT_EQ(f.text(), "3. three\n4. \n");
    f.select(12, 12);
    window.press("enter");  // the item is empty: the marker goes and no line is added
    EXPECT_EQ(f.text(), "3. three\n\n");
    window.press("enter");  // no list: the editor's own line break
    EXPECT_EQ(f.text(), "3. three\n\n\n");
    f.select(0, 2);  // with a selection Enter is the editor's
    window.press("enter");
    EXPECT_EQ(f.text(), "\n three\n\n\n");
}

TEST(DocumentLineTargets, the_prompt_keeps_its_message_until_it_goes_to_the_line) {
    DocumentFixture f;
    f.open(f.dir.write("p.txt", "zero\none\ntwo two\nthree\n"));
    gui::testing::TestWindow window(f.app, f.doc, {500, 300});
    window.draw();
    f.update([&](FileView& v, FileView::Cx& cx) { v.open_go_to_line_prompt(window.window(), cx); });
    window.draw();
    window.click("go-to-line-confirm");
    window.draw();
    EXPECT_TRUE(window.exists("go-to-line")) << "an empty text is refused and the prompt stays";
    EXPECT_TRUE(window.exists("go-to-line-error"));
    if (const char* out = std::getenv("QM_SCREENSHOTS")) window.screenshot().save(QString(out) + "/go_to_line.png");

    auto submit = [&](std::string_view typed) {
        return f.update([&](FileView& v, FileView::Cx& cx) { return v.submit_line_target(typed, 5, cx); });
    };
    EXPECT_EQ(submit("5x"), std::string(line_target_message));
    EXPECT_EQ(submit("3:5"), std::nullopt);
    EXPECT_EQ(f.selection().begin, 9u + 4u) << "line 3, column 5";
    EXPECT_EQ(submit("99999"), std::nullopt);
    EXPECT_EQ(f.selection().begin, 23u) << "past the end: the last line";
}

std::vector<std::string> labels_of(const std::vector<EditorMenuEntry>& entries) {
    std::vector<std::string> labels;
    for (const EditorMenuEntry& entry : entries) labels.emplace_back(entry.action ? entry.label : "-");
    return labels;
}

TEST(DocumentEditorMenu,
     offers_the_agent_and_the_file_only_for_a_workspace_file_and_the_server_commands_with_a_server) {
    const std::vector<std::string> outside = {"Go to Definition",
                                              "Find References",
                                              "Rename Symbol",
                                              "Code Actions",
                                              "-",
                                              "Undo",
                                              "Redo",
                                              "-",
                                              "Cut",
                                              "Copy",
                                              "Paste",
                                              "Copy as Markdown",
                                              "Copy Reference (path:lines)",
                                              "-",
                                              "Find",
                                              "Replace",
                                              "Select All"};
    EXPECT_EQ(labels_of(editor_menu_entries(false, true, true)), outside);

    const auto inside = editor_menu_entries(true, false, true);
    const auto labels = labels_of(inside);
    EXPECT_EQ(
        std::vector<std::string>(labels.begin(), labels.begin() + 6),
        (std::vector<std::string>{"Add to Chat", "Explain", "Find Bugs", "Write Tests", "Why Is This Here?", "-"}));
    EXPECT_EQ(
        std::vector<std::string>(labels.end() - 5, labels.end()),
        (std::vector<std::string>{"-", "Copy Path", "Copy Relative Path", "Show in File Manager", "Reveal in Files"}));
    EXPECT_NE(std::ranges::find(labels, "Copy Link to Lines"), labels.end());
    for (const EditorMenuEntry& entry : inside) {
        const bool server_only = entry.label == "Rename Symbol" || entry.label == "Code Actions";
        EXPECT_EQ(entry.enabled, !server_only) << entry.label;
    }
    const auto without_why = labels_of(editor_menu_entries(true, true, false));
    EXPECT_EQ(std::ranges::find(without_why, "Why Is This Here?"), without_why.end())
        << "offered only once the explanations are";
}

// The editor's commands answer where it has the focus and the document's
// from there as well, so a right click sends both kinds from the editor.
TEST(DocumentEditorMenu, a_right_click_in_the_editor_sends_the_picked_command_to_it) {
    DocumentFixture f;
    f.open(f.dir.write("src/main.rs", "fn main() {}\n"), "src/main.rs");
    gui::testing::TestWindow window(f.app, f.doc, {500, 1000});
    window.draw();
    const auto entries = editor_menu_entries(true, true, why_is_this_here_enabled());
    auto pick = [&](std::string_view label) {
        // Near the top, so that the whole menu has room below.
        const QPointF at = window.bounds("editor-context-menu").topLeft() + QPointF(40, 10);
        window.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        window.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        window.draw();
        ASSERT_TRUE(window.exists("editor-menu"));
        const auto at_label = std::ranges::find(entries, label, &EditorMenuEntry::label);
        ASSERT_NE(at_label, entries.end()) << label;
        if (const char* out = std::getenv("QM_SCREENSHOTS"); out && label == "Select All")
            window.screenshot().save(QString(out) + "/editor_menu.png");
        const std::string item = fmt::format("editor-menu-item-{}", at_label - entries.begin());
        ASSERT_TRUE(window.exists(item)) << item;
        // The menu is taller than its room: the last items are scrolled to.
        window.scroll_at(window.bounds("editor-menu-item-0").center(), QPointF(0, -600));
        window.draw();
        window.click(item);
        f.app.run_until_idle();
        window.draw();
        EXPECT_FALSE(window.exists("editor-menu")) << "a pick closes the menu";
    };
    pick("Select All");
    EXPECT_EQ(f.selection().begin, 0u);
    EXPECT_EQ(f.selection().end, f.text().size());
    EXPECT_TRUE(f.v().editor().read(f.app).focus_handle().is_focused(window.window())) << "the editor keeps the keys";
    pick("Reveal in Files");
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::RevealInFiles>(f.events[0]));
}

}  // namespace
}  // namespace documents
