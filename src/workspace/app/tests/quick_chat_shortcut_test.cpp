#include "workspace/app/quick_chat_shortcut.h"

#include <gtest/gtest.h>

#include "gui/keys/dispatch.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

TEST(KeyCombinations, read_modifiers_in_any_order_and_case_and_refuse_the_rest) {
    struct Case {
        const char* text;
        std::optional<KeyCombination> expected;
    } cases[] = {
        {"Alt+Shift+Space", KeyCombination{.alt = true, .shift = true, .key = "Space"}},
        {" shift + alt + space ", KeyCombination{.alt = true, .shift = true, .key = "Space"}},
        {"Ctrl+k", KeyCombination{.ctrl = true, .key = "K"}},
        {"Super+F12", KeyCombination{.super = true, .key = "F12"}},
        {"Control+Option+/", KeyCombination{.ctrl = true, .alt = true, .key = "/"}},
        {"F5", KeyCombination{.key = "F5"}},
        {"Alt+Alt+K", std::nullopt},
        {"Alt+", std::nullopt},
        {"Alt+Shift", std::nullopt},
        {"Hyper+K", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F05", std::nullopt},
        {"Ctrl+Spacebar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_combination(c.text), c.expected) << c.text;
    EXPECT_EQ(key_combination_text(*parse_key_combination("shift+super+ctrl+alt+a")), "Ctrl+Alt+Shift+Super+A");
}

class FakeHotKeys final : public HotKeyService {
public:
    void set_listener(std::function<void(bool)> l) override { listener = std::move(l); }
    base::Result<void> register_key(const KeyCombination& c) override {
        if (refuse) return base::fail(HotKeyErrorKind::Taken, "held by the desktop");
        held = c;
        ++registrations;
        return {};
    }
    void unregister_key() override { held.reset(); }

    std::function<void(bool)> listener;
    std::optional<KeyCombination> held;
    int registrations = 0;
    bool refuse = false;
};

class QuickChatShortcutTest : public testing::AppFixture {
protected:
    QuickChatShortcutTest() {
        load();
        app.set_global(HotKeys{.service = keys, .unavailable_reason = {}});
        gui::AppActionHandlers handlers;
        handlers.on_action<QuickChat>([this](const QuickChat&, gui::ActionEvent&) { ++toggles; });
        app.set_global(std::move(handlers));
    }
    const QuickChatShortcutState& state() { return app.global<QuickChatShortcutState>(); }

    std::shared_ptr<FakeHotKeys> keys = std::make_shared<FakeHotKeys>();
    int toggles = 0;
};

TEST_F(QuickChatShortcutTest, the_buttons_turn_the_key_off_and_back_to_the_default) {
    start_quick_chat_shortcut(app);
    const KeyCombination fallback{.alt = true, .shift = true, .key = "Space"};
    EXPECT_EQ(keys->held, fallback);

    turn_off_quick_chat_shortcut(app);
    EXPECT_EQ(stored(quick_chat_shortcut_key), R"("")");
    EXPECT_FALSE(keys->held);
    EXPECT_FALSE(state().registered);
    EXPECT_FALSE(state().problem);

    reset_quick_chat_shortcut(app);
    EXPECT_EQ(stored(quick_chat_shortcut_key), "null");
    EXPECT_EQ(keys->held, fallback);
    EXPECT_EQ(keys->registrations, 2);
}

TEST_F(QuickChatShortcutTest, a_key_that_cannot_be_had_leaves_a_message_for_the_settings_row) {
    start_quick_chat_shortcut(app);
    write("quick_chat.shortcut", R"("Ctrl+Hyper")");
    apply_quick_chat_shortcut(app);
    EXPECT_FALSE(keys->held);  // the old key is let go all the same
    EXPECT_EQ(state().problem, "Ctrl+Hyper is not a shortcut: set it again.");

    keys->refuse = true;
    write("quick_chat.shortcut", R"(" Ctrl+Alt+K ")");
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(state().problem, "Ctrl+Alt+K is taken by another app or the system (held by the desktop): pick another.");

    app.set_global(HotKeys{.service = nullptr, .unavailable_reason = "no portal and no X server"});
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(state().problem, "Global shortcuts are not available here: no portal and no X server.");
}

TEST_F(QuickChatShortcutTest, a_press_toggles_the_quick_chat_once_and_a_release_does_nothing) {
    write("quick_chat.shortcut", "not json");  // unreadable: the default key
    start_quick_chat_shortcut(app);
    ASSERT_TRUE(keys->listener);
    EXPECT_TRUE(keys->held);
    keys->listener(true);
    keys->listener(false);
    app.run_until_idle();
    EXPECT_EQ(toggles, 1);
    keys->listener(true);
    app.run_until_idle();
    EXPECT_EQ(toggles, 2);
}

}  // namespace
}  // namespace workspace
