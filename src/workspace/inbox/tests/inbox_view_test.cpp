/*
 * Drives the inbox of a whole workspace window with clicks and typed keys, then checks both what
 * is drawn and what the store holds. The view shows its lists as last read, so tests that add rows
 * straight to the store call reload before they look. Refused writes are staged with database
 * triggers, and a held database file shows that a slow write does not block the window. The last
 * test needs no window: it checks the wording of reminder times against a fixed moment.
 */
#include "workspace/inbox/inbox_view.h"

#include <gtest/gtest.h>

#include "agent/records/permission_request.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "kit/overlay_keys.h"
#include "store/records.h"
#include "store/schedules.h"
#include "store/waits.h"
#include "test_support/held_database.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/schedules/automation.h"

namespace workspace::inbox {
namespace {

using namespace std::chrono_literals;

// Opens one workspace window on a project named "a". The order matters: the keymap is in place
// before init_workspace, and the window must exist before its id can be stored for w() and view()
// to look it up.
class InboxWindow : public testing::RootTest {
protected:
    explicit InboxWindow(runtime::TestApp::Options options = {}) : RootTest(options) {
        project = folder_workspace("a");
        // The program's own keys of the text inputs and overlays come first.
        app.set_global(gui::Keymap{});
        app.update_global<gui::Keymap>([](gui::Keymap& keymap) {
            keymap.add_bindings(gui::default_key_bindings());
            keymap.add_bindings(kit::overlay_key_bindings());
        });
        init_workspace(app);
        auto entry = open_workspace_window(app, project.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
    }
    gui::testing::TestWindow& w() { return test_window(id); }
    const runtime::Entity<InboxView>& view() { return *root_of(id).inbox_view; }
    // Runs fn inside an update of the view and then draws, so that a test can look at the elements
    // straight afterwards.
    template <class F>
    void on_view(F&& fn) {
        view().update(app, [&](InboxView& v, InboxView::Cx& cx) { fn(v, cx); });
        w().draw();
    }
    // A press in a window that is not active only activates it.
    void open_inbox() {
        w().window().activate();
        app.run_until_idle();
        w().click("inbox");
    }
    // The badge is looked up first because a count of zero may have no element at all; a missing
    // one reads as "0".
    std::string count() { return w().exists("inbox-count") ? w().text("inbox-count") : "0"; }
    // Reads the store and not the view's copy, so the checks see what was really written. The
    // result is dereferenced unchecked, so the listing has to succeed.
    std::vector<store::TodoItem> todos() { return *store::list_todos(store(), store::TodoFilter::all()); }
    std::int64_t now_ms() { return store().now_ms(); }

    store::Project project;
    std::uint64_t id = 0;
};

// Follows one to-do through its life: typed with an unreadable time, corrected, added, come due,
// moved to a later time and ticked off.
TEST_F(InboxWindow, a_to_do_typed_to_remind_in_a_minute_shows_in_the_count_when_it_comes_due) {
    open_inbox();
    ASSERT_TRUE(w().exists("inbox-view"));
    EXPECT_NE(w().text("inbox-view").find("All caught up"), std::string::npos);
    w().click("todos-tab");
    EXPECT_TRUE(w().exists("todo-form"));
    EXPECT_FALSE(w().enabled("todo-add"));

    w().click("todo-text-input");
    w().type("  Call Bob  ");
    // Choosing to pick a time also moves the typing to the time field, which is why the next text
    // is typed without a click.
    on_view([&](InboxView& v, InboxView::Cx& cx) { v.choose_pick(pick_a_time, w().window(), cx); });
    ASSERT_TRUE(w().exists("todo-time-row"));
    // "mn" is not among the units, so the phrase gives no time. The button keeps its general label
    // and enter adds nothing but a notification.
    w().type("in 1 mn");
    EXPECT_EQ(w().text("todo-time-verdict"), "Cannot read it");
    EXPECT_EQ(w().text("todo-remind"), "Pick a time");
    w().press("enter");
    EXPECT_TRUE(todos().empty()) << "an unreadable time adds nothing";
    EXPECT_EQ(w().window().notification_count(), 1u);

    // Removing the "n" leaves "in 1 m", and typing "in" completes it to "in 1 min".
    w().press("backspace");
    w().type("in");
    EXPECT_EQ(w().text("todo-time-verdict"), "\u2713");
    // Taken just before enter so that the stored reminder can be compared exactly: 1 minute is
    // 60,000 ms, with no allowance for time passing in between.
    const std::int64_t typed_at = now_ms();
    w().press("enter");
    ASSERT_EQ(todos().size(), 1u);
    EXPECT_EQ(todos()[0].text, "Call Bob");
    ASSERT_TRUE(todos()[0].remind_at);
    EXPECT_EQ(*todos()[0].remind_at - typed_at, 60'000);
    EXPECT_TRUE(view().read(app).text_input.text().empty());
    EXPECT_EQ(count(), "0");
    EXPECT_EQ(w().text("todo-when-0"), "in 1 min");

    // The schedules' tick reads the lists again, and the count follows.
    schedules::Automation::global(app);
    // One second more than the minute, so the reminder lies in the past when the lists are read
    // again.
    w().advance(61s);
    EXPECT_EQ(count(), "1");
    EXPECT_EQ(w().text("todo-when-0"), "due");

    // Moving the reminder clears its mark, so that it reminds again.
    ASSERT_TRUE(store::mark_todo_reminded(store(), todos()[0].id));
    // Choice 4 is tomorrow morning, a moment after now, so the to-do leaves the count as well as
    // losing its mark.
    on_view([&](InboxView& v, InboxView::Cx& cx) { v.set_todo_reminder(v.todos[0].id, 4, cx); });
    app.run_until_idle();
    EXPECT_FALSE(todos()[0].reminded);
    EXPECT_GT(*todos()[0].remind_at, now_ms());
    EXPECT_EQ(count(), "0");

    w().click("todo-done-0");
    EXPECT_TRUE(todos()[0].done);
    EXPECT_FALSE(w().exists("todo-when-0"));
    // No open to-do is left, so the tab shows no count rather than a zero.
    EXPECT_FALSE(w().exists("todos-tab-count"));
}

// Two reminders and one ended run make 3, and the question makes 4. The to-do without a reminder
// appears only in the to-do tab's own count, which is 3 for the open ones.
TEST_F(InboxWindow, the_count_adds_due_reminders_and_finished_runs_but_not_open_to_dos) {
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "open, no reminder", std::nullopt));
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "due", now_ms() - 1000));
    // A reminder set to this very moment already counts as due. It sorts after the one a second
    // earlier, so it is drawn as due-1 and carries the project's name.
    ASSERT_TRUE(store::add_todo(store(), project.id, "due too", now_ms()));
    auto run = store::add_schedule(store(), project.id, "Nightly", store::AgentJob{"go"}, store::Daily{3, 0});
    ASSERT_TRUE(run);
    // A run has to be both started and given a result before the inbox lists it as finished.
    ASSERT_TRUE(store::start_schedule_run(store(), run->id, now_ms()));
    ASSERT_TRUE(store::set_schedule_result(store(), run->id, "All green.", std::nullopt));
    on_view([](InboxView& v, InboxView::Cx& cx) { v.reload(cx); });
    EXPECT_EQ(count(), "3");
    // A question an agent waits on counts too, without a reload.
    auto question = app.new_entity<agent::PermissionRequest>([] {
        agent::PermissionRequest r;
        r.caption = "Claude Code";
        r.title = "Run the tests?";
        r.responder = [](agent::PermissionAnswer) {};
        return r;
    });
    agent::ApprovalInbox::add(app, question);
    w().draw();
    EXPECT_EQ(count(), "4");

    open_inbox();
    EXPECT_EQ(w().text("inbox-tab-count"), "4");
    EXPECT_TRUE(w().exists("inbox-waiting"));
    EXPECT_EQ(w().text("todos-tab-count"), "3");
    EXPECT_NE(w().text("due-1").find("a"), std::string::npos) << "the workspace's name";
    EXPECT_NE(w().text("finished-chat-0").find("Nightly: All green."), std::string::npos);
    EXPECT_FALSE(w().tooltip_of("finished-chat-0"));

    // Each step takes one thing off: the snoozed reminder, the finished run, then the other
    // reminder, which has moved up to index 0 by then. The question alone remains.
    w().click("due-snooze-0");
    EXPECT_EQ(count(), "3");
    w().click("finished-clear");
    EXPECT_EQ(count(), "2");
    w().click("due-done-0");
    EXPECT_EQ(count(), "1");
    // The test's handle is what keeps the question alive; once it is dropped, the next draw no
    // longer counts it.
    question = {};
    w().draw();
    EXPECT_EQ(count(), "0");
    EXPECT_NE(w().text("inbox-view").find("All caught up"), std::string::npos);
}

TEST_F(InboxWindow, a_refused_tick_or_delete_is_told_under_the_to_do_that_stays_as_stored) {
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "Call Bob", std::nullopt));
    on_view([](InboxView& v, InboxView::Cx& cx) { v.reload(cx); });
    open_inbox();
    w().click("todos-tab");
    {
        // The triggers make each update or delete of a to-do fail with a chosen message. A TEMP
        // trigger acts only on the connection that created it, so it has to be made on the store's
        // own. The block ends before the clicks, to give the connection back.
        auto conn = store().lock_conn();
        ASSERT_TRUE(
            conn->execute_batch("CREATE TEMP TRIGGER locked_update BEFORE UPDATE ON todos "
                                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"
                                "CREATE TEMP TRIGGER locked_delete BEFORE DELETE ON todos "
                                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    }
    {
        // Each goes through the writer lane: one written here stops the checked build.
        const store::UiThreadWritesStop stop;
        w().click("todo-done-0");
        EXPECT_FALSE(todos()[0].done);
        EXPECT_EQ(w().text("todo-error-0"), "Could not mark the to-do done: database is locked.");
        w().click("todo-delete-0");
        ASSERT_EQ(todos().size(), 1u);
        // The refused delete replaces the message of the refused tick, since the view holds a
        // single refusal at a time.
        EXPECT_EQ(w().text("todo-error-0"), "Could not delete the to-do: database is locked.");
        on_view([](InboxView& v, InboxView::Cx& cx) { v.set_todo_reminder(v.todos[0].id, 4, cx); });
        app.run_until_idle();
        EXPECT_FALSE(todos()[0].remind_at);
        EXPECT_EQ(w().text("todo-error-0"), "Could not change the reminder: database is locked.");
    }
    {
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute_batch("DROP TRIGGER locked_update; DROP TRIGGER locked_delete;"));
    }
    // The same click goes through once the triggers are gone, and the change that is taken clears
    // the old message.
    w().click("todo-done-0");
    EXPECT_TRUE(todos()[0].done);
    EXPECT_FALSE(w().exists("todo-error-0"));
}

// The program's own workers and writer lane, as in the window.
class InboxUnderALock : public InboxWindow {
protected:
    // With a background thread the write can wait while the test goes on, so the test below waits
    // for conditions with run_until.
    InboxUnderALock() : InboxWindow({.background_threads = 1}) {}
};

TEST_F(InboxUnderALock, a_tick_while_another_process_holds_the_database_waits_on_the_lane_not_the_window) {
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "Call Bob", std::nullopt));
    on_view([](InboxView& v, InboxView::Cx& cx) { v.reload(cx); });
    open_inbox();
    w().click("todos-tab");
    qm_test::HeldDatabase held(data.path() / "quillmarch.db");
    // Back at once: the checked build stops here if the tick waits.
    w().click("todo-done-0");
    // Waits until the writer has really met the lock; without this, the check that nothing is done
    // yet could pass before the write was even tried.
    ASSERT_TRUE(app.run_until([&] { return store().writer_waits_on_lock(); }));
    EXPECT_FALSE(todos()[0].done) << "nothing shows as stored before the store took it";
    held.release();
    ASSERT_TRUE(app.run_until([&] { return todos()[0].done; }, 60s));
    w().draw();
    EXPECT_FALSE(w().exists("todo-error-0"));
}

// The texts name local clock times, so the zone is fixed to UTC first; otherwise the expected
// hours would depend on the machine.
TEST(ReminderWhenText, counts_minutes_within_the_hour_then_names_the_day) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Wednesday 12 March 2025, 15:00 UTC.
    const ZonedTime now{1741791600, 0};
    const std::int64_t ms = now.seconds * 1000;
    EXPECT_EQ(reminder_when_text(ms, now), "due");
    // Minutes are rounded down but not below 1: 30 seconds and 119 seconds both read as 1 minute,
    // and 3,599 seconds as 59. From a full hour on, the clock time is shown.
    EXPECT_EQ(reminder_when_text(ms + 30'000, now), "in 1 min");
    EXPECT_EQ(reminder_when_text(ms + 119'000, now), "in 1 min");
    EXPECT_EQ(reminder_when_text(ms + 3'599'000, now), "in 59 min");
    EXPECT_EQ(reminder_when_text(ms + 3'600'000, now), "today 16:00");
    EXPECT_EQ(reminder_when_text(ms + 18 * 3'600'000, now), "Thu 09:00");
    // Three weeks ahead still gives just the weekday and time, with no date.
    EXPECT_EQ(reminder_when_text(ms + 21 * 86'400'000LL, now), "Wed 15:00");
    // Eight days and 1,800 seconds before Wednesday 12 March 15:00 is Tuesday 4 March 14:30.
    EXPECT_EQ(reminder_button_text(ZonedTime{now.seconds - 8 * 86'400 - 1800, 0}), "Tue 4 Mar, 14:30");
}

}  // namespace
}  // namespace workspace::inbox
