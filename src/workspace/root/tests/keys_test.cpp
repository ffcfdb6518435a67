/*
 * Checks the workspace's default key bindings first as plain data and then by pressing them in a
 * test window. The data tests compare contexts, table order, parse errors and the keys a desktop
 * keeps, with no application running. The fixture then loads the bindings into one keymap, draws a
 * small tree of nested key contexts around a live terminal, and puts a listener for each bound
 * action type on the root. A press moves the focus, redraws, sends the key and returns the name
 * that reached the root, so one row can be tried both outside and inside the terminal.
 */
#include "workspace/root/keys.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <set>

#include "documents/actions.h"
#include "files_views/files_keymap.h"
#include "gui/input.h"
#include "gui/keys/action.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "terminal/terminal.h"
#include "terminal_views/terminal_actions.h"
#include "terminal_views/terminal_view.h"
#include "test_support/temp_dir.h"
#include "theme/themes.h"
#include "workspace/root/actions.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

// The rule has three parts. A single Ctrl keystroke without Shift or Alt gets "!Terminal", joined
// to a "Workspace" base with "&&" or standing alone when there is no base. Ctrl+Tab, Ctrl+` and
// two-step chords such as "ctrl-k ctrl-s" keep their base as it is. So does a base other than the
// workspace's, such as "Editor".
TEST(WorkspaceKeys, plain_ctrl_keys_stay_out_of_terminals) {
    struct Case {
        std::string_view keystroke;
        std::optional<std::string_view> base;
        std::optional<std::string> context;
    };
    // "secondary--" and "secondary-+" have a separator character as the key itself, so they check
    // that the key is read apart from the modifiers. "secondary-shift-=" has Shift and no base,
    // and so ends with no context.
    const Case cases[] = {
        {"secondary-b", "Workspace", "Workspace && !Terminal"},
        {"ctrl-b", "Workspace", "Workspace && !Terminal"},
        {"secondary-q", std::nullopt, "!Terminal"},
        {"secondary-alt-b", "Workspace", "Workspace"},
        {"secondary-shift-j", "Workspace", "Workspace"},
        {"secondary-shift-=", std::nullopt, std::nullopt},
        {"ctrl-tab", "Workspace", "Workspace"},
        {"ctrl-`", "Workspace", "Workspace"},
        {"ctrl-k ctrl-s", "Workspace", "Workspace"},
        {"alt-b", "Workspace", "Workspace"},
        {"secondary-b", "Editor", "Editor"},
        {"secondary--", std::nullopt, "!Terminal"},
        {"secondary-+", std::nullopt, "!Terminal"},
        {"ctrl-k ctrl-s", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context_outside_terminal(c.keystroke, c.base), c.context) << c.keystroke;
    }
}

// Rows are matched by position, so a binding added, removed or moved in the workspace's table
// needs the same change here. One action may have several rows: ZoomIn has three keys and
// ToggleTerminal two.
TEST(WorkspaceKeys, the_table_binds_in_its_order_with_each_key_s_context) {
    struct Row {
        std::string_view keystroke;
        std::string_view action;
        std::optional<std::string_view> context;
    };
    // The three contexts differ in reach: the first also matches inside a terminal within the
    // workspace, the second stops at the terminal, and the third needs no workspace at all.
    constexpr std::string_view in = "Workspace";
    constexpr std::string_view outside = "Workspace && !Terminal";
    constexpr std::string_view anywhere_but = "!Terminal";
    const Row rows[] = {
        {"ctrl-shift-p", "workspace::ToggleCommandPalette", in},
        {"ctrl-k", "workspace::ToggleCommandPalette", outside},
        {"ctrl-o", "workspace::AddProject", outside},
        {"ctrl-n", "workspace::NewSession", outside},
        {"ctrl-;", "workspace::SideChat", outside},
        {"ctrl-shift-k", "workspace::SearchChats", in},
        {"ctrl-b", "workspace::ToggleSidebar", outside},
        {"ctrl-`", "workspace::ToggleTerminal", in},
        {"ctrl-j", "workspace::ToggleTerminal", outside},
        {"ctrl-alt-b", "workspace::ToggleContextPanel", in},
        {"ctrl-shift-j", "workspace::ToggleZoom", in},
        {"ctrl-1", "workspace::ShowFiles", outside},
        {"ctrl-2", "workspace::ShowChanges", outside},
        {"ctrl-4", "workspace::ShowTerminal", outside},
        {"ctrl-5", "workspace::ShowBrowser", outside},
        {"ctrl-6", "workspace::ShowDevices", outside},
        {"ctrl-7", "workspace::ShowRuns", outside},
        {"ctrl-8", "workspace::ShowPulls", outside},
        {"ctrl-9", "workspace::ShowTests", outside},
        {"ctrl-shift-s", "workspace::CaptureToChat", in},
        {"ctrl-,", "workspace::OpenSettings", outside},
        {"ctrl-/", "workspace::ShowShortcuts", outside},
        {"ctrl-q", "workspace::Quit", anywhere_but},
        {"ctrl-=", "workspace::ZoomIn", anywhere_but},
        {"ctrl-+", "workspace::ZoomIn", anywhere_but},
        {"ctrl-shift-=", "workspace::ZoomIn", std::nullopt},
        {"ctrl--", "workspace::ZoomOut", anywhere_but},
        {"ctrl-0", "workspace::ResetZoom", anywhere_but},
        {"ctrl-e", "workspace::SwitchWorkspace", outside},
        {"ctrl-tab", "workspace::PreviousWorkspace", in},
        {"ctrl-shift-a", "workspace::ShowWorkspacesView", in},
        {"ctrl-shift-e", "workspace::ShowWorkspacesView", in},
        {"ctrl-shift-d", "workspace::ShowChatsView", in},
        {"ctrl-shift-g", "workspace::ShowGitHubView", in},
    };
    const auto bindings = bind_workspace_keys();
    // Stops the test on a different count, because the loop below indexes rows by the position in
    // bindings.
    ASSERT_EQ(bindings.size(), std::size(rows));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const gui::KeyBinding& b = bindings[i];
        EXPECT_EQ(gui::keystrokes_to_string(b.keystrokes), rows[i].keystroke) << i;
        EXPECT_EQ(b.action->name(), rows[i].action) << rows[i].keystroke;
        // A binding without a predicate stays nullopt here, which differs from an empty context
        // string. Ctrl+Shift+= is the one row that expects it.
        std::optional<std::string> context;
        if (b.predicate) context = b.predicate->to_string();
        EXPECT_EQ(context, rows[i].context) << rows[i].keystroke;
    }

    // These come from a separate list that the fixture below adds after the files keymap. The size
    // is asserted before the fixed indexes are used.
    const auto extra = start_up_bindings();
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_TRUE(extra[0].action->is<files::CloseFile>());
    EXPECT_EQ(extra[0].predicate->to_string(), "!Terminal");
    EXPECT_TRUE(extra[1].action->is<files::SaveFile>());
    // Saving needs a workspace around the focus, while closing a file is merely kept out of
    // terminals.
    EXPECT_EQ(extra[1].predicate->to_string(), "Workspace && !Terminal");
}

// Both ways a default binding can be malformed come back as an error value: an unknown modifier in
// the keystroke, and a context that ends after "&&". bindings_or_stop is what turns such an error
// into the end of the process.
TEST(WorkspaceKeys, a_key_that_does_not_read_is_an_error_that_stops_the_start) {
    auto bad_key = default_binding("secondary-hyper-k", gui::AnyAction(ShowFiles{}), "Workspace");
    ASSERT_FALSE(bad_key);
    // The text is looked for in the whole chain of causes, and it ends at "does not read: " so
    // that the parser's own wording may change without failing this test.
    EXPECT_NE(bad_key.error().with_causes().find("The default key \"secondary-hyper-k\" does not read: "),
              std::string::npos)
        << bad_key.error().with_causes();
    auto bad_context = default_binding("secondary-shift-k", gui::AnyAction(ShowFiles{}), "Workspace &&");
    ASSERT_FALSE(bad_context);

    // The threadsafe style starts the test program anew for the death check instead of continuing
    // in a bare fork, so the child runs this test from its beginning up to the statement that must
    // die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against what the dying process writes to standard error, so the
    // message has to name the key at fault.
    EXPECT_DEATH(bindings_or_stop(std::unexpected(std::move(bad_key).error())), "secondary-hyper-k");
}

// Neighbouring cases mark the limits of the rule. Alt+F4 is taken but Ctrl+F4 is free, Alt+Tab is
// taken but Ctrl+Tab is free, and Ctrl+Alt+T is taken but Ctrl+Alt+B is free. The workspace binds
// both Ctrl+Tab and Ctrl+Alt+B, so those two must stay free.
TEST(WorkspaceKeys, the_desktop_s_own_keys_are_told_apart) {
    struct Case {
        std::string_view keystroke;
        bool taken;
    };
    const Case cases[] = {
        {"super-l", true},         {"platform-shift-s", true}, {"alt-tab", true},     {"alt-shift-tab", true},
        {"alt-space", true},       {"alt-f4", true},           {"alt-f10", true},     {"ctrl-alt-t", true},
        {"ctrl-alt-delete", true}, {"ctrl-alt-left", true},    {"ctrl-alt-f2", true}, {"ctrl-alt-b", false},
        {"ctrl-tab", false},       {"ctrl-f4", false},         {"alt-f", false},      {"ctrl-shift-t", false},
        {"alt-left", false},       {"ctrl-alt-r", false},      {"f12", false},
    };
    for (const Case& c : cases) {
        auto keystroke = gui::Keystroke::parse(c.keystroke);
        // Asserted because the parsed keystroke is dereferenced on the next line.
        ASSERT_TRUE(keystroke) << c.keystroke;
        EXPECT_EQ(taken_by_desktop(*keystroke), c.taken) << c.keystroke;
    }
}

// Workspace actions compare by type alone: one built from null and one built from an object with a
// key "a" are equal, while ZoomIn and ZoomOut differ.
TEST(WorkspaceActions, are_built_from_any_arguments_and_equal_by_type) {
    const auto& registry = gui::ActionRegistry::global();
    // Registers the type by its name, which the builds and the lookup below rely on.
    QM_REGISTER_ACTION(ShowFiles);
    auto from_null = registry.build("workspace::ShowFiles", nullptr);
    auto from_object = registry.build("workspace::ShowFiles", base::Json{{"a", 1}});
    ASSERT_TRUE(from_null && from_object);
    EXPECT_EQ(*from_null, *from_object);
    EXPECT_EQ(gui::AnyAction(ZoomIn{}), gui::AnyAction(ZoomIn{}));
    EXPECT_FALSE(gui::AnyAction(ZoomIn{}) == gui::AnyAction(ZoomOut{}));
    EXPECT_TRUE(registry.find("workspace::ShowFiles")->description.empty());
}

}  // namespace
}  // namespace workspace

namespace workspace {
namespace {

// A workspace window's root with what the keys must tell apart inside it: a
// real terminal, an editor's input and the files panel's tree. Every action
// that reaches one of them is written down with where it arrived.
class KeysPressed : public ::testing::Test {
protected:
    // The keymap is installed as a global before the later bindings, because update_global changes
    // the one already there. Everything the view draws from, the terminal included, exists before
    // the window is made on the last line.
    KeysPressed() {
        app.set_global(theme::FontSetup{std::make_shared<testing::NoFonts>(), {}});
        theme::Themes::init(app);
        services.install(app);
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(terminal::terminal_key_bindings());
        keymap.add_bindings(documents::key_bindings());
        app.set_global(std::move(keymap));
        app.update_global<gui::Keymap>([](gui::Keymap& k) { k.add_bindings(bind_workspace_keys()); });
        // By the rule tested above, "secondary-p" with the base "Workspace" gives "Workspace &&
        // !Terminal", the context handed to the files keymap.
        files::register_files_keymap(app, context_outside_terminal("secondary-p", "Workspace"));
        app.update_global<gui::Keymap>([](gui::Keymap& k) { k.add_bindings(start_up_bindings()); });

        platform::EnvironmentMap env{{"HOME", folder.path().string()}, {"PATH", "/usr/bin:/bin"}};
        // Without arguments cat reads its input until that ends, so a program is still running
        // behind the terminal while the keys are pressed.
        auto started = terminal::Terminal::spawn(
            {.program = "/bin/cat", .arguments = {}, .cwd = folder.path(), .extra_env = {}}, env);
        EXPECT_TRUE(started) << started.error().with_causes();
        auto shell = app.new_entity<terminal::Terminal>([&](runtime::Context<terminal::Terminal>& cx) {
            return terminal::Terminal::make(std::move(*started), cx);
        });
        terminal_view.emplace(app.new_entity<terminal::TerminalView>(
            [&](runtime::Context<terminal::TerminalView>& cx) { return terminal::TerminalView::make(shell, cx); }));

        // Builds the tree on each draw. The focus handles sit on the innermost elements, so a key
        // pressed in the editor sees Input inside FileView inside Workspace, and one in the tree
        // sees FileTree inside FilesPanel inside Workspace. The fixed heights, 40 + 40 + 300 = 380
        // px, fit in the 600 px window.
        auto view = gui::testing::make_view(app, [this](gui::Window&) {
            gui::Element editor = gui::div()
                                      .key_context("FileView")
                                      .h(gui::px(40))
                                      .child(gui::div().key_context("Input").track_focus(editor_focus).size_full());
            gui::Element tree = gui::div()
                                    .key_context("FilesPanel")
                                    .h(gui::px(40))
                                    .child(gui::div().key_context("FileTree").track_focus(tree_focus).size_full());
            // The listeners go on the outermost element, so an action started from any of the
            // focus places can bubble up to them.
            return record(gui::div()
                              .id("root")
                              .key_context("Workspace")
                              .track_focus(root_focus)
                              .flex_col()
                              .size_full()
                              .child(std::move(editor))
                              .child(std::move(tree))
                              .child(gui::div().h(gui::px(300)).w(gui::px(600)).child(gui::view(*terminal_view))));
        });
        window.emplace(app, view, QSizeF(800, 600));
    }
    // The window goes first because its view dereferences terminal_view when it draws. The last
    // run lets work queued by the two resets finish while the application still exists.
    ~KeysPressed() override {
        window.reset();
        terminal_view.reset();
        app.run_until_idle();
    }

    // Every action the key map names, heard where it bubbles out at the root.
    gui::Element record(gui::Element root) {
        // A set, since several keys may run one action. With one listener per binding, a single
        // press of a ZoomIn key would be heard three times and press() would report a failure.
        std::set<gui::ActionTypeId> types;
        for (const gui::KeyBinding& b : app.global<gui::Keymap>().bindings())
            if (b.action) types.insert(b.action->type_id());
        for (gui::ActionTypeId type : types) {
            root.set([&](gui::ElementNode& n) {
                // The type is captured by value for each listener, and the name is taken from the
                // action that arrives, not from the binding.
                n.interact().actions.push_back({type, gui::DispatchPhase::Bubble,
                                                [this](const gui::AnyAction& action, gui::ActionEvent&, gui::Window&,
                                                       runtime::App&) { heard.emplace_back(action.name()); }});
            });
        }
        return root;
    }
    // The one action that `keys` ran with the focus on `where`, "" for none.
    std::string press(std::string_view keys, const gui::FocusHandle& where) {
        where.focus(window->window());
        // Drawn after the focus has moved and before the key is sent, since drawing is what builds
        // the tree with its contexts and listeners.
        window->draw();
        // Cleared for each press, so a name left from the previous one cannot pass for this one's
        // result.
        heard.clear();
        window->press(keys);
        // A second action is a failure even if the first is the expected one. The first name is
        // still returned, so the caller's own comparison also runs.
        if (heard.size() > 1) ADD_FAILURE() << keys << " ran " << heard.size() << " actions";
        return heard.empty() ? std::string() : heard.front();
    }

    // Declared first and so destroyed last, after the members that hold entities or windows made
    // from it.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir folder;
    // Empty until the constructor body has a terminal to show, and reset by the destructor ahead
    // of the members' own destruction.
    std::optional<runtime::Entity<terminal::TerminalView>> terminal_view;
    gui::FocusHandle root_focus;
    gui::FocusHandle editor_focus;
    gui::FocusHandle tree_focus;
    std::optional<gui::testing::TestWindow> window;
    // Action names in the order they reached the root. The listeners write it and press() reads
    // it.
    std::vector<std::string> heard;
};

// Unlike the table test, this one goes through dispatch with the other keymaps loaded too, so it
// also notices a binding from elsewhere that takes one of these keys.
TEST_F(KeysPressed, each_default_key_runs_its_action_and_plain_ctrl_keys_stay_with_the_terminal) {
    struct Row {
        std::string_view keys;
        std::string_view action;
        // Whether the key still reaches the window inside a terminal.
        bool in_terminal;
    };
    // in_terminal follows the context rule: true for workspace rows with Shift or Alt and for
    // Ctrl+Tab and Ctrl+`, false for the other plain Ctrl keys. A key added to the workspace's
    // table needs a row here as well.
    const Row rows[] = {
        {"ctrl-shift-p", "workspace::ToggleCommandPalette", true},
        {"ctrl-k", "workspace::ToggleCommandPalette", false},
        {"ctrl-o", "workspace::AddProject", false},
        {"ctrl-n", "workspace::NewSession", false},
        {"ctrl-;", "workspace::SideChat", false},
        {"ctrl-shift-k", "workspace::SearchChats", true},
        {"ctrl-b", "workspace::ToggleSidebar", false},
        {"ctrl-`", "workspace::ToggleTerminal", true},
        {"ctrl-j", "workspace::ToggleTerminal", false},
        {"ctrl-alt-b", "workspace::ToggleContextPanel", true},
        {"ctrl-shift-j", "workspace::ToggleZoom", true},
        {"ctrl-1", "workspace::ShowFiles", false},
        {"ctrl-2", "workspace::ShowChanges", false},
        {"ctrl-4", "workspace::ShowTerminal", false},
        {"ctrl-5", "workspace::ShowBrowser", false},
        {"ctrl-6", "workspace::ShowDevices", false},
        {"ctrl-7", "workspace::ShowRuns", false},
        {"ctrl-8", "workspace::ShowPulls", false},
        {"ctrl-9", "workspace::ShowTests", false},
        {"ctrl-shift-s", "workspace::CaptureToChat", true},
        {"ctrl-,", "workspace::OpenSettings", false},
        {"ctrl-/", "workspace::ShowShortcuts", false},
        {"ctrl-q", "workspace::Quit", false},
        {"ctrl-=", "workspace::ZoomIn", false},
        {"ctrl-+", "workspace::ZoomIn", false},
        {"ctrl-shift-=", "workspace::ZoomIn", true},
        {"ctrl--", "workspace::ZoomOut", false},
        {"ctrl-0", "workspace::ResetZoom", false},
        {"ctrl-e", "workspace::SwitchWorkspace", false},
        {"ctrl-tab", "workspace::PreviousWorkspace", true},
        {"ctrl-shift-a", "workspace::ShowWorkspacesView", true},
        {"ctrl-shift-e", "workspace::ShowWorkspacesView", true},
        {"ctrl-shift-d", "workspace::ShowChatsView", true},
        {"ctrl-shift-g", "workspace::ShowGitHubView", true},
        {"ctrl-p", "files::QuickOpen", false},
        {"ctrl-t", "files::GoToSymbol", false},
        {"ctrl-shift-f", "files::FindInProject", false},
        {"ctrl-s", "files::SaveFile", false},
    };
    // The terminal view has a focus handle of its own, so it is read from the entity instead of
    // being one of the fixture's three.
    const gui::FocusHandle& in_terminal = terminal_view->read(app).focus_handle();
    for (const Row& row : rows) {
        // For Ctrl+B the root press gives "workspace::ToggleSidebar" and the terminal press gives
        // "", while Ctrl+Shift+P gives the same action in both places.
        EXPECT_EQ(press(row.keys, root_focus), row.action) << row.keys;
        // What stays with the terminal goes to its program, or to its own
        // find for Ctrl+Shift+F: nothing reaches the window.
        EXPECT_EQ(press(row.keys, in_terminal), row.in_terminal ? row.action : "") << row.keys << " in a terminal";
    }

    // Deeper contexts take the same keys for their own commands.
    EXPECT_EQ(press("ctrl-/", editor_focus), "files::ToggleComment");
    // At the root the same key runs "workspace::SearchChats", as the table above shows.
    EXPECT_EQ(press("ctrl-shift-k", editor_focus), "files::DeleteLine");
    // The files tree makes a new file where the root would start a new session.
    EXPECT_EQ(press("ctrl-n", tree_focus), "files::NewFile");
    // Ctrl+3 is the gap between Ctrl+2 and Ctrl+4 in the table, so nothing may run.
    EXPECT_EQ(press("ctrl-3", root_focus), "");
}

}  // namespace
}  // namespace workspace
