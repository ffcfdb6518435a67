/*
 * Drives the find and replace bar of a document through a headless test window and checks both
 * what the bar shows and what happens to the text. The fixture opens a real file from a temporary
 * folder, installs the key bindings and focuses the editor, so the keys pressed take the route a
 * user's would. The tests press or click, draw a frame, and then read the elements by id. Match
 * counts, wrapping, case, undo, read-only text and files shown as a rendering are covered.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/actions.h"
#include "documents/tests/document_fixture.h"
#include "editor/editor_actions.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

using testing::DocumentFixture;
namespace fs = std::filesystem;

struct FindBarTest : ::testing::Test {
    DocumentFixture f;
    // Empty until show() fills it. Declared after f so that it is destroyed first, while the
    // application and document it was built on still exist.
    std::optional<gui::testing::TestWindow> window;

    // Must run before a test touches window. The theme, icons and keymap are in place before the
    // document opens and the first frame is drawn, and the focus can only be given once the window
    // exists. A second call in one test replaces both document and window.
    void show(const std::string& name, const std::string& text, bool dark = false) {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(editor::key_bindings());
        keymap.add_bindings(documents::key_bindings());
        f.app.set_global(std::move(keymap));
        f.open(f.dir.write(name, text));
        window.emplace(f.app, f.doc, QSizeF{640, 240});
        f.v().editor().read(f.app).focus_handle().focus(window->window());
        window->draw();
    }
    // Writes an image only when QM_SCREENSHOTS names a folder, so an ordinary run leaves no files
    // behind.
    void shoot(const char* name) {
        if (const char* folder = std::getenv("QM_SCREENSHOTS"))
            window->screenshot().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
    const editing::FindSearch& search() { return f.v().find_bar().search_state(); }
};

TEST_F(FindBarTest, ctrl_f_seeds_from_the_selection_and_enter_steps_through_matches_with_wrap) {
    show("notes.txt", "one two one\nthree one\n");
    f.select(0, 3);
    window->press("ctrl-f");
    window->draw();
    ASSERT_TRUE(window->exists("find-bar"));
    EXPECT_FALSE(window->exists("find-replacement"));
    EXPECT_EQ(f.v().find_bar().query_input().text(), "one");
    EXPECT_EQ(window->text("find-result"), "1 of 3");
    // The editor marks all the matches, at offsets 0, 8 and 18, not just the current one.
    EXPECT_EQ(f.v().editor().read(f.app).decorations().search_matches.size(), 3u);
    shoot("find_bar_light.png");

    window->press("enter");
    window->press("enter");
    window->draw();
    EXPECT_EQ(window->text("find-result"), "3 of 3");
    // Two steps from the match at 0 pass the one at 8 and select the last: "three" starts at 12,
    // so its "one" covers 18 to 21.
    EXPECT_EQ(f.selection(), (editor::Range{18, 21}));
    window->press("enter");  // after the last, the first
    window->draw();
    EXPECT_EQ(window->text("find-result"), "1 of 3");
    window->press("shift-enter");  // before the first, the last
    window->draw();
    EXPECT_EQ(window->text("find-result"), "3 of 3");

    // Typing a query that is nowhere: no results, and the steps are off.
    window->press("ctrl-a");
    // ctrl-a selected the old query, so this replaces "one" instead of adding to it.
    window->type("zzz");
    window->draw();
    EXPECT_EQ(window->text("find-result"), "No results");
    EXPECT_FALSE(window->enabled("find-next"));
    EXPECT_FALSE(window->enabled("find-previous"));

    // Escape closes the bar, clears the matches and gives the editor its focus back.
    window->press("escape");
    window->draw();
    EXPECT_FALSE(window->exists("find-bar"));
    EXPECT_TRUE(f.v().editor().read(f.app).decorations().search_matches.empty());
    EXPECT_TRUE(f.v().editor().read(f.app).focus_handle().is_focused(window->window()));
}

TEST_F(FindBarTest, replace_one_and_all_and_match_case) {
    show("notes.txt", "Cat cat cat\n", true);
    f.select(4, 7);
    window->press("ctrl-h");
    window->draw();
    ASSERT_TRUE(window->exists("find-replacement"));
    EXPECT_EQ(window->text("find-result"), "2 of 3");  // case ignored: "Cat" counts, the selection's is current
    window->click("find-match-case");
    window->draw();
    // "Cat" drops out, leaving the matches at 4 and 8; the selected one at 4 is now the first of
    // two.
    EXPECT_EQ(window->text("find-result"), "1 of 2");
    shoot("find_bar_replace_dark.png");

    f.update([](FileView& v, FileView::Cx&) { v.find_bar().replace_input().model().set_text("dog"); });
    window->click("find-replace-one");
    window->draw();
    EXPECT_EQ(f.text(), "Cat dog cat\n");
    // Only the "cat" at 8 is left, since "Cat" still differs in case.
    EXPECT_EQ(window->text("find-result"), "1 of 1");
    // Case is ignored again, so replacing all takes both "Cat" and the last "cat".
    window->click("find-match-case");
    window->click("find-replace-all");
    window->draw();
    EXPECT_EQ(f.text(), "dog dog dog\n");
    // Replacing all is one step to undo.
    f.v().editor().update(f.app, [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        (void)e.buffer().undo();
        // The undo went straight to the buffer, so the editor is told to take up the change.
        e.take_changes(cx);
    });
    // One undo restores both words but keeps the earlier single "dog", which is a step of its own.
    EXPECT_EQ(f.text(), "Cat dog cat\n");
}

TEST_F(FindBarTest, a_read_only_document_gets_no_replace_controls) {
    // Not UTF-8: the document is read-only.
    show("latin1.txt", std::string("caf\xe9 cafe\n"));
    // The byte E9 opens a three-byte UTF-8 sequence, and the space after it cannot continue one.
    ASSERT_TRUE(f.v().read_only());
    window->press("ctrl-h");
    window->draw();
    ASSERT_TRUE(window->exists("find-bar"));
    EXPECT_FALSE(window->exists("find-replacing"));
    EXPECT_FALSE(window->exists("find-replacement"));
    // Calls the replacement directly, since there is no control to click; the text must still
    // equal what was loaded.
    f.update([](FileView& v, FileView::Cx& cx) { v.find_replace(true, cx); });
    EXPECT_EQ(f.v().saved_text().to_string(), f.text());
}

}  // namespace
}  // namespace documents

namespace documents {
namespace {

// The bar finds in the source, so a file shown only as its rendering turns
// back to its source when the menu asks for the bar.
TEST_F(FindBarTest, ctrl_f_on_a_file_shown_as_its_rendering_opens_it_on_the_source) {
    // show() focuses the editor, but its source is not drawn in Preview, so ctrl-f has to work
    // from there as well as after a click in the rendering.
    for (const bool rendering_focused : {false, true}) {
        SCOPED_TRACE(rendering_focused ? "the rendering focused" : "nothing focused");
        // Set again on each pass before the file opens, because the previous pass ended in Source.
        preview::remember_view_mode(preview::Kind::Markdown, preview::ViewMode::Preview);
        show("notes.md", "# Title\n\nSome text\n");
        ASSERT_EQ(f.v().view_mode(), preview::ViewMode::Preview);
        ASSERT_FALSE(window->exists("document-source"));
        // The source's commands and rows wait until the source is shown.
        EXPECT_FALSE(window->exists("file-more"));
        EXPECT_FALSE(window->exists("status-bar"));
        if (rendering_focused) window->click("text-preview");
        window->press("ctrl-f");
        f.app.run_until_idle();
        window->draw();
        EXPECT_EQ(f.v().view_mode(), preview::ViewMode::Source);
        EXPECT_TRUE(window->exists("find-bar"));
        EXPECT_TRUE(window->exists("document-source"));
        EXPECT_FALSE(window->exists("document-rendering"));
        EXPECT_TRUE(window->exists("file-more"));
        EXPECT_TRUE(window->exists("status-bar"));
    }
}

}  // namespace
}  // namespace documents
