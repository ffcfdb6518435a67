/*
 * Drives the dialogs that remove a workspace, delete a chat, and rename either, from the question
 * to the stored result. Each test calls an operation on the root view, answers the dialog by key
 * or click, and then compares three places: what the window shows, what the view holds and what
 * the store holds. Failures are produced either by SQLite triggers that abort a write or by
 * replacing the global chat operations with ones that fail. In both cases the view must keep its
 * old state and the reason must reach the user.
 */
#include "workspace/operations/confirmations.h"

#include "store/sessions.h"
#include "store/waits.h"
#include "test_support/log_capture.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {
namespace {

// Workspace a has two chats and b, which has none, is in front. Most actions can so be aimed at a
// workspace whose chats are known from the sidebar only.
class Confirmations : public ops_testing::RootTest {
protected:
    Confirmations() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        first = store::create_session(store(), a, "Say \"hi\"", "claude")->id;
        second = store::create_session(store(), a, "Plan", "claude")->id;
        open_window();
        with_root([&](Workspace& ws, runtime::Context<Workspace>& cx) {
            // The chats were written straight to the store, so the view has to load its lists
            // before a test relies on them.
            refresh_sidebar_chats(ws, cx);
            ws.show_workspace(b, w(), cx);
        });
        window->draw();
    }
    // A failed read counts as not stored, the same as a missing row.
    bool stored_project(std::int64_t id) { return store::get_project(store(), id).value_or(std::nullopt).has_value(); }
    std::string title_of(std::int64_t chat) { return (*store::get_session(store(), chat))->title; }
    // Makes each later UPDATE on projects fail with a real database error. A TEMP trigger belongs
    // to the connection that created it and lasts as long as that connection, so a test calls this
    // after the renames that should succeed.
    void refuse_project_updates() {
        auto conn = store().lock_conn();
        ASSERT_TRUE(
            conn->execute_batch("CREATE TEMP TRIGGER refuse_rename BEFORE UPDATE ON projects "
                                "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;"));
    }

    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
};

TEST_F(Confirmations, removing_a_workspace_with_chats_asks_first_and_escape_keeps_it) {
    act([&](Workspace& ws, auto& cx) { confirm_remove_workspace(ws, a, w(), cx); });
    const std::string name = view().find_workspace(a)->name;
    EXPECT_EQ(window->text("remove-workspace-dialog-title"), "Remove " + name + "?");
    EXPECT_EQ(window->text("dialog-message"), "Its 2 chats are deleted with it. The folders on disk are not touched.");
    window->press("escape");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_TRUE(view().is_listed(a));
    EXPECT_TRUE(stored_project(a));

    // The same question again after the escape: this time enter accepts it, and the row goes while
    // the folder on disk stays.
    act([&](Workspace& ws, auto& cx) { confirm_remove_workspace(ws, a, w(), cx); });
    window->press("enter");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_FALSE(view().is_listed(a));
    EXPECT_FALSE(stored_project(a));
    EXPECT_TRUE(std::filesystem::is_directory(folder("a")));
}

TEST_F(Confirmations, a_workspace_the_store_refuses_to_remove_stays_and_the_window_says_why) {
    const auto c = folder_workspace("c");
    // c was added after the window opened, so the view's list is read again before c can be
    // removed through it.
    act([&](Workspace& ws, auto&) { ws.workspaces = load_workspaces(store()); });
    {
        // The block ends the hold on the connection before the removal needs it.
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute_batch(
            "CREATE TEMP TRIGGER locked BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'database is locked'); "
            "END;"));
    }
    {
        // Through the writer lane: a write made here stops the checked build.
        const store::UiThreadWritesStop stop;
        // c has no chats, so the removal starts without a question. The stop covers just this
        // call; the outcome is delivered by the idle run after it.
        with_root([&](Workspace& ws, auto& cx) { confirm_remove_workspace(ws, c, w(), cx); });
    }
    app.run_until_idle();
    window->draw();
    EXPECT_TRUE(view().is_listed(c));
    EXPECT_TRUE(stored_project(c));
    // The text given to RAISE comes through unchanged behind the window's own words.
    EXPECT_EQ(window->text("remove-workspace"), "Could not remove the workspace: database is locked");
}

TEST_F(Confirmations, the_workspace_in_front_counts_the_chats_its_screen_shows) {
    act([&](Workspace& ws, auto& cx) {
        // With a in front its chats are on its screen, so the count of 2 has to be taken from
        // there and not from the sidebar's list.
        ws.show_workspace(a, w(), cx);
        confirm_remove_workspace(ws, a, w(), cx);
    });
    EXPECT_EQ(window->text("dialog-message"), "Its 2 chats are deleted with it. The folders on disk are not touched.");
    window->press("escape");
    EXPECT_TRUE(view().is_listed(a));
}

TEST_F(Confirmations, a_workspace_without_chats_goes_at_once_and_the_one_shown_before_comes_back) {
    const auto c = folder_workspace("c");
    act([&](Workspace& ws, auto& cx) {
        ws.workspaces = load_workspaces(store());
        ws.show_workspace(c, w(), cx);
        confirm_remove_workspace(ws, c, w(), cx);
    });
    app.run_until_idle();
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_FALSE(view().is_listed(c));
    // The fixture showed b before c was opened, so b is what the removal falls back to.
    EXPECT_EQ(view().current, b);
    EXPECT_EQ(view().front.kind, FrontView::Kind::Workspace);
}

TEST_F(Confirmations, the_chats_workspace_stays_with_a_notice) {
    // This workspace has no chats, and another one like that would go at once; here its kind alone
    // is what stops the removal.
    auto chats = store::ensure_scratch_project(store(), folders.mkdir("workspaces"));
    ASSERT_TRUE(chats);
    act([&](Workspace& ws, auto& cx) {
        ws.workspaces = load_workspaces(store());
        confirm_remove_workspace(ws, chats->id, w(), cx);
    });
    EXPECT_EQ(window->text("remove-workspace"),
              "Chats holds the chats that need no folder, so it stays. Delete its chats one by one from their menus.");
    EXPECT_TRUE(view().is_listed(chats->id));
}

TEST_F(Confirmations, deleting_a_chat_shows_its_title_in_quotes_and_forgets_its_pin_and_mark) {
    // Both chats are pinned and the first is also marked done, so deleting it has to clean two
    // settings and leave the other chat's pin alone.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {first, second}));
    act([&](Workspace& ws, auto& cx) {
        mark_chats_settled(ws, {{a, first}}, cx);
        confirm_delete_chat(ws, a, first, title_of(first), w(), cx);
    });
    EXPECT_EQ(window->text("delete-chat-dialog-title"), "Delete chat?");
    EXPECT_EQ(window->text("dialog-message"),
              "\u201cSay \"hi\"\u201d and its transcript will be deleted. This cannot be undone.");
    window->press("escape");
    EXPECT_TRUE(store::get_session(store(), first).value_or(std::nullopt));

    act([&](Workspace& ws, auto& cx) { confirm_delete_chat(ws, a, first, title_of(first), w(), cx); });
    window->press("enter");
    EXPECT_FALSE(store::get_session(store(), first).value_or(std::nullopt));
    EXPECT_EQ(stored(sidebar_pinned_key), fmt::format("[{}]", second));
    // The setting stays as an empty array after its last mark is gone.
    EXPECT_EQ(stored(sidebar_settled_key), "[]");
    ASSERT_EQ(view().chat_lists.at(a)->size(), 1u);
    EXPECT_EQ(view().pinned.size(), 1u);
}

TEST_F(Confirmations, a_failed_deletion_is_told_and_changes_nothing) {
    // Replaces the deletion with one that fails once the app runs it. The coroutine captures
    // nothing, so it does not depend on a lambda object that may be gone by then. Renaming is left
    // empty because this test never asks for it.
    app.set_global(ChatOperations{.delete_chat = [](runtime::App& app, std::int64_t, std::int64_t) -> ChatChange {
                                      return app.spawn([](runtime::App&) -> ChatChange {
                                          co_return base::fail(base::Error("the chat is still working"));
                                      });
                                  },
                                  .rename_chat = {}});
    act([&](Workspace& ws, auto& cx) { confirm_delete_chat(ws, a, first, "x", w(), cx); });
    window->click("dialog-ok");
    EXPECT_EQ(window->text("delete-chat"), "Could not delete the chat: the chat is still working");
    EXPECT_EQ(view().chat_lists.at(a)->size(), 2u);
}

TEST_F(Confirmations, renaming_a_chat_trims_the_title_and_a_blank_one_changes_nothing) {
    act([&](Workspace& ws, auto& cx) { ask_rename_chat(ws, a, second, "Plan", w(), cx); });
    EXPECT_EQ(window->text("name-dialog-title"), "Rename chat");
    EXPECT_EQ(window->text("name-dialog-confirm"), "Rename");
    // Typing replaces the title the dialog was opened with; if it were added to it, the stored
    // title would still contain "Plan" twice over.
    window->type("  Release plan  ");
    window->press("enter");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_EQ(title_of(second), "Release plan");
    // The sidebar's list follows the rename although the test does not refresh it.
    EXPECT_EQ(view().chat_lists.at(a)->at(0).title, "Release plan");

    act([&](Workspace& ws, auto& cx) { ask_rename_chat(ws, a, second, "Release plan", w(), cx); });
    // Three spaces trim to nothing, which closes the dialog like a cancel instead of showing an
    // error.
    window->type("   ");
    window->press("enter");
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_EQ(title_of(second), "Release plan");
}

TEST_F(Confirmations, a_chat_title_that_cannot_be_kept_stays_in_the_dialog_with_the_reason) {
    app.set_global(ChatOperations{
        .delete_chat = {},
        .rename_chat = [](runtime::App& app, std::int64_t, std::int64_t, const std::string&) -> ChatChange {
            return app.spawn(
                [](runtime::App&) -> ChatChange { co_return base::fail(base::Error("the database is locked")); });
        }});
    act([&](Workspace& ws, auto& cx) { ask_rename_chat(ws, a, second, "Plan", w(), cx); });
    window->type("Release plan");
    window->press("enter");
    // The failure arrives after the key press, so the dialog is drawn again before its error text
    // is read.
    window->draw();
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(window->text("name-dialog-error"), "Could not rename the chat: the database is locked");
    // The typed text is still in the field, so the user can try again without writing it anew.
    EXPECT_EQ(window->get("name-dialog-field-input").element->input->model.text(), "Release plan");
    EXPECT_NE(title_of(second), "Release plan");
}

TEST_F(Confirmations, renaming_the_workspace_writes_the_store_first) {
    // No id is passed: the rename applies to the workspace in front, which is b.
    act([&](Workspace& ws, auto& cx) { ask_rename_workspace(ws, w(), cx); });
    EXPECT_EQ(window->text("name-dialog-title"), "Rename workspace");
    window->type(" Shop ");
    window->press("enter");
    EXPECT_EQ(view().find_workspace(b)->name, "Shop");
    EXPECT_EQ((*store::get_project(store(), b))->name, "Shop");

    // The same name again still writes the row.
    act([&](Workspace& ws, auto& cx) { ask_rename_workspace(ws, w(), cx); });
    // Nothing is typed, so enter confirms the name the field was filled with.
    window->press("enter");
    EXPECT_EQ(view().find_workspace(b)->name, "Shop");

    refuse_project_updates();
    // The capture has to exist before the refused rename, whose log line is checked at the end.
    qm_test::LogCapture log;
    act([&](Workspace& ws, auto& cx) { ask_rename_workspace(ws, w(), cx); });
    window->type("Other");
    window->press("enter");
    window->draw();
    // The refused name stays in the dialog, with the reason under it.
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_TRUE(window->text("name-dialog-error").starts_with("Could not rename the workspace: "))
        << window->text("name-dialog-error");
    EXPECT_EQ(window->get("name-dialog-field-input").element->input->model.text(), "Other");
    EXPECT_EQ(view().find_workspace(b)->name, "Shop");
    EXPECT_NE(log.text().find("qm_workspace::workspace: renaming the workspace failed: "), std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace workspace
