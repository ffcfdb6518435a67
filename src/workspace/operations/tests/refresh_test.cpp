/*
 * Moves the window's test clock by hand and checks what the periodic refresh leaves in the root
 * view. The fixture stores two folder workspaces, opens the window and shows both, so a test
 * starts with b in front and a just left. A test then changes the store or sets a global hook,
 * advances the clock and reads the view. The seconds matter, because one refresh falls on each
 * second and every fifth one does more work. The last tests leave the clock alone and check that
 * pins, done marks and colours stay in step with the store.
 */
#include "workspace/operations/refresh.h"

#include "store/paths.h"
#include "store/sessions.h"
#include "store/waits.h"
#include "test_support/log_capture.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

class Refresh : public ops_testing::RootTest {
protected:
    // Both workspaces must be stored before open_window, which builds the view from the store.
    // Showing a and then b is what makes a the workspace that was left, and its idle time runs
    // from here.
    Refresh() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        open_window();
        with_root([&](Workspace& ws, runtime::Context<Workspace>& cx) {
            ws.show_workspace(a, w(), cx);
            ws.show_workspace(b, w(), cx);
        });
        window->draw();
    }
    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(Refresh, the_tick_closes_the_screen_of_a_workspace_left_thirty_minutes_ago) {
    auto chat = store::create_session(store(), a, "plan", "claude");
    ASSERT_TRUE(chat);
    // Set up before the clock moves, so that the closing line is caught. The filter lets
    // qm_workspace through from info up and everything else from warn up.
    qm_test::LogCapture log("warn,qm_workspace=info");
    // Thirty minutes are 1800 s, so this stops one second short and the screen must still be
    // there. The one second added next reaches the limit exactly, which shows that the limit
    // itself already counts as idle.
    window->advance(1799s);
    EXPECT_TRUE(view().screens.contains(a));
    window->advance(1s);
    EXPECT_FALSE(view().screens.contains(a));
    EXPECT_FALSE(view().left_at.contains(a));
    // The workspace in front keeps its screen, however long it has been shown.
    EXPECT_TRUE(view().screens.contains(b));
    EXPECT_NE(log.text().find(fmt::format("closing the screen of idle workspace {}", a)), std::string::npos);
    // Its chats are listed from the store again.
    ASSERT_TRUE(view().chat_lists.contains(a));
    // The chat was written straight to the store, past the view, so finding it here shows that the
    // list was read from there.
    EXPECT_EQ(view().chat_lists.at(a)->at(0).id, chat->id);

    // Shown again, it gets a new screen.
    with_root([&](Workspace& ws, runtime::Context<Workspace>& cx) { ws.show_workspace(a, w(), cx); });
    EXPECT_TRUE(view().screens.contains(a));
}

TEST_F(Refresh, a_busy_workspace_keeps_its_screen) {
    // Only a reports activity, a single waiting chat, and that is enough to make it busy.
    app.set_global(WorkspaceActivity{
        .of = [this](runtime::App&,
                     std::int64_t id) { return id == a ? ActivitySummary{.waiting = 1} : ActivitySummary{}; },
        .terminal_agents = {}});
    // Four times the idle limit, so nothing but the activity can be what kept the screen.
    window->advance(2h);
    EXPECT_TRUE(view().screens.contains(a));
    EXPECT_EQ(view().activity.at(a).waiting, 1u);
}

TEST_F(Refresh, every_fifth_refresh_reloads_the_chat_lists_and_forces_the_folder_check) {
    std::filesystem::create_directories(folder("a") / ".git");
    window->advance(1s);
    // The window's start checked the folders before the repository was
    // made, and a refresh that is not a fifth one does not look again.
    EXPECT_TRUE(view().git_workspaces.empty());
    // The count tells which refresh the later steps land on: 1 + 3 = 4 is still an ordinary one,
    // and one second more makes the fifth.
    EXPECT_EQ(view().tick_count, 1u);
    auto pinned = store::create_session(store(), b, "pinned", "claude");
    // Written to the stored setting and not through toggle_pinned, so the view can learn of the
    // pin only by reloading.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {pinned->id}));
    window->advance(3s);
    EXPECT_TRUE(view().pinned.empty());
    std::filesystem::create_directories(folder("b") / ".git");
    window->advance(1s);
    EXPECT_EQ(view().tick_count, 5u);
    ASSERT_EQ(view().pinned.size(), 1u);
    EXPECT_EQ(view().pinned[0].title, "pinned");
    // Unchanged folders, yet the fifth refresh looked again.
    EXPECT_EQ(view().git_workspaces, (std::set<std::int64_t>{a, b}));
}

TEST_F(Refresh, a_refresh_that_changes_nothing_redraws_nothing) {
    // Goes past the fifth refresh, so its full reload is over before redraws are counted. The
    // three seconds counted next are refreshes seven to nine, all ordinary ones.
    window->advance(6s);
    int redraws = 0;
    auto observed = app.observe(root, [&] { ++redraws; });
    window->advance(3s);
    EXPECT_EQ(redraws, 0);
    // The id is neither a nor b. The second that follows is the tenth refresh, a full reload, so a
    // reload that finds the same lists must not redraw either.
    post_agent_notice(app, 12345);
    window->advance(1s);
    EXPECT_EQ(redraws, 0);
    ASSERT_TRUE(store::create_session(store(), a, "new", "claude"));
    // A notice for a workspace without a screen refreshes the lists at once.
    with_root([&](Workspace& ws, runtime::Context<Workspace>&) { ws.screens.erase(a); });
    // The next second is the eleventh refresh, not a fifth one, so the new chat can reach the
    // lists only through this notice.
    post_agent_notice(app, a);
    window->advance(1s);
    EXPECT_GE(redraws, 1);
    ASSERT_TRUE(view().chat_lists.contains(a));
}

TEST_F(Refresh, a_notice_reloads_its_screens_chats_and_the_task_facts_hold_the_windows_folders) {
    // A chat stored outside the screen, as the quick chat window stores one.
    auto chat = store::create_session(store(), a, "from the quick chat", "claude");
    ASSERT_TRUE(chat);
    post_agent_notice(app, a);
    window->advance(1s);
    // Workspace a still has its screen, so this reads the screen's own sessions and not the view's
    // chat_lists.
    const auto& listed = *view().screens.at(a).read(app).sessions;
    EXPECT_TRUE(std::ranges::any_of(listed, [&](const store::Session& s) { return s.id == chat->id; }));

    // The window's start handed its folders over; the facts read them.
    ASSERT_TRUE(view().task_facts);
    // With the second above this makes five, so the fifth refresh has run before the facts are
    // read.
    window->advance(4s);
    const auto& facts = view().task_facts.read(app);
    EXPECT_NE(facts.facts_of(store::path_text(folder("a"))), nullptr);
    EXPECT_NE(facts.facts_of(store::path_text(folder("b"))), nullptr);
}

TEST_F(Refresh, pins_and_done_marks_are_kept_by_the_view_and_saved) {
    auto one = store::create_session(store(), a, "one", "claude");
    auto two = store::create_session(store(), a, "two", "claude");
    std::vector<std::pair<std::int64_t, std::int64_t>> done;
    app.set_global(ChatDoneHooks{
        .marked_done = [&](runtime::App&, std::int64_t ws, std::int64_t chat) { done.emplace_back(ws, chat); }});
    with_root([&](Workspace& ws, runtime::Context<Workspace>& cx) {
        // Pins keep the order in which they were made: two is pinned first and so stands at
        // pinned[0], though one was created earlier.
        toggle_pinned(ws, two->id, cx);
        toggle_pinned(ws, one->id, cx);
        mark_chats_settled(ws, {{a, two->id}, {a, one->id}}, cx);
    });
    app.run_until_idle();
    ASSERT_EQ(view().pinned.size(), 2u);
    EXPECT_EQ(view().pinned[0].id, two->id);
    // The marks are kept as a set, so they are saved in rising order of id: two was named first
    // above, yet one comes first here.
    EXPECT_EQ(stored(sidebar_settled_key), fmt::format("[{},{}]", one->id, two->id));
    EXPECT_EQ(done.size(), 2u);
    with_root([&](Workspace& ws, runtime::Context<Workspace>& cx) { toggle_settled_chat(ws, a, one->id, cx); });
    app.run_until_idle();
    EXPECT_EQ(view().settled, std::set<std::int64_t>{two->id});
    EXPECT_EQ(stored(sidebar_settled_key), fmt::format("[{}]", two->id));
    // Taking the mark away tells no one.
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(Refresh, a_pin_done_mark_or_colour_the_store_refuses_is_told_where_the_user_acted_and_not_shown) {
    auto one = store::create_session(store(), a, "one", "claude");
    ASSERT_TRUE(one);
    int told_done = 0;
    app.set_global(ChatDoneHooks{.marked_done = [&](runtime::App&, std::int64_t, std::int64_t) { ++told_done; }});
    {
        auto conn = store().lock_conn();
        // A TEMP trigger belongs to the SQLite connection that made it, so it is made on the
        // store's own. Pins and marks are refused by the one on settings, the colour by the one on
        // projects. The RAISE text comes back as the error and ends each notice. The connection's
        // lock is given up at the end of the block, before the actions need to write.
        ASSERT_TRUE(conn->execute_batch(
            "CREATE TEMP TRIGGER locked BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'database is locked'); "
            "END; CREATE TEMP TRIGGER locked_projects BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, "
            "'database is locked'); END;"));
    }
    // One refused action, the name of the element its notice is drawn under, and the words that
    // stand before the store's reason.
    struct Case {
        std::function<void(Workspace&, runtime::Context<Workspace>&)> act;
        std::string notice;
        std::string told;
    };
    const std::vector<Case> cases = {
        {[&](Workspace& ws, auto& cx) { toggle_pinned(ws, one->id, cx); }, "chat-mark-refused",
         "Could not pin or unpin the chat: "},
        {[&](Workspace& ws, auto& cx) {
             mark_chats_settled(ws, {{a, one->id}}, cx);
         },
         "chat-mark-refused", "Could not mark the chat done: "},
        {[&](Workspace& ws, auto& cx) { set_workspace_colour(ws, a, std::uint8_t{3}, cx); }, "workspace-colour-refused",
         "Could not change the colour: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        {
            // Through the writer lane: a write made here stops the checked build.
            const store::UiThreadWritesStop stop;
            with_root(c.act);
        }
        window->draw();
        app.run_until_idle();
        EXPECT_EQ(window->text(c.notice), c.told + "database is locked");
        // The view must be unchanged after every case, so a change shown too early and never taken
        // back would fail here.
        EXPECT_TRUE(view().pinned.empty());
        EXPECT_TRUE(view().settled.empty());
        EXPECT_FALSE(view().find_workspace(a)->color);
    }
    EXPECT_EQ(told_done, 0) << "nothing hears of a mark the store did not take";
}

}  // namespace
}  // namespace workspace
