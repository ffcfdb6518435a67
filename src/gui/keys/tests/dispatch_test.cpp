#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/keys/dispatch.h"
#include "test_actions.h"

namespace gui {
namespace {

using namespace gui::testing;

Keystroke key(const char* text) { return Keystroke::parse(text).value(); }

KeyBinding binding(const char* keys, AnyAction action, std::optional<std::string_view> predicate = {}) {
    return KeyBinding::make(keys, std::move(action), predicate).value();
}

// A workspace window: the root, a pane, and the focused element, with every
// listener writing what it saw into one log.
class DispatchTest : public ::testing::Test {
protected:
    template <ActionType A>
    auto record(std::string what, bool stop = false, bool pass = false) {
        return [this, what = std::move(what), stop, pass](const A&, ActionEvent& event) {
            log.push_back(what);
            if (stop) event.stop_propagation();
            if (pass) event.propagate();
        };
    }

    std::vector<FocusNode> workspace_path(const char* focused_context) {
        std::vector<FocusNode> path(3);
        path[0].key_context = KeyContext("Workspace");
        path[1].key_context = KeyContext("Pane");
        path[2].key_context = KeyContext::parse(focused_context).value();
        return path;
    }

    std::vector<std::string> log;
};

TEST_F(DispatchTest, CaptureRunsFromTheRootDownThenBubbleFromTheFocusUp) {
    auto path = workspace_path("Editor");
    path[0].capture_action<NewTask>(record<NewTask>("root capture"));
    path[2].capture_action<NewTask>(record<NewTask>("editor capture"));
    path[1].capture_action<NewTask>(record<NewTask>("pane capture"));
    path[0].on_action<NewTask>(record<NewTask>("root bubble"));
    path[1].on_action<NewTask>(record<NewTask>("pane bubble", false, true));
    path[2].on_action<NewTask>(record<NewTask>("editor bubble", false, true));
    path[2].on_action<Quit>(record<Quit>("editor quit"));

    EXPECT_TRUE(dispatch_action(AnyAction(NewTask{}), path));
    EXPECT_EQ(log, (std::vector<std::string>{"root capture", "pane capture", "editor capture", "editor bubble",
                                             "pane bubble", "root bubble"}));
}

TEST_F(DispatchTest, AListenerStopsTheAction) {
    auto path = workspace_path("Editor");
    path[1].capture_action<NewTask>(record<NewTask>("pane capture", true));
    path[2].on_action<NewTask>(record<NewTask>("editor bubble"));
    EXPECT_TRUE(dispatch_action(AnyAction(NewTask{}), path));
    EXPECT_EQ(log, (std::vector<std::string>{"pane capture"}));

    log.clear();
    path[1].action_listeners.clear();
    path[1].on_action<NewTask>(record<NewTask>("pane bubble"));
    EXPECT_TRUE(dispatch_action(AnyAction(NewTask{}), path));
    EXPECT_EQ(log, (std::vector<std::string>{"editor bubble"}));
}

TEST_F(DispatchTest, AppWideHandlersTakeWhatThePathLeaves) {
    auto path = workspace_path("Editor");
    path[2].on_action<Quit>(record<Quit>("editor passes", false, true));
    AppActionHandlers app;
    app.on_action<Quit>(record<Quit>("app quit"));

    EXPECT_TRUE(dispatch_action(AnyAction(Quit{}), path, &app));
    EXPECT_EQ(log, (std::vector<std::string>{"editor passes", "app quit"}));
    EXPECT_FALSE(dispatch_action(AnyAction(NewTask{}), path, &app));
    EXPECT_TRUE(dispatch_action(AnyAction(Quit{}), {}, &app));
}

TEST_F(DispatchTest, BoundKeysReachTheirActionsAndTheRestFallThroughToTypedInput) {
    Keymap keymap;
    keymap.add_bindings({
        binding("secondary-n", AnyAction(NewTask{}), "Workspace && !Terminal"),
        binding("ctrl-tab", AnyAction(Quit{}), "Workspace"),
        binding("ctrl-shift-5", AnyAction(SaveFile{}), "Terminal"),
    });
    auto path = workspace_path("Terminal");
    path[0].on_action<NewTask>(record<NewTask>("new task"));
    path[0].on_action<Quit>(record<Quit>("quit"));
    path[2].on_action<SaveFile>(record<SaveFile>("split"));
    // The terminal sends control keys as bytes and leaves printable ones to
    // typed input.
    path[2].on_key_down([this](KeyDownEvent& event) {
        if (event.keystroke().modifiers.control) {
            log.push_back("terminal " + event.keystroke().to_string());
            event.stop_propagation();
        }
    });
    KeyDispatcher dispatcher;

    KeyDispatch ctrl_n = dispatcher.dispatch(key("ctrl-n"), keymap, path);
    EXPECT_TRUE(ctrl_n.handled);
    KeyDispatch ctrl_tab = dispatcher.dispatch(key("ctrl-tab"), keymap, path);
    EXPECT_TRUE(ctrl_tab.handled);
    KeyDispatch typed_a = dispatcher.dispatch(key("a"), keymap, path);
    EXPECT_FALSE(typed_a.handled);
    EXPECT_FALSE(typed_a.pending);
    Keystroke shifted_percent = key("ctrl-shift-%");
    EXPECT_TRUE(dispatcher.dispatch(shifted_percent, keymap, path).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"terminal ctrl-n", "quit", "split"}));

    log.clear();
    auto editor = workspace_path("Editor");
    editor[0].on_action<NewTask>(record<NewTask>("new task"));
    EXPECT_TRUE(dispatcher.dispatch(key("ctrl-n"), keymap, editor).handled);
    // Bound, but nothing on this path answers it.
    EXPECT_FALSE(dispatcher.dispatch(key("ctrl-tab"), keymap, editor).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"new task"}));
}

TEST_F(DispatchTest, AnUnansweredBindingLeavesTheKeyToTheNextBinding) {
    Keymap keymap;
    keymap.add_bindings({
        binding("enter", AnyAction(Confirm{}), "Dialog"),
        binding("enter", AnyAction(SendKey{"enter"}), "Terminal"),
    });
    std::vector<FocusNode> path(2);
    path[0].key_context = KeyContext("Dialog");
    path[0].on_action<Confirm>(record<Confirm>("confirm"));
    path[1].key_context = KeyContext("Terminal");
    bool focused = true;
    path[1].on_action<SendKey>([&](const SendKey& action, ActionEvent& event) {
        if (!focused) return event.propagate();
        log.push_back("shell " + action.key);
    });
    KeyDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.dispatch(key("enter"), keymap, path).handled);
    focused = false;
    EXPECT_TRUE(dispatcher.dispatch(key("enter"), keymap, path).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"shell enter", "confirm"}));
}

TEST_F(DispatchTest, ChordsWaitForTheirNextKeystroke) {
    Keymap keymap;
    keymap.add_bindings({
        binding("ctrl-k ctrl-s", AnyAction(SaveFile{}), "Workspace"),
        binding("ctrl-k", AnyAction(ToggleCommandPalette{}), "Workspace"),
        binding("ctrl-x ctrl-c", AnyAction(Quit{}), "Workspace"),
    });
    auto path = workspace_path("Editor");
    path[0].on_action<SaveFile>(record<SaveFile>("save"));
    path[0].on_action<ToggleCommandPalette>(record<ToggleCommandPalette>("palette"));
    path[0].on_action<Quit>(record<Quit>("quit"));
    path[2].on_key_down([this](KeyDownEvent& event) {
        if (event.keystroke().key == "x") return;
        log.push_back("key " + event.keystroke().to_string());
        event.stop_propagation();
    });
    KeyDispatcher dispatcher;

    KeyDispatch first = dispatcher.dispatch(key("ctrl-k"), keymap, path);
    EXPECT_TRUE(first.handled);
    EXPECT_TRUE(first.pending);
    EXPECT_EQ(dispatcher.pending().size(), 1u);
    EXPECT_TRUE(log.empty());
    KeyDispatch second = dispatcher.dispatch(key("ctrl-s"), keymap, path);
    EXPECT_TRUE(second.handled);
    EXPECT_FALSE(second.pending);
    EXPECT_TRUE(dispatcher.pending().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));

    // Pressing a modifier by itself in between keeps the chord.
    log.clear();
    dispatcher.dispatch(key("ctrl-k"), keymap, path);
    EXPECT_TRUE(dispatcher.dispatch(key("ctrl-control"), keymap, path).pending);
    EXPECT_TRUE(dispatcher.dispatch(key("ctrl-s"), keymap, path).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));

    // A key that does not go on with the chord ends it: the prefix acts on its
    // own, then the key does.
    log.clear();
    dispatcher.dispatch(key("ctrl-k"), keymap, path);
    KeyDispatch broken = dispatcher.dispatch(key("ctrl-b"), keymap, path);
    EXPECT_TRUE(broken.handled);
    EXPECT_TRUE(broken.unhandled_before.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"palette", "key ctrl-b"}));

    // A prefix bound to nothing on its own is typed input when the chord ends.
    log.clear();
    dispatcher.dispatch(key("ctrl-x"), keymap, path);
    KeyDispatch typed = dispatcher.dispatch(key("y"), keymap, path);
    EXPECT_TRUE(typed.handled);
    ASSERT_EQ(typed.unhandled_before.size(), 1u);
    EXPECT_EQ(typed.unhandled_before[0].to_string(), "ctrl-x");
    EXPECT_EQ(log, (std::vector<std::string>{"key y"}));

    // A key that ends one chord can begin the next.
    log.clear();
    dispatcher.dispatch(key("ctrl-x"), keymap, path);
    EXPECT_TRUE(dispatcher.dispatch(key("ctrl-k"), keymap, path).pending);
    EXPECT_TRUE(dispatcher.dispatch(key("ctrl-s"), keymap, path).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));

    // Waiting too long: the prefix on its own.
    log.clear();
    dispatcher.dispatch(key("ctrl-k"), keymap, path);
    KeyDispatch flushed = dispatcher.flush_pending(path);
    EXPECT_TRUE(flushed.handled);
    EXPECT_TRUE(dispatcher.pending().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"palette"}));
    dispatcher.dispatch(key("ctrl-x"), keymap, path);
    EXPECT_EQ(dispatcher.flush_pending(path).unhandled_before.size(), 1u);
    dispatcher.dispatch(key("ctrl-x"), keymap, path);
    dispatcher.cancel_pending();
    EXPECT_TRUE(dispatcher.pending().empty());
}

TEST_F(DispatchTest, KeyDownListenersRunCaptureFirst) {
    auto path = workspace_path("Editor");
    path[2].on_key_down([this](KeyDownEvent& event) {
        log.push_back("editor bubble");
        event.stop_propagation();
    });
    path[0].on_key_down([this](KeyDownEvent&) { log.push_back("root bubble"); });
    path[0].capture_key_down([this](KeyDownEvent&) { log.push_back("root capture"); });
    path[1].capture_key_down([this](KeyDownEvent&) { log.push_back("pane capture"); });
    KeyDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.dispatch(key("up"), Keymap(), path).handled);
    EXPECT_EQ(log, (std::vector<std::string>{"root capture", "pane capture", "editor bubble"}));
}

}  // namespace
}  // namespace gui
