/*
 * Checks what the user reads and presses in the schedules dialog: first the pure functions that
 * turn stored values into words, then the dialog itself, drawn in a test window over a real store.
 * Clicks go to elements by id, and the outcome is read both from the store and from the drawn
 * text, because a row must show what was stored and not what was asked for. Temporary triggers
 * stand for a store that refuses a write. For a database held by another process the fixture is
 * given a worker thread, and the tests wait for a condition instead of reading the result right
 * after the click.
 */
#include "workspace/schedules/schedules_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "store/kept_typing.h"
#include "store/projects.h"
#include "store/waits.h"
#include "test_support/held_database.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/schedules/automation.h"
#include "workspace/screen/input_updates.h"

namespace workspace::schedules {
namespace {

using namespace std::chrono_literals;

// These functions need no window or store, so their limits are tried directly: odd times, unknown
// ids, long prompts and the steps between minutes, hours and days.
TEST(ScheduleWords, times_timings_jobs_and_status) {
    // Parsing checks only the form and that each part fits into a byte, so 24:60 and 255:0 pass
    // here. Whether it is a real time of day is decided on saving, where the store refuses 24:00.
    for (const auto& [text, hour, minute] :
         {std::tuple{"09:00", 9, 0}, {" 9 : 05 ", 9, 5}, {"24:60", 24, 60}, {"255:0", 255, 0}})
        EXPECT_EQ(parse_time(text).value(), (std::pair<std::uint8_t, std::uint8_t>(hour, minute))) << text;
    // Refused are a missing colon, letters, signs, an empty part, a third part, and 256, the first
    // number that no longer fits into a byte.
    for (std::string_view bad : {"0900", "9:ab", "-1:00", "+9:05", "9:+05", "256:00", ":30", "9:", "9:00:00"})
        EXPECT_EQ(parse_time(bad).error().message(), time_message) << bad;

    // The words for a follower look up the name in this list by id: 4 is found as "Build", and 5
    // is not in it and becomes "a deleted schedule".
    const std::vector<store::Schedule> listed = {store::Schedule{.id = 4, .name = "Build"}};
    // Weekdays count from 1 for Monday. Numbers outside 1 to 7 go to the nearest end instead of
    // failing, so 0 reads as Monday and 9 as Sunday.
    const std::pair<store::When, std::string_view> words[] = {
        {store::EveryMinutes{60}, "Every hour"},
        {store::EveryMinutes{15}, "Every 15 minutes"},
        {store::Daily{9, 5}, "Every day at 09:05"},
        {store::Weekdays{18, 0}, "Weekdays at 18:00"},
        {store::Weekly{3, 7, 30}, "Every Wednesday at 07:30"},
        {store::Weekly{0, 7, 30}, "Every Monday at 07:30"},
        {store::Weekly{9, 7, 30}, "Every Sunday at 07:30"},
        {store::FilesChange{}, "When files change"},
        {store::FilesChange{"src/"}, "When files in \u201csrc/\u201d change"},
        {store::OnCommit{}, "After each new commit"},
        {store::OnPullRequest{}, "When a pull request opens"},
        {store::OnChecksFail{}, "When checks fail"},
        {store::AfterSchedule{4, false}, "After \u201cBuild\u201d runs"},
        {store::AfterSchedule{5, true}, "When \u201ca deleted schedule\u201d fails"},
    };
    for (const auto& [when, text] : words) EXPECT_EQ(timing_words(when, listed), text);

    // The prompt is cut after 70 characters: exactly 70 stay whole, and a 71st is replaced by the
    // ellipsis.
    const std::string seventy(70, 'a');
    EXPECT_EQ(job_words(store::AgentJob{seventy}), "Agent: " + seventy);
    EXPECT_EQ(job_words(store::AgentJob{seventy + "b"}), "Agent: " + seventy + "\u2026");
    EXPECT_EQ(job_words(store::TestsJob{}), "Runs the UI tests");

    runtime::FakeClock clock;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    // Units are rounded down: 5 minutes and 3 seconds give "5 min", 179 minutes give "2 h" and 49
    // hours give "2 days". Less than a whole minute, or a time already past, reads as "now".
    auto next_in = [&](std::int64_t ms) {
        return status_line(store::Schedule{.timing = store::Daily{9, 0}, .next_run = now + ms}, clock);
    };
    EXPECT_EQ(next_in(5 * 60'000 + 3'000), "Next run in 5 min");
    EXPECT_EQ(next_in(59'999), "Next run now");
    EXPECT_EQ(next_in(-5'000), "Next run now");
    EXPECT_EQ(next_in(179 * 60'000), "Next run in 2 h");
    EXPECT_EQ(next_in(49 * 3'600'000LL), "Next run in 2 days");
    // Event schedules have no time to count down to; waits_for_event in next_run marks that and
    // must not be shown as a time.
    EXPECT_EQ(status_line(store::Schedule{.timing = store::OnCommit{}, .next_run = store::waits_for_event}, clock),
              "Waits for its event");
}

// A window with the dialog over one workspace. The Automation entity is not driven by the clock
// here; the tests look at what a click changes in the store and on screen.
class SchedulesDialog : public testing::AppFixture {
protected:
    // With no background threads, the tests read the store straight after a click. A derived
    // fixture asks for one thread, and its tests have to wait for the write.
    explicit SchedulesDialog(std::size_t background_threads = 0) : AppFixture(background_threads) {
        load();
        std::filesystem::create_directories(data.path() / "w");
        project = *store::open_project(store(), data.path() / "w");
        // Room for the whole dialog with its editor open.
        window.emplace(app, app.new_entity<testing::Blank>(), QSizeF(1000, 1100));
    }
    // Drawing once after opening is needed before anything can be clicked or read by id. Texts,
    // when given, open the editor filled in; without them the dialog starts with its list.
    runtime::Entity<SchedulesView> open(std::optional<std::pair<std::string, std::string>> texts = std::nullopt) {
        auto view = SchedulesView::open({}, project.id, std::move(texts), window->window(), app);
        window->draw();
        return view;
    }
    // Read from the store at each call, never from the view, so a row that merely looks changed
    // does not pass.
    std::vector<store::Schedule> stored() { return *store::schedules_of_project(store(), project.id); }
    // Sets a field of the editor through a pointer to member, without key presses. The editor must
    // be open.
    void type_into(const runtime::Entity<SchedulesView>& view, gui::TextInput ScheduleEditor::*field,
                   std::string_view text) {
        input_updates::set_text(view.read(app).editor.value().*field, text);
    }
    gui::testing::TestWindow& w() { return *window; }
    store::Project project;
};

// One schedule's life through the dialog, each step building on the row the step before left:
// made, switched off, changed, run by hand and deleted.
TEST_F(SchedulesDialog, new_change_switch_run_and_delete) {
    auto view = open();
    EXPECT_TRUE(w().exists("schedule-new"));
    EXPECT_NE(w().text("schedules").find("No schedules yet"), std::string::npos);

    w().click("schedule-new");
    EXPECT_FALSE(w().exists("schedule-new"));
    EXPECT_TRUE(w().exists("every-Daily"));
    type_into(view, &ScheduleEditor::name_input, "Hello");
    type_into(view, &ScheduleEditor::prompt_input, "Say hello");
    w().click("every-15 min");
    EXPECT_TRUE(w().exists("schedule-cost"));
    w().click("schedule-save");
    ASSERT_EQ(stored().size(), 1u);
    // The chip "15 min" must be stored as the timing itself; the row's words and status below are
    // then made from that stored value.
    EXPECT_EQ(stored()[0].timing, store::When{store::EveryMinutes{15}});
    EXPECT_EQ(w().text("schedule-what-0"), "Every 15 minutes \u00b7 Agent: Say hello");
    EXPECT_EQ(w().text("schedule-status-0"), "Next run in 15 min");

    // Changing keeps the switch's state; 20 minutes opens as "30 min".
    w().click("schedule-enabled-0");
    EXPECT_FALSE(stored()[0].enabled);
    // Written to the store behind the dialog's back, since 20 minutes matches none of the chips
    // and could not be picked here.
    ASSERT_TRUE(
        store::update_schedule(store(), stored()[0].id, "Hello", stored()[0].job, store::EveryMinutes{20}, false));
    w().click("schedule-edit-0");
    w().click("every-Weekly");
    w().click("weekday-Wed");
    type_into(view, &ScheduleEditor::time_input, "7:30");
    w().click("schedule-save");
    // "Wed" is stored as day 3, and "7:30" without a leading zero is accepted.
    EXPECT_EQ(stored()[0].timing, (store::When{store::Weekly{3, 7, 30}}));
    EXPECT_FALSE(stored()[0].enabled);

    // No agent program can start here: the run says so.
    w().click("schedule-run-0");
    EXPECT_EQ(stored()[0].last_result, no_chat_result);
    EXPECT_EQ(w().text("schedule-status-0"), "Last run just now: Could not start the chat.");

    w().click("schedule-delete-0");
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(w().exists("schedule-0"));
}

// Goes through everything the editor keeps: both texts, the timing chip, the weekday and the time.
// The dialog is closed without Save or Cancel, as when the program ends.
TEST_F(SchedulesDialog, a_new_schedule_typed_and_picked_and_not_saved_is_back_in_the_editor_after_a_quit) {
    // Long enough that a store of short texts only, or a cut one, would show.
    const std::string prompt(400, 'p');
    const auto close = [&](const runtime::Entity<SchedulesView>& view) {
        w().window().close_dialog(view.read(app).dialog);
        w().draw();
    };
    auto typed = open();
    w().click("schedule-new");
    w().click("schedule-name");
    w().type("Morning summary");
    w().click("schedule-prompt");
    w().type(prompt);
    w().click("every-Weekly");
    w().click("weekday-Fri");
    w().click("schedule-time");
    // Selects what the time field already holds, so the typed time replaces it instead of being
    // added to it.
    w().press("ctrl-a");
    w().type("07:30");
    close(typed);
    // What the quit road waits for before the program ends.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // A template leaves what was typed alone.
    auto from_template = open(std::pair{std::string("Template"), std::string("Its prompt")});
    EXPECT_EQ(from_template.read(app).editor->name_input.text(), "Morning summary");
    EXPECT_EQ(from_template.read(app).editor->prompt_input.text(), prompt);
    close(from_template);

    auto view = open();
    w().click("schedule-new");
    EXPECT_EQ(view.read(app).editor->name_input.text(), "Morning summary");
    EXPECT_EQ(view.read(app).editor->prompt_input.text(), prompt);
    // The choice is an index into timing_chips, so it is compared by the chip's label and the test
    // does not depend on the chips' order.
    EXPECT_EQ(timing_chips[view.read(app).editor->choice], "Weekly");
    EXPECT_EQ(view.read(app).editor->weekday, 5);
    EXPECT_EQ(view.read(app).editor->time_input.text(), "07:30");
    w().click("schedule-save");
    ASSERT_EQ(stored().size(), 1u);
    // Saving also clears what was kept, again in the background, so this wait has to come before
    // the editor is opened anew.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    w().click("schedule-new");
    EXPECT_EQ(view.read(app).editor->name_input.text(), "") << "a saved schedule leaves nothing kept";
}

// Walks one open editor through its refusals in turn. Each failed save leaves the editor open, so
// the next step corrects or replaces only one thing.
TEST_F(SchedulesDialog, the_editor_says_what_to_fix_and_stores_nothing) {
    auto view = open({{"Run \u201cLogin\u201d", "Replay the login workflow."}});
    EXPECT_EQ(view.read(app).editor->name_input.text(), "Run \u201cLogin\u201d");
    w().click("every-Daily");
    // "9h" has no colon and is stopped by the editor's own parsing, before the store is asked.
    type_into(view, &ScheduleEditor::time_input, "9h");
    w().click("schedule-save");
    EXPECT_EQ(w().text("schedule-error"), time_message);
    // "24:00" has the right form and passes the parsing, so this refusal and its words come from
    // the check of the timing itself.
    type_into(view, &ScheduleEditor::time_input, "24:00");
    w().click("schedule-save");
    EXPECT_EQ(w().text("schedule-error"), "Every day at 24:00 is not a time a schedule can run at");
    // There is no other schedule in the workspace, so there is nothing to follow: the editor says
    // so beforehand and refuses the save as well.
    w().click("every-After another");
    EXPECT_NE(w().text("schedule-editor").find("Make the schedule to follow first."), std::string::npos);
    w().click("schedule-save");
    EXPECT_EQ(w().text("schedule-error"), follows_message);
    w().click("what-tests");
    EXPECT_FALSE(w().exists("schedule-prompt"));
    w().click("what-agent");
    // A preset replaces the name given at opening, which makes it easy to see below that the
    // refused save kept the current text.
    w().click("preset-1");
    EXPECT_EQ(view.read(app).editor->name_input.text(), "Nightly check");
    // The store refusing: the form says so in a sentence and keeps what was typed.
    {
        // The block gives the connection back before the click, which needs the store for its own
        // write.
        auto conn = store().lock_conn();
        ASSERT_TRUE(
            conn->execute_batch("CREATE TEMP TRIGGER locked BEFORE INSERT ON schedules "
                                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    }
    // "Hourly" needs no time of day, so the 24:00 still in the field cannot be what stops this
    // save; only the trigger can.
    w().click("every-Hourly");
    w().click("schedule-save");
    EXPECT_EQ(w().text("schedule-error"), "Could not save the schedule: database is locked.");
    EXPECT_EQ(view.read(app).editor->name_input.text(), "Nightly check");
    w().click("schedule-cancel");
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(w().exists("schedule-new"));
}

// Three actions on one row, all refused. The message belongs to the row, each new refusal replaces
// the one before, and the row goes on showing the stored state.
TEST_F(SchedulesDialog, a_refused_switch_delete_or_run_is_told_under_its_row_and_the_row_stays_as_stored) {
    auto made = store::add_schedule(store(), project.id, "Nightly", store::AgentJob{"go"}, store::Daily{3, 0});
    ASSERT_TRUE(made);
    open();
    {
        auto conn = store().lock_conn();
        // Switching and running both update the row, so one update trigger refuses both; deleting
        // needs its own.
        ASSERT_TRUE(
            conn->execute_batch("CREATE TEMP TRIGGER locked_update BEFORE UPDATE ON schedules "
                                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"
                                "CREATE TEMP TRIGGER locked_delete BEFORE DELETE ON schedules "
                                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    }
    {
        // Each goes through the writer lane: one written here stops the checked build.
        const store::UiThreadWritesStop stop;
        w().click("schedule-enabled-0");
        EXPECT_TRUE(stored()[0].enabled);
        EXPECT_EQ(w().text("schedule-row-error-0"), "Could not switch the schedule off: database is locked.");
        w().click("schedule-delete-0");
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_EQ(w().text("schedule-row-error-0"), "Could not delete the schedule: database is locked.");
        w().click("schedule-run-0");
        // The start is written before anything runs, so a refused write means no run at all and
        // not a run without a record.
        EXPECT_FALSE(stored()[0].last_run);
        EXPECT_EQ(w().text("schedule-row-error-0"), "Could not run the schedule: database is locked.");
    }
    // The words stay through the list's own refresh and go with a change taken.
    w().advance(2s);
    EXPECT_TRUE(w().exists("schedule-row-error-0"));
    {
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute_batch("DROP TRIGGER locked_update; DROP TRIGGER locked_delete;"));
    }
    // The same switch now goes through, and that success is what clears the message.
    w().click("schedule-enabled-0");
    EXPECT_FALSE(stored()[0].enabled);
    EXPECT_FALSE(w().exists("schedule-row-error-0"));
}

// The program's own workers and writer lane, as in the window.
class SchedulesUnderALock : public SchedulesDialog {
protected:
    // One worker thread, so a write that waits for a lock can wait there while the test's thread
    // goes on.
    SchedulesUnderALock() : SchedulesDialog(1) {}
};

// The switch must return at once and the write must wait elsewhere. The row keeps its old state
// until the lock goes, then changes without an error being shown.
TEST_F(SchedulesUnderALock,
       a_switch_flipped_while_another_process_holds_the_database_waits_on_the_lane_not_the_window) {
    ASSERT_TRUE(store::add_schedule(store(), project.id, "Nightly", store::AgentJob{"go"}, store::Daily{3, 0}));
    open();
    // Holds the very file the store has open, so this is a real lock and not a trigger's
    // imitation.
    qm_test::HeldDatabase held(data.path() / "quillmarch.db");
    // Back at once: the checked build stops here if the switch waits.
    w().click("schedule-enabled-0");
    // Waits until the writer lane is stuck on the lock. Only then does the next check say
    // something; earlier, the row could be unchanged simply because the write had not begun.
    ASSERT_TRUE(app.run_until([&] { return store().writer_waits_on_lock(); }));
    EXPECT_TRUE(stored()[0].enabled) << "nothing shows as stored before the store took it";
    held.release();
    // The limit is generous because the write goes on in real time on another thread; the wait
    // ends as soon as the row has changed.
    ASSERT_TRUE(app.run_until([&] { return !stored()[0].enabled; }, 60s));
    w().draw();
    EXPECT_FALSE(w().exists("schedule-row-error-0"));
}

// Run now while another program holds the database: told so, not dropped,
// and run once the lock goes.
TEST_F(SchedulesUnderALock, a_run_asked_for_under_another_programs_lock_runs_once_the_lock_goes) {
    ASSERT_TRUE(store::add_schedule(store(), project.id, "Nightly", store::AgentJob{"go"}, store::Daily{3, 0}));
    open();
    // Kept in an optional so that the lock can be dropped in the middle of the test by a reset.
    std::optional<qm_test::HeldDatabase> held(std::in_place, data.path() / "quillmarch.db");
    w().click("schedule-run-0");
    // Draws in each round, since the message reaches the row only when the window is drawn again.
    ASSERT_TRUE(app.run_until(
        [&] {
            w().draw();
            return w().exists("schedule-row-error-0");
        },
        60s));
    // Different words from a refused run: this one is still going to happen, and the message says
    // that it waits.
    EXPECT_EQ(w().text("schedule-row-error-0"), run_waits_for_the_lock);
    EXPECT_FALSE(stored()[0].last_run);
    held.reset();
    // The next try comes a few seconds later.
    app.advance_clock(2s);
    // Nothing is clicked again, so a last_run can only come from the first request being tried
    // once more.
    ASSERT_TRUE(app.run_until([&] { return stored()[0].last_run.has_value(); }, 60s));
}

// The run is started and finished in the store directly, without telling the dialog, so only its
// own reload every two seconds can bring the new status.
TEST_F(SchedulesDialog, a_run_finishing_elsewhere_shows_within_two_seconds) {
    auto made = store::add_schedule(store(), project.id, "Nightly", store::AgentJob{"go"}, store::Daily{3, 0});
    ASSERT_TRUE(made);
    open();
    EXPECT_EQ(w().text("schedule-status-0").substr(0, 8), "Next run");
    ASSERT_TRUE(store::start_schedule_run(store(), made->id, store().now_ms()));
    ASSERT_TRUE(store::set_schedule_result(store(), made->id, "All green", std::nullopt));
    // Advancing the window's clock by one reload is enough; no click or reopening is needed.
    w().advance(2s);
    EXPECT_EQ(w().text("schedule-status-0"), "Last run just now: All green");
}

// Written when QM_SCREENSHOTS names a folder, to be looked at.
TEST_F(SchedulesDialog, looks_in_both_themes) {
    // Null when the variable is not set. The dialog is still opened and checked in both themes
    // then, and only the pictures are skipped.
    const char* shots = std::getenv("QM_SCREENSHOTS");
    kit::use_builtin_icons();
    auto build = store::add_schedule(store(), project.id, "Build", store::TestsJob{}, store::Weekdays{7, 30});
    ASSERT_TRUE(build);
    // 90 characters are more than the 70 a row shows, so the pictures include a shortened prompt.
    ASSERT_TRUE(store::add_schedule(store(), project.id, "Morning summary", store::AgentJob{std::string(90, 'w')},
                                    store::Daily{9, 0}));
    ASSERT_TRUE(store::set_schedule_result(store(), build->id, "All 3 UI tests passed.", std::nullopt));
    for (bool dark : {false, true}) {
        kit::tests::install_themes(app, dark);
        auto view = open();
        w().click("schedule-new");
        w().click("every-After another");
        w().draw();
        // Build must be offered as a schedule to follow, under an id made from its stored id.
        EXPECT_TRUE(w().exists("after-" + std::to_string(build->id)));
        if (shots)
            w().screenshot().save(
                QString("%1/schedules-%2.png").arg(QString::fromUtf8(shots), QString(dark ? "dark" : "light")));
        // Closed before the next round, so the second theme is drawn with a dialog of its own and
        // not on top of the first.
        w().window().close_dialog(view.read(app).dialog);
        w().draw();
    }
}

}  // namespace
}  // namespace workspace::schedules
