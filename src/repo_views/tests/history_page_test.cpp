/*
 * Checks the git history page from single painted pixels of its lane graph up to clicks through
 * commits, file histories and a generated changelog. The fixture builds a small repository with a
 * real merge and a tag, then open() stacks repository, history model, page and window in that
 * order. Clicks go through a helper that settles, so results of background git work are drawn
 * before they are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <QImage>

#include "repo_views/file_history_view.h"
#include "repo_views/history_page.h"
#include "views_fixture.h"

namespace {

using repo::HistoryView;
using repo_views::HistoryPage;
using repo_views_test::pictures;
using ::testing::HasSubstr;

TEST(GraphCell, lanes_meet_the_rows_edges_and_take_their_palette_colour) {
    // With six colours and more lanes, lane k takes palette[k % 6]: lane 7 has its dot at x = 14 *
    // 7 + 10 = 108 and takes 7 % 6 = 1, green.
    const std::vector<QColor> palette{Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    // x of lane k is 14k + 10; the cell is 40 px tall with its middle at 20.
    struct Case {
        const char* shape;
        git::GraphRow row;
        QPoint probe;
        // Empty when the probed pixel must stay unpainted.
        std::optional<QColor> seen;
    };
    // A probe near y = 1 or 37 hits a lane's upper or lower half, one at 20 the dot. Lane 2 passes
    // at x = 14 * 2 + 10 = 38; the halo probe at y = 25 lies below the dot, in the ring painted
    // with the background colour.
    const Case cases[] = {
        {"a branch tip draws no upper half", {0, false, {}, {}, {0}, 1}, {10, 2}, std::nullopt},
        {"a branch tip's lower half", {0, false, {}, {}, {0}, 1}, {10, 37}, Qt::red},
        {"the dot of lane 7 takes palette[1]", {7, true, {}, {}, {}, 8}, {108, 20}, Qt::green},
        {"the dot's halo", {0, false, {}, {}, {}, 1}, {10, 25}, Qt::black},
        {"a passing lane runs the whole height", {0, true, {}, {2}, {0}, 3}, {38, 1}, Qt::blue},
        {"a merged lane leaves from the top", {0, true, {1}, {}, {0}, 2}, {24, 1}, Qt::green},
    };
    for (const Case& c : cases) {
        QImage image(140, 40, QImage::Format_ARGB32);
        // A new QImage has undefined contents; clearing it makes alpha 0 mean that nothing was
        // painted there.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        repo_views::paint_graph_cell(painter, QRectF(0, 0, 140, 40), c.row, palette, Qt::black);
        painter.end();
        const QColor got = image.pixelColor(c.probe);
        if (!c.seen)
            EXPECT_EQ(got.alpha(), 0) << c.shape;
        else
            EXPECT_EQ(got.rgb(), c.seen->rgb()) << c.shape;
    }
}

class HistoryPageTest : public repo_views_test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        write("a.txt", "one\n");
        commit_all("First commit");
        sh("git checkout -q -b feature");
        write("b.txt", "feature\n");
        commit_all("Add the feature file");
        sh("git checkout -q main");
        // main needs a commit of its own after the branch split off, or the merge below would
        // fast-forward and leave no merge commit to show.
        write("a.txt", "one\ntwo\n");
        commit_all("Second line");
        sh("git merge -q --no-edit feature");
        sh("git tag v1");
    }
    void open() {
        r = make_repo(repo);
        history = HistoryView::create(app, r);
        page = HistoryPage::create(app, history);
        // Settled once before the window exists, so the model can load its commits ahead of the
        // first drawing.
        settle();
        w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{520, 640});
        settle();
    }
    void settle() {
        app.run_until_idle();
        // Steps the clock between the two runs so that work waiting on a timer of up to a second
        // also gets done.
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
        if (w) w->draw();
    }
    void click(std::string_view id) {
        w->click(id);
        settle();
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<HistoryView> history;
    runtime::Entity<HistoryPage> page;
    std::unique_ptr<gui::testing::TestWindow> w;
};

TEST_F(HistoryPageTest, the_commits_show_with_their_lanes_and_one_opens_with_its_files) {
    open();
    EXPECT_THAT(w->text("history-row-0"), HasSubstr("Merge branch 'feature'"));
    EXPECT_THAT(w->text("history-row-0"), HasSubstr("v1"));
    EXPECT_THAT(w->text("history-row-3"), HasSubstr("First commit"));
    EXPECT_FALSE(w->exists("history-more"));
    pictures(*w, "history");

    // The two commits between the merge and the first one come from different branches, so the row
    // is looked up by subject instead of assuming their order.
    const auto& commits = history.read(app).commits;
    const auto second = std::ranges::find(commits, std::string("Second line"), &git::LogCommit::subject);
    ASSERT_NE(second, commits.end());
    click(fmt::format("history-row-{}", second - commits.begin()));
    EXPECT_EQ(w->text("commit-subject"), "Second line");
    EXPECT_THAT(w->text("commit-byline"), HasSubstr("Test Person <test@example.com>"));
    EXPECT_EQ(w->text("commit-file-path"), "a.txt");
    EXPECT_THAT(w->text("commit-section-0"), HasSubstr("two"));
    pictures(*w, "history-commit");
    click("commit-file-history-0");
    ASSERT_TRUE(w->visible("file-history-dialog"));
    EXPECT_THAT(w->text("history-commit-1"), HasSubstr("First commit"));
    w->press("escape");
    settle();
    EXPECT_FALSE(w->exists("file-history-dialog"));

    click("close-commit");
    EXPECT_FALSE(w->exists("commit-detail"));
    click("history-all");
    EXPECT_FALSE(history.read(app).all_branches);
}

TEST_F(HistoryPageTest, a_large_commit_draws_only_the_sections_on_screen_and_counts_the_files_left_out) {
    std::string lines;
    // Sixty lines a file make the sections far taller together than the 640 pixel window, so most
    // must stay undrawn.
    for (int i = 0; i < 60; ++i) lines += fmt::format("line {}\n", i);
    for (int f = 0; f < 51; ++f) write(fmt::format("many/f{:02}.txt", f), lines);
    commit_all("Many files");
    open();
    click("history-row-0");
    ASSERT_EQ(w->text("commit-subject"), "Many files");
    const std::size_t count = page.read(app).commit_item_count(app);
    // 51 files exceed the 50 shown by one, which gives 1 + 50 + 1 = 52 items and the note "1 more
    // file".
    ASSERT_EQ(count, 1u + 50u + 1u) << "the header, a section a file, the note";
    EXPECT_TRUE(w->exists("commit-section-0"));
    EXPECT_FALSE(w->exists("commit-section-49")) << "sections below the view are not drawn";
    page.update(app, [&](HistoryPage& p, auto& cx) {
        p.commit_list.scroll_to({.item = count - 1, .offset_in_item = 0});
        cx.notify();
    });
    settle();
    EXPECT_EQ(w->text("commit-more-files"), "1 more file not shown.");
    EXPECT_FALSE(w->exists("commit-section-0"));
}

TEST_F(HistoryPageTest, a_files_history_opens_as_a_dialog_and_shows_the_chosen_commit) {
    open();
    repo_views::open_file_history(repo, "a.txt", w->window(), app);
    settle();
    ASSERT_TRUE(w->visible("file-history-dialog"));
    EXPECT_THAT(w->text("file-history-dialog"), HasSubstr("History of a.txt"));
    EXPECT_THAT(w->text("history-commit-0"), HasSubstr("Second line"));
    EXPECT_THAT(w->text("history-diff"), HasSubstr("two"));
    pictures(*w, "file-history");
    // The older commit only added "one", so "two" vanishing shows that the diff was replaced and
    // not extended.
    click("history-commit-1");
    EXPECT_THAT(w->text("history-diff"), HasSubstr("one"));
    EXPECT_THAT(w->text("history-diff"), ::testing::Not(HasSubstr("two")));
}

TEST_F(HistoryPageTest, an_agent_writes_the_changelog_into_a_dialog) {
    auto writer = std::make_shared<const repo::MessageWriter>(
        [](std::string, std::filesystem::path, runtime::App&) -> runtime::Task<base::Result<std::string>> {
            // The stub ignores its input and wraps the answer in a code fence, which must be
            // stripped before the dialog shows the text.
            co_return std::string("```\n## Features\n- A feature file\n```");
        });
    write("c.txt", "after the tag\n");
    commit_all("After the tag");
    // Repeats open() by hand because the writer has to be passed when the history model is
    // created.
    r = make_repo(repo);
    history = HistoryView::create(app, r, writer);
    page = HistoryPage::create(app, history);
    settle();
    w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{520, 640});
    settle();
    click("write-changelog");
    ASSERT_TRUE(w->exists("generated-text"));
    EXPECT_THAT(w->text("generated-text"), HasSubstr("A feature file"));
    EXPECT_THAT(w->text("generated-text"), ::testing::Not(HasSubstr("```")));
    EXPECT_EQ(w->text("text-dialog-title"), "Changelog");
}

}  // namespace
