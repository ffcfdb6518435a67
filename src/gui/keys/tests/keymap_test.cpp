/*
 * Checks how a Keymap ranks and filters its bindings. Bindings are built from keystroke and
 * predicate texts and added in order, then match takes the typed keystrokes and a context stack
 * and returns the ranked actions, with a pending flag for chords that could still be completed.
 * The reverse lookups, from an action to its bindings, are checked through the labels they give.
 * Order of adding matters throughout, because it decides between bindings of equal depth.
 */
#include <gtest/gtest.h>

#include "gui/keys/keymap.h"
#include "test_actions.h"

namespace gui {
namespace {

using namespace gui::testing;

// An action of nullopt makes an unbinding. Leaving out the predicate makes a binding that applies
// on any stack, even an empty one.
KeyBinding binding(const char* keys, std::optional<AnyAction> action, std::optional<std::string_view> predicate = {}) {
    auto made = KeyBinding::make(keys, std::move(action), predicate);
    EXPECT_TRUE(made) << made.error().message();
    return std::move(made).value();
}

std::vector<Keystroke> typed(const char* keys) { return parse_keystrokes(keys).value(); }

std::vector<KeyContext> stack_of(std::initializer_list<const char*> texts) {
    std::vector<KeyContext> stack;
    for (const char* text : texts) stack.push_back(KeyContext::parse(text).value());
    return stack;
}

// Keeps the order of match.actions, since that order is the ranking the tests compare.
std::vector<std::string_view> names(const KeymapMatch& match) {
    std::vector<std::string_view> out;
    for (const AnyAction& action : match.actions) out.push_back(action.name());
    return out;
}

using Names = std::vector<std::string_view>;

TEST(Keymap, DeeperContextsThenLaterBindingsComeFirst) {
    Keymap keymap;
    // On Workspace, Pane, Editor, the SaveFile binding matches at depth 3 and comes first. NewTask
    // and Confirm both match at depth 1, so the later Confirm precedes NewTask. Quit has no
    // predicate and comes last.
    keymap.add_bindings({
        binding("secondary-n", AnyAction(NewTask{}), "Workspace && !Terminal"),
        binding("ctrl-n", AnyAction(SaveFile{}), "Editor"),
        binding("ctrl-n", AnyAction(Quit{})),
    });
    // Bindings from a second call count as later than those already present, which is what puts
    // Confirm ahead of NewTask.
    keymap.add_bindings({binding("ctrl-n", AnyAction(Confirm{}), "Workspace")});

    auto editor = stack_of({"Workspace", "Pane", "Editor"});
    EXPECT_EQ(names(keymap.match(typed("ctrl-n"), editor)),
              (Names{"files::SaveFile", "menu::Confirm", "workspace::NewTask", "workspace::Quit"}));
    // NewTask drops out here because its predicate excludes Terminal, and SaveFile because there
    // is no Editor.
    auto terminal = stack_of({"Workspace", "Terminal"});
    EXPECT_EQ(names(keymap.match(typed("ctrl-n"), terminal)), (Names{"menu::Confirm", "workspace::Quit"}));
    EXPECT_EQ(names(keymap.match(typed("ctrl-n"), {})), (Names{"workspace::Quit"}));
    EXPECT_TRUE(keymap.match(typed("ctrl-m"), editor).actions.empty());
    // Modifiers must agree for a letter key: an extra shift keeps ctrl-n from matching.
    EXPECT_TRUE(keymap.match(typed("shift-ctrl-n"), editor).actions.empty());
}

TEST(Keymap, NullActionUnbindsWhatItOutranks) {
    Keymap keymap;
    // On Workspace, Editor, Input the ranking is SaveFile at depth 3, the unbinding at depth 2,
    // the palette at depth 1, then Quit. The unbinding removes what ranks below it and leaves
    // SaveFile. On Workspace alone its predicate fails, so it removes nothing.
    keymap.add_bindings({
        binding("ctrl-k", AnyAction(ToggleCommandPalette{}), "Workspace"),
        binding("ctrl-k", AnyAction(Quit{})),
        binding("ctrl-k", std::nullopt, "Editor"),
        binding("ctrl-k", AnyAction(SaveFile{}), "Editor > Input"),
    });
    EXPECT_EQ(names(keymap.match(typed("ctrl-k"), stack_of({"Workspace", "Editor", "Input"}))),
              (Names{"files::SaveFile"}));
    EXPECT_TRUE(keymap.match(typed("ctrl-k"), stack_of({"Workspace", "Editor"})).actions.empty());
    EXPECT_EQ(names(keymap.match(typed("ctrl-k"), stack_of({"Workspace"}))),
              (Names{"workspace::ToggleCommandPalette", "workspace::Quit"}));
}

TEST(Keymap, ChordPrefixesArePending) {
    Keymap keymap;
    keymap.add_bindings({
        binding("ctrl-k ctrl-s", AnyAction(SaveFile{}), "Workspace"),
        binding("ctrl-k", AnyAction(ToggleCommandPalette{}), "Workspace"),
        binding("ctrl-j", AnyAction(Quit{}), "Editor"),
        binding("ctrl-j ctrl-j", AnyAction(NewTask{}), "Workspace"),
        binding("ctrl-x ctrl-c", AnyAction(Quit{}), "Workspace"),
        binding("ctrl-x ctrl-c", std::nullopt, "Editor"),
    });
    auto workspace = stack_of({"Workspace"});
    auto editor = stack_of({"Workspace", "Editor"});

    // The chord and the single keystroke both match at depth 1, so the result is pending and also
    // carries the palette action. That the single keystroke was bound later does not cancel the
    // wait; only the deeper binding in the ctrl-j case does.
    KeymapMatch prefix = keymap.match(typed("ctrl-k"), workspace);
    EXPECT_TRUE(prefix.pending);
    EXPECT_EQ(names(prefix), (Names{"workspace::ToggleCommandPalette"}));
    KeymapMatch whole = keymap.match(typed("ctrl-k ctrl-s"), workspace);
    EXPECT_FALSE(whole.pending);
    EXPECT_EQ(names(whole), (Names{"files::SaveFile"}));
    // Pending depends on the context too: on an empty stack the Workspace chord cannot apply.
    EXPECT_FALSE(keymap.match(typed("ctrl-k"), {}).pending);

    // A deeper binding of the prefix wins over a shallower chord.
    KeymapMatch deeper = keymap.match(typed("ctrl-j"), editor);
    EXPECT_FALSE(deeper.pending);
    EXPECT_EQ(names(deeper), (Names{"workspace::Quit"}));
    // Without Editor the Quit binding does not apply, so the chord is open again.
    EXPECT_TRUE(keymap.match(typed("ctrl-j"), workspace).pending);

    // An unbound chord leaves nothing to wait for.
    EXPECT_TRUE(keymap.match(typed("ctrl-x"), workspace).pending);
    EXPECT_FALSE(keymap.match(typed("ctrl-x"), editor).pending);
}

TEST(Keymap, BindingsOfAnActionForLabels) {
    Keymap keymap;
    std::uint64_t before = keymap.version();
    keymap.add_bindings({
        binding("secondary-shift-p", AnyAction(ToggleCommandPalette{}), "Workspace"),
        binding("secondary-k", AnyAction(ToggleCommandPalette{}), "Workspace && !Terminal"),
        binding("ctrl-q", AnyAction(Quit{})),
        binding("ctrl-q", std::nullopt),
        binding("ctrl-t", AnyAction(SendKey{"tab"})),
    });
    // Only a difference is required, not a particular step.
    EXPECT_NE(keymap.version(), before);

    // The most recently added binding comes first, hence Ctrl+K before Ctrl+Shift+P. Quit has none
    // left, because the later unbinding of ctrl-q outranks its binding. SendKey is compared with
    // its data, so "enter" does not find the binding for "tab".
    auto palette = keymap.bindings_for_action(AnyAction(ToggleCommandPalette{}));
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(keystrokes_label(palette[0]->keystrokes), "Ctrl+K");
    EXPECT_EQ(keystrokes_label(palette[1]->keystrokes), "Ctrl+Shift+P");
    EXPECT_TRUE(keymap.bindings_for_action(AnyAction(Quit{})).empty());
    EXPECT_EQ(keymap.bindings_for_action(AnyAction(SendKey{"tab"})).size(), 1u);
    EXPECT_TRUE(keymap.bindings_for_action(AnyAction(SendKey{"enter"})).empty());

    // In a context the label is the last bound binding that applies there.
    const std::vector<KeyContext> workspace{KeyContext("Workspace")};
    const std::vector<KeyContext> terminal{KeyContext("Workspace"), KeyContext("Terminal")};
    const AnyAction open_palette(ToggleCommandPalette{});
    EXPECT_EQ(keystrokes_label(keymap.binding_for_action_in(open_palette, workspace)->keystrokes), "Ctrl+K");
    // The later binding excludes Terminal, so the lookup falls back to the earlier one.
    EXPECT_EQ(keystrokes_label(keymap.binding_for_action_in(open_palette, terminal)->keystrokes), "Ctrl+Shift+P");
    // Both palette bindings need Workspace, so an empty stack gives a null pointer, which a caller
    // has to test before reading the keystrokes.
    EXPECT_EQ(keymap.binding_for_action_in(open_palette, {}), nullptr);
    EXPECT_EQ(keystrokes_label(keymap.binding_for_action_in(AnyAction(SendKey{"tab"}), {})->keystrokes), "Ctrl+T");

    keymap.clear();
    EXPECT_TRUE(keymap.bindings().empty());
}

TEST(Keymap, BindingTextsThatDoNotParseAreErrors) {
    // The error kind tells which of the two texts was refused: the keystrokes here, the predicate
    // below.
    auto bad_keys = KeyBinding::make("ctrl-", AnyAction(Quit{}));
    ASSERT_FALSE(bad_keys);
    EXPECT_TRUE(bad_keys.error().is(KeysErrorKind::InvalidKeystroke));
    auto bad_context = KeyBinding::make("ctrl-q", AnyAction(Quit{}), "Workspace &&");
    ASSERT_FALSE(bad_context);
    EXPECT_TRUE(bad_context.error().is(KeysErrorKind::InvalidPredicate));
}

}  // namespace
}  // namespace gui
