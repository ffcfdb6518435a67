/*
 * Drives the chat's composer through a test window with keys, clicks, the clipboard, drags and the
 * clock, then compares what is drawn with the panel's own state. Text typed after an "@" opens a
 * menu of mentions, which takes over some keys until it closes; otherwise Enter sends. Files,
 * pictures and notes become attachments, each drawn as a chip numbered by its position. Background
 * work, such as loading a picture or saving a pasted one, shows up only after `run_until_idle` and
 * another `draw`, so the order of these calls matters throughout.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QUrl>

#include "agent/panel_views/tests/views_fixture.h"
#include "ui/images_safe/sources.h"

namespace agent {
namespace {

// Opens a composer on a small project whose folder is `work`; paths shown for its files are
// relative to that folder. The input is clicked last, so each test can type at once.
class ComposerViewTest : public ::testing::Test, public panel_views_test::ViewsFixture {
protected:
    void SetUp() override {
        f.temp().write("work/src/screen.cpp", "x");
        f.temp().write("work/src/scroll.cpp", "x");
        f.temp().write("work/README.md", "x");
        open_composer();
        w->click("composer-input");
    }
    const std::optional<MentionMenu>& menu() { return p().mention_menu(); }
    std::string input_text() { return p().composer().text(); }
};

// Follows one line of text through three openings of the menu, closed by Enter, Tab and Escape in
// turn. The text is checked after each, as a key that also reached the input would change it.
TEST_F(ComposerViewTest, menu_keys_move_insert_and_close_only_while_the_menu_is_open) {
    w->type("see @");
    ASSERT_TRUE(w->exists("mention-menu"));
    pictures("composer-menu");
    EXPECT_EQ(w->text("mention-menu-hint"), std::string(mention_menu_hint));
    const std::size_t rows = menu()->candidates.size();
    // With fewer than three rows, the last row and row 1 could be the same, and the moves below
    // would prove less.
    ASSERT_GE(rows, 3u);
    // The highlight starts on row 0 and wraps: up goes to the last row, one down returns to 0, and
    // the next reaches 1, the row that Enter inserts as "@log ".
    w->press("up");
    EXPECT_EQ(menu()->selected, rows - 1);
    w->press("down");
    w->press("down");
    EXPECT_EQ(menu()->selected, 1u);
    w->press("enter");
    EXPECT_EQ(input_text(), "see @log ");
    EXPECT_FALSE(w->exists("mention-menu"));
    EXPECT_TRUE(p().thread().read(app).entries().empty());  // Enter went to the menu, not to a send

    w->type("@scr");
    ASSERT_TRUE(w->exists("mention-menu"));
    // Tab inserts the highlighted row as Enter does, replacing the typed "@scr" and adding a
    // blank.
    w->press("tab");
    EXPECT_EQ(input_text(), "see @log @screenshot ");

    w->type("@s");
    ASSERT_TRUE(menu());
    // Escape closes the menu and leaves the unfinished "@s" as plain text.
    w->press("escape");
    EXPECT_FALSE(w->exists("mention-menu"));
    EXPECT_EQ(input_text(), "see @log @screenshot @s");
    // With the menu closed the keys are the input's own.
    w->press("escape");
    w->press("up");
    EXPECT_FALSE(menu());
    EXPECT_EQ(input_text(), "see @log @screenshot @s");
}

// One entry proves the send; the empty input then disables the send button again.
TEST_F(ComposerViewTest, enter_sends_when_no_menu_is_open_and_the_input_empties) {
    w->type("hello there");
    EXPECT_TRUE(w->enabled("composer-send"));
    w->press("enter");
    app.run_until_idle();
    w->draw();
    ASSERT_EQ(p().thread().read(app).entries().size(), 1u);
    EXPECT_EQ(input_text(), "");
    EXPECT_FALSE(w->enabled("composer-send"));
}

TEST_F(ComposerViewTest, ctrl_enter_sends_and_goes_on_with_a_new_chat) {
    // A handle on the first chat, since the panel points to another one after the send.
    const auto first = p().thread();
    w->type("keep working on this");
    w->press("ctrl-enter");
    app.run_until_idle();
    ASSERT_NE(p().thread(), first);
    EXPECT_TRUE(p().thread().read(app).entries().empty());
    ASSERT_EQ(first.read(app).entries().size(), 1u);
    // Asserted before the session is read for its id. Finding that id among the stored chats shows
    // that the first chat is kept, not replaced.
    ASSERT_TRUE(first.read(app).session());
    EXPECT_TRUE(chats.read(app).chats.contains(first.read(app).session()->id));
    EXPECT_EQ(input_text(), "");
}

TEST_F(ComposerViewTest, clicking_a_row_inserts_that_row_whatever_is_highlighted) {
    w->type("@");
    app.run_until_idle();  // the project's files arrive
    w->draw();
    ASSERT_TRUE(w->exists("mention-item-2"));
    // No arrow key was pressed, so row 0 is still highlighted; the click has to insert row 2
    // regardless.
    w->click("mention-item-2");
    EXPECT_EQ(input_text(), "@test-run ");
}

// Sixteen characters are typed, and the panel's observer may run for only one of them. Notifying
// on each key would redraw the whole chat while typing.
TEST_F(ComposerViewTest, typing_does_not_draw_the_chat_again_for_each_key) {
    int notified = 0;
    auto watch = app.observe(panel, [&] { ++notified; });
    w->type("a plain sentence");
    // Once, when the composer stopped being empty.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(p().composer().text(), "a plain sentence");
}

TEST_F(ComposerViewTest, paste_attaches_copied_files_and_pictures_and_leaves_text_to_the_input) {
    const auto outside = f.temp().write("elsewhere/notes.txt", "note");
    // The clipboard holds files and text together. The files win: a chip appears and the input
    // stays empty.
    services.clipboard->paths = {QString::fromStdString(outside.string())};
    services.clipboard->text = gui::ClipboardText{"some text", ""};
    w->press("ctrl-v");
    app.run_until_idle();
    w->draw();
    ASSERT_TRUE(w->exists("attachment-0"));
    EXPECT_EQ(w->text("attachment-0"), "notes.txt");
    EXPECT_EQ(input_text(), "");

    // Text wins over a picture.
    services.clipboard->paths.clear();
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // Now text and a picture compete, with the copied paths cleared out of the way. The input gets
    // the text and no second chip appears.
    services.clipboard->image = picture;
    w->press("ctrl-v");
    app.run_until_idle();
    w->draw();
    EXPECT_EQ(input_text(), "some text");
    EXPECT_FALSE(w->exists("attachment-1"));

    // Only white space: the picture is saved and attached.
    services.clipboard->text = gui::ClipboardText{"  \n", ""};
    w->press("ctrl-v");
    app.run_until_idle();
    w->draw();
    ASSERT_TRUE(w->exists("attachment-1"));
    EXPECT_EQ(w->text("attachment-1"), "Pasted image");
    pictures("composer-chips");
    // A pasted picture has no file of its own, so it is written under the data folder's `captures`
    // and attached by that path. Reading it back as 4 by 4 shows that the picture itself was
    // saved.
    const auto& saved = std::get<FileAttachment>(p().composer().attachments[1].attachment).path;
    EXPECT_EQ(saved.parent_path(), data_dir / "captures");
    EXPECT_EQ(QImage(QString::fromStdString(saved.string())).size(), QSize(4, 4));

    // Chips are renumbered after a removal: the pasted image moves from 1 to 0.
    w->click("remove-attachment-0");
    w->draw();
    EXPECT_EQ(w->text("attachment-0"), "Pasted image");
    EXPECT_FALSE(w->exists("attachment-1"));
}

TEST_F(ComposerViewTest, attached_pictures_pass_the_safe_loader_and_are_let_go_when_removed) {
    int compactions = 0;
    // Counts the runs of the release hook, to tell the removal of a decoded picture from that of a
    // refused file.
    app.set_global(ui::ReleaseHook{[&compactions](runtime::App&) { ++compactions; }});
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto png = f.temp().path() / "shot.png";
    const auto bmp = f.temp().path() / "old.bmp";
    // The same red square in two formats; only the PNG is of a kind the loader accepts.
    ASSERT_TRUE(red.save(QString::fromStdString(png.string()), "PNG"));
    ASSERT_TRUE(red.save(QString::fromStdString(bmp.string()), "BMP"));
    act([&](ChatPanel& p, ChatPanel::Cx& cx) {
        p.add_attachment({FileAttachment{"shot.png", png}, true}, cx);
        p.add_attachment({FileAttachment{"old.bmp", bmp}, true}, cx);
    });
    // The first draw asks for the pictures, the idle run lets the loads finish, and the second
    // draw shows their results.
    w->draw();
    app.run_until_idle();
    w->draw();
    // The global may not exist yet, so its presence is checked before it is read.
    const auto held = [&](const std::filesystem::path& path) {
        return app.has_global<ui::Held>() && app.global<ui::Held>().contains(path);
    };
    EXPECT_TRUE(held(png));
    // A refused file is tracked too, until its chip goes.
    EXPECT_TRUE(held(bmp));
    ASSERT_TRUE(w->exists("attachment-0-picture"));
    EXPECT_EQ(w->screenshot().pixelColor(w->bounds("attachment-0-picture").center().toPoint()).rgb(),
              QColor(Qt::red).rgb());
    // A kind a picture file may not be is refused by the loader, not decoded.
    EXPECT_FALSE(w->exists("attachment-1-picture"));
    // Resting on the chip for 350 milliseconds opens its card, which gives the reason for the
    // refusal.
    w->hover("attachment-1");
    w->advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(w->exists("attachment-card"));
    EXPECT_NE(w->text("attachment-card").find("not a PNG, JPEG, GIF or WebP picture"), std::string::npos);
    // Moves off the chip and lets enough time pass for the card to close before the removals.
    w->move_mouse({1, 1});
    w->advance(std::chrono::seconds(3));

    w->click("remove-attachment-0");
    app.run_until_idle();
    w->draw();
    EXPECT_FALSE(held(png));
    EXPECT_TRUE(held(bmp));
    EXPECT_EQ(compactions, 1) << "the decoded picture went";
    // Index 0 again: the BMP moved up when the PNG's chip was removed.
    w->click("remove-attachment-0");
    app.run_until_idle();
    EXPECT_FALSE(held(bmp));
    EXPECT_EQ(compactions, 1) << "a refusal holds no picture";
    EXPECT_EQ(ui::cached_picture_count(app), 0u);
}

TEST_F(ComposerViewTest, dropped_files_and_dragged_paths_become_chips) {
    const auto inside = f.temp().write("work/docs/plan.md", "plan");
    // The column's empty top shows its tint.
    const auto corner = [&] {
        QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        w->window().paint(painter);
        // Painting has to be finished before the image's pixels are read.
        painter.end();
        // Four pixels in from the column's corner, clear of its content, so only the background
        // colour is sampled.
        const QPointF at = w->bounds("chat-column").topLeft() + QPointF(4, 4);
        return image.pixelColor(at.toPoint()).rgb();
    };
    const QRgb normal = corner();
    ASSERT_TRUE(
        w->drag_urls_over("chat-column", QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(inside.string()))}));
    EXPECT_EQ(corner(), kit::color(app, "ring").rgb()) << "a drag of files over the column tints it";
    w->drag_urls_leave();
    w->draw();
    EXPECT_EQ(corner(), normal);
    ASSERT_TRUE(w->drop_urls("chat-column", QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(inside.string()))}));
    app.run_until_idle();
    w->draw();
    ASSERT_TRUE(w->exists("attachment-0"));
    EXPECT_EQ(w->text("attachment-0"), "plan.md");
    // A file within the project becomes a mention with its relative path, "docs/plan.md", while
    // the chip shows only the name.
    EXPECT_EQ(std::get<MentionAttachment>(p().composer().attachments[0].attachment).display_path, "docs/plan.md");
}

// A screenshot's note is labelled on a line of its own in the prompt; its
// chip shows the label on one line, its own.
TEST_F(ComposerViewTest, a_note_chip_shows_its_label_without_the_line_break_before_it) {
    panel.update(app, [](ChatPanel& p, ChatPanel::Cx& cx) {
        p.add_attachment({SnippetAttachment{"\nAbout the browser screenshot", "marked"}, false}, cx);
    });
    w->draw();
    ASSERT_TRUE(w->exists("attachment-0"));
    // Only the drawing drops the line break; the check after this one makes sure that the stored
    // label still has it for the prompt.
    EXPECT_EQ(w->text("attachment-0"), "About the browser screenshot");
    EXPECT_EQ(std::get<SnippetAttachment>(p().composer().attachments[0].attachment).label,
              "\nAbout the browser screenshot");
}

TEST_F(ComposerViewTest, a_chip_shows_its_card_on_rest_and_its_whole_text_on_click) {
    f.temp().write("work/docs/plan.md", "step one\nstep two\n");
    act([](ChatPanel& p, ChatPanel::Cx& cx) {
        p.add_attachment({MentionAttachment{"docs/plan.md"}, false}, cx);
        // This file is never written, so its chip stands for one that can't be read.
        p.add_attachment({MentionAttachment{"gone/away.md"}, false}, cx);
    });
    w->draw();
    w->hover("attachment-0");
    w->advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(w->exists("attachment-card"));
    // The card leaves out the final line break, which the dialog further down keeps.
    EXPECT_EQ(w->text("attachment-card-text"), "step one\nstep two");
    w->move_mouse({1, 1});
    w->advance(std::chrono::seconds(3));
    EXPECT_FALSE(w->exists("attachment-card"));

    w->click("attachment-0");
    w->draw();
    ASSERT_TRUE(w->exists("attachment-dialog"));
    EXPECT_EQ(w->text("attachment-text"), "step one\nstep two\n");
    EXPECT_EQ(w->text("attachment-note"), "") << "the whole file: no note beside the copy button";
    EXPECT_TRUE(w->exists("copy-attachment"));
    EXPECT_EQ(w->text("attachment-dialog-title"), "plan.md");
    w->click("attachment-dialog-close");
    w->draw();
    EXPECT_FALSE(w->exists("attachment-dialog"));

    // A file that went away says so; removing never opens the dialog.
    w->click("attachment-1");
    w->draw();
    ASSERT_TRUE(w->exists("attachment-unreadable"));
    EXPECT_NE(w->text("attachment-unreadable").find("Cannot read it: "), std::string::npos);
    w->click("attachment-dialog-close");
    w->draw();
    // The remove button sits on a chip that opens a dialog when clicked, so its click must not
    // reach the chip as well.
    w->click("remove-attachment-0");
    w->draw();
    EXPECT_FALSE(w->exists("attachment-dialog"));
    EXPECT_EQ(w->text("attachment-0"), "away.md");
}

}  // namespace
}  // namespace agent
