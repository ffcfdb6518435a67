/*
 * Checks blame at two levels: the plain functions that turn blamed lines into labels, bar
 * strengths and status text, and the document window that shows them. The first group builds its
 * entries by hand with fixed times. The second makes real commits with chosen authors and dates,
 * opens the file, then switches blame and view modes and reads the drawn text. Ages are measured
 * from the fake clock, so commit times are given relative to it, and the window must be drawn
 * again after each change before its contents are read.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/actions.h"
#include "documents/blame_view.h"
#include "documents/tests/document_fixture.h"
#include "editor/editor_actions.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/time_labels.h"

namespace documents {
namespace {

using testing::DocumentFixture;
namespace fs = std::filesystem;

// The fake clock's wall time.
constexpr std::int64_t now = 1735689600;
// In seconds, the unit of git's commit times.
constexpr std::int64_t day = 86400;

// Leaves the summary empty; the status bar test fills it in where it matters.
git::BlameLine entry(std::string commit, std::string author, std::int64_t time) {
    return git::BlameLine{.commit = std::move(commit), .author = std::move(author), .summary = {}, .author_time = time};
}

// The number of lines is separate from the number of entries, so a test can have lines without
// blame or entries without lines. The colour's alpha of 0.8 is the base that the bar strengths are
// multiplied by.
BlameRows rows_of(std::vector<git::BlameLine> entries, std::size_t lines) {
    auto blame = std::make_shared<FileBlame>();
    blame->entries = std::move(entries);
    blame->lines.assign(lines, "x");
    return blame_rows_of(std::move(blame), QColor::fromRgbF(0, 0, 1, 0.8));
}

TEST(BlameRows, labels_start_each_run_of_one_commit_and_name_the_first_word_of_the_author) {
    runtime::TestApp app;
    const std::int64_t three_days_ago = now - 3 * day;
    // A, B, A again, an uncommitted line, then lines past the last entry.
    BlameRows rows = rows_of(
        {entry("aaaaaaaa", "Ada Lovelace", three_days_ago), entry("bbbbbbbb", "  Grace\tHopper", three_days_ago),
         entry("bbbbbbbb", "Grace Hopper", three_days_ago), entry("aaaaaaaa", "Ada Lovelace", three_days_ago),
         entry("00000000", "Not Committed Yet", now), entry("cccccccc", "", three_days_ago),
         entry("dddddddd", "   ", 0)},
        9);
    const std::string age = "3 days ago";
    const std::optional<std::string> expected[] = {"Ada, " + age,
                                                   "Grace, " + age,
                                                   std::nullopt,
                                                   "Ada, " + age,
                                                   "Not committed yet",
                                                   ", " + age,
                                                   "   , " + ui::relative_time_label(app.clock(), 0),
                                                   std::string(),  // a line past the entries starts a run
                                                   std::nullopt};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(blame_label(rows, i, app.clock()), expected[i]) << "line " << i;
}

TEST(BlameRows, bars_run_from_the_oldest_to_the_newest_commit) {
    // The strengths are factors, not final alphas: 0.15 for the oldest commit gives 0.8 × 0.15 =
    // 0.12, and 0.9 for the newest gives 0.72.
    struct Case {
        const char* name;
        std::vector<git::BlameLine> entries;
        std::size_t lines;
        std::vector<float> alphas;  // of the colour's 0.8
    };
    const std::int64_t year_ago = now - 365 * day;
    // With a single commit the oldest and newest times are equal, so there is no span to place it
    // in and it takes the oldest strength. A time of 0 must stay out of the range: counted as the
    // oldest, it would put the commit of a year ago about 98% of the way to the newest instead of
    // at 0.15.
    const std::vector<Case> cases = {
        {"one commit: every bar at the oldest strength",
         {entry("a", "A", year_ago), entry("a", "A", year_ago)},
         2,
         {0.15f, 0.15f}},
        {"a year apart", {entry("a", "A", year_ago), entry("b", "B", now)}, 2, {0.15f, 0.9f}},
        {"no time: the full colour, and it is not the oldest",
         {entry("a", "A", 0), entry("b", "B", year_ago), entry("c", "C", now)},
         3,
         {1.0f, 0.15f, 0.9f}},
        {"no entries: transparent bars", {}, 2, {0.0f, 0.0f}},
        {"more entries than lines are ignored", {entry("a", "A", now), entry("b", "B", now)}, 1, {0.15f}},
    };
    for (const Case& c : cases) {
        BlameRows rows = rows_of(c.entries, c.lines);
        for (std::size_t i = 0; i < c.alphas.size(); ++i)
            EXPECT_NEAR(blame_bar_alpha(rows, i), 0.8f * c.alphas[i], 1e-5) << c.name << ", line " << i;
    }
}

TEST(BlameRows, the_status_bar_names_the_lines_commit_and_its_day_in_utc) {
    FileBlame blame;
    // Times 0 and -1 lie on either side of the epoch. One second before it is still the previous
    // day, so the day must be rounded down; rounding toward zero would print 1970-01-01 for both.
    blame.entries = {entry("aaaaaaaa", "Ada Lovelace", 0), entry("00000000", "x", now), entry("bbbbbbbb", "Bo", -1)};
    blame.entries[0].summary = "First";
    blame.entries[2].summary = "Before";
    // Here a time of 0 is an ordinary date, unlike in the bars, where it means no time is known.
    EXPECT_EQ(blame_status_text(&blame, 0, false), "Ada Lovelace, 1970-01-01: First");
    EXPECT_EQ(blame_status_text(&blame, 1, false), "Not committed yet");
    EXPECT_EQ(blame_status_text(&blame, 2, false), "Bo, 1969-12-31: Before");
    // Index 3 is past the last entry, as for a line that the blame does not cover, and gives no
    // text.
    EXPECT_EQ(blame_status_text(&blame, 3, false), std::nullopt);
    EXPECT_EQ(blame_status_text(&blame, 0, true), std::nullopt) << "edits the blame did not see";
    EXPECT_EQ(blame_status_text(nullptr, 0, false), std::nullopt);
}

// The window is declared after the document fixture so that it is destroyed first, while the app
// and document it was built from still exist.
struct BlameViewTest : ::testing::Test {
    DocumentFixture f;
    // Empty until show() runs, because the window needs a document that is already open.
    std::optional<gui::testing::TestWindow> window;

    // The -a flag commits only files git already tracks, so a test must add src/app.rs once before
    // calling this. Both dates are set, with a zero offset, so the result depends neither on the
    // real clock nor on the machine's time zone.
    void commit(const std::string& text, const std::string& author, std::int64_t time) {
        f.dir.write("src/app.rs", text);
        const std::string date = std::to_string(time) + " +0000";
        const std::string git = "cd " + f.dir.path().string() + " && GIT_AUTHOR_DATE='" + date +
                                "' GIT_COMMITTER_DATE='" + date + "' git -c user.name='" + author +
                                "' -c user.email=a@b commit -q -a -m change";
        ASSERT_EQ(std::system(git.c_str()), 0);
    }
    // Theme and icons are set up before the document opens and the first frame is drawn. Files and
    // commits must be in place before this call, since it opens what is on disk at that moment.
    void show(bool dark) {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
        f.open(f.dir.path() / "src/app.rs");
        window.emplace(f.app, f.doc, QSizeF{640, 360});
        window->draw();
    }
    // Does nothing unless QM_SCREENSHOTS names a folder.
    void shoot(const char* name) {
        if (const char* folder = std::getenv("QM_SCREENSHOTS"))
            window->screenshot().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
    // Pending work runs first and the draw comes second, so the new frame shows its result.
    void settle() {
        f.app.run_until_idle();
        window->draw();
    }
};

TEST_F(BlameViewTest, the_menu_shows_blame_in_place_of_the_editor_and_the_blame_button_brings_it_back) {
    // Both appearances share one fixture, so the end of each turn has to undo what the next would
    // trip over.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Added but not yet committed, which is enough for the first commit below to pick the file
        // up.
        f.dir.write("src/app.rs", "fn a() {}\n");
        ASSERT_EQ(std::system(("cd " + f.dir.path().string() + " && git init -q && git add .").c_str()), 0);
        commit("fn a() {}\nlet b = 1;\nfn c() {}\n", "Ada Lovelace", now - 400 * day);
        // Changes only the second line, so Grace is blamed for that one and Ada keeps the lines
        // around it.
        commit("fn a() {}\nlet b = 2;\nfn c() {}\n", "Grace Hopper", now - 3 * day);
        // The fourth line exists only on disk, which makes it uncommitted in the blame.
        f.dir.write("src/app.rs", "fn a() {}\nlet b = 2;\nfn c() {}\n// new\n");
        show(dark);
        EXPECT_EQ(window->text("breadcrumb-0"), "src›");
        EXPECT_FALSE(window->exists("hide-blame"));

        window->click("file-more");
        // The click changes state only; the menu can be found once a new frame is drawn.
        window->draw();
        ASSERT_TRUE(window->exists("menu:file-more"));
        EXPECT_EQ(window->text("file-more-blame"), "Show blame (who changed each line)");
        shoot(dark ? "file_more_dark.png" : "file_more_light.png");
        window->click("file-more-blame");
        settle();
        ASSERT_TRUE(f.v().blame_shown()) << f.v().blame_notice().value_or("");
        ASSERT_TRUE(window->exists("blame-lines"));
        EXPECT_FALSE(window->exists("document-text"));
        // Label, line number and code are read as one string: "Ada, 1 year ago", then 1, then the
        // code. The commit is 400 days old.
        EXPECT_EQ(window->text("blame-line-0"), "Ada, 1 year ago1fn a() {}");
        EXPECT_EQ(window->text("blame-line-1"), "Grace, 3 days ago2let b = 2;");
        // Ada's label is repeated because Grace's line ended her first run.
        EXPECT_EQ(window->text("blame-line-2"), "Ada, 1 year ago3fn c() {}");
        EXPECT_EQ(window->text("blame-line-3"), "Not committed yet4// new");
        shoot(dark ? "blame_dark.png" : "blame_light.png");
        EXPECT_EQ(window->text("status-position"), "Ln 1, Col 1");
        // Follows the cursor's line, here the first. 400 days before 1 January 2025 is 28 November
        // 2023, and "change" is the message commit() gives.
        EXPECT_EQ(window->text("status-blame"), "Ada Lovelace, 2023-11-28: change");

        // Unsaved edits do not change what git blamed.
        ASSERT_TRUE(window->exists("hide-blame"));
        window->click("hide-blame");
        window->draw();
        EXPECT_FALSE(f.v().blame_shown());
        EXPECT_FALSE(window->exists("blame-lines"));
        EXPECT_TRUE(window->exists("document-text"));
        // The window goes before the next turn opens the document again, and the repository is
        // removed so that the next git init starts without this turn's commits.
        window.reset();
        fs::remove_all(f.dir.path() / ".git");
    }
}

TEST_F(BlameViewTest, a_rendered_file_keeps_its_rendering_while_blame_is_on) {
    f.dir.write("notes.md", "# Notes\n\nSome text\n");
    ASSERT_EQ(std::system(("cd " + f.dir.path().string() +
                           " && git init -q && git add . && git -c user.name=Ada -c user.email=a@b commit -q -m notes")
                              .c_str()),
              0);
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    // Set before the file opens, so that the document starts in split view.
    preview::remember_view_mode(preview::Kind::Markdown, preview::ViewMode::Split);
    f.open(f.dir.path() / "notes.md");
    window.emplace(f.app, f.doc, QSizeF{640, 360});
    // Turns blame on directly, without the menu, since only its effect on the view modes matters
    // here.
    f.update([](FileView& v, FileView::Cx& cx) { v.toggle_blame(cx); });
    settle();
    ASSERT_TRUE(f.v().blame_shown()) << f.v().blame_notice().value_or("");
    // The blame is loaded and its button shown even though split view draws no blamed lines.
    ASSERT_TRUE(f.v().blame());
    EXPECT_TRUE(window->exists("hide-blame"));
    EXPECT_TRUE(window->exists("document-source"));
    EXPECT_TRUE(window->exists("document-rendering"));
    EXPECT_FALSE(window->exists("blame-lines"));

    // Switches the mode and waits for the new frame. Blame is never toggled again in this test, so
    // what appears after each switch shows that it stayed on.
    const auto mode = [&](preview::ViewMode m) {
        f.update([m](FileView& v, FileView::Cx& cx) { v.set_view_mode(m, cx); });
        settle();
    };
    mode(preview::ViewMode::Preview);
    EXPECT_TRUE(window->exists("document-rendering"));
    EXPECT_FALSE(window->exists("blame-lines"));
    mode(preview::ViewMode::Source);
    // Only the source view has a plain editor for the blamed lines to replace.
    EXPECT_TRUE(window->exists("blame-lines"));
    EXPECT_FALSE(window->exists("document-text"));
}

TEST_F(BlameViewTest, the_more_menu_offers_what_the_file_has) {
    struct Case {
        const char* name;
        FileMoreMenuValues values;
        std::vector<std::string> labels;
    };
    // The leading empty label is the separator that sets this group apart from the entries above
    // it.
    const std::vector<std::string> ask = {"",
                                          "Ask the agent about the selection",
                                          "Explain",
                                          "Find bugs",
                                          "Write tests",
                                          "Add to the chat and ask your own question"};
    // Takes the first list by value, so appending leaves the caller's shared list unchanged for
    // other cases.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Each flag adds its own group: the server brings the symbol entries, the workspace the agent
    // entries, while Find and the blame entry are present in all three cases.
    const std::vector<Case> cases = {
        {"outside a workspace, no server", {}, {"Find in this file", "", "Show blame (who changed each line)"}},
        {"blame shown", {.blame_shown = true}, {"Find in this file", "", "Hide blame"}},
        {"a server and a workspace",
         {.has_code_intel = true, .ask_enabled = true},
         join(join({"Find in this file", "Symbols in this file", "Uses of the symbol at the cursor"}, ask),
              {"", "Show blame (who changed each line)"})},
    };
    show(false);
    for (const Case& c : cases) {
        // Builds the menu from chosen values instead of clicking, so states that this document is
        // not in can be checked too.
        auto menu = kit::PopupMenu::build(window->window(), f.app, [&](kit::PopupMenu m, gui::Window&, auto&) {
            return FileView::build_file_more_menu(std::move(m), f.doc.downgrade(), c.values);
        });
        std::vector<std::string> labels;
        const kit::PopupMenu& read = menu.read(f.app);
        for (std::size_t i = 0; i < read.entry_count(); ++i) labels.push_back(read.entry_item(i).label);
        EXPECT_EQ(labels, c.labels) << c.name;
    }
}

}  // namespace
}  // namespace documents
