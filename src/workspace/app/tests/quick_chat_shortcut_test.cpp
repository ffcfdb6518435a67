/*
 * Tests the global shortcut that opens the quick chat, from parsing its text to holding the key
 * and recording a new one. A fake key service stands in for the desktop and can grant a key at
 * once, refuse it, or hold the answer back until the test gives it. The tests write the saved
 * setting, start or apply the shortcut, and compare the keys the fake holds with the published
 * state. A press goes from the fake's listener to an app action that the fixture counts.
 */
#include "workspace/app/quick_chat_shortcut.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "gui/keys/dispatch.h"
#include "gui/keys/keystroke.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

// Names are matched without regard to case or surrounding spaces, and Control and Option count as
// Ctrl and Alt. A combination needs exactly one key at its end: a repeated or unknown modifier, a
// missing key, F25 and the padded F05 are all refused.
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
    // Writing a combination out uses one fixed order of modifiers, whatever order was read.
    EXPECT_EQ(key_combination_text(*parse_key_combination("shift+super+ctrl+alt+a")), "Ctrl+Alt+Shift+Super+A");
}

// Grants, refuses or delays, depending on two flags. The delay is looked at first, so refuse has
// no effect while later is set. Keys that are held are in grabs under their ids, and a test reads
// them there or through held.
class FakeHotKeys final : public HotKeyService {
public:
    void set_listener(std::function<void(bool)> l) override { listener = std::move(l); }
    void register_key(const KeyCombination& c, Registered done) override {
        if (later) {
            asked.emplace_back(c, std::move(done));
            return;
        }
        if (refuse) return done(base::fail(HotKeyErrorKind::Taken, "held by the desktop"));
        ++registrations;
        // Ids start at 1 and are not used again, so releasing an old id cannot remove a newer key.
        grabs[++next] = c;
        done(next);
    }
    // An id that is not held is passed over without an error.
    void unregister_key(HotKeyId id) override { grabs.erase(id); }
    // The one key held, when exactly one is.
    std::optional<KeyCombination> held() const {
        if (grabs.size() != 1) return std::nullopt;
        return grabs.begin()->second;
    }

    std::function<void(bool)> listener;
    std::map<HotKeyId, KeyCombination> grabs;
    HotKeyId next = 0;
    // Counts keys granted at once; refused requests and delayed answers are not included.
    int registrations = 0;
    bool refuse = false;
    // Like the portal, the answer waits for the test.
    bool later = false;
    std::vector<std::pair<KeyCombination, Registered>> asked;
    // Grants a delayed request. The key is entered before the callback runs, because the callback
    // may release it straight away. An index that was never asked for throws.
    void answer(std::size_t index) {
        grabs[++next] = asked.at(index).first;
        asked.at(index).second(next);
    }
};

class QuickChatShortcutTest : public testing::AppFixture {
protected:
    QuickChatShortcutTest() {
        load();
        // The service has to be in place before a test calls start_quick_chat_shortcut, which gets
        // its keys from this global.
        app.set_global(HotKeys{.service = keys, .unavailable_reason = {}});
        gui::AppActionHandlers handlers;
        handlers.on_action<QuickChat>([this](const QuickChat&, gui::ActionEvent&) { ++toggles; });
        app.set_global(std::move(handlers));
    }
    const QuickChatShortcutState& state() { return app.global<QuickChatShortcutState>(); }
    // Deletes the row by SQL and then makes the store forget the setting, or a later read could
    // still give the old value. The inner block releases the connection before the store is used
    // again.
    void drop_row(std::string_view key) {
        {
            auto conn = store().lock_conn();
            ASSERT_TRUE(conn->execute("DELETE FROM settings WHERE key = ?1", key));
        }
        store::forget_setting(store(), key);
    }

    std::shared_ptr<FakeHotKeys> keys = std::make_shared<FakeHotKeys>();
    int toggles = 0;
};

TEST_F(QuickChatShortcutTest, the_buttons_turn_the_key_off_and_back_to_the_default) {
    start_quick_chat_shortcut(app);
    const KeyCombination fallback{.alt = true, .shift = true, .key = "Space"};
    EXPECT_EQ(keys->held(), fallback);

    turn_off_quick_chat_shortcut(app);
    app.run_until_idle();
    // Off is saved as an empty JSON string and the default as null, so the two choices stay
    // distinct in the store.
    EXPECT_EQ(stored(quick_chat_shortcut_key), R"("")");
    EXPECT_FALSE(keys->held());
    EXPECT_FALSE(state().registered);
    EXPECT_FALSE(state().problem);

    reset_quick_chat_shortcut(app);
    app.run_until_idle();
    EXPECT_EQ(stored(quick_chat_shortcut_key), "null");
    EXPECT_EQ(keys->held(), fallback);
    // One registration at the start and one at the reset; turning the key off asked for none.
    EXPECT_EQ(keys->registrations, 2);
}

TEST_F(QuickChatShortcutTest, a_key_that_cannot_be_had_leaves_a_message_for_the_settings_row) {
    start_quick_chat_shortcut(app);
    const KeyCombination fallback{.alt = true, .shift = true, .key = "Space"};
    write("quick_chat.shortcut", R"("Ctrl+Hyper")");
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(state().problem, "Ctrl+Hyper is not a shortcut: set it again.");
    EXPECT_EQ(keys->held(), fallback) << "the key that worked stays";

    keys->refuse = true;
    write("quick_chat.shortcut", R"("ctrl+alt+k")");
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(state().problem, "Ctrl+Alt+K is taken by another app or the system (held by the desktop): pick another.");
    EXPECT_EQ(keys->held(), fallback);
    // The state shows the text as saved, in its own spelling, even though the key held is still
    // the earlier one.
    EXPECT_EQ(state().shortcut, "ctrl+alt+k");

    keys->refuse = false;
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(keys->held(), (KeyCombination{.ctrl = true, .alt = true, .key = "K"})) << "had before the old one went";
    EXPECT_FALSE(state().problem);

    // Without a service the reason given in the global becomes part of the message.
    app.set_global(HotKeys{.service = nullptr, .unavailable_reason = "no portal and no X server"});
    apply_quick_chat_shortcut(app);
    EXPECT_EQ(state().problem, "Global shortcuts are not available here: no portal and no X server.");
}

TEST_F(QuickChatShortcutTest, a_press_toggles_the_quick_chat_once_and_a_release_does_nothing) {
    write("quick_chat.shortcut", "not json");  // unreadable: the default key
    start_quick_chat_shortcut(app);
    ASSERT_TRUE(keys->listener);
    EXPECT_TRUE(keys->held());
    // The argument tells a press from a release. The counter is read after the loop has run, and a
    // pair of both adds just one.
    keys->listener(true);
    keys->listener(false);
    app.run_until_idle();
    EXPECT_EQ(toggles, 1);
    keys->listener(true);
    app.run_until_idle();
    EXPECT_EQ(toggles, 2);
}

// A missing row, null, a number and broken JSON all mean the default key, while an empty or blank
// string means no key. The text with a leading space is published unchanged, though the key
// registered from it is plain Alt+K.
TEST_F(QuickChatShortcutTest, the_saved_text_is_read_as_stored) {
    const KeyCombination fallback{.alt = true, .shift = true, .key = "Space"};
    struct Case {
        std::optional<const char*> stored;
        std::optional<std::string> shortcut;
    } cases[] = {
        {std::nullopt, "Alt+Shift+Space"}, {"null", "Alt+Shift+Space"}, {"5", "Alt+Shift+Space"},
        {R"("x" y)", "Alt+Shift+Space"},   {R"("")", std::nullopt},     {R"("  ")", std::nullopt},
        {R"(" Alt+K")", " Alt+K"},
    };
    start_quick_chat_shortcut(app);
    for (const Case& c : cases) {
        if (c.stored)
            write("quick_chat.shortcut", *c.stored);
        else
            drop_row("quick_chat.shortcut");
        apply_quick_chat_shortcut(app);
        EXPECT_EQ(state().shortcut, c.shortcut) << c.stored.value_or("no row");
        // Some key is held exactly when the state has a shortcut, so turning off in one case must
        // also release the key of the case before.
        EXPECT_EQ(keys->grabs.empty(), !c.shortcut) << c.stored.value_or("no row");
    }
    // Holds for the last case of the table, so a case added after it changes what is expected
    // here.
    EXPECT_EQ(keys->held(), (KeyCombination{.alt = true, .key = "K"}));
    (void)fallback;
}

// Labels are more lenient than the parser: an unknown modifier is dropped instead of refused, and
// a missing key leaves the trailing plus sign. Both cmd and meta are shown as Super.
TEST(ShortcutLabels, order_the_modifiers_and_name_the_key) {
    const std::pair<const char*, const char*> cases[] = {
        {"shift+alt+space", "Alt+Shift+Space"},
        {"cmd+k", "Super+K"},
        {"hyper+x", "X"},
        {"ctrl+alt+k", "Ctrl+Alt+K"},
        {"Control+pageup", "Ctrl+Pageup"},
        {"meta+ctrl+;", "Ctrl+Super+;"},
        {"alt+", "Alt+"},
        {" Alt + k ", "Alt+K"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(quick_chat::shortcut_label(text), label) << text;
}

TEST_F(QuickChatShortcutTest, the_recorder_refuses_what_cannot_be_a_key_and_saves_what_can) {
    start_quick_chat_shortcut(app);
    quick_chat::Recording recording;
    // Before a recording starts the key is ignored and not consumed.
    EXPECT_EQ(quick_chat::record_key(recording, *gui::Keystroke::parse("ctrl-k"), app),
              quick_chat::KeyVerdict::Ignored);
    quick_chat::start_recording(recording, app);
    EXPECT_TRUE(keys->grabs.empty()) << "the old key reaches the recorder";
    struct Case {
        const char* pressed;
        std::optional<std::string_view> message;
        std::optional<std::string> saved;
    } cases[] = {
        {"shift-a", quick_chat::shift_alone_message, std::nullopt},
        {"shift-f7", quick_chat::shift_alone_message, std::nullopt},
        {"k", quick_chat::needs_modifier_message, std::nullopt},
        {"ctrl-up", quick_chat::pick_key_message, std::nullopt},
        {"ctrl-tab", quick_chat::key_taken_message, std::nullopt},
        {"ctrl-escape", quick_chat::key_taken_message, std::nullopt},
        {"ctrl-control", quick_chat::hold_modifiers_message, std::nullopt},
        {"alt-é", quick_chat::not_global_message, std::nullopt},
        {"f7", std::nullopt, R"("F7")"},
        {"ctrl-alt-;", std::nullopt, R"("Ctrl+Alt+;")"},
        {"platform-alt-shift-ctrl-k", std::nullopt, R"("Ctrl+Alt+Shift+Super+K")"},
    };
    for (const Case& c : cases) {
        // Started again for every case because a saved key ends the recording. It also clears the
        // message of the case before.
        quick_chat::start_recording(recording, app);
        EXPECT_EQ(quick_chat::record_key(recording, *gui::Keystroke::parse(c.pressed), app),
                  quick_chat::KeyVerdict::Consumed)
            << c.pressed;
        EXPECT_EQ(recording.message, c.message) << c.pressed;
        // A refused key leaves the recording on for another try; only a saved one ends it.
        EXPECT_EQ(recording.recording, !c.saved) << c.pressed;
        if (c.saved) {
            EXPECT_EQ(stored(quick_chat_shortcut_key), *c.saved) << c.pressed;
            // The released key is replaced by the new one, so exactly one is held after a save.
            EXPECT_EQ(keys->grabs.size(), 1u) << c.pressed;
        }
    }

    // Escape alone, or a press outside, saves nothing and registers the key
    // in force again; a refusal shown meanwhile stays.
    quick_chat::start_recording(recording, app);
    (void)quick_chat::record_key(recording, *gui::Keystroke::parse("shift-a"), app);
    EXPECT_EQ(quick_chat::record_key(recording, *gui::Keystroke::parse("escape"), app),
              quick_chat::KeyVerdict::Consumed);
    EXPECT_FALSE(recording.recording);
    EXPECT_EQ(recording.message, quick_chat::shift_alone_message);
    // This is the last key the table saved; the refused attempt in between did not change it.
    EXPECT_EQ(keys->held(), (KeyCombination{.ctrl = true, .alt = true, .shift = true, .super = true, .key = "K"}));
    quick_chat::start_recording(recording, app);
    // A new recording starts without the old message, so the refusal lasts only until then.
    EXPECT_FALSE(recording.message);
    quick_chat::end_recording_outside(recording, app);
    EXPECT_FALSE(recording.recording);
    EXPECT_EQ(keys->grabs.size(), 1u);
    EXPECT_EQ(stored(quick_chat_shortcut_key), R"("Ctrl+Alt+Shift+Super+K")");
}

// Uses the delayed mode, in which the state may change between asking for a key and hearing back.
TEST_F(QuickChatShortcutTest, an_answer_that_comes_later_counts_only_while_it_is_the_last_asked) {
    keys->later = true;
    start_quick_chat_shortcut(app);
    ASSERT_EQ(keys->asked.size(), 1u);
    EXPECT_FALSE(state().registered) << "nothing is held before the desktop answers";
    // The default key is granted under id 1, and only now does the state show it.
    keys->answer(0);
    const KeyCombination fallback{.alt = true, .shift = true, .key = "Space"};
    EXPECT_EQ(state().registered, fallback);

    // A recording starts while the desktop still asks about a new key: its
    // answer comes too late and is let go.
    write("quick_chat.shortcut", R"("Ctrl+Alt+K")");
    apply_quick_chat_shortcut(app);
    ASSERT_EQ(keys->asked.size(), 2u);
    EXPECT_EQ(state().registered, fallback) << "the old key holds meanwhile";
    quick_chat::Recording recording;
    // Starting the recorder releases the default key and makes the open request for Ctrl+Alt+K
    // outdated.
    quick_chat::start_recording(recording, app);
    // The fake enters the key under id 2 before it tells the app, so the empty map below shows
    // that the app released it again.
    keys->answer(1);
    EXPECT_FALSE(state().registered);
    EXPECT_TRUE(keys->grabs.empty());
}

}  // namespace
}  // namespace workspace
