/*
 * Drives the views that show agent-written text (a text dialog, the changelog, a conflict answer,
 * Markdown bodies) in a test window and checks the drawn text, the clipboard and the
 * notifications. The fixture installs themes, keys and fake services, then builds a page that
 * renders one Markdown view for each entry of `bodies`. Dialogs open over that page while `bodies`
 * is still empty. A test that wants Markdown fills `bodies`, notifies the page entity and draws
 * again, since the page reads the vector only while it renders.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "repo_views/agent_text_views.h"
#include "ui/markdown/guard.h"
#include "views_fixture.h"

namespace {

using repo_views_test::pictures;
using repo_views_test::shown_notifications;
using ::testing::ElementsAre;

// A window over an empty page, with the kit's themes, icons and keys and a
// clipboard of its own.
class AgentTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        repo_views_test::use_picture_fonts(app);
        // The render function captures `this` and reads `bodies` afresh on each rendering, so the
        // page must not render after the fixture is gone.
        page = kit::tests::make_view(app, [this](gui::Window& window) {
            gui::Element root = gui::div().size_full().flex_col();
            for (const auto& [id, text] : bodies) root.child(repo_views::markdown_view(window, id, text));
            return root;
        });
        w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{1000, 800});
    }

    runtime::TestApp app;
    gui::testing::FakeServices services;
    // Pairs of element id and Markdown source, in drawing order. Changing them shows nothing until
    // the page is notified and the window drawn.
    std::vector<std::pair<std::string, std::string>> bodies;
    runtime::Entity<kit::tests::FnView> page;
    std::unique_ptr<gui::testing::TestWindow> w;
};

TEST_F(AgentTextTest, a_long_text_scrolls_in_its_box_above_the_button_that_copies_it_whole) {
    std::string text;
    for (int i = 1; i <= 120; ++i) text += "Line " + std::to_string(i) + " of the release notes\n";
    repo_views::open_text_dialog("Release notes", text, w->window(), app);
    w->draw();
    EXPECT_EQ(w->text("text-dialog-title"), "Release notes");
    EXPECT_LE(w->size_in_rem("generated-text").height(), 32.5);
    const QRectF box = w->bounds("generated-text");
    EXPECT_TRUE(w->visible("copy-generated"));
    EXPECT_GE(w->bounds("copy-generated").top(), box.bottom()) << "below the box, in view";
    // 800 is the height of the window made in SetUp, so the button has to fit without scrolling
    // the dialog.
    EXPECT_LE(w->bounds("copy-generated").bottom(), 800);
    pictures(*w, "text-dialog");
    w->click("copy-generated");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, text);
    EXPECT_EQ(w->window().dialog_count(), 1u) << "copying leaves it open";
    w->press("escape");
    EXPECT_EQ(w->window().dialog_count(), 0u);
}

TEST_F(AgentTextTest, the_release_notes_open_tidied_in_the_changelog_dialog_and_a_failure_is_told) {
    repo_views::show_changelog(w->window(), app, std::string("```markdown\n## 1.2\n\n- Faster start\n```\n"));
    w->draw();
    EXPECT_EQ(w->text("text-dialog-title"), "Changelog");
    // The surrounding code fence and the last newline are stripped, while the heading and list
    // marks stay, because the dialog shows the source and not rendered Markdown.
    EXPECT_EQ(w->text("generated-text"), "## 1.2\n\n- Faster start");
    pictures(*w, "changelog-dialog");
    w->press("escape");

    repo_views::show_changelog(w->window(), app,
                               std::unexpected(base::Error("the agent stopped").context("Writing failed.")));
    w->draw();
    EXPECT_EQ(w->window().dialog_count(), 0u);
    // The context and the cause are joined into one sentence: "Writing failed." loses its full
    // stop to a colon, and a full stop closes the whole.
    EXPECT_THAT(shown_notifications(*w), ElementsAre("Writing failed: the agent stopped."));
    pictures(*w, "changelog-failed");
}

TEST_F(AgentTextTest, a_failed_conflict_answer_is_told_and_leaves_the_block_as_it_was) {
    using Resolution = git::ConflictResolution;
    std::vector<std::optional<Resolution>> resolutions{std::nullopt,
                                                       Resolution{.kind = Resolution::Kind::Ours, .text = ""}};
    // Block 1 already holds Ours, so a failure that cleared or replaced the choice would show in
    // the checks below.
    repo_views::take_conflict_answer(w->window(), resolutions, std::unexpected(base::Error("no agent")), 1, false);
    w->draw();
    EXPECT_THAT(shown_notifications(*w), ElementsAre("no agent"));
    ASSERT_TRUE(resolutions[1]);
    EXPECT_EQ(resolutions[1]->kind, Resolution::Kind::Ours);

    repo_views::take_conflict_answer(w->window(), resolutions, std::string("merged"), 0, true);
    ASSERT_TRUE(resolutions[0]);
    EXPECT_EQ(resolutions[0]->kind, Resolution::Kind::Custom);
    // The call passed true as its last argument, and the answer gains a CRLF line end: "merged" is
    // stored as "merged\r\n".
    EXPECT_EQ(resolutions[0]->text, "merged\r\n");
    // Still the one notice from the failure: a successful answer adds none.
    EXPECT_EQ(w->window().notification_count(), 1u);
}

TEST_F(AgentTextTest, the_markdown_view_draws_under_its_id_and_guards_what_cannot_be_parsed) {
    std::string deep(40, '>');
    bodies = {{"finding-body-0", "Use **one** lock"}, {"finding-body-1", deep + " too deep"}};
    app.notify(page.entity_id());
    w->draw();
    EXPECT_EQ(w->text("finding-body-0"), "Use one lock");
    EXPECT_THAT(w->text("finding-body-1"), ::testing::HasSubstr("nests too deeply"));
    EXPECT_THAT(w->text("finding-body-1"), ::testing::HasSubstr(deep + " too deep"));
    pictures(*w, "markdown-bodies");

    bodies[0].second = "Use **two** locks";
    app.notify(page.entity_id());
    w->draw();
    EXPECT_EQ(w->text("finding-body-0"), "Use two locks") << "a new text is drawn anew";
}

TEST_F(AgentTextTest, a_megabyte_on_one_line_shows_its_start_and_copies_whole) {
    // Each case: what is shown, cut at whole characters, and whether it is.
    const std::string long_line(5000, 'a');
    // The two-byte character fills bytes 4095 and 4096, so a cut after 4096 bytes would split it;
    // the cut moves back to 4095.
    const std::string two_byte = std::string(4095, 'x') + "\xC3\xA9" + "tail";
    EXPECT_FALSE(repo_views::cut_for_showing("short\nlines"));
    // The limit counts per line: 5000 bytes are cut to 4096 plus an ellipsis, and the next line is
    // kept.
    EXPECT_EQ(repo_views::cut_for_showing(long_line + "\nnext"), std::string(4096, 'a') + "\u2026\nnext");
    EXPECT_EQ(repo_views::cut_for_showing(two_byte), std::string(4095, 'x') + "\u2026") << "no half character";

    const std::string huge(1024 * 1024, 'w');
    bodies = {{"comment-9-body", huge}};
    // Tall enough for the part shown and the line under it.
    w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{1000, 4000});
    w->draw();
    EXPECT_EQ(w->text("comment-9-body").size(), 4096u + std::string("\u2026").size());
    // 1024 * 1024 bytes divided by 1024 gives the 1024 KiB named here.
    EXPECT_THAT(w->text("comment-9-body-cut"),
                ::testing::HasSubstr("Only a part of this text is shown; it is 1024 KiB in all."));
    ASSERT_TRUE(w->visible("comment-9-body-copy-whole"));
    w->click("comment-9-body-copy-whole");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, huge);
}

}  // namespace
