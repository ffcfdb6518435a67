/*
 * Drives the stash page in a test window over a real git repository and checks the drawn elements
 * against the model behind them. Stashes are made either by git in a shell, after which the
 * repository entity is notified, or by clicks on the page itself. Every test starts from one
 * commit in which a.txt holds "a\nb\n". Several checks read what an earlier step left behind, so
 * the steps within a test cannot be reordered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo_views/notices.h"
#include "repo_views/stash_page.h"
#include "views_fixture.h"

namespace {

using repo::StashView;
using repo_views::StashPage;
using repo_views_test::inside;
using repo_views_test::pictures;
using repo_views_test::shown_notifications;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class StashPageTest : public repo_views_test::ViewsTest {
protected:
    // The commit exists before the repository is opened, and the page's first jobs run to their
    // end before the window is built on it.
    void SetUp() override {
        ViewsTest::SetUp();
        write("a.txt", "a\nb\n");
        commit_all("first");
        r = make_repo(repo);
        stash = StashView::create(app, r);
        page = StashPage::create(app, stash);
        app.run_until_idle();
        w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{560, 480});
        events = repo_views::show_repo_events(app, w->window(), r);
    }
    // git runs outside the model here, so the notify is what tells the views of the change.
    // `changes` is shell text, joined by && so that a failed change makes no stash.
    void make_stash(const std::string& changes, const std::string& message) {
        sh(changes + " && git stash push -q --include-untracked -m " + git_test::shell_quote(message));
        on_repo(r, [](repo::Repo&, auto& cx) { cx.notify(); });
        w->draw();
    }
    const StashView& model() { return stash.read(app); }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<StashView> stash;
    runtime::Entity<StashPage> page;
    std::unique_ptr<gui::testing::TestWindow> w;
    runtime::Subscription events;
};

TEST_F(StashPageTest, the_rows_show_each_stash_and_the_files_of_the_open_one) {
    EXPECT_TRUE(w->exists("stash-description"));
    EXPECT_EQ(w->text("stash-empty"), "No stashes. Stashing puts your changes (new files too) aside for later.");

    make_stash("echo 1 > a.txt", "first stash");
    make_stash("rm a.txt && echo new > n.txt", "second stash");
    EXPECT_FALSE(w->exists("stash-empty"));
    EXPECT_THAT(w->text(inside(*w, "stash-entry-0", "stash-message")), HasSubstr("second stash"));
    EXPECT_THAT(w->text(inside(*w, "stash-entry-1", "stash-name")), StartsWith("stash@{1} \u00b7 "));
    // Two closed stashes make three items: the list holds one item more than there are stashes.
    EXPECT_EQ(page.read(app).list.item_count(), 3u);

    w->click("stash-entry-0");
    app.run_until_idle();
    w->draw();
    ASSERT_TRUE(model().open_diff);
    EXPECT_EQ(page.read(app).list.item_count(), model().rows.size()) << "the list heard of every splice";
    ASSERT_TRUE(w->exists("stash-end"));

    // Stops at the first index that is not drawn, so the ElementsAre below checks order and count
    // together.
    std::vector<std::string> files;
    for (std::size_t i = 0; w->exists("stash-file-" + std::to_string(i)); ++i)
        files.push_back(w->text(inside(*w, "stash-file-" + std::to_string(i), "stash-file-path")));
    EXPECT_THAT(files, ElementsAre("a.txt", "n.txt"));
    EXPECT_THAT(w->text("stash-section-1"), HasSubstr("new"));
    EXPECT_THAT(w->text("stash-diff-n.txt-0"), HasSubstr("new")) << "a file's hunks under its path and first hunk";
    EXPECT_GE(w->bounds("stash-section-0").top(), w->bounds("stash-entry-0").bottom()) << "the diff under its stash";
    EXPECT_LE(w->bounds("stash-end").bottom(), w->bounds("stash-entry-1").top());

    pictures(*w, "stash-page");
    w->click("stash-entry-0");
    EXPECT_FALSE(w->exists("stash-section-0")) << "a click on the open stash closes it";
    EXPECT_EQ(page.read(app).list.item_count(), 3u);
}

TEST_F(StashPageTest, the_buttons_hand_their_action_to_the_repo_which_holds_them_back_meanwhile) {
    make_stash("echo 1 > a.txt", "keep");
    make_stash("echo 2 > a.txt", "drop me");
    // The newest stash is entry 0, so this is the button of "drop me"; "keep" moves up to 0 once
    // that is gone.
    const std::string drop = inside(*w, "stash-entry-0", "stash-drop");
    // The drop stays queued after this click, which lets the busy label and the disabled buttons
    // be seen; the draw below lets it finish.
    click_while_working(*w, drop);
    EXPECT_EQ(w->text("stash-busy-label"), "Dropping stash\u2026");
    EXPECT_FALSE(w->enabled("stash-save"));
    EXPECT_FALSE(w->enabled(inside(*w, "stash-entry-1", "stash-apply")));
    EXPECT_FALSE(model().open_diff) << "the button does not open its row";
    w->draw();
    EXPECT_THAT(shown_notifications(*w), ElementsAre("Stash dropped"));
    ASSERT_EQ(model().stashes.size(), 1u);
    EXPECT_THAT(model().stashes[0].message, HasSubstr("keep"));
    EXPECT_TRUE(w->enabled("stash-save"));

    // An uncommitted change to the file that the stash also changes makes git refuse the pop.
    write("a.txt", "local\n");
    w->click(inside(*w, "stash-entry-0", "stash-pop"));
    const std::vector<std::string> shown = shown_notifications(*w);
    // The first is still "Stash dropped", the second is the refusal.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[1], StartsWith("Git: git stash pop")) << "git's refusal, titled";
    EXPECT_EQ(model().stashes.size(), 1u) << "the stash stays";

    write("a.txt", "a\nb\n");
    // The notices stay until they are closed, over the rows' buttons.
    for (bool closed = true; closed;) {
        // A click can replace the frame being walked, so each pass closes one notice and starts
        // over; a pass that finds none ends the loop.
        closed = false;
        for (const gui::FrameNode& node : w->frame().nodes)
            if (const std::string& id = node.element->id; id.starts_with("notification-") && id.ends_with("-close")) {
                w->click(node.global_id);
                closed = true;
                break;
            }
    }
    w->click(inside(*w, "stash-entry-0", "stash-pop"));
    EXPECT_EQ(read("a.txt"), "1\n");
    EXPECT_TRUE(w->exists("stash-empty"));
}

TEST_F(StashPageTest, stashing_takes_the_typed_description_and_empties_the_input) {
    write("a.txt", "changed\n");
    w->click("stash-description-input");
    w->type("half done");
    w->click("stash-save");
    ASSERT_EQ(model().stashes.size(), 1u);
    EXPECT_THAT(model().stashes[0].message, HasSubstr("half done"));
    EXPECT_EQ(page.read(app).description.text(), "");
    EXPECT_EQ(read("a.txt"), "a\nb\n");
}

}  // namespace
