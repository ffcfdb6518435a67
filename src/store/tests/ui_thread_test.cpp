#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "runtime/test_app.h"
#include "store/projects.h"
#include "store/records.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/tests/support.h"
#include "store/unstored_writes.h"
#include "store/versions.h"
#include "store/waits.h"
#include "store/writer_lane.h"
#include "test_support/held_database.h"

namespace store {
namespace {

using testing::TempDir;

using qm_test::HeldDatabase;

struct UiThreadStore : ::testing::Test {
    TempDir dir;
    StoreHandle store = testing::open_store(dir.path());
    std::filesystem::path file = dir.path() / "quillmarch.db";
};

TEST_F(UiThreadStore, reads_on_the_ui_thread_go_beside_a_writer_waiting_out_the_files_lock) {
    auto project = open_project(store, dir.path());
    ASSERT_TRUE(project) << project.error().with_causes();
    ASSERT_TRUE(create_session(store, project->id, "Chat", "agent"));
    ASSERT_TRUE(set_setting(store, "theme", base::Json("dark")));
    forget_setting(store, "theme");

    runtime::TestApp app;
    HeldDatabase held(file);
    // A chat's background writer: it holds the writer's lock while SQLite
    // waits out the other connection's.
    auto writer = std::async(std::launch::async, [&] { return set_setting(store, "other", base::Json(1)); });
    while (!store.writer_waits_on_lock()) std::this_thread::yield();

    // Each would stop the checked build if it took the writer's lock.
    auto sessions = sessions_of_project(store, project->id);
    ASSERT_TRUE(sessions) << sessions.error().with_causes();
    EXPECT_EQ(sessions->size(), 1u);
    EXPECT_EQ(get_setting(store, "theme"), "\"dark\"");
    auto projects = list_projects(store);
    ASSERT_TRUE(projects) << projects.error().with_causes();
    EXPECT_EQ(projects->size(), 1u);
    EXPECT_TRUE(list_todos(store, TodoFilter{}));
    EXPECT_TRUE(store.writer_waits_on_lock()) << "the reads waited until the writer gave up";

    held.release();
    EXPECT_TRUE(writer.get()) << "the writer stores once the lock goes";
}

TEST_F(UiThreadStore, a_write_asked_on_the_ui_thread_is_a_job_on_the_writer_lane_whose_result_comes_back) {
    // Real workers, as in the program: the write goes to the lane's thread.
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    HeldDatabase held(file);
    auto saved = write_later(app, store, [](const StoreHandle& s) { return set_setting(s, "k", base::Json(2)); });
    // Back at once: the write waits on its lane, not here.
    EXPECT_TRUE(saved.is_pending());
    ASSERT_TRUE(app.run_until([&] { return store.writer_waits_on_lock(); }));
    EXPECT_TRUE(saved.is_pending());
    held.release();
    auto result = app.block_on(saved);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result) << result->error().with_causes();
    EXPECT_EQ(get_setting(store, "k"), "2");

    // A refused write comes back as the refusal.
    testing::exec(store,
                  "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, "
                  "'database is locked'); END;");
    auto refused =
        app.block_on(write_later(app, store, [](const StoreHandle& s) { return set_setting(s, "k2", base::Json(3)); }));
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().message(), "database is locked");
}

// A control method's write under another program's lock: its caller hears
// within its own wait, however long the job ahead of it waits, and a write
// it was told did not happen never happens after.
TEST_F(UiThreadStore, a_write_whose_caller_waits_no_longer_is_refused_in_time_and_never_runs_after) {
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    HeldDatabase held(file);
    auto ahead = write_later(app, store, [](const StoreHandle& s) { return set_setting(s, "ahead", base::Json(1)); });
    ASSERT_TRUE(app.run_until([&] { return store.writer_waits_on_lock(); }));
    std::function<base::Result<void>(const StoreHandle&)> write = [](const StoreHandle& s) {
        return set_setting(s, "mine", base::Json(2));
    };
    auto mine = app.spawn(write_within<void>(app, store, std::chrono::seconds(1), std::move(write)));
    app.run_until_idle();
    EXPECT_TRUE(mine.is_pending());
    app.advance_clock(std::chrono::seconds(1));
    ASSERT_TRUE(app.run_until([&] { return !mine.is_pending(); }));
    auto answered = app.block_on(mine);
    ASSERT_TRUE(answered);
    ASSERT_FALSE(*answered);
    EXPECT_TRUE(answered->error().is(StoreErrorKind::Busy)) << answered->error().with_causes();
    EXPECT_NE(answered->error().with_causes().find("nothing was written"), std::string::npos);

    held.release();
    ASSERT_TRUE(app.block_on(ahead));
    ASSERT_TRUE(finish_lane_writes(store, std::chrono::seconds(10)));
    EXPECT_EQ(get_setting(store, "ahead"), "1");
    EXPECT_FALSE(get_setting(store, "mine")) << "told it was not written, it never is";

    // Its turn within the wait: the write's own answer.
    std::function<base::Result<void>(const StoreHandle&)> again = [](const StoreHandle& s) {
        return set_setting(s, "mine", base::Json(3));
    };
    auto in_time = app.block_on(write_within<void>(app, store, std::chrono::seconds(1), std::move(again)));
    ASSERT_TRUE(in_time);
    EXPECT_TRUE(*in_time) << in_time->error().with_causes();
    EXPECT_EQ(get_setting(store, "mine"), "3");
}

TEST_F(UiThreadStore, a_write_that_may_be_refused_at_once_and_the_quit_wait_out_no_lock) {
    runtime::TestApp app;
    HeldDatabase held(file);
    {
        // On the UI thread: refused at once, with no wait and no bug.
        ASSERT_TRUE(store.writer_free_now());
        const RefusedRatherThanWaited at_once;
        auto refused = set_setting(store, "k", base::Json(1));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(StoreErrorKind::Busy)) << refused.error().with_causes();
    }
    // Another thread's write waits the lock out, until the quit says stop.
    auto writer = std::async(std::launch::async, [&] { return set_setting(store, "other", base::Json(2)); });
    while (!store.writer_waits_on_lock()) std::this_thread::yield();
    EXPECT_FALSE(store.writer_free_now());
    store.stop_waiting_for_locks();
    auto given_up = writer.get();
    ASSERT_FALSE(given_up);
    EXPECT_TRUE(given_up.error().is(StoreErrorKind::Busy)) << given_up.error().with_causes();
    EXPECT_TRUE(store.writer_free_now());
    held.release();
    EXPECT_TRUE(set_setting(store, "after", base::Json(3))) << "a write the lock no longer holds goes in";
}

TEST_F(UiThreadStore, the_data_version_moves_with_this_programs_writes_and_another_processes_read_beside_the_writer) {
    const auto first = data_version(store);
    ASSERT_TRUE(first);
    EXPECT_EQ(data_version(store), first) << "a read changes nothing";
    ASSERT_TRUE(set_setting(store, "a", base::Json(1)));
    const auto written = data_version(store);
    EXPECT_NE(written, first);
    auto other = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute("UPDATE settings SET value = '2' WHERE key = 'a'"));
    EXPECT_NE(data_version(store), written);
    // On the UI thread while a write waits out another process's lock.
    runtime::TestApp app;
    HeldDatabase held(file);
    auto writer = std::async(std::launch::async, [&] { return set_setting(store, "b", base::Json(1)); });
    while (!store.writer_waits_on_lock()) std::this_thread::yield();
    EXPECT_TRUE(data_version(store));
    held.release();
    EXPECT_TRUE(writer.get());
}

TEST_F(UiThreadStore, a_store_call_waiting_on_the_writer_on_the_ui_thread_stops_the_checked_build) {
    if (!ui_thread_waits_stop()) GTEST_SKIP() << "only the checked (sanitizer) build stops at the guard";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A write of the UI thread's own, waiting out the file's lock.
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            HeldDatabase held(file);
            (void)set_setting(store, "k", base::Json(1));
        },
        "a write on the UI thread waits for another connection's lock");
    // A call that takes the writer's lock while another thread's write waits.
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            HeldDatabase held(file);
            auto writer = std::async(std::launch::async, [&] { return set_setting(store, "other", base::Json(1)); });
            while (!store.writer_waits_on_lock()) std::this_thread::yield();
            (void)store.lock_conn();
        },
        "a store call on the UI thread waits for the writer");
}

TEST_F(UiThreadStore,
       a_background_write_a_lock_refuses_is_tried_again_until_taken_and_another_refusal_once_unless_kept) {
    using namespace std::chrono_literals;
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    std::atomic<int> tries = 0;
    std::optional<bool> first_taken;
    auto write = [&](std::string key) {
        first_taken.reset();
        write_in_background(
            app, store, "keeping " + key,
            [&tries, key](const StoreHandle& s) {
                ++tries;
                return set_setting(s, key, base::Json(1));
            },
            [&](const base::Result<void>& first, runtime::App&) { first_taken = first.has_value(); });
    };
    HeldDatabase held(file);
    write("k");
    // The lane gives up after the busy wait's 5 s.
    ASSERT_TRUE(app.run_until([&] { return first_taken.has_value(); }, 60s));
    EXPECT_FALSE(*first_taken);
    // A quit now would lose it.
    EXPECT_EQ(background_writes_not_stored(app), std::vector<std::string>{"keeping k"});
    held.release();
    app.advance_clock(2s);
    ASSERT_TRUE(app.run_until([&] { return get_setting(store, "k") == "1"; }, 60s));
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(background_writes_not_stored(app).empty());

    // A refusal the lock did not make is not tried again.
    testing::exec(store,
                  "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    tries = 0;
    write("k2");
    ASSERT_TRUE(app.run_until([&] { return first_taken.has_value(); }));
    EXPECT_FALSE(*first_taken);
    app.advance_clock(10s);
    app.run_until_idle();
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(get_setting(store, "k2"));
    // Said once when dropped, not again at the quit.
    EXPECT_TRUE(background_writes_not_stored(app).empty());

    // Unless it can be kept for the next start (a layout on a full disk): it
    // stays asked, a quit meanwhile keeps it, and it is taken once the store
    // takes writes again.
    std::vector<int> kept;
    tries = 0;
    write_latest_in_background(
        app, store, "ui_state.1", "saving the layout of workspace 1",
        [&tries](const StoreHandle& s) {
            ++tries;
            return set_setting(s, "layout", base::Json(1));
        },
        [&kept] { kept.push_back(1); });
    ASSERT_TRUE(app.run_until([&] { return tries == 1; }));
    app.run_until_idle();
    EXPECT_EQ(keep_background_writes_not_stored(app).kept,
              std::vector<std::string>{"saving the layout of workspace 1"});
    EXPECT_EQ(kept, std::vector<int>{1});
    testing::exec(store, "DROP TRIGGER no_insert");
    app.advance_clock(2s);
    ASSERT_TRUE(app.run_until([&] { return get_setting(store, "layout") == "1"; }, 60s));
    EXPECT_TRUE(background_writes_not_stored(app).empty());
}

// A quit while the lock refuses: a write that can be kept for the next
// start is handed to its keeper, only the latest of its key, and named as
// kept; one that cannot is named as lost.
TEST_F(UiThreadStore, a_quit_keeps_the_latest_refused_write_that_has_a_keeper_and_names_the_rest_as_lost) {
    std::vector<int> kept;
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    const auto layout = [&](int n) {
        write_latest_in_background(
            app, store, "ui_state.1", "saving the layout of workspace 1",
            [n](const StoreHandle& s) { return set_setting(s, "layout", base::Json(n)); },
            [&kept, n] { kept.push_back(n); });
    };
    HeldDatabase held(file);
    layout(1);
    layout(2);
    write_in_background(app, store, "keeping the front view",
                        [](const StoreHandle& s) { return set_setting(s, "front", base::Json(1)); });
    const UnstoredAtQuit unstored = keep_background_writes_not_stored(app);
    EXPECT_EQ(kept, std::vector<int>{2});
    EXPECT_EQ(unstored.kept, std::vector<std::string>{"saving the layout of workspace 1"});
    EXPECT_EQ(unstored.lost, std::vector<std::string>{"keeping the front view"});
}

TEST_F(UiThreadStore, a_write_at_once_never_waits_and_its_calls_share_the_writer) {
    runtime::TestApp app;
    const UiThreadWritesStop stop;
    // Two store calls in one write take the writer once between them.
    auto both = write_at_once(store, [](const StoreHandle& s) -> base::Result<void> {
        QM_TRY(set_setting(s, "a", base::Json(1)));
        return set_setting(s, "b", base::Json(2));
    });
    ASSERT_TRUE(both) << both.error().with_causes();
    EXPECT_EQ(get_setting(store, "b"), "2");

    auto refused_at_once = [&](const char* what) {
        auto refused = write_at_once(store, [](const StoreHandle& s) { return set_setting(s, "c", base::Json(3)); });
        ASSERT_FALSE(refused) << what;
        EXPECT_TRUE(refused.error().is(StoreErrorKind::Busy)) << what << ": " << refused.error().with_causes();
    };
    {
        // Another thread holds the writer.
        std::promise<void> taken;
        std::promise<void> let_go;
        auto holder = std::async(std::launch::async, [&] {
            auto conn = store.lock_conn();
            taken.set_value();
            let_go.get_future().wait();
        });
        taken.get_future().wait();
        refused_at_once("the writer held by another thread");
        let_go.set_value();
        holder.get();
    }
    {
        // Another process holds the file: no busy wait, no bug.
        HeldDatabase held(file);
        refused_at_once("the file held by another connection");
    }
    EXPECT_FALSE(get_setting(store, "c"));
}

TEST_F(UiThreadStore, a_later_value_stored_first_is_not_put_back_by_an_earlier_ones_retry) {
    using namespace std::chrono_literals;
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    std::atomic<int> tries = 0;
    auto keep = [&](int value) {
        write_latest_in_background(app, store, "k", "keeping k", [value, &tries](const StoreHandle& s) {
            ++tries;
            return set_setting(s, "k", base::Json(value));
        });
    };
    {
        HeldDatabase held(file);
        store.stop_waiting_for_locks();
        keep(1);
        // Its first try is refused and its retry waits for the clock.
        ASSERT_TRUE(app.run_until([&] { return tries == 1; }, 60s));
        app.run_until_idle();
    }
    keep(2);
    ASSERT_TRUE(app.run_until([&] { return get_setting(store, "k") == "2"; }, 60s));
    app.advance_clock(10s);
    app.run_until_idle();
    // The lane runs in order: what the retry handed in has run before this.
    ASSERT_TRUE(app.block_on(write_later(app, store, [](const StoreHandle&) { return 0; })));
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(get_setting(store, "k"), "2") << "the earlier value's retry was dropped";
}

TEST_F(UiThreadStore, where_ui_thread_writes_are_stopped_a_write_there_stops_the_checked_build_and_the_lane_passes) {
    {
        runtime::TestApp app;
        const UiThreadWritesStop stop;
        EXPECT_FALSE(get_setting(store, "k")) << "reads pass";
        auto saved = app.block_on(
            write_later(app, store, [](const StoreHandle& s) { return set_setting(s, "k", base::Json(1)); }));
        ASSERT_TRUE(saved);
        EXPECT_TRUE(*saved) << "a write on the lane passes";
        // Off the UI thread the guard has nothing to say.
        EXPECT_TRUE(std::async(std::launch::async, [&] { return set_setting(store, "t", base::Json(1)); }).get());
    }
    EXPECT_EQ(get_setting(store, "k"), "1");
    if (!ui_thread_waits_stop()) GTEST_SKIP() << "only the checked (sanitizer) build stops at the guard";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing holds the database: the write would not wait, and still stops.
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            const UiThreadWritesStop stop;
            (void)set_setting(store, "k", base::Json(2));
        },
        "a store write on the UI thread");
}

TEST_F(UiThreadStore, a_write_in_the_ui_threads_loop_stops_the_checked_build_but_the_start_and_the_doors_pass) {
    runtime::TestApp app;
    auto in_the_loop = [&](std::function<void()> job) {
        app.foreground().post(std::move(job));
        app.run_until_idle();
    };
    bool passed = false;
    in_the_loop([&] {
        const StartWrites starting;
        passed = set_setting(store, "start", base::Json(1)).has_value();
    });
    EXPECT_TRUE(passed) << "the start writes before the windows answer anyone";
    in_the_loop([&] {
        passed = write_at_once(store, [](const StoreHandle& s) {
                     return set_setting(s, "once", base::Json(1));
                 }).has_value();
    });
    EXPECT_TRUE(passed);
    EXPECT_TRUE(set_setting(store, "set_up", base::Json(1))) << "a test's own set-up is outside the loop";
    if (!ui_thread_waits_stop()) GTEST_SKIP() << "only the checked (sanitizer) build stops at the guard";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(in_the_loop([&] { (void)set_setting(store, "k", base::Json(2)); }), "a store write on the UI thread");
}

}  // namespace
}  // namespace store
