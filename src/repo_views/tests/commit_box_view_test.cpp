/*
 * Drives the commit box view through a test window over a real Git repository and checks both what
 * is drawn and what Git ends up with. The fixture builds a repository with one commit, then a
 * model, a view of it and a window. Tests change files on disk or through shell commands, signal
 * the change, redraw, and act through named controls. Assertions compare the window, the view's
 * text, the model and Git's own output. Work in progress is observed between a click and the draw
 * that follows it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo_views/commit_box_view.h"
#include "repo_views/notices.h"
#include "views_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using repo::CommitBox;
using repo_views::CommitBoxView;
using repo_views_test::pictures;
using repo_views_test::shown_notifications;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Taking the reply by value puts a copy in the coroutine frame, so it outlives the call that
// started it.
runtime::Task<base::Result<std::string>> answer(base::Result<std::string> reply) { co_return reply; }

class CommitBoxViewTest : public repo_views_test::ViewsTest {
protected:
    // The commit leaves a clean tree, and its subject and body give amend a message to load. The
    // app runs until idle before the window is made, so the first draw already shows the state
    // read from the repository.
    void SetUp() override {
        ViewsTest::SetUp();
        write("a.txt", "a\n");
        commit_all("First line\n\nBody");
        r = make_repo(repo);
        box = CommitBox::create(app, r);
        view = CommitBoxView::create(app, box);
        app.run_until_idle();
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{520, 420});
    }
    // Files written by a test reach the box only through the watcher event, so call this after
    // changing the disk or the index and before checking controls.
    void refresh() {
        watcher_event();
        w->draw();
    }
    // Adds to the text already there instead of replacing it: typing two spaces and then "Add b"
    // leaves "  Add b".
    void type_message(std::string_view text) {
        w->click("commit-message-input");
        w->type(text);
        w->draw();
    }
    // Installs a writer that records each prompt and gives a fixed reply, either text or an error.
    // A later call replaces the writer but keeps the prompts recorded so far. The lambda holds the
    // fixture pointer, so it must not run after the fixture is gone.
    void use_writer(base::Result<std::string> reply) {
        auto writer =
            std::make_shared<const repo::MessageWriter>([this, reply](std::string prompt, fs::path, runtime::App&) {
                prompts.push_back(std::move(prompt));
                return answer(reply);
            });
        // The box draws again when its panel does; this one has no panel.
        box.update(app, [&](CommitBox& b, runtime::Context<CommitBox>& cx) {
            b.set_writer(writer);
            cx.notify();
        });
        w->draw();
    }
    // Reads the view's text area, not the model's message, so a test can tell when the two differ.
    std::string shown_message() { return view.read(app).message.text(); }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<CommitBox> box;
    runtime::Entity<CommitBoxView> view;
    // Held by pointer so a test can close the window early. Declared after the entities, it is
    // destroyed before those handles are released.
    std::unique_ptr<gui::testing::TestWindow> w;
    std::vector<std::string> prompts;
};

TEST_F(CommitBoxViewTest, the_controls_follow_what_is_staged_the_message_and_amend) {
    EXPECT_EQ(w->text("commit-nothing-staged"), "No changes.");
    EXPECT_EQ(w->text("commit"), "Commit All");
    EXPECT_FALSE(w->enabled("commit")) << "nothing to commit and no message";
    EXPECT_FALSE(w->exists("write-commit-message")) << "no writer, no button";

    write("b.txt", "b\n");
    refresh();
    EXPECT_EQ(w->text("commit-nothing-staged"),
              "Nothing kept yet: Commit All commits every change, or Keep files below.");
    EXPECT_FALSE(w->enabled("commit")) << "the message is blank";
    type_message("  ");
    EXPECT_FALSE(w->enabled("commit"));
    type_message("Add b");
    EXPECT_EQ(box.read(app).message, "  Add b") << "every edit reaches the model";
    EXPECT_TRUE(w->enabled("commit"));
    EXPECT_EQ(w->tooltip_of("commit"), "Nothing is kept yet: keeps every change, new files too, and commits them");

    use_writer(std::string("unused"));
    EXPECT_EQ(w->tooltip_of("write-commit-message"), "An agent writes the message from every change");
    sh("git add b.txt");
    refresh();
    EXPECT_EQ(w->text("commit"), "Commit");
    EXPECT_EQ(w->tooltip_of("commit"), std::nullopt);
    EXPECT_EQ(w->tooltip_of("write-commit-message"), "An agent writes the message from the staged changes");
    EXPECT_EQ(w->text("commit-staged-heading"), "Staged (1)");
    EXPECT_THAT(w->text("staged-file-0"), StartsWith("b.txt"));
    pictures(*w, "commit-box");

    w->click("commit-amend");
    EXPECT_TRUE(box.read(app).amend);
    EXPECT_EQ(w->text("commit"), "Amend commit");
    EXPECT_EQ(shown_message(), "  Add b") << "a message is there already: nothing is loaded";
}

TEST_F(CommitBoxViewTest, amend_on_a_blank_box_fills_the_area_with_the_last_message) {
    w->click("commit-amend");
    w->draw();
    EXPECT_EQ(shown_message(), "First line\n\nBody");
    EXPECT_TRUE(w->enabled("commit")) << "amending needs no change";
    w->click("commit-amend");
    EXPECT_EQ(shown_message(), "First line\n\nBody") << "switching it off keeps the text";
}

TEST_F(CommitBoxViewTest, commit_all_commits_every_change_empties_the_area_and_says_so) {
    write("b.txt", "b\n");
    refresh();
    type_message("Add b");
    click_while_working(*w, "commit");
    EXPECT_FALSE(w->enabled("commit")) << "held back while it commits";
    EXPECT_EQ(shown_message(), "Add b");
    w->draw();
    // The command's output ends in a newline, which the expected notice must drop: "abc1234\n"
    // becomes "abc1234".
    const std::string id = sh("git rev-parse --short HEAD");
    EXPECT_THAT(shown_notifications(*w), ElementsAre("Committed " + id.substr(0, id.size() - 1)));
    EXPECT_EQ(shown_message(), "");
    EXPECT_EQ(sh("git log -1 --format=%s"), "Add b\n");
    EXPECT_EQ(sh("git status --porcelain"), "");
    EXPECT_EQ(w->text("commit-nothing-staged"), "No changes.") << "the repository was read again";
}

TEST_F(CommitBoxViewTest, a_result_that_arrives_after_the_window_closed_is_dropped) {
    write("b.txt", "b\n");
    refresh();
    type_message("Add b");
    click_while_working(*w, "commit");
    // The window goes while the commit is still pending, and only then does the app run on. The
    // fixture still holds the box and the view, so the model can finish and clear its committing
    // flag.
    w.reset();
    app.run_until_idle();
    EXPECT_EQ(sh("git log -1 --format=%s"), "Add b\n") << "the commit itself went through";
    EXPECT_FALSE(box.read(app).committing);

    gui::testing::TestWindow again(app, view, QSizeF{520, 420});
    EXPECT_EQ(again.window().notification_count(), 0u) << "a notice belongs to the window it was meant for";
}

TEST_F(CommitBoxViewTest, a_failed_commit_keeps_the_text_and_shows_git_s_refusal) {
    // The hook writes to stderr and exits with 1, which makes Git reject the commit. The doubled
    // backslashes leave \n for printf to turn into line breaks in the script.
    sh("git config core.hooksPath hooks && mkdir hooks && printf '#!/bin/sh\\necho refused by hook >&2\\nexit 1\\n' > "
       "hooks/pre-commit && chmod +x hooks/pre-commit");
    write("b.txt", "b\n");
    sh("git add b.txt");
    refresh();
    type_message("Add b");
    w->click("commit");
    w->draw();
    const std::vector<std::string> shown = shown_notifications(*w);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], StartsWith("Commit failed: "));
    EXPECT_THAT(shown[0], ::testing::HasSubstr("refused by hook"));
    EXPECT_EQ(shown_message(), "Add b");
    EXPECT_TRUE(w->enabled("commit"));
}

TEST_F(CommitBoxViewTest, the_agent_s_reply_replaces_the_text_and_its_failure_is_shown) {
    write("a.txt", "changed\n");
    refresh();
    // The reply comes wrapped in a code fence; only "Change a", without the fence lines or the
    // final newline, may reach the text area.
    use_writer(std::string("```text\nChange a\n```"));
    type_message("draft");
    click_while_working(*w, "write-commit-message");
    EXPECT_EQ(w->text("write-commit-message"), "Writing\u2026");
    pictures(*w, "commit-box-writing");
    w->draw();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(shown_message(), "Change a");
    EXPECT_EQ(w->text("write-commit-message"), "Write message");

    // The context leads in the notice and its full stop becomes a colon: "Writing failed." around
    // "the agent stopped" reads "Writing failed: the agent stopped."
    use_writer(std::unexpected(base::Error("the agent stopped").context("Writing failed.")));
    w->click("write-commit-message");
    w->draw();
    EXPECT_THAT(shown_notifications(*w), ElementsAre("Could not write a message: Writing failed: the agent stopped."));
    EXPECT_EQ(w->text("write-commit-message"), "Write message");
    EXPECT_TRUE(w->enabled("write-commit-message"));
    EXPECT_EQ(shown_message(), "Change a");
}

TEST_F(CommitBoxViewTest, unstaging_runs_through_the_repo_which_holds_the_buttons_back_meanwhile) {
    // One file more than the list shows: the heading counts all 201, while the rows run from 0 to
    // 199.
    for (int i = 0; i < 201; ++i) write("f" + std::to_string(i) + ".txt", "x\n");
    sh("git add .");
    refresh();
    EXPECT_EQ(w->text("commit-staged-heading"), "Staged (201)");
    EXPECT_TRUE(w->exists("staged-file-199"));
    EXPECT_FALSE(w->exists("staged-file-200")) << "200 paths at most";

    // Connected before the click, so the event from unstaging becomes a notice in this window.
    runtime::Subscription events = repo_views::show_repo_events(app, w->window(), r);
    EXPECT_THAT(w->text("staged-file-0"), StartsWith("f0.txt"));
    click_while_working(*w, "unstage-0");
    EXPECT_EQ(w->text("commit-busy-label"), "Unstaging\u2026");
    // Row 1 is held back although row 0 was clicked, because the whole repository counts as busy.
    EXPECT_FALSE(w->enabled("unstage-1"));
    pictures(*w, "commit-box-busy");
    w->draw();
    EXPECT_FALSE(w->visible("commit-busy"));
    EXPECT_THAT(shown_notifications(*w), ElementsAre("Unstaged f0.txt"));
    EXPECT_EQ(w->text("commit-staged-heading"), "Staged (200)");
    EXPECT_TRUE(w->enabled("unstage-1"));
}

}  // namespace
