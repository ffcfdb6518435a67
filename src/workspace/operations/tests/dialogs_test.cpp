/*
 * Opens the operations dialogs in a test window, drives them with keys and clicks, and checks
 * their texts, widths and callbacks. The fixture holds the app and one window; a test opens a
 * dialog through w() and draws before it looks elements up by id. Callbacks write into locals of
 * the test, which tells a confirmation from a cancellation, while dialog_count() tells whether the
 * dialog has gone. The message builders for deleting, removing and finishing are checked directly
 * as plain functions.
 */
#include "workspace/operations/dialogs.h"

#include <gtest/gtest.h>

#include "kit/tests/overlay_fixture.h"

namespace workspace {
namespace {

class Dialogs : public ::testing::Test {
protected:
    // The themes and the keymap go into the app before the window is built on it. That is why the
    // window is emplaced in the body and not in the initializer list.
    Dialogs() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        window.emplace(app, kit::tests::make_view(app, [](gui::Window&) { return gui::div().id("page").size_full(); }),
                       QSizeF(1200, 900));
    }
    gui::Window& w() { return window->window(); }
    // The counter is captured by reference, so it has to outlive any use of the callback.
    gui::OverlayCallback count(int& n) {
        return [&n](gui::Window&, runtime::App&) { ++n; };
    }

    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the window was built on this app.
    runtime::TestApp app;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(Dialogs, the_name_dialog_confirms_on_enter_and_its_ok_button_and_cancels_without_running_it) {
    std::vector<std::string> taken;
    auto open = [&] {
        open_name_dialog(w(), {.text = "Old title",
                               .on_confirm = [&](std::string typed, gui::Window&,
                                                 runtime::App&) { taken.push_back(std::move(typed)); },
                               .title = "Rename chat",
                               .confirm_label = "Rename"});
        window->draw();
    };
    open();
    EXPECT_EQ(window->text("name-dialog-title"), "Rename chat");
    EXPECT_EQ(window->text("name-dialog-cancel"), "Cancel");
    EXPECT_EQ(window->text("name-dialog-confirm"), "Rename");
    EXPECT_FLOAT_EQ(window->size_in_rem("name-dialog").width(), name_dialog_width_rem);
    // The caret goes behind the prefilled text first, so the typed " 2" is appended and gives "Old
    // title 2".
    window->press("end");
    window->type(" 2");
    window->press("enter");
    EXPECT_EQ(taken, std::vector<std::string>{"Old title 2"});
    EXPECT_EQ(w().dialog_count(), 0u);

    open();
    window->press("escape");
    open();
    window->click("name-dialog-cancel");
    // Still the one entry from the round with Enter: neither Escape nor the Cancel button ran
    // on_confirm.
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(w().dialog_count(), 0u);
    open();
    window->click("name-dialog-confirm");
    // Confirming without typing hands on the prefilled text. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(taken, (std::vector<std::string>{"Old title 2", "Old title"}));
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST_F(Dialogs, the_name_dialog_grows_with_the_window_font_size) {
    open_name_dialog(w(), {.title = "New task", .confirm_label = "Create"});
    window->draw();
    const float at_16 = float(window->bounds("name-dialog").width());
    // 420 px at 16 px per rem is 26.25 rem; at 20 px per rem the same width is 26.25 * 20 = 525
    // px.
    EXPECT_FLOAT_EQ(at_16, 420.0f);
    w().set_rem_size(20);
    window->draw();
    EXPECT_FLOAT_EQ(float(window->bounds("name-dialog").width()), 525.0f);
    EXPECT_EQ(window->text("name-dialog-confirm"), "Create");
}

TEST_F(Dialogs, delete_and_remove_confirmations_say_what_goes) {
    // Quotes inside the title stay as they are within the curly ones.
    EXPECT_EQ(delete_chat_message("Say \"hi\""),
              "\u201cSay \"hi\"\u201d and its transcript will be deleted. This cannot be undone.");
    // One chat is spoken of without a number; 0 takes the plural form just as 2 does.
    EXPECT_EQ(remove_workspace_message(1), "Its chat is deleted with it. The folders on disk are not touched.");
    EXPECT_EQ(remove_workspace_message(2), "Its 2 chats are deleted with it. The folders on disk are not touched.");
    EXPECT_EQ(remove_workspace_message(0), "Its 0 chats are deleted with it. The folders on disk are not touched.");

    int deleted = 0;
    open_delete_chat_dialog(w(), "Plan", count(deleted));
    window->draw();
    EXPECT_EQ(window->text("delete-chat-dialog-title"), "Delete chat?");
    EXPECT_EQ(window->text("dialog-ok"), "Delete");
    EXPECT_FLOAT_EQ(window->size_in_rem("delete-chat-dialog").width(), 26.25f);
    window->press("escape");
    // Zero after Escape, so the 1 after the second opening comes from Enter alone.
    EXPECT_EQ(deleted, 0);
    open_delete_chat_dialog(w(), "Plan", count(deleted));
    window->draw();
    window->press("enter");
    EXPECT_EQ(deleted, 1);

    int removed = 0;
    open_remove_workspace_dialog(w(), "shop", 2, count(removed));
    window->draw();
    EXPECT_EQ(window->text("remove-workspace-dialog-title"), "Remove shop?");
    // Ties the dialog to the builder checked above: the count 2 given on opening has to reach the
    // message.
    EXPECT_EQ(window->text("dialog-message"), remove_workspace_message(2));
    EXPECT_EQ(window->text("dialog-ok"), "Remove");
    EXPECT_FLOAT_EQ(window->size_in_rem("remove-workspace-dialog").width(), 28.75f);
    window->click("dialog-ok");
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST_F(Dialogs, the_finish_question_names_the_worktree_and_what_becomes_of_the_branch) {
    const std::filesystem::path home = "/home/ada";
    // A path below the home folder is shortened to ~, and the false flag keeps the branch. The
    // next case has a path outside home, written in full, and the true flag that has the branch
    // deleted too.
    EXPECT_EQ(finish_task_message("/home/ada/copies/tasks/fix", "fix", "main", false, home),
              "Removes the worktree at ~/copies/tasks/fix and this workspace. The branch fix stays.");
    EXPECT_EQ(finish_task_message("/srv/copies/fix", "fix", "main", true, home),
              "Removes the worktree at /srv/copies/fix and this workspace. fix is merged into main, so it is deleted "
              "too.");
    int finished = 0;
    open_finish_task_dialog(w(), "Removes.", count(finished));
    window->draw();
    EXPECT_EQ(window->text("finish-task-dialog-title"), "Finish the task?");
    EXPECT_EQ(window->text("finish-task-dialog-confirm"), "Finish task");
    window->click("finish-task-dialog-cancel");
    EXPECT_EQ(finished, 0);
}

TEST_F(Dialogs, views_in_dialogs_take_their_width_in_rem_and_only_the_chat_search_closes_on_enter) {
    auto content = [](gui::Window&, runtime::App&) { return gui::div().id("the-view").child("view"); };
    open_view_dialog(w(), ViewDialog::Usage, content);
    window->draw();
    EXPECT_EQ(window->text("view-dialog-title"), "Usage");
    // 600 px at 16 px per rem is 37.5 rem, which makes 750 px once a rem is 20 px.
    EXPECT_FLOAT_EQ(float(window->bounds("view-dialog").width()), 600.0f);
    // Enter must leave this view open; Escape closes it further down.
    window->press("enter");
    EXPECT_EQ(w().dialog_count(), 1u);
    w().set_rem_size(20);
    window->draw();
    EXPECT_FLOAT_EQ(float(window->bounds("view-dialog").width()), 750.0f);
    window->press("escape");
    EXPECT_EQ(w().dialog_count(), 0u);
    // Back to 16 px, or the 660 px expected next (41.25 rem) would come out as 825.
    w().set_rem_size(16);

    open_view_dialog(w(), ViewDialog::Schedules, content);
    window->draw();
    EXPECT_FLOAT_EQ(float(window->bounds("view-dialog").width()), 660.0f);
    w().close_top_dialog();

    int opened = 0;
    // The chat search is the view where Enter both runs on_confirm and closes the dialog.
    open_view_dialog(w(), ViewDialog::SearchChats, content, {.on_confirm = count(opened)});
    window->draw();
    window->press("enter");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST_F(Dialogs, the_first_start_tour_is_left_only_through_its_own_buttons) {
    int next = 0;
    auto content = [](gui::Window&, runtime::App&) { return gui::div().id("card").h(gui::rem(4)).child("Welcome"); };
    open_view_dialog(w(), ViewDialog::Tour, content, {.on_confirm = count(next), .first_start_tour = true});
    window->draw();
    EXPECT_FALSE(window->exists("view-dialog-close"));
    window->press("enter");
    window->press("escape");
    window->click_at({5, 5});
    // Enter ran on_confirm once and left the dialog open. Escape and the click in the window's
    // corner neither closed it nor counted.
    EXPECT_EQ(next, 1);
    EXPECT_EQ(w().dialog_count(), 1u);
    // Taken away from code, so that the count of 1 below belongs to the second tour alone.
    w().close_top_dialog();

    // Without first_start_tour the close button is there and works, but Enter still does not close
    // the tour.
    open_view_dialog(w(), ViewDialog::Tour, content, {.on_confirm = count(next)});
    window->draw();
    window->press("enter");
    EXPECT_EQ(w().dialog_count(), 1u);
    window->click("view-dialog-close");
    EXPECT_EQ(w().dialog_count(), 0u);
}

}  // namespace
}  // namespace workspace
