/*
 * Drives a workspace window through key presses and dispatched actions, and checks which
 * workspace, front view and tool end up showing. The Routing fixture opens a window on workspace a
 * and switches it to b, so its tests begin with b current and a previous. Tests change the root
 * through in_root or by sending commands, let the app settle by running it until idle or drawing,
 * then read the result back through root() and tool_of(). The first test needs no window: it only
 * looks keys up in a keymap. The test with a saved account starts from the plainer root fixture,
 * because the account has to be stored before the window opens.
 */
#include "workspace/root/routing.h"
#include "slides_views/decks.h"

#include <gtest/gtest.h>

#include "agent/connection/profiles.h"
#include "github/accounts.h"
#include "github_view/queue.h"
#include "gui/keys/keymap.h"
#include "platform/environment.h"
#include "test_support/environment.h"
#include "workspace/root/actions.h"
#include "workspace/root/keys.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

// Only the lookup is tested here. A stack of key contexts stands for the place of the focus, and
// the name of the first matching action is compared with the expected one.
TEST(WindowKeys, bindings_apply_by_where_the_focus_is) {
    gui::Keymap keymap;
    keymap.add_bindings(bind_workspace_keys());
    keymap.add_bindings(start_up_bindings());
    // A stack runs from the outermost context to the innermost, so the terminal's own context
    // comes last, and back() names the innermost one in a failure message. The third stack has no
    // "Workspace" at all, which shows which bindings hold outside a workspace window.
    const std::vector<gui::KeyContext> in_window{gui::KeyContext("Workspace")};
    const std::vector<gui::KeyContext> in_terminal{gui::KeyContext("Workspace"), gui::KeyContext("Terminal")};
    const std::vector<gui::KeyContext> elsewhere{gui::KeyContext("Companion")};
    struct Case {
        std::string_view keys;
        const std::vector<gui::KeyContext>* stack;
        // No value means that the keys must match no binding on that stack.
        std::optional<std::string_view> action;
    };
    // The same keys appear with different stacks to show where a binding stops. Ctrl+1 shows the
    // files from the window but matches nothing once "Terminal" is on the stack, while Ctrl+`
    // matches even there. Ctrl+Q and Ctrl+W match on the "Companion" stack, yet not inside a
    // terminal.
    const Case cases[] = {
        {"ctrl-1", &in_window, "workspace::ShowFiles"},
        {"ctrl-1", &in_terminal, std::nullopt},
        {"ctrl-j", &in_terminal, std::nullopt},
        {"ctrl-`", &in_terminal, "workspace::ToggleTerminal"},
        {"ctrl-tab", &in_terminal, "workspace::PreviousWorkspace"},
        {"ctrl-shift-p", &in_terminal, "workspace::ToggleCommandPalette"},
        {"ctrl-1", &elsewhere, std::nullopt},
        {"ctrl-q", &elsewhere, "workspace::Quit"},
        {"ctrl-q", &in_terminal, std::nullopt},
        {"ctrl-shift-=", &in_terminal, "workspace::ZoomIn"},
        {"ctrl-w", &elsewhere, "files::CloseFile"},
        {"ctrl-w", &in_terminal, std::nullopt},
        {"ctrl-n", &in_window, "workspace::NewSession"},
    };
    for (const Case& c : cases) {
        // The parse can fail, so it is asserted before the result is dereferenced for the match.
        auto typed = gui::parse_keystrokes(c.keys);
        ASSERT_TRUE(typed);
        auto match = keymap.match(*typed, *c.stack);
        std::optional<std::string_view> got;
        // With no match, got stays empty and so equals the std::nullopt of the case.
        if (!match.actions.empty()) got = match.actions.front().name();
        EXPECT_EQ(got, c.action) << c.keys << " in " << c.stack->back().to_string();
    }
}

class Routing : public testing::RootTest {
protected:
    // The order matters. Both workspaces exist before the window does, init_workspace runs before
    // the window opens, and id is set before in_root, which finds the window by it. The final
    // switch from a to b is what makes a the previous workspace.
    Routing() {
        a = folder_workspace("a").id;
        b = folder_workspace("b").id;
        init_workspace(app);
        auto entry = open_workspace_window(app, a);
        // EXPECT is used because the fatal assertions of GoogleTest return from the function,
        // which does not compile in a constructor.
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, b, win, cx); });
    }
    // Runs fn on the root inside its window, then lets the work it queued finish, so that a test
    // can check the result on the next line. A failed assertion here leaves only this helper, and
    // the test itself goes on.
    template <class F>
    void in_root(F&& fn) {
        ASSERT_TRUE(update_in_window(app, id, fn));
        app.run_until_idle();
    }
    const Workspace& root() { return root_of(id); }
    // The workspace must already have its screen in this window, because at() looks one up and
    // makes none.
    ContextTab tool_of(std::int64_t workspace) { return root().screens.at(workspace).read(app).context_tab; }

    std::int64_t a = 0;
    std::int64_t b = 0;
    std::uint64_t id = 0;
};

// Each number key changes the tool of the current workspace, so the first three checks read b's
// screen.
TEST_F(Routing, the_window_keys_reach_their_handlers_from_the_root) {
    auto& w = test_window(id);
    w.press("ctrl-9");
    EXPECT_EQ(tool_of(b), ContextTab::Tests);
    w.press("ctrl-6");
    EXPECT_EQ(tool_of(b), ContextTab::Devices);
    w.press("ctrl-1");
    EXPECT_EQ(tool_of(b), ContextTab::Files);

    // Back to the workspace shown before, then the board, then a tool again,
    // which brings the workspace back to the front.
    w.press("ctrl-tab");
    // The two ids trade places: b, just left, becomes the previous one.
    EXPECT_EQ(root().current, a);
    EXPECT_EQ(root().previous, b);
    w.press("ctrl-shift-a");
    EXPECT_EQ(root().front, FrontView::bridge());
    EXPECT_TRUE(w.exists("bridge"));
    w.press("ctrl-2");
    EXPECT_EQ(root().front, FrontView::workspace());
    // The board covered the workspace without changing which one was current, so the tool key acts
    // on a and not on b.
    EXPECT_EQ(tool_of(a), ContextTab::Changes);

    w.press("ctrl-shift-d");
    EXPECT_EQ(root().current, root().scratch_id);
}

TEST_F(Routing, a_new_chat_from_the_window_offers_its_agents_program_only_when_the_agent_is_set_to_open_there) {
    // Stands in for the form that starts an agent's own program. It records each call of
    // switch_form and does nothing else, so an empty list proves that no switch was asked for.
    struct Form : CliForm {
        std::vector<bool> switches;
        void switch_form(bool to_cli, gui::Window&, runtime::App&) override { switches.push_back(to_cli); }
        bool wants_cli(std::string_view, const runtime::App&) const override { return false; }
        base::Result<store::Session> send_to_cli(const agent::SupportedAgent&, const std::filesystem::path&,
                                                 const std::string&, std::string, runtime::App&) override {
            return base::fail("not here");
        }
        void close_cli_terminal(std::int64_t, runtime::App&) override {}
        void set_folder(std::filesystem::path) override {}
    };
    // The pointer is shared: b's screen calls the form while the test keeps its own hold on it to
    // read the switches.
    auto form = std::make_shared<Form>();
    root().screens.at(b).update(app, [&](WorkspaceScreen& s) { s.cli_form = form; });
    const auto menu_open = [&] { return root().screens.at(b).read(app).chat_panel.read(app).agent_menu_open(); };
    auto& w = test_window(id);
    EXPECT_TRUE(w.window().dispatch_action(NewSession{}));
    app.run_until_idle();
    // No profiles have been written by the test yet, so the first new chat opens no menu.
    EXPECT_FALSE(menu_open());

    // With several agents to start, the panel lets the user pick one first;
    // the pick goes to the form.
    agent::Profiles profiles;
    profiles.open_as = agent::OpenAs::Cli;
    // The setting goes into the store while the window is open, and the next NewSession must
    // already follow it.
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    EXPECT_TRUE(w.window().dispatch_action(NewSession{}));
    app.run_until_idle();
    EXPECT_TRUE(menu_open());
    // An open menu is not yet a choice, so the form has heard nothing so far.
    EXPECT_TRUE(form->switches.empty());
}

// Each command here must still count as handled, which the true result of dispatch_action shows,
// while the front view and the workspaces stay as they were.
TEST_F(Routing, commands_without_what_they_need_change_nothing) {
    auto& w = test_window(id);
    in_root([&](Workspace& ws, gui::Window& win, auto& cx) { show_front_view(ws, FrontView::bridge(), win, cx); });
    const auto before_front = root().front;
    const auto before_current = root().current;
    // Consumed at the root, and nothing changes.
    EXPECT_TRUE(w.window().dispatch_action(custom::ShowView{}));
    w.draw();
    EXPECT_EQ(root().front, before_front);
    EXPECT_EQ(root().current, before_current);

    // Without a workspace in front, a screen's commands touch no screen, and
    // zooming still gives the keys back to the view in front.
    in_root([&](Workspace& ws, gui::Window&, auto&) { ws.current.reset(); });
    // Compared after each action, since RemoveWorkspace would show up as a shorter list.
    const std::size_t listed = root().workspaces.size();
    // The board stays in front through all four. ShowTerminal would otherwise bring the current
    // workspace forward, but with current reset there is none to bring.
    for (const gui::AnyAction& action : {gui::AnyAction(ToggleZoom{}), gui::AnyAction(RemoveWorkspace{}),
                                         gui::AnyAction(ResetLayout{}), gui::AnyAction(ShowTerminal{})}) {
        EXPECT_TRUE(w.window().dispatch_action(action)) << action.name();
        app.run_until_idle();
        EXPECT_EQ(root().front, before_front) << action.name();
        EXPECT_EQ(root().workspaces.size(), listed) << action.name();
    }
    EXPECT_TRUE(root().focus.is_focused(w.window()));
}

TEST_F(Routing, the_usage_view_opens_over_the_window) {
    auto& w = test_window(id);
    // The agents' own files are looked for in a home folder of the test's.
    const std::optional<std::string> home = platform::env_var("HOME");
    // HOME is changed before the command is sent, because the view begins its read when it opens.
    qm_test::set_env_var("HOME", (data.path() / "home").string());
    EXPECT_TRUE(w.window().dispatch_action(ShowUsage{}));
    w.draw();
    EXPECT_TRUE(w.exists("usage"));
    EXPECT_TRUE(w.exists("usage-table")) << "the read has finished";
    EXPECT_EQ(w.window().notification_count(), 0u);
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that run after this one.
    if (home) qm_test::set_env_var("HOME", *home);
}

TEST_F(Routing, the_github_view_comes_to_the_front_and_stays_made) {
    auto& w = test_window(id);
    EXPECT_FALSE(root().github_view) << "with no account saved, it is made when first asked for";
    EXPECT_TRUE(w.window().dispatch_action(ShowGitHubView{}));
    w.draw();
    EXPECT_EQ(root().front, FrontView::github());
    EXPECT_TRUE(w.exists("github-view"));
    EXPECT_TRUE(w.exists("github-connect")) << "no account is saved";
    // The id is kept to tell, after the view has been hidden and shown again, that it is the same
    // entity and not a new one.
    const auto made = root().github_view->entity_id();

    w.press("ctrl-2");
    EXPECT_EQ(root().front, FrontView::workspace());
    EXPECT_FALSE(w.exists("github-view"));
    EXPECT_TRUE(w.window().dispatch_action(ShowGitHubView{}));
    w.draw();
    EXPECT_TRUE(w.exists("github-view"));
    EXPECT_EQ(root().github_view->entity_id(), made);

    // Brought forward again, the inbox is read again once its last result
    // is two minutes old.
    const auto model = root().github_view->read(app).model;
    // The limit itself counts as old: at 119 seconds nothing is read, and at 120 seconds a read
    // starts.
    for (const auto& [age, reads] : {std::pair{std::chrono::seconds(119), false}, {std::chrono::seconds(120), true}}) {
        // The view has to leave the front first, so that the next command really brings it forward
        // again.
        w.press("ctrl-2");
        model.update(app, [&](github_view::GithubView& v, auto&) {
            // Cleared on each pass, so that a true value afterwards can only come from the command
            // below.
            v.loading = false;
            v.refreshed_at = app.now() - age;
        });
        EXPECT_TRUE(w.window().dispatch_action(ShowGitHubView{}));
        // Checked straight after the command, with no run until idle between them, while a read
        // that has begun is still marked as loading.
        EXPECT_EQ(model.read(app).loading, reads) << age.count() << " s old";
    }
}

using GithubAtStart = testing::RootTest;

// The Routing fixture would open its window too early for this test, so the steps are taken by
// hand: save the account, start, then open the window.
TEST_F(GithubAtStart, with_an_account_saved_the_window_makes_its_github_view_while_a_workspace_is_in_front) {
    const std::int64_t a = folder_workspace("a").id;
    ASSERT_TRUE(
        github::save_accounts(store(), {github::Account{"fake", "127.0.0.1", "Me", "http://127.0.0.1:9/api/v3"}}));
    init_workspace(app);
    auto entry = open_workspace_window(app, a);
    ASSERT_TRUE(entry);
    app.run_until_idle();
    EXPECT_TRUE(root_of(entry->window_id).github_view);
    EXPECT_EQ(root_of(entry->window_id).front, FrontView::workspace());
    // The host for review chats is there too, although nobody has asked for the GitHub view.
    EXPECT_TRUE(github_view::review_chat_host(app));
}

TEST_F(Routing, the_review_queue_opens_its_review_workspace_and_notifies_in_the_window_of_the_github_view) {
    auto& w = test_window(id);
    EXPECT_TRUE(w.window().dispatch_action(ShowGitHubView{}));
    w.draw();
    github_view::ReviewChatHost* host = github_view::review_chat_host(app);
    ASSERT_TRUE(host) << "the window that made the GitHub view hosts the queue's chats";
    // Counted beforehand, so the check below is about the one notice sent here and not about any
    // that were already showing.
    const auto notices = w.window().notification_count();
    host->notify(app, github_view::NoticeKind::Error, "Reviews",
                 "Could not start the review of #12: No GitHub remote.");
    w.draw();
    EXPECT_EQ(w.window().notification_count(), notices + 1);

    // The review workspace is made directly in the store. The window learns of it only when the
    // host is asked to open its chat, and then has to add a screen for it.
    auto project = github_view::review_workspace(store(), {"github.com", "octo", "cat"});
    ASSERT_TRUE(project) << project.error().with_causes();
    auto panel = host->open_review_chat(app, *project);
    ASSERT_TRUE(panel) << panel.error().with_causes();
    w.draw();
    EXPECT_EQ(root().current, project->id) << "the review workspace comes forward";
    EXPECT_EQ(root().front, FrontView::workspace());
    EXPECT_TRUE(root().screens.contains(project->id));
    EXPECT_FALSE(host->chat_state(app, project->id, 999)) << "a chat the hub does not know has no state";
}

TEST_F(Routing, the_switcher_opens_with_the_previous_workspace_highlighted_and_confirms_the_choice) {
    auto& w = test_window(id);
    w.press("ctrl-e");
    ASSERT_TRUE(root().switcher_open);
    // The rows for an empty query serve as the reference for the whole test. Both openings of the
    // switcher and the confirmed choice are compared with this one list, which holds workspace ids
    // in the order shown.
    const auto rows = switcher_rows(root(), "");
    const auto& switcher = root().switcher;
    ASSERT_TRUE(switcher.read(app).selected);
    // The selection is an index into the rows, so it is turned into a workspace id before the
    // comparison.
    EXPECT_EQ(rows[*switcher.read(app).selected], a) << "the workspace shown before is highlighted";
    EXPECT_EQ(std::ranges::count(rows, *root().scratch_id), 0) << "the Chats workspace is never listed";

    // Pressed again, the command opens the switcher afresh instead of closing it.
    switcher.update(app, [&](WorkspaceSwitcher& s, auto& scx) { s.set_query("zz", scx); });
    w.press("ctrl-e");
    EXPECT_TRUE(root().switcher_open);
    EXPECT_EQ(switcher.read(app).query, "");
    // The highlight starts over as well, back on the previous workspace, and does not stay where
    // the query "zz" left it.
    EXPECT_EQ(rows[*switcher.read(app).selected], a);

    switcher.update(app, [&](WorkspaceSwitcher& s, auto& scx) {
        s.selected = 7;  // past the end: the last row
        confirm_switcher(s, w.window(), scx);
    });
    app.run_until_idle();
    EXPECT_FALSE(root().switcher_open);
    EXPECT_EQ(root().current, rows.back());

    // A query that finds nothing closes the switcher and shows nothing new.
    w.press("ctrl-e");
    switcher.update(app, [&](WorkspaceSwitcher& s, auto& scx) {
        s.set_query("nothing like it", scx);
        confirm_switcher(s, w.window(), scx);
    });
    app.run_until_idle();
    EXPECT_FALSE(root().switcher_open);
    // This is still the workspace chosen by the confirmation before, so the empty result has
    // switched nothing.
    EXPECT_EQ(root().current, rows.back());
}

// The flag passed to go_to_previous_workspace says whether Ctrl is held, which lets the test cover
// both cases without real key releases.
TEST_F(Routing, ctrl_tab_held_cycles_the_switcher_and_without_ctrl_goes_straight_back) {
    // Without Ctrl held: the workspace shown before comes back at once.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { go_to_previous_workspace(w, false, win, cx); });
    EXPECT_EQ(root().current, a);
    EXPECT_FALSE(root().switcher_open);

    // Held: the switcher opens on the previous workspace's row, and each
    // further press steps down, round the end.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { go_to_previous_workspace(w, true, win, cx); });
    ASSERT_TRUE(root().switcher_open);
    EXPECT_TRUE(root().switcher_stepping);
    const auto index = previous_workspace_index(root());
    EXPECT_EQ(root().switcher.read(app).selected, index);
    const std::size_t n = switcher_rows(root(), "").size();
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { go_to_previous_workspace(w, true, win, cx); });
    // The remainder takes the step past the last row back to the first: with two rows and index 1,
    // (1 + 1) % 2 gives row 0.
    EXPECT_EQ(root().switcher.read(app).selected, (*index + 1) % n);
    EXPECT_EQ(root().current, a) << "nothing is shown until the switcher confirms";

    // Away from a workspace the command brings the current one back first.
    show_front_view_of_main(FrontView::bridge());
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { go_to_previous_workspace(w, true, win, cx); });
    // The call that stepped the switcher above is spent on bringing the workspace forward here,
    // and current stays a.
    EXPECT_EQ(root().front, FrontView::workspace());
    EXPECT_EQ(root().current, a);
}

TEST_F(Routing, a_workspace_moved_to_a_window_of_its_own_leaves_this_one) {
    test_window(id).window().dispatch_action(OpenInNewWindow{});
    app.run_until_idle();
    ASSERT_EQ(windows.size(), 2u);
    std::uint64_t other = 0;
    // There are exactly two windows, so the one whose id differs from the fixture's is the new
    // one.
    for (const auto& [window_id, window] : windows)
        if (window_id != id) other = window_id;
    EXPECT_EQ(root_of(other).current, b);
    EXPECT_EQ(root_of(other).front, FrontView::workspace());
    // This window goes back to the workspace it showed before.
    EXPECT_EQ(root().current, a);
    EXPECT_EQ(root().front, FrontView::workspace());
    // The screen moves out along with its workspace, so it is not held by two windows.
    EXPECT_FALSE(root().screens.contains(b));
    // The main window stays the one it was.
    EXPECT_EQ(main_window(app)->window->id(), id);

    // Asking the first window for the workspace hands it to the other one.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, b, win, cx); });
    // The request does not bring b back here: b already lives in the other window, and this one
    // keeps showing a.
    EXPECT_EQ(root().current, a);
}

}  // namespace
}  // namespace workspace

namespace workspace {
namespace {

TEST_F(Routing, window_commands_are_taken_at_the_root_wherever_the_keys_are) {
    auto& w = test_window(id);
    w.draw();
    // The keys are somewhere deep in the screen.
    w.window().focus_next();
    w.draw();
    // This is a precondition. If the root itself had the focus, the commands below would not show
    // that they travel up to it from deeper elements.
    ASSERT_FALSE(root().focus.is_focused(w.window()));

    EXPECT_TRUE(w.window().dispatch_action(ShowWorkspacesView{}));
    app.run_until_idle();
    EXPECT_EQ(root().front, FrontView::bridge());
    // From the board a tool brings its workspace back, showing that tool.
    EXPECT_TRUE(w.window().dispatch_action(ShowTerminal{}));
    app.run_until_idle();
    EXPECT_EQ(root().front, FrontView::workspace());
    // Going to the board left b current, so the terminal opens in b.
    EXPECT_EQ(tool_of(b), ContextTab::Terminal);
    // A screen's command from the board is the screen's too.
    show_front_view_of_main(FrontView::bridge());
    EXPECT_TRUE(w.window().dispatch_action(ResetLayout{}));
    app.run_until_idle();
    EXPECT_EQ(root().front, FrontView::workspace());

    // A new chat from the board narrowed to one workspace starts there.
    show_front_view_of_main(FrontView::bridge());
    // The board's own choice of workspace has to win over the current one: b is current here, yet
    // the chat starts in a.
    in_root([&](Workspace& ws, gui::Window&, auto&) { ws.bridge.workspace = a; });
    EXPECT_TRUE(w.window().dispatch_action(NewSession{}));
    app.run_until_idle();
    EXPECT_EQ(root().front, FrontView::workspace());
    EXPECT_EQ(root().current, a);

    // The Chats workspace is made when it is missing.
    in_root([&](Workspace& ws, gui::Window&, auto&) { ws.scratch_id.reset(); });
    EXPECT_TRUE(w.window().dispatch_action(ShowChatsView{}));
    app.run_until_idle();
    ASSERT_TRUE(root().scratch_id);
    // The id was cleared just above, so a value that matches current shows that the workspace was
    // found or made and then switched to.
    EXPECT_EQ(root().current, root().scratch_id);
}

}  // namespace
}  // namespace workspace
