/*
 * Drives dialogs, confirmations and prompts through a test window with simulated clicks and keys,
 * then checks what is drawn, who has the focus and which callbacks ran. A test makes the app,
 * installs the themes, and the keymap where it presses keys, then makes the view and last the
 * window. The overlays are opened on the window rather than in the view, and each opening is
 * followed by a draw, because lookups by id read the drawn frame. Callbacks append to a log in the
 * page, so one comparison at the end checks both which of them ran and in what order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dialog.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using gui::px;

// What a test's view and callbacks share. They hold it by reference, so it is declared before the
// view and the window and is destroyed after them.
struct Page {
    gui::FocusHandle editor;
    std::vector<std::string> log;
};

// The box tracks the page's own handle, so a test can click "editor" and later ask that handle
// whether the focus came back.
gui::Element page_view(gui::Window&, Page& page) {
    return gui::div().size_full().child(gui::div().id("editor").w(px(200)).h(px(30)).track_focus(page.editor));
}

// Opens the same dialog four times and closes it by Enter, Escape, a button and the close button.
// The log then tells which callback each way out has run.
TEST(Dialog, EnterConfirmsEscapeCancelsButtonsCloseAndTheFocusComesBack) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    // The editor needs the focus before the first opening, or there would be nothing for the
    // dialog to give back.
    w.click("editor");
    // Makes a callback that logs one word. The word is captured by value because the callback
    // outlives this call; the page is captured by reference so that the entries land in the test's
    // log.
    auto note = [&page](std::string what) {
        return [&page, what](gui::Window&, runtime::App&) { page.log.push_back(what); };
    };
    auto open = [&] {
        open_dialog(
            w.window(),
            Dialog{.id = "rename-dialog",
                   .title = "Rename chat",
                   .body = [](gui::Window&, runtime::App&) { return gui::div().child("A name."); },
                   .buttons = {{.id = "later", .label = "Later", .on_click = note("later")},
                               {.id = "check", .label = "Check", .on_click = note("check"), .keeps_open = true}},
                   .on_confirm = note("confirm"),
                   .on_cancel = note("cancel")});
        w.draw();
    };
    open();
    ASSERT_TRUE(w.visible("rename-dialog"));
    EXPECT_EQ(w.text("rename-dialog-title"), "Rename chat");
    EXPECT_EQ(w.text("rename-dialog-body"), "A name.");
    // The open dialog has taken the focus from the editor, which is what makes its return after
    // closing worth checking.
    EXPECT_FALSE(page.editor.is_focused(w.window()));
    // The node with the dialog's id is not the card: the card is its first child. Children are
    // indexes into the frame's node list, so they are looked up there.
    const gui::FrameNode& card = w.frame().nodes[std::size_t(w.get("rename-dialog").children.at(0))];
    EXPECT_EQ(background_of(card), color(app, "background"));

    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(page.editor.is_focused(w.window()));
    open();
    w.press("escape");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(page.editor.is_focused(w.window()));
    open();
    w.click("check");  // stays open
    EXPECT_EQ(w.window().dialog_count(), 1u);
    // There is no second opening here: "check" ran its callback and left the count at 1, so
    // "later" is clicked in the same dialog and closes it.
    w.click("later");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    open();
    w.click("rename-dialog-close");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    // The last "cancel" comes from the close button, which runs the same callback as Escape.
    EXPECT_EQ(page.log, (std::vector<std::string>{"confirm", "cancel", "check", "later", "cancel"}));
}

// The card's width is the smaller of the asked width and 0.9 of the window's: 800 allows 720, so
// the asked 400 stands, while 300 allows 270, which cuts it.
TEST(Dialog, IsAsWideAsAskedUpToNineTenthsOfTheWindow) {
    runtime::TestApp app;
    install_themes(app);
    for (auto [window_width, card_width] : {std::pair{800.0, 400.0}, std::pair{300.0, 270.0}}) {
        auto view = make_view(app, [](gui::Window&) { return gui::div().size_full(); });
        gui::testing::TestWindow w(app, view, {window_width, 600});
        open_dialog(w.window(), Dialog{.id = "wide", .title = "Wide", .width = px(400)});
        w.draw();
        const gui::FrameNode& card = w.frame().nodes[std::size_t(w.get("wide").children.at(0))];
        EXPECT_DOUBLE_EQ(card.bounds.width(), card_width) << window_width;
    }
}

// Every text inside the dialog, with the card it must fit in.
void expect_texts_whole(const gui::testing::TestWindow& w, std::string_view dialog, const std::string& where) {
    const gui::FrameNode& card = w.frame().nodes[std::size_t(w.get(dialog).children.at(0))];
    int texts = 0;
    // Walks the tree below the card with a stack of node indexes instead of recursion; the order
    // of the visits does not matter to the checks.
    std::vector<int> todo(card.children.begin(), card.children.end());
    while (!todo.empty()) {
        // The index is read before it is popped, and the reference points into the frame rather
        // than into the stack, so adding the children below leaves it valid.
        const gui::FrameNode& node = w.frame().nodes[std::size_t(todo.back())];
        todo.pop_back();
        todo.insert(todo.end(), node.children.begin(), node.children.end());
        // A node without shaped text has nothing to measure. Its children are already on the
        // stack, so skipping it loses no text.
        if (!node.shaped) continue;
        ++texts;
        const QString shown = node.shaped->shown_text();
        // The height the wrapped lines need: three lines of 20 need 60, and with the half pixel
        // allowed for rounding the box must be at least 59.5 high.
        const float lines_height = float(node.shaped->line_count()) * node.shaped->line_height();
        EXPECT_GE(node.bounds.height() + 0.5, lines_height) << where << ": " << shown.toStdString();
        // A box can be tall enough and still be cut by a container around it, so the visible part
        // is compared with the box as well.
        EXPECT_GE(node.clip.height() + 0.5, node.bounds.height()) << where << ": cut " << shown.toStdString();
        EXPECT_LE(node.bounds.bottom(), card.bounds.bottom() + 0.5) << where << ": " << shown.toStdString();
        EXPECT_LE(node.bounds.right(), card.bounds.right() + 0.5) << where << ": " << shown.toStdString();
        EXPECT_GE(node.bounds.left(), card.bounds.left() - 0.5) << where << ": " << shown.toStdString();
    }
    // Without this a dialog that drew no text at all would pass, since the loop would have checked
    // nothing.
    EXPECT_GT(texts, 0) << where;
}

// A height measured at one width and drawn at a narrower one would be too small for the extra
// lines. The narrow windows bring that case out, and the text checks would fail on it.
TEST(Dialog, MeasuresItsHeightAtTheWidthItIsDrawnAtSoWrappedLinesAreWhole) {
    runtime::TestApp app;
    install_themes(app);
    // From a window wide enough for the asked width down to one that
    // narrows the dialog and wraps its title, message and buttons.
    for (double width : {800.0, 240.0, 160.0}) {
        auto view = make_view(app, [](gui::Window&) { return gui::div().size_full(); });
        gui::testing::TestWindow w(app, view, {width, 400});
        confirm(w.window(), {.id = "discard",
                             .title = "Discard the changes to notes.md?",
                             .message = "The unsaved edits of this file are lost and cannot be brought back.",
                             .confirm_label = "Discard",
                             .danger = true});
        w.draw();
        const std::string where = std::to_string(int(width)) + " px";
        expect_texts_whole(w, "discard", where);
        // Just the two narrow windows must wrap the message. Their limits are 216 for 240 and 144
        // for 160, with half a pixel of slack.
        if (width < 300) {
            const gui::FrameNode& message = w.frame().nodes[std::size_t(w.get("discard-body").children.at(0))];
            EXPECT_LE(w.bounds("discard").width(), width * 0.9 + 0.5) << where;
            // More than one and a half line heights is taken as the sign of a second line: at 20 a
            // line the body has to be higher than 30.
            EXPECT_GT(w.bounds("discard-body").height(), message.text.line_height * 1.5) << where << ": wraps";
        }
        // Pictures are written just when the variable is set, one for each width, such as
        // dialog-240.png. The result of saving is not checked, so a failed write does not fail the
        // test.
        if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR"))
            w.screenshot().save(QString(dir) + "/dialog-" + QString::number(int(width)) + ".png");
    }
}

// Asks three times and answers by the cancel button, the confirm button and Enter. With no default
// button named, Enter confirms.
TEST(Confirmation, AsksOneQuestionThatItsButtonsAndKeysAnswer) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    auto ask = [&] {
        confirm(w.window(), {.id = "delete-chat",
                             .title = "Delete chat?",
                             .message = "The chat and its history are removed.",
                             .confirm_label = "Delete",
                             .danger = true,
                             .on_confirm = [&](gui::Window&, runtime::App&) { page.log.push_back("delete"); },
                             .on_cancel = [&](gui::Window&, runtime::App&) { page.log.push_back("keep"); }});
        w.draw();
    };
    ask();
    // The ids of the buttons come from the question's id. No cancel label was passed, so "Cancel"
    // is the default one.
    EXPECT_EQ(w.text("delete-chat-confirm"), "Delete");
    EXPECT_EQ(w.text("delete-chat-cancel"), "Cancel");
    EXPECT_EQ(background_of(w.get("delete-chat-confirm")), color(app, "button.danger.background"));
    // A question has no close button, unlike the plain dialog in the first test.
    EXPECT_FALSE(w.exists("delete-chat-close"));
    w.click("delete-chat-cancel");
    ask();
    w.click("delete-chat-confirm");
    ask();
    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"keep", "delete", "delete"}));
}

// A question whose Enter must not lose work: Cancel has the focus and Enter
// presses it; Tab reaches the other button, and Escape cancels wherever the
// focus is.
TEST(Confirmation, WithCancelForDefaultEnterCancelsUntilTabReachesTheConfirmingButton) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    auto ask = [&] {
        confirm(w.window(), {.id = "quit",
                             .title = "Quit without saving?",
                             .message = "The draft is lost.",
                             .confirm_label = "Quit",
                             .danger = true,
                             .on_confirm = [&](gui::Window&, runtime::App&) { page.log.push_back("quit"); },
                             .on_cancel = [&](gui::Window&, runtime::App&) { page.log.push_back("stay"); },
                             .default_button = Confirmation::Default::Cancel});
        w.draw();
    };
    ask();
    EXPECT_TRUE(w.focused("quit-cancel"));
    EXPECT_FALSE(w.focused("quit-confirm"));
    w.press("enter");
    ask();
    // One Tab is enough to go from Cancel to the confirming button.
    w.press("tab");
    EXPECT_TRUE(w.focused("quit-confirm"));
    // Pressed while the confirming button has the focus, to show that Escape does not follow the
    // focus; it logs the second "stay".
    w.press("escape");
    ask();
    // Each asking starts on Cancel again, so Tab is needed once more before Enter can confirm.
    w.press("tab");
    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"stay", "stay", "quit"}));
}

TEST(Prompt, TakesTheTypedLineByEnterOrItsButtonAndKeepsARefusedOneOpenWithTheReason) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    w.click("editor");
    auto open = [&] {
        prompt(w.window(),
               Prompt{.id = "name-prompt",
                      .title = "New file",
                      .text = "notes.md",
                      .confirm_label = "Create",
                      .check = [](const std::string& text, runtime::App&) -> std::optional<std::string> {
                          // An empty optional accepts the text; a string refuses it and is the
                          // reason shown under the field.
                          if (text.find('/') == std::string::npos) return std::nullopt;
                          return "A name has no slash.";
                      },
                      .on_confirm = [&page](std::string text, gui::Window&,
                                            runtime::App&) { page.log.push_back("took " + text); },
                      .on_cancel = [&page](gui::Window&, runtime::App&) { page.log.push_back("cancelled"); }});
        w.draw();
    };
    open();
    EXPECT_EQ(w.text("name-prompt-title"), "New file");
    EXPECT_EQ(w.text("name-prompt-confirm"), "Create");
    EXPECT_EQ(w.text("name-prompt-cancel"), "Cancel");
    w.type("a/b");  // the first text is selected: typing replaces it
    w.press("enter");
    ASSERT_EQ(w.window().dialog_count(), 1u) << "a refused text stays to be mended";
    EXPECT_EQ(w.text("name-prompt-error"), "A name has no slash.");
    // Two backspaces turn "a/b" into "a", which the check accepts.
    w.press("backspace backspace");
    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(page.editor.is_focused(w.window()));

    open();
    EXPECT_FALSE(w.exists("name-prompt-error")) << "a new prompt starts without the old reason";
    // Nothing was typed this time, so the text taken is the one the prompt started with.
    w.click("name-prompt-confirm");
    open();
    w.press("escape");
    open();
    w.click("name-prompt-cancel");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    // The refused "a/b" left no entry: the confirm callback runs after the check has passed.
    EXPECT_EQ(page.log, (std::vector<std::string>{"took a", "took notes.md", "cancelled", "cancelled"}));
}

TEST(Prompt, AnActionKeepsTheDialogOpenUntilItSucceedsAndAFailureStaysUnderTheField) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    w.click("editor");
    // The action answers after a while: it refuses "taken" and takes the rest.
    auto open = [&](bool later) {
        prompt(w.window(), Prompt{.id = "name-prompt",
                                  .title = "New file",
                                  .act = [&page, later](std::string text, gui::Window&,
                                                        runtime::App& app) -> runtime::Task<PromptAnswer> {
                                      // The coroutine takes what it needs as parameters and
                                      // captures nothing. Parameters are kept in the coroutine's
                                      // own frame, while captures live in the lambda object, which
                                      // is gone by the time the timer resumes the task. The page
                                      // and the app are still references and must outlive it.
                                      return [](Page& page, bool later, std::string text,
                                                runtime::App& app) -> runtime::Task<PromptAnswer> {
                                          // Logged before any waiting, so the log counts the
                                          // actions started, not the ones finished.
                                          page.log.push_back("asked " + text);
                                          if (later) co_await app.timer(std::chrono::seconds(1));
                                          if (text == "taken") co_return PromptAnswer{.failure = "That name is taken."};
                                          co_return PromptAnswer{.then = [&page, text](gui::Window&, runtime::App&) {
                                              page.log.push_back("then " + text);
                                          }};
                                      }(page, later, std::move(text), app);
                                  }});
        w.draw();
    };
    open(true);
    w.type("taken");
    w.press("enter");
    // The second Enter comes while the first action still waits and must not start another: the
    // log has one "asked taken" before "asked free".
    w.press("enter");
    w.draw();
    EXPECT_EQ(w.window().dialog_count(), 1u) << "open while the action runs";
    // Moves the test's clock by the timer's whole second, so the action answers without real
    // waiting.
    w.advance(std::chrono::seconds(1));
    w.draw();
    ASSERT_EQ(w.window().dialog_count(), 1u) << "a failure keeps the dialog";
    EXPECT_EQ(w.text("name-prompt-error"), "That name is taken.");
    EXPECT_EQ(w.get("name-prompt-field-input").element->input->model.text(), "taken");
    // The refused text is still in the field; selecting all of it makes the typing replace it.
    w.press("ctrl-a");
    w.type("free");
    w.press("enter");
    w.advance(std::chrono::seconds(1));
    w.draw();
    EXPECT_EQ(w.window().dialog_count(), 0u);

    // An action that answers at once closes the dialog at once.
    open(false);
    w.type("now");
    // No time is advanced here: without the timer the action finishes as soon as it is started.
    w.press("enter");
    w.draw();
    EXPECT_EQ(w.window().dialog_count(), 0u);

    // Cancelled while it runs: a failure is told as a notification.
    open(true);
    w.type("taken");
    w.press("enter");
    // Escape closes the dialog but does not stop the action, whose failure arrives a second later
    // with no field left to show it under.
    w.press("escape");
    w.advance(std::chrono::seconds(1));
    w.draw();
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"asked taken", "asked free", "then free", "asked now", "then now",
                                                  "asked taken"}));
    // Exactly one: the first failure was shown in its dialog and the two successes told nothing.
    EXPECT_EQ(w.window().notification_count(), 1u);
}

}  // namespace
}  // namespace kit::tests
