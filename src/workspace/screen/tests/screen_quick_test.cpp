/*
 * Drives real workspace windows through a test app with a clock it can advance, checking when idle
 * screens are closed and which folder a screen works in. The tests create workspaces in the store,
 * open the window, then switch between them so that one screen is left in the background. Time
 * passes only through the app's clock, and queued work runs when the app is driven until idle, so
 * checks come after that step. The folder test instead changes one screen's active index and
 * compares what two separate readers make of it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/setup/installed.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "test_support/temp_dir.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/screen_construction.h"
#include "workspace/screen/screen_seams.h"

namespace workspace {
namespace {

class ScreenQuick : public ops_testing::RootTest {
protected:
    // Forgetting the installed list before and after each test keeps what one test found from
    // reaching the next.
    ScreenQuick() { agent::installed_list().forget(); }
    ~ScreenQuick() override {
        // An id appears here once per switch, so removal can run several times for the same
        // workspace.
        for (auto id : shown) agent::ChatHub::remove_workspace(app, id);
        agent::installed_list().forget();
    }
    // Returns only once the work queued by the switch has run, so callers can look at the screen
    // straight away.
    void switch_to(std::int64_t id) {
        act([&](Workspace& ws, auto& cx) { switch_to_workspace(ws, id, w(), cx); });
        app.run_until_idle();
        shown.push_back(id);
    }
    // The screen must be open. Fetch it again after a close, because switching back puts a new
    // entity under the same id.
    runtime::Entity<WorkspaceScreen> screen(std::int64_t id) { return view().screens.at(id); }

    std::vector<std::int64_t> shown;
};

TEST_F(ScreenQuick, a_closed_idle_screen_takes_its_subscription_with_it) {
    const auto a = folder_workspace("alpha");
    const auto b = folder_workspace("beta");
    open_window();
    switch_to(a);
    switch_to(b);
    // Counted with both screens open, the same state each round ends in.
    const std::size_t held = view().subscriptions.size();
    // Several rounds make a leak add up: one subscription left behind per close would give held +
    // 1, then held + 2.
    for (int round = 0; round < 3; ++round) {
        switch_to(b);
        // 31 minutes is just past the 30 minute limit, and b is the one showing, so a is the
        // screen to close.
        app.advance_clock(std::chrono::minutes(31));
        act([&](Workspace& ws, auto& cx) { close_idle_screens(ws, std::chrono::minutes(30), cx); });
        ASSERT_FALSE(view().screens.contains(a));
        switch_to(a);
        EXPECT_EQ(view().subscriptions.size(), held);
    }
    // The screen made last still reaches its root view.
    std::vector<std::int64_t> opened;
    app.set_global(ReviewOpener{[&](std::int64_t id, bool, gui::Window&, runtime::App&) { opened.push_back(id); }});
    screen(a).update(
        app, [](WorkspaceScreen&, WorkspaceScreen::Cx& cx) { cx.emit(ScreenEvent{screen_event::OpenReview{7}}); });
    app.run_until_idle();
    // Exactly one 7 is expected: a lost subscription would leave the list empty, a doubled one
    // would give {7, 7}.
    EXPECT_EQ(opened, std::vector<std::int64_t>{7});
}

// A screen whose panel alone holds a chat the store refused is not idle:
// closing it would lose the chat. Once the workspace's list holds the chat,
// the screen closes as any other.
TEST_F(ScreenQuick, an_idle_screen_whose_panel_alone_holds_an_unsaved_chat_stays) {
    const auto a = folder_workspace("alpha");
    const auto b = folder_workspace("beta");
    open_window();
    switch_to(a);
    const store::Project project = *store::get_project(store(), a).value();
    const store::Session row = store::create_session(store(), a, "Only here", "claude").value();
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), project);
    auto thread = agent::ChatThread::from_stored(
        app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
        agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
    screen(a).read(app).chat_panel.update(
        app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_thread(thread, cx); });
    // The trigger makes inserts into messages fail on this connection. It is set after the session
    // row is created, so only the chat's entries are refused.
    ASSERT_TRUE(store().lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.push_entry(agent::UserMessage{"said once", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    app.run_until_idle();
    ASSERT_TRUE(thread.read(app).unsaved());
    switch_to(b);
    app.advance_clock(std::chrono::minutes(31));
    act([&](Workspace& ws, auto& cx) { close_idle_screens(ws, std::chrono::minutes(30), cx); });
    EXPECT_TRUE(view().screens.contains(a));

    // The trigger is still in place, so the store has not taken the message; what changes is that
    // the workspace's list now holds the thread too.
    chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.insert(cx, row.id, thread); });
    // The clock needs no further step, as a has already been in the background for 31 minutes.
    act([&](Workspace& ws, auto& cx) { close_idle_screens(ws, std::chrono::minutes(30), cx); });
    EXPECT_FALSE(view().screens.contains(a));
}

TEST_F(ScreenQuick, a_scratch_workspace_indexes_its_folders_with_its_own_first) {
    // A workspace started without a folder, given two folders that are
    // workspaces of their own as well: its scratch folder stays its first.
    (void)folder_workspace("plain");
    (void)folder_workspace("repo");
    const auto plain = folder("plain");
    const auto repo = folder("repo");
    // Run before the window opens, so the screen finds a git folder when it is first built.
    ASSERT_EQ(std::system(("git init -q " + repo.string()).c_str()), 0);
    auto made = store::create_empty_project(store(), "Notes", store::workspaces_dir());
    ASSERT_TRUE(made) << made.error().with_causes();
    const std::int64_t notes = made->id;
    // The order fixes the indexes used below: scratch 0, plain 1, repo 2.
    for (const auto& path : {plain, repo}) {
        auto added = store::add_folder(store(), notes, path);
        ASSERT_TRUE(added) << added.error().with_causes();
    }
    open_window();
    switch_to(notes);

    // Reads the screen anew on each call, so checks after an update see its current state.
    const auto s = [&]() -> const WorkspaceScreen& { return screen(notes).read(app); };
    ASSERT_TRUE(s().project.main_is_scratch);
    ASSERT_EQ(s().folder_list().size(), 3u);
    // The git folder is the third entry of the list: the screen starts there.
    EXPECT_EQ(s().git_folders, (std::vector<std::size_t>{2}));
    EXPECT_EQ(s().active_folder, 2u);

    struct Case {
        std::size_t index;
        std::optional<std::filesystem::path> folder;
    };
    // Starting from index 2, the order 1, 2, 0 makes every case a real change of folder.
    for (const Case& c : {Case{1, plain}, Case{2, repo}, Case{0, std::nullopt}}) {
        SCOPED_TRACE(c.index);
        screen(notes).update(app, [&](WorkspaceScreen& sc, WorkspaceScreen::Cx& cx) {
            // The scratch folder is no choice of the folder picker; set it as a stale index would be.
            if (c.index == 0)
                sc.active_folder = 0;
            else
                sc.select_folder(c.index, w(), cx);
        });
        EXPECT_EQ(active_work_folder(s()), c.folder);
        // For the scratch folder the inputs must still exist, but with no folder in them; having
        // no inputs at all would fail the test.
        const auto inputs = watch_inputs(s(), true, app);
        ASSERT_TRUE(inputs);
        EXPECT_EQ(inputs->folder, c.folder);
    }
}

}  // namespace
}  // namespace workspace
