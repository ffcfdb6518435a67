/*
 * Drives the find-in-project panel in a test window over a small workspace of three files, and
 * checks what it shows, what it opens and how it lays out its rows. The fixture ties one search
 * state, one view and one window together. A test either types into the window or writes into the
 * state and notifies, then lets the tasks run and draws again, because texts and bounds are read
 * from the last drawn frame. The excerpt cut from a long hit line is checked on its own at the
 * end, without a window.
 */
#include "search_views/find_in_project_view.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/assets.h"

namespace {

using namespace std::chrono_literals;
using runtime::Context;
using search::FindInProject;
using search_views::FindInProjectView;

// The order of the members matters: they are destroyed from last to first, so the window goes
// before the page and the views it draws, those go before the app, and the folder on disk goes
// last. The view's callback holds `this`, so it may run only while the fixture lives.
struct FindViewTest : ::testing::Test {
    FindViewTest() {
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        ui::Assets::install();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        // The counts in the tests rest on these files: four lines hold "parse" (two in parser.rs,
        // one in README.md, one in other.rs), and only one file name does.
        dir.write("src/parser.rs", "fn parse() {}\nlet x = parse(1);\n");
        dir.write("README.md", "Call parse to read.\n");
        dir.write("src/deep/other.rs", "// nothing here\nparse again\n");
        // With a single folder the display paths carry no folder name: the tests expect
        // "src/parser.rs", not "app/src/parser.rs".
        find = FindInProject::create(app, {{"app", dir.path()}});
        view = FindInProjectView::create(
            app, find, [this](const std::string& path, std::optional<std::uint32_t> line, gui::Window&, runtime::App&) {
                opened.emplace_back(path, line);
            });
        // The mode is set in the state itself, not through a key; notify tells the observers of
        // the state that it changed.
        find.update(app, [](FindInProject& f, Context<FindInProject>& cx) {
            f.search_mode = true;
            cx.notify();
        });
        page = gui::testing::make_view(
            app, [this](gui::Window&) { return gui::div().w(gui::px(320)).h_full().child(gui::view(view)); });
        window = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{320, 480});
    }
    // Saves nothing unless QM_SCREENSHOTS names a folder, so a plain run writes no pictures.
    void shot(const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS")) window->screenshot().save(QString(out) + "/" + name);
    }
    qm_test::TempDir dir;
    runtime::TestApp app;
    runtime::Entity<FindInProject> find;
    runtime::Entity<FindInProjectView> view;
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> opened;
    runtime::Entity<gui::testing::FnView> page;
    std::unique_ptr<gui::testing::TestWindow> window;
};

TEST_F(FindViewTest, shows_file_names_and_grouped_hits_and_opens_them) {
    auto& w = *window;
    EXPECT_EQ(w.text("search-status"), "File names and text in files.");
    EXPECT_FALSE(w.exists("search-file-0"));
    w.click("search-query-input");
    w.type("parse");
    // The clock of the test moves only by hand. Typed keys need these 250 ms before their hits are
    // there; the scope test below sets its query without typing and gets by without them.
    app.advance_clock(250ms);
    app.run_until_idle();
    w.draw();
    shot("find-in-project.png");
    // The texts inside an element are joined without a separator: "parser.rs" and its folder "src"
    // here, and below also the number of hits, as in "parser.rssrc2". README.md lies at the top,
    // so only its count follows the name.
    EXPECT_EQ(w.text("search-file-0"), "parser.rssrc");
    EXPECT_EQ(w.text("search-status"), "4 matches.");
    // README.md, then src/deep/other.rs, then src/parser.rs with its two lines.
    EXPECT_EQ(w.text("search-file-hits-0"), "README.md1");
    EXPECT_EQ(w.text("search-file-hits-2"), "parser.rssrc2");
    // Hits are numbered across the files, not within each: README.md has hit 0, other.rs hit 1 and
    // parser.rs hits 2 and 3. The leading "2" is the line number as shown, counted from one.
    EXPECT_EQ(w.text("search-hit-3"), "2let x = parse(1);");
    EXPECT_FALSE(w.exists("search-file-hits-3"));

    // A drive inside the workspace that did not answer is told under the
    // hits found here, which stay where the pointer left them.
    const QRectF hit = w.bounds("search-hit-3");
    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) {
        f.drive_unanswered = "Cannot reach box:/srv: its network drive does not answer. Ask again once it answers.";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("search-drive-unanswered"),
              "Cannot reach box:/srv: its network drive does not answer. Ask again once it answers.");
    // Equal bounds prove that the sentence was added without shifting a row, so a click aimed at a
    // hit still lands on it.
    EXPECT_EQ(w.bounds("search-hit-3"), hit);

    w.click("search-hit-3");
    w.click("search-file-0");
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
                          {"src/parser.rs", 1}, {"src/parser.rs", std::nullopt}}));
    EXPECT_TRUE(find.read(app).search_mode);
    w.click("search-query-input");
    w.press("shift-escape");
    EXPECT_FALSE(find.read(app).search_mode);
    // Leaving the search mode keeps the hits in the state; only the mode is switched off.
    EXPECT_EQ(find.read(app).text_hits.size(), 4u);
}

// The hits are put straight into the state, so no search runs and the files need not exist. Their
// numbers have one, six and seven digits, so a column sized for short numbers would let the longer
// ones run into the text.
TEST_F(FindViewTest, long_line_numbers_keep_clear_of_their_text) {
    auto& w = *window;
    find.update(app, [](FindInProject& f, Context<FindInProject>& cx) {
        f.search_query = "parse";
        f.text_hits = {{"big.txt", "parse here", 7}, {"big.txt", "parse there", 123456}, {"big.txt", "parse", 1234567}};
        cx.notify();
    });
    w.draw();
    shot("find-in-project-long-lines.png");
    for (int k = 0; k < 3; ++k) {
        const QRectF number = w.bounds(fmt::format("search-hit-line-{}", k));
        const QRectF text = w.bounds(fmt::format("search-hit-text-{}", k));
        // Where the digits end as shaped, not only where their box ends.
        const gui::FrameNode& box = w.get(fmt::format("search-hit-line-{}", k));
        // Both asserts guard the reads after them: front() of an empty list is undefined, and so
        // is reading a shape that is not there.
        ASSERT_FALSE(box.children.empty());
        const gui::FrameNode& digits = w.frame().nodes[static_cast<std::size_t>(box.children.front())];
        ASSERT_TRUE(digits.shaped);
        EXPECT_LT(number.left() + digits.shaped->size().width(), text.left()) << k;
        EXPECT_LT(number.right(), text.left()) << k;
        EXPECT_EQ(text.left(), w.bounds("search-hit-text-0").left()) << "one column for every row";
    }
}

TEST_F(FindViewTest, a_scope_shows_its_line_and_can_be_dropped) {
    auto& w = *window;
    // The query goes into the input's model and the scope is set after it, so the search that
    // follows has both.
    view.update(app, [&](FindInProjectView& v, Context<FindInProjectView>& cx) {
        v.input.model().set_text("parse");
        v.set_search_scope(w.window(), cx, "src/deep");
    });
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("search-scope"), "In src/deep");
    // Only src/deep/other.rs lies in the scope, and one of its lines matches. Dropping the scope
    // below brings back all four hits, which shows that the query was kept.
    EXPECT_EQ(find.read(app).text_hits.size(), 1u);
    shot("find-in-project-scope.png");
    w.click("search-everywhere");
    app.run_until_idle();
    w.draw();
    EXPECT_FALSE(w.exists("search-scope"));
    EXPECT_EQ(find.read(app).text_hits.size(), 4u);
}

TEST(HitExcerpt, keeps_the_match_in_sight_with_an_ellipsis_before_it) {
    struct Case {
        std::string_view line, query, shown;
    };
    // The cut is counted in UTF-16 units. In the emoji case the seven letters before "x" leave
    // three of the ten units, which is one and a half emoji; the cut moves back to the start of
    // the split one, so two emoji are shown and eleven units stand before the match.
    for (const Case& c : {
             // Near the start: the line as it is, without its indentation.
             Case{"    let x = parse(1);", "parse", "let x = parse(1);"},
             // Far in: cut ten characters before the match.
             Case{"        const auto result = compute_everything_first(); return parse(result);", "parse",
                  "\u2026); return parse(result);"},
             // Caseless for a query without a capital, as the search was.
             Case{"some long preamble of words then Parse here", "parse", "\u2026ords then Parse here"},
             // A capital asks for that case: the lower-case word earlier is not the match.
             Case{"parse is not it, but at the end Parse is", "Parse", "\u2026t the end Parse is"},
             // A character outside the basic plane is never split.
             Case{"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600abcdefgx", "x",
                  "\u2026\U0001F600\U0001F600abcdefgx"},
             // No match found (a stale hit, a blank query): the line unchanged but for its indentation.
             Case{"\tnothing to see", "absent", "nothing to see"},
             Case{"\tnothing to see", "  ", "nothing to see"},
         }) {
        EXPECT_EQ(search_views::hit_excerpt(c.line, c.query), c.shown) << c.line;
    }
}

}  // namespace
