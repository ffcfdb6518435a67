/*
 * Drives a prompt dialog from opening to closing, by button, by Enter and by Cancel. The confirm
 * handler records each text it is given and its return value decides whether the dialog closes, so
 * the recorded list shows which actions reached it.
 */
#include "ui/text_prompt.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"

namespace {

// The window is built from app, so app has to be declared first. The constructor body runs after
// both exist, which means themes and keys are installed after the window is made but before a
// dialog opens.
struct TextPrompt : ::testing::Test {
    TextPrompt() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
    }
    // Asks for a build variant, taking only a non-blank one.
    void open() {
        ui::prompt_dialog(window.window(), {.field = field,
                                            .title = "Build variant",
                                            .ok_label = "Use",
                                            .on_confirm = std::make_shared<ui::PromptConfirm>(
                                                [this](const gui::TextInput& input, gui::Window&, runtime::App&) {
                                                    // Recorded before the answer is given, so refused
                                                    // texts are in the list too.
                                                    asked.push_back(input.text());
                                                    return !input.text().empty();
                                                })});
        window.draw();
    }
    runtime::TestApp app;
    gui::testing::TestWindow window{
        app, kit::tests::make_view(app, [](gui::Window&) { return gui::div().id("host").size_full(); }), {640, 400}};
    gui::TextInput field{{.placeholder = "As Gradle names it, e.g. freeStagingDebug"}};
    std::vector<std::string> asked;
};

TEST_F(TextPrompt, ok_closes_only_when_the_handler_takes_the_text_and_cancel_asks_nothing) {
    open();
    EXPECT_EQ(window.text("prompt-dialog-title"), "Build variant");
    EXPECT_EQ(window.text("dialog-ok"), "Use");
    EXPECT_TRUE(field.focus_handle().is_focused(window.window()));
    // The field is still empty, so the handler records "" and returns false.
    window.click("dialog-ok");
    window.draw();
    EXPECT_TRUE(window.exists("prompt-field")) << "refused: it stays open";
    window.click("prompt-field-input");
    window.type("freeStagingDebug");
    if (const char* out = std::getenv("QM_SCREENSHOTS")) window.screenshot().save(QString(out) + "/text-prompt.png");
    window.press("enter");
    window.draw();
    EXPECT_FALSE(window.exists("prompt-field"));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "freeStagingDebug"}));

    open();
    window.click("dialog-cancel");
    window.draw();
    EXPECT_FALSE(window.exists("prompt-field"));
    // Still the two entries from the first dialog: Cancel did not call the handler.
    EXPECT_EQ(asked.size(), 2u);

    // With false as its second argument the footer holds a single button, which keeps the OK
    // button's id.
    const auto lone = ui::dialog_footer("Close", false, {});
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].id, "dialog-ok");
}

}  // namespace
