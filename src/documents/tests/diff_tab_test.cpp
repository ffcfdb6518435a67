/*
 * Tests the diff tab at three levels: the parsing of diff text and failure messages, the tab drawn
 * in a test window, and a source that runs git on a real repository. The tab tests set what a
 * Scripted source gives, start a read, let the app run until idle and compare what the window
 * shows. By running only the foreground, a test can also look at the tab between the start of a
 * read and its end.
 */
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "documents/diff_tab.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// One file with one hunk: two context lines, one removed and one added, so each side has the three
// lines that -1,3 +1,3 promises.
constexpr std::string_view change =
    "diff --git a/src/app.rs b/src/app.rs\n"
    "index 1111111..2222222 100644\n"
    "--- a/src/app.rs\n"
    "+++ b/src/app.rs\n"
    "@@ -1,3 +1,3 @@\n"
    " fn a() {}\n"
    "-let b = 1;\n"
    "+let b = 2;\n"
    " fn c() {}\n";

TEST(DiffText, parses_git_and_plain_diffs_and_refuses_what_is_no_diff) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> files;  // none: an error
    };
    // Zero files is a success and no value is an error, so white space alone passes while "hello"
    // does not. The last case cuts 11 characters, which is " fn c() {}" with its line feed, so the
    // hunk holds two lines a side where its header promises three.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"blank", " \n\t\r\n", 0},
        {"git's form", std::string(change), 1},
        {"a plain unified diff", "--- a/x.txt\n+++ b/x.txt\n@@ -1 +1 @@\n-a\n+b\n", 1},
        {"no newline marks do not count as lines", "--- x\n+++ x\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n",
         1},
        {"text that holds no file diff", "hello\n", std::nullopt},
        {"a hunk that ends before its counts", std::string(change.substr(0, change.size() - 11)), std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_diff_text(c.text);
        if (c.files) {
            ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().with_causes();
            EXPECT_EQ(parsed->size(), *c.files) << c.name;
        } else {
            EXPECT_FALSE(parsed) << c.name;
        }
    }
    EXPECT_EQ(parse_diff_text("hello").error().with_causes(), "The text holds no file diff.");
}

TEST(DiffText, the_first_line_drops_its_line_end) {
    EXPECT_EQ(first_line("git failed\r\nmore"), "git failed");
    EXPECT_EQ(first_line("git failed\nmore"), "git failed");
    EXPECT_EQ(first_line("\nmore"), "");
    EXPECT_EQ(first_line("whole"), "whole");
    EXPECT_EQ(first_line(""), "");
}

// A source the test tells what to give.
struct Scripted {
    std::mutex mutex;
    std::string text;
    std::optional<std::string> failure;
    int reads = 0;
    // The lambda holds a plain pointer to this object, so the object must outlive every read of
    // its source. It looks at the fields when called, so one source gives a new answer after each
    // set.
    std::shared_ptr<const DiffSource> source() {
        return std::make_shared<const DiffSource>([this]() -> base::Result<std::string> {
            std::lock_guard lock(mutex);
            ++reads;
            if (failure) return base::fail(base::Error(*failure));
            return text;
        });
    }
    void set(std::string t, std::optional<std::string> f = std::nullopt) {
        std::lock_guard lock(mutex);
        text = std::move(t);
        failure = std::move(f);
    }
};

// Members are destroyed in reverse order: the window and the tab go before the script their source
// points to, and the app goes last.
struct DiffTabTest : ::testing::Test {
    runtime::TestApp app;
    Scripted scripted;
    runtime::Entity<DiffTab> tab;
    std::optional<gui::testing::TestWindow> window;

    void show(bool dark = false) {
        theme::Themes::init(app);
        theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
        tab = app.new_entity<DiffTab>(
            [&](DiffTab::Cx& cx) { return DiffTab(cx, "app.rs since the last commit", scripted.source()); });
        window.emplace(app, tab, QSizeF{640, 260});
    }
    // A read started and the tab drawn before the background runs it.
    void reload_pending() {
        tab.update(app, [](DiffTab& v, DiffTab::Cx& cx) { v.reload(cx); });
        // Only foreground work runs here; run_until_idle would let the read finish too, and the
        // busy state could not be seen.
        app.run_foreground_until_idle();
        window->window().draw_frame();
    }
    void settle() {
        app.run_until_idle();
        window->draw();
    }
    const DiffTab& t() { return tab.read(app); }
    std::string description() { return window->text("empty-state-description"); }
    void shoot(const char* name) {
        if (const char* folder = std::getenv("QM_SCREENSHOTS"))
            window->screenshot().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
};

TEST_F(DiffTabTest, reads_show_the_diff_no_changes_or_the_first_line_of_a_failure) {
    show();
    EXPECT_EQ(window->text("empty-state-title"), "No changes");
    EXPECT_EQ(description(), "The files are as they were at the last commit.");
    EXPECT_TRUE(window->enabled("diff-reload"));

    // While a read runs: the (empty) diff view, not "No changes", and a busy
    // refresh button.
    scripted.set(std::string(change));
    reload_pending();
    EXPECT_TRUE(t().loading());
    EXPECT_TRUE(window->exists("diff-view"));
    EXPECT_FALSE(window->exists("empty-state-title"));
    EXPECT_FALSE(window->enabled("diff-reload"));
    settle();
    EXPECT_EQ(t().file_count(), 1u);
    // The path and both counts come back as one text: the diff adds one line and removes one. The
    // minus is the typographic sign, not a hyphen.
    EXPECT_EQ(window->text("diff-file-0"), "src/app.rs+1−1");
    shoot("diff_tab_unified.png");

    // A failure shows its first line, and keeps showing while the next read runs.
    scripted.set({}, "git could not start\r\nsecond line");
    window->click("diff-reload");
    settle();
    EXPECT_EQ(window->text("empty-state-title"), "Could not read the changes");
    EXPECT_EQ(description(), "git could not start");
    // The failed read leaves the last good diff in place, so the count is still 1 while the error
    // shows.
    EXPECT_EQ(t().file_count(), 1u);
    scripted.set(std::string(change));
    reload_pending();
    EXPECT_EQ(window->text("empty-state-title"), "Could not read the changes");
    settle();
    EXPECT_FALSE(t().error());
    EXPECT_TRUE(window->exists("diff-file-0"));

    // A message that starts with a line feed has an empty first line; a
    // text that is no diff fails with the parser's message.
    scripted.set({}, "\nthen more");
    window->click("diff-reload");
    settle();
    // An empty message still counts as an error, unlike the state after a good read, where error()
    // tests false.
    EXPECT_EQ(t().error(), "");
    scripted.set("not a diff");
    window->click("diff-reload");
    settle();
    EXPECT_EQ(description(), "The text holds no file diff.");
}

TEST_F(DiffTabTest, the_layout_survives_a_new_source_and_a_dropped_tab_drops_its_read) {
    scripted.set(std::string(change));
    show(true);
    settle();
    window->click("diff-mode-split");
    settle();
    EXPECT_FALSE(t().unified());
    shoot("diff_tab_split_dark.png");

    // This local dies before the fixture's tab, and its source points straight at it. The test
    // therefore drops the tab and runs the pending work before it returns.
    Scripted other;
    other.set("");
    tab.update(app,
               [&](DiffTab& v, DiffTab::Cx& cx) { v.set_source("lib.rs since the last commit", other.source(), cx); });
    settle();
    EXPECT_EQ(window->text("diff-title"), "lib.rs since the last commit");
    EXPECT_FALSE(t().unified());
    EXPECT_EQ(window->text("empty-state-title"), "No changes");

    // Released while a read runs: its result goes nowhere.
    tab.update(app, [](DiffTab& v, DiffTab::Cx& cx) { v.reload(cx); });
    app.run_foreground_until_idle();
    window.reset();
    tab = {};
    // The read may still run; what it gives reaches no tab.
    app.run_until_idle();
    // The reload may or may not have reached the source before the tab was dropped, so the count
    // has only a lower bound.
    EXPECT_GE(other.reads, 1);
}

TEST(DiffTabSource, reads_the_working_file_against_head) {
    qm_test::TempDir dir;
    dir.write("notes.txt", "one\n");
    const std::string root = dir.path().string();
    // The identity is given on the command line so that the commit needs no git configuration.
    // Without a commit there is no HEAD to compare with, so a failure ends the test here.
    ASSERT_EQ(std::system(
                  ("cd " + root + " && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one")
                      .c_str()),
              0);
    dir.write("notes.txt", "two\n");
    auto text = (*head_diff_source(dir.path(), "notes.txt"))();
    ASSERT_TRUE(text) << text.error().with_causes();
    auto files = parse_diff_text(*text);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().path, "notes.txt");
    // Lines keep their leading mark and lose their line feed, so replacing "one" by "two" gives
    // one removed and one added line.
    EXPECT_EQ(files->front().hunks.at(0).lines, (std::vector<std::string>{"-one", "+two"}));
}

}  // namespace
}  // namespace documents
