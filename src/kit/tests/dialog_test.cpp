#include <gtest/gtest.h>

#include "kit/dialog.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using gui::px;

struct Page {
    gui::FocusHandle editor;
    std::vector<std::string> log;
};

gui::Element page_view(gui::Window&, Page& page) {
    return gui::div().size_full().child(gui::div().id("editor").w(px(200)).h(px(30)).track_focus(page.editor));
}

TEST(Dialog, EnterConfirmsEscapeCancelsButtonsCloseAndTheFocusComesBack) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Page page;
    auto view = make_view(app, [&](gui::Window& w) { return page_view(w, page); });
    gui::testing::TestWindow w(app, view, {800, 600});
    w.click("editor");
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
    EXPECT_FALSE(page.editor.is_focused(w.window()));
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
    w.click("later");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    open();
    w.click("rename-dialog-close");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"confirm", "cancel", "check", "later", "cancel"}));
}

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
    EXPECT_EQ(w.text("delete-chat-confirm"), "Delete");
    EXPECT_EQ(w.text("delete-chat-cancel"), "Cancel");
    EXPECT_EQ(background_of(w.get("delete-chat-confirm")), color(app, "button.danger.background"));
    EXPECT_FALSE(w.exists("delete-chat-close"));
    w.click("delete-chat-cancel");
    ask();
    w.click("delete-chat-confirm");
    ask();
    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"keep", "delete", "delete"}));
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
    w.press("backspace backspace");
    w.press("enter");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(page.editor.is_focused(w.window()));

    open();
    EXPECT_FALSE(w.exists("name-prompt-error")) << "a new prompt starts without the old reason";
    w.click("name-prompt-confirm");
    open();
    w.press("escape");
    open();
    w.click("name-prompt-cancel");
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_EQ(page.log, (std::vector<std::string>{"took a", "took notes.md", "cancelled", "cancelled"}));
}

}  // namespace
}  // namespace kit::tests
