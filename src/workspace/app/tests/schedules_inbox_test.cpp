#include <gtest/gtest.h>

#include "base/utf8.h"
#include "store/projects.h"
#include "store/records.h"
#include "store/schedules.h"
#include "store/sessions.h"
#include "workspace/app/inbox_lists.h"
#include "workspace/app/notices.h"
#include "workspace/app/schedule_runs.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace {
namespace {

class ScheduleRuns : public testing::AppFixture {
protected:
    ScheduleRuns() {
        load();
        std::filesystem::create_directories(data.path() / "w");
        project = *store::open_project(store(), data.path() / "w");
        ScheduleEngine engine;
        engine.start_run = [this](const store::Schedule& s, std::string note, runtime::App&) {
            started.emplace_back(s.name, std::move(note));
            return true;
        };
        engine.changed = [this](runtime::App&) { ++changes; };
        engine.forget_file_changes = [this](std::int64_t id, runtime::App&) { forgotten.push_back(id); };
        app.set_global(std::move(engine));
    }
    store::Schedule schedule(std::string_view name, store::When when, bool enabled = true) {
        auto made = store::add_schedule(store(), project.id, name, store::AgentJob{"go"}, when);
        EXPECT_TRUE(made) << made.error().with_causes();
        if (!enabled) {
            auto updated = store::update_schedule(store(), made->id, name, made->job, when, false);
            EXPECT_TRUE(updated);
            return *updated;
        }
        return *made;
    }
    store::Project project;
    std::vector<std::pair<std::string, std::string>> started;
    std::vector<std::int64_t> forgotten;
    int changes = 0;
};

TEST_F(ScheduleRuns, followers_start_in_store_order_each_with_the_note) {
    store::Schedule build = schedule("Build", store::FilesChange{});
    schedule("Deploy", store::AfterSchedule{build.id, false});
    schedule("Blame", store::AfterSchedule{build.id, true});
    schedule("Off", store::AfterSchedule{build.id, false}, false);
    schedule("Elsewhere", store::AfterSchedule{build.id + 100, false});

    record_run_result(build.id, "12 passed", true, app);
    app.run_until_idle();
    const std::string note = "\u201cBuild\u201d just finished: 12 passed";
    EXPECT_EQ(started, (std::vector<std::pair<std::string, std::string>>{{"Deploy", note}}));
    EXPECT_EQ(forgotten, (std::vector<std::int64_t>{project.id}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(services.desktop->notifications.back().tag.toStdString(), "schedule-" + std::to_string(build.id));

    started.clear();
    record_run_result(build.id, "3 failed", false, app);
    app.run_until_idle();
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].first, "Blame");
}

TEST_F(ScheduleRuns, a_deleted_schedule_starts_nothing_and_a_missing_result_ends_the_note) {
    store::Schedule gone = schedule("Gone", store::Daily{3, 0});
    schedule("After", store::AfterSchedule{gone.id, false});
    ASSERT_TRUE(store::delete_schedule(store(), gone.id));
    start_followers(gone.id, true, app);
    EXPECT_TRUE(started.empty());

    store::Schedule silent = schedule("Quiet", store::Daily{3, 0});
    schedule("Next", store::AfterSchedule{silent.id, false});
    start_followers(silent.id, false, app);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].second, "\u201cQuiet\u201d just finished: ");
}

TEST_F(ScheduleRuns, a_chat_runs_result_is_its_first_line_with_text) {
    struct Case {
        std::string reply;
        std::string result;
    } cases[] = {
        {"\n   \n  All green now.  \nMore", "All green now."},
        {"", "Done."},
        {" \n\t\n", "Done."},
        {std::string(300, 'x'), std::string(160, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(chat_run_result(c.reply), c.result) << c.reply;
    std::string accents;
    for (int i = 0; i < 170; ++i) accents += "\u00e9";
    EXPECT_EQ(base::utf8_char_count(chat_run_result(accents)), 160u);

    store::Schedule nightly = schedule("Nightly", store::Daily{3, 0});
    auto chat = store::create_session(store(), project.id, "Nightly", "agent");
    ASSERT_TRUE(chat);
    ASSERT_TRUE(store::set_schedule_result(store(), nightly.id, "Running\u2026", chat->id));
    record_chat_run_result(chat->id, "\nFixed the flaky test.\n", app);
    app.run_until_idle();
    auto after = store::get_schedule(store(), nightly.id);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->last_result, "Fixed the flaky test.");
    EXPECT_EQ((*after)->last_session, chat->id);
    // A chat of no schedule is no run.
    const auto told = services.desktop->notifications.size();
    record_chat_run_result(chat->id + 50, "x", app);
    EXPECT_EQ(services.desktop->notifications.size(), told);
}

class Inbox : public testing::AppFixture {
protected:
    Inbox() { load(); }
    std::int64_t now() const { return store().now_ms(); }
};

TEST_F(Inbox, due_todos_are_those_whose_reminder_has_come) {
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "later", now() + 1));
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "now", now()));
    ASSERT_TRUE(store::add_todo(store(), std::nullopt, "before", now() - 5));
    InboxLists lists = load_inbox_lists(store(), now());
    ASSERT_EQ(lists.due.size(), 2u);
    EXPECT_EQ(lists.due[0].text, "before");
    EXPECT_EQ(lists.due[1].text, "now");
    EXPECT_EQ(lists.todos.size(), 3u);
}

TEST_F(Inbox, finished_runs_wait_for_the_seen_mark_and_running_ones_never_show) {
    std::filesystem::create_directories(data.path() / "w");
    auto project = *store::open_project(store(), data.path() / "w");
    auto done = *store::add_schedule(store(), project.id, "Done", store::AgentJob{"x"}, store::Daily{3, 0});
    auto running = *store::add_schedule(store(), project.id, "Busy", store::AgentJob{"x"}, store::Daily{3, 0});
    ASSERT_TRUE(store::start_schedule_run(store(), done.id, now()));
    ASSERT_TRUE(store::set_schedule_result(store(), done.id, "ok", std::nullopt));
    ASSERT_TRUE(store::start_schedule_run(store(), running.id, now()));
    ASSERT_TRUE(store::set_schedule_result(store(), running.id, "Running\u2026", std::nullopt));
    // No mark yet: every run with a final result.
    InboxLists lists = load_inbox_lists(store(), now());
    ASSERT_EQ(lists.finished_runs.size(), 1u);
    EXPECT_EQ(lists.finished_runs[0].name, "Done");

    int reloads = 0;
    app.set_global(InboxRefresh{[&](runtime::App&) { ++reloads; }});
    app.advance_clock(std::chrono::milliseconds(3));
    mark_inbox_seen(app);
    app.run_until_idle();
    EXPECT_EQ(stored(inbox_seen_key), std::to_string(now()));
    EXPECT_TRUE(load_inbox_lists(store(), now()).finished_runs.empty());
    EXPECT_EQ(reloads, 1);
}

TEST_F(Inbox, the_list_keeps_the_ten_latest_done_after_the_open_ones) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(store::add_todo(store(), std::nullopt, "t" + std::to_string(i), std::nullopt)->id);
    for (int i = 0; i < 11; ++i) {
        app.advance_clock(std::chrono::milliseconds(1));
        EXPECT_TRUE(app.block_on(set_todo_done_from_inbox(ids[i], true, app)).value());
    }
    InboxLists lists = load_inbox_lists(store(), now());
    ASSERT_EQ(lists.todos.size(), 11u);
    EXPECT_EQ(lists.todos[0].text, "t11");
    EXPECT_EQ(lists.todos[1].text, "t10");
    EXPECT_EQ(lists.todos.back().text, "t1");
    // Ticked again, a done to-do is open.
    EXPECT_TRUE(app.block_on(set_todo_done_from_inbox(ids[10], false, app)).value());
    EXPECT_TRUE(app.block_on(delete_todo_from_inbox(ids[11], app)).value());
    lists = load_inbox_lists(store(), now());
    EXPECT_EQ(lists.todos[0].text, "t10");
    EXPECT_FALSE(lists.todos[0].done);
}

TEST_F(Inbox, the_add_forms_reminder_pick_shows_or_hides_the_time_input) {
    AddFormReminder form;
    EXPECT_TRUE(apply_reminder_pick(form, 255));
    form.typed_time = "17:30";
    EXPECT_TRUE(apply_reminder_pick(form, 255));
    EXPECT_TRUE(form.time_input_shown);
    EXPECT_EQ(form.typed_time, "17:30");
    EXPECT_FALSE(apply_reminder_pick(form, 2));
    EXPECT_EQ(form.pending, 2);
    EXPECT_FALSE(form.time_input_shown);
    EXPECT_EQ(form.typed_time, "");

    kit::MenuItem item = mark_group_done_item({4, 9}, [](const auto&, gui::Window&, runtime::App&) {});
    EXPECT_EQ(item.label, "Mark all 2 as done");
}

}  // namespace
}  // namespace workspace
