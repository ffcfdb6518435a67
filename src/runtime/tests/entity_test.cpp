/*
 * Checks how entities, globals and the quit sequence behave when driven through a TestApp.
 * Typically a Counter is changed inside an update, which queues notifications and events, and
 * callbacks append to a local log or raise a count that is compared once the update has returned.
 * Subscriptions, tasks and entity handles are ended by assigning an empty value. The release of an
 * entity is finished by the loop, so the tests run it or advance the clock before they look at
 * entity_count.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "runtime/tests/log_lines.h"

using namespace std::chrono_literals;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Subscription;
using runtime::Task;
using runtime::TestApp;
using runtime::WeakEntity;

namespace {

struct Counter {
    int n = 0;
};

struct Bumped {
    int n;
};
// No code here emits this, so a subscriber to it that ran would show events being delivered
// without regard to their type.
struct Reset {};

// Makes one change with both kinds of effect: a notification for observers and an event carrying
// the new count. Called on its own, it returns with the effects delivered; called inside an outer
// update, they wait for that one to end.
void bump(App& app, const Entity<Counter>& counter) {
    counter.update(app, [](Counter& c, Context<Counter>& cx) {
        ++c.n;
        cx.notify();
        cx.emit(Bumped{c.n});
    });
}

}  // namespace

TEST(Entities, update_returns_the_value_and_read_sees_the_change) {
    TestApp app;
    auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{5}; });
    // The callable may leave out the Context parameter. Its result comes back through update: 5
    // becomes 6.
    int now = counter.update(app, [](Counter& c) { return ++c.n; });
    EXPECT_EQ(now, 6);
    EXPECT_EQ(counter.read(app).n, 6);
    EXPECT_NE(counter.entity_id(), app.new_entity<Counter>().entity_id());
}

TEST(Entities, observers_and_subscribers_run_after_the_update_and_stop_when_dropped) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    std::vector<std::string> log;
    Subscription observer =
        app.observe(counter, [&](App& app) { log.push_back("observed " + std::to_string(counter.read(app).n)); });
    Subscription subscriber =
        app.subscribe<Bumped>(counter, [&](const Bumped& e) { log.push_back("bumped " + std::to_string(e.n)); });
    Subscription other_type = app.subscribe<Reset>(counter, [&](const Reset&) { log.push_back("reset"); });

    counter.update(app, [&](Counter& c, Context<Counter>& cx) {
        c.n = 1;
        cx.notify();
        cx.emit(Bumped{1});
        // Nothing is delivered while the update runs.
        log.push_back("in update");
    });
    // Effects arrive in the order they were queued, and notify was called before emit. The Reset
    // subscriber adds nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"in update", "observed 1", "bumped 1"}));

    log.clear();
    observer = {};
    bump(app, counter);
    EXPECT_EQ(log, (std::vector<std::string>{"bumped 2"}));

    log.clear();
    subscriber = {};
    bump(app, counter);
    EXPECT_TRUE(log.empty());
}

TEST(Entities, notifications_within_one_cycle_are_delivered_once) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    int observed = 0;
    auto observer = app.observe(counter, [&] { ++observed; });
    // The outer update holds delivery back across both bumps, so the two notifications for the
    // same entity collapse into one. Without it each bump would deliver by itself and observed
    // would be 2.
    app.update([&](App& app) {
        bump(app, counter);
        bump(app, counter);
    });
    EXPECT_EQ(observed, 1);
}

TEST(Entities, a_subscription_dropped_by_its_own_callback_ends_at_once) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    int calls = 0;
    // Declared ahead of the observe call so that the callback can capture it by reference and
    // clear it from inside. The second bump then finds no observer and calls stays at 1.
    Subscription subscription;
    subscription = app.observe(counter, [&] {
        ++calls;
        subscription = {};
    });
    bump(app, counter);
    bump(app, counter);
    EXPECT_EQ(calls, 1);
}

TEST(Entities, a_callback_that_throws_leaves_the_next_cycles_delivered) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    int observed = 0;
    auto observer = app.observe(counter, [&] {
        // The count is raised before the test, so the failing call is counted too: 1 after the
        // posted notify, 2 after the bump. Throwing on the first call alone lets the second show
        // that the observer is still registered.
        if (++observed == 1) throw std::runtime_error("a bug in an observer");
    });
    // The queue's guard takes the exception, as it does for any job.
    app.foreground().post([&] { app.notify(counter.entity_id()); });
    app.run_until_idle();
    ASSERT_EQ(observed, 1);

    bump(app, counter);
    EXPECT_EQ(observed, 2) << "a later change still reaches the observer";
    auto dropped = app.new_entity<Counter>();
    dropped = {};
    app.run_until_idle();
    // The one left is counter. Had the earlier exception kept releases from being processed,
    // dropped would still be counted and this would be 2.
    EXPECT_EQ(app.entity_count(), 1u) << "a dropped entity is still released";

    // A release hook that throws: the entity still goes, and the
    // application can still shut down.
    auto fragile = app.new_entity<Counter>([](Context<Counter>& cx) {
        cx.on_release([](Counter&, App&) { throw std::runtime_error("a bug in a release hook"); });
        return Counter{};
    });
    fragile = {};
    app.run_until_idle();
    EXPECT_EQ(app.entity_count(), 1u);
}

TEST(Entities, callbacks_that_throw_inside_an_update_are_logged_as_bugs_and_the_cycle_goes_on) {
    runtime::testing::LogLines log;
    TestApp app;
    auto counter = app.new_entity<Counter>();
    std::vector<std::string> ran;
    auto bad_observer = app.observe(counter, [&] {
        ran.push_back("bad observer");
        throw std::runtime_error("observer on fire");
    });
    auto good_observer = app.observe(counter, [&] { ran.push_back("good observer"); });
    auto bad_subscriber = app.subscribe<Bumped>(counter, [&](const Bumped&) {
        ran.push_back("bad subscriber");
        throw std::runtime_error("subscriber on fire");
    });
    auto good_subscriber = app.subscribe<Bumped>(counter, [&](const Bumped&) { ran.push_back("good subscriber"); });

    // The effects are delivered as the update ends, which once ended the
    // process: the exceptions met the end of the update.
    counter.update(app, [&](Counter& c, Context<Counter>& cx) {
        ++c.n;
        cx.notify();
        cx.emit(Bumped{c.n});
        cx.defer([&] {
            ran.push_back("bad deferred call");
            // An int has no what() to report, so the log line has to fall back to the text for an
            // unknown type.
            throw 42;
        });
        cx.defer([&] { ran.push_back("good deferred call"); });
    });
    // The effects run in the order they were queued, and callbacks of the same effect in the order
    // they were registered. Each throwing callback stands before a good one, so the good entry
    // shows that an exception ends that one call and not the rest of the cycle.
    EXPECT_EQ(ran, (std::vector<std::string>{"bad observer", "good observer", "bad subscriber", "good subscriber",
                                             "bad deferred call", "good deferred call"}));
    for (auto [kind, what] : {std::pair{"an observer", "observer on fire"},
                              {"a subscriber", "subscriber on fire"},
                              {"a deferred call", "an exception of unknown type"}}) {
        // The prefix contains this file's path, because the message names the place where the
        // callback was registered. Moving or renaming the file means changing this string as well.
        auto lines = log.with(std::string(kind) + " registered at src/runtime/tests/entity_test.cpp:");
        ASSERT_EQ(lines.size(), 1u) << kind;
        EXPECT_NE(lines[0].find(" ERROR "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("bug: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
    }

    // Later cycles are delivered as usual.
    ran.clear();
    bump(app, counter);
    // Four entries instead of six, since bump defers nothing. The callbacks that threw before are
    // still registered and run again.
    EXPECT_EQ(ran, (std::vector<std::string>{"bad observer", "good observer", "bad subscriber", "good subscriber"}));
}

TEST(Entities, a_build_that_throws_leaves_later_effects_delivered) {
    TestApp app;
    // The return type is spelled out because the body has no return statement and would otherwise
    // be deduced as void.
    EXPECT_THROW((void)app.new_entity<Counter>([]() -> Counter { throw std::runtime_error("no counter today"); }),
                 std::runtime_error);
    auto counter = app.new_entity<Counter>();
    int observed = 0;
    auto observer = app.observe(counter, [&] { ++observed; });
    bump(app, counter);
    EXPECT_EQ(observed, 1);
    app.run_until_idle();
    // Counts just the second counter: the build that threw left no entity behind.
    EXPECT_EQ(app.entity_count(), 1u);
}

TEST(EntitiesDeathTest, an_update_on_another_thread_aborts) {
    // This style runs the death statement in a freshly executed copy of the test binary instead of
    // a bare fork, which matters for a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestApp app;
    auto counter = app.new_entity<Counter>();
    EXPECT_DEATH(
        {
            std::thread other([&] { bump(app, counter); });
            other.join();
        },
        "not on its foreground thread");
}

TEST(GlobalsDeathTest, reading_a_global_that_was_never_installed_aborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestApp app;
    // The pattern is the text of the failed check, so it has to follow the expression used there.
    // Asking has_global afterwards is harmless: it answers false where global aborts.
    EXPECT_DEATH((void)app.global<Counter>(), "slot != nullptr");
    EXPECT_FALSE(app.has_global<Counter>());
}

TEST(Entities, a_detached_subscription_lasts_as_long_as_the_entity) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    int calls = 0;
    // Without detach the temporary Subscription would be destroyed at the end of this statement,
    // and calls would stay at 0.
    app.observe(counter, [&] { ++calls; }).detach();
    bump(app, counter);
    bump(app, counter);
    EXPECT_EQ(calls, 2);
}

TEST(Entities, weak_handles_fail_after_release_and_release_hooks_run_once) {
    TestApp app;
    std::vector<std::string> log;
    auto counter = app.new_entity<Counter>([&](Context<Counter>& cx) {
        cx.on_release([&](Counter& c, App&) { log.push_back("released at " + std::to_string(c.n)); });
        return Counter{3};
    });
    auto watcher = app.observe_release(counter, [&](Counter&, App&) { log.push_back("observed release"); });
    WeakEntity<Counter> weak = counter.downgrade();
    // Raises the count from 3 to 4 through the weak handle. The release hook later logs 4, so it
    // sees the state as it was last left and not as it was built.
    ASSERT_TRUE(weak.update(app, [](Counter& c) { ++c.n; }).has_value());
    EXPECT_EQ(weak.read_with(app, [](const Counter& c) { return c.n; }).value(), 4);

    counter = {};
    // Weak handles fail as soon as the last strong handle is gone, without waiting for the loop to
    // run.
    EXPECT_TRUE(weak.is_released());
    EXPECT_FALSE(weak.upgrade());
    auto failed = weak.update(app, [](Counter& c) { return c.n; });
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is(runtime::RuntimeErrorKind::EntityReleased));

    app.run_until_idle();
    // The entity's own hook comes before the observer from outside, and each appears once.
    EXPECT_EQ(log, (std::vector<std::string>{"released at 4", "observed release"}));
    EXPECT_EQ(app.entity_count(), 0u);
}

TEST(Entities, releasing_an_entity_releases_what_it_holds_and_cancels_its_tasks) {
    TestApp app;
    struct Child {};
    // Owns both the only strong handle to the child and the task, so destroying a Parent drops the
    // child's last handle and cancels the ticker.
    struct Parent {
        Entity<Child> child;
        Task<void> ticker;
    };
    int ticks = 0;
    auto parent = app.new_entity<Parent>([&](Context<Parent>& cx) {
        Parent p;
        p.child = cx.app().new_entity<Child>();
        // The task gets a weak handle. A strong one inside a task that the entity itself owns
        // would form a cycle, and the parent would not be released by dropping it from outside.
        p.ticker = cx.spawn([&](WeakEntity<Parent> self, App& app) -> Task<void> {
            for (;;) {
                co_await app.timer(1s);
                if (!self.update(app, [](Parent&) {})) co_return;
                ++ticks;
            }
        });
        return p;
    });
    WeakEntity<Child> child = parent.read(app).child.downgrade();
    app.advance_clock(2s);
    // One tick at 1s and one at 2s.
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(app.entity_count(), 2u);

    parent = {};
    app.run_until_idle();
    EXPECT_TRUE(child.is_released());
    EXPECT_EQ(app.entity_count(), 0u);
    app.advance_clock(5s);
    // An uncancelled ticker would have had five more deadlines to wake at in this time.
    EXPECT_EQ(ticks, 2);
}

// At the end, what a release lets go of goes before anything still held
// is forced out newest first: a document whose owner goes first still reads
// the part it made (newer than itself) as it goes.
TEST(Entities, at_the_end_what_a_release_lets_go_of_goes_before_anything_still_held) {
    struct Part {};
    struct Document {
        Entity<Part> part;
    };
    struct Owner {
        Entity<Document> document;
    };
    struct Owners {
        Entity<Owner> owner;
    };
    std::vector<std::string> log;
    // Being declared outside the app's scope, this handle is still there when the app is
    // destroyed, so the part does not go with its document. Forcing entities out newest first too
    // early would take the part before the document's hook has read it.
    std::optional<Entity<Part>> held;  // held from outside to the end
    {
        TestApp app;
        auto owner = app.new_entity<Owner>();
        auto document = app.new_entity<Document>([&](Context<Document>& cx) {
            cx.on_release([&](Document& d, App& a) {
                (void)d.part.read(a);
                log.push_back("read its part");
            });
            return Document{cx.app().new_entity<Part>()};
        });
        held = document.read(app).part;
        // Moving the document in leaves no local handle to it. With the owner moved into a global
        // below, the chain runs from global to owner to document to part, and starts to come apart
        // when the app lets go of its globals.
        owner.update(app, [&](Owner& o) { o.document = std::move(document); });
        app.set_global(Owners{std::move(owner)});
    }
    EXPECT_EQ(log, std::vector<std::string>{"read its part"});
}

TEST(Entities, an_entity_observes_another_while_it_exists) {
    TestApp app;
    // Keeps its subscriptions as its own fields, so they end together with the entity and cannot
    // call into a Mirror that is gone.
    struct Mirror {
        int seen = 0;
        int events = 0;
        Subscription observing;
        Subscription subscribed;
    };
    auto counter = app.new_entity<Counter>();
    auto mirror = app.new_entity<Mirror>([&](Context<Mirror>& cx) {
        Mirror m;
        // The callback is handed the mirror's own state to change. It reads the counter through a
        // reference to the test's handle, so it adds no strong handle that would keep the counter
        // alive. It does not notify; the notifications counted below come from the Bumped handler.
        m.observing = cx.observe(counter, [&](Mirror& self, Context<Mirror>&) { self.seen = counter.read(app).n; });
        m.subscribed = cx.subscribe<Bumped>(counter, [](Mirror& self, const Bumped&, Context<Mirror>& cx) {
            ++self.events;
            cx.notify();
        });
        return m;
    });
    int mirror_notified = 0;
    auto mirror_observer = app.observe(mirror, [&] { ++mirror_notified; });
    bump(app, counter);
    bump(app, counter);
    // Each bump is a cycle of its own, so the counts are 2 and not 1 as they would be inside one
    // outer update.
    EXPECT_EQ(mirror.read(app).seen, 2);
    EXPECT_EQ(mirror.read(app).events, 2);
    // Effects caused by callbacks are delivered in the same cycle.
    EXPECT_EQ(mirror_notified, 2);

    mirror = {};
    app.run_until_idle();
    // The mirror is gone by now, so this bump must pass without reaching its callbacks. The one
    // entity left is the counter.
    bump(app, counter);
    EXPECT_EQ(app.entity_count(), 1u);
}

TEST(Entities, deferred_calls_run_after_the_current_update) {
    TestApp app;
    auto counter = app.new_entity<Counter>();
    std::vector<std::string> log;
    auto observer = app.observe(counter, [&] { log.push_back("observer"); });
    counter.update(app, [&](Counter&, Context<Counter>& cx) {
        // Deferred before notify is called, and so logged before the observer: position in the
        // queue decides, not the kind of effect.
        cx.defer([&] { log.push_back("deferred"); });
        cx.notify();
        log.push_back("update");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"update", "deferred", "observer"}));

    log.clear();
    app.defer([&](App&) { log.push_back("outside"); });
    // Outside an update there is no end of update to wait for, so the call is left to the loop
    // instead of running on the spot.
    EXPECT_TRUE(log.empty());
    app.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"outside"}));
}

TEST(Globals, installing_and_updating_a_global_notifies_its_observers) {
    TestApp app;
    struct Theme {
        std::string name;
    };
    // A global that is not installed can be asked about: these two answer false and null.
    EXPECT_FALSE(app.has_global<Theme>());
    EXPECT_EQ(app.try_global<Theme>(), nullptr);
    std::vector<std::string> seen;
    // Registered before any Theme exists, so the first installation is itself a change that the
    // observer hears of.
    auto observer = app.observe_global<Theme>([&](App& app) { seen.push_back(app.global<Theme>().name); });
    app.set_global(Theme{"light"});
    // Returns what the callable returns, here the 4 letters of the new name, and notifies without
    // an explicit call.
    auto length = app.update_global<Theme>([](Theme& t, App&) {
        t.name = "dark";
        return t.name.size();
    });
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(app.global<Theme>().name, "dark");
    EXPECT_EQ(seen, (std::vector<std::string>{"light", "dark"}));
    observer = {};
    app.set_global(Theme{"again"});
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Quit, quit_runs_the_callbacks_waits_for_their_tasks_and_then_ends_the_loop) {
    TestApp app;
    std::vector<std::string> log;
    app.on_quit([&](App&) { log.push_back("plain"); }).detach();
    // A quit callback may return a task, and the quit then waits for it. Here that is a spawned
    // task which needs 200ms of the fake clock.
    auto slow = app.on_quit([&](App& app) -> Task<void> {
        return app.spawn([&](App& app) -> Task<void> {
            co_await app.timer(200ms);
            log.push_back("slow done");
        });
    });
    auto dropped = app.on_quit([&](App&) { log.push_back("dropped"); });
    dropped = {};
    app.quit();
    // A second quit while the first is under way must not run the callbacks again, so "plain" is
    // logged once.
    app.quit();
    EXPECT_EQ(log, (std::vector<std::string>{"plain"}));
    // There are two stages: is_quitting holds as soon as quit is called, quit_requested once the
    // callbacks' tasks are done.
    EXPECT_TRUE(app.is_quitting());
    app.run_until_idle();
    EXPECT_FALSE(app.quit_requested());
    app.advance_clock(200ms);
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "slow done"}));
    EXPECT_TRUE(app.quit_requested());
}

TEST(Quit, a_quit_callback_that_throws_keeps_neither_the_others_nor_the_quit_from_happening) {
    TestApp app;
    std::vector<std::string> log;
    // Registered first, so "saved" shows that the callbacks after a failing one still run.
    app.on_quit([](App&) { throw std::runtime_error("broken"); }).detach();
    app.on_quit([&](App&) { log.push_back("saved"); }).detach();
    auto counter = app.new_entity<Counter>();
    Subscription observer = app.observe(counter, [&](App&) { log.push_back("observed"); });
    app.quit();
    EXPECT_EQ(log, (std::vector<std::string>{"saved"}));
    // No callback returned a task, so there is nothing to wait for and the quit is complete
    // without running the loop.
    EXPECT_TRUE(app.quit_requested());
    counter.update(app, [](Counter& c, Context<Counter>& cx) {
        ++c.n;
        cx.notify();
    });
    EXPECT_EQ(log, (std::vector<std::string>{"saved", "observed"})) << "changes are still delivered after the quit";
}

TEST(Quit, a_quit_task_that_throws_does_not_hold_the_quit_up) {
    runtime::testing::LogLines log;
    TestApp app;
    // The callback is itself a coroutine and returns its task without spawning it, so the quit has
    // to start it as well as wait for it.
    app.on_quit([](App& app) -> Task<void> {
           co_await app.timer(10ms);
           throw std::runtime_error("the save broke");
       })
        .detach();
    app.quit();
    app.advance_clock(10ms);
    EXPECT_TRUE(app.quit_requested()) << "long before the quit timeout";
    EXPECT_EQ(log.with("bug: a quit callback's task ended with an exception: the save broke").size(), 1u);
}

TEST(Quit, a_quit_task_that_never_ends_is_given_up_after_the_timeout) {
    TestApp app;
    auto stuck = app.on_quit([](App& app) -> Task<void> {
        return app.spawn([](App& app) -> Task<void> { co_await app.timer(std::chrono::hours(1)); });
    });
    app.quit();
    // The two advances add up to exactly the timeout: one millisecond short of it the quit still
    // waits, at the limit it gives up. The hour-long timer is nowhere near done.
    app.advance_clock(App::quit_timeout - 1ms);
    EXPECT_FALSE(app.quit_requested());
    app.advance_clock(1ms);
    EXPECT_TRUE(app.quit_requested());
}

TEST(Entities, a_last_handle_dropped_on_another_thread_releases_the_entity_on_the_foreground) {
    TestApp app;
    bool released_on_foreground = false;
    auto counter = app.new_entity<Counter>([&](Context<Counter>& cx) {
        cx.on_release([&](Counter&, App& app) { released_on_foreground = app.is_foreground_thread(); });
        return Counter{};
    });
    auto weak = counter.downgrade();
    // The handle is moved into the thread, so clearing it there drops the last one. The join comes
    // before the checks, so the drop has happened by then.
    std::thread([held = std::move(counter)]() mutable { held = {}; }).join();
    EXPECT_TRUE(weak.is_released());
    app.run_until_idle();
    // Set by the hook when the loop runs on this thread, not by the thread that dropped the
    // handle.
    EXPECT_TRUE(released_on_foreground);
    EXPECT_EQ(app.entity_count(), 0u);
}

TEST(Entities, an_update_can_update_another_entity_through_its_context) {
    TestApp app;
    auto source = app.new_entity<Counter>();
    auto sink = app.new_entity<Counter>();
    int sink_notified = 0;
    auto observer = app.observe(sink, [&] { ++sink_notified; });
    source.update(app, [&](Counter& c, Context<Counter>& cx) {
        c.n = 2;
        // Takes the outer Context where the other calls pass the app. The inner update applies its
        // change at once, 2 * 10 = 20, and delays just the notification.
        sink.update(cx, [&](Counter& other, Context<Counter>& other_cx) {
            other.n = c.n * 10;
            other_cx.notify();
        });
        // The inner update's effects wait for the outer one.
        EXPECT_EQ(sink_notified, 0);
    });
    EXPECT_EQ(sink.read(app).n, 20);
    EXPECT_EQ(sink_notified, 1);
}

TEST(Entities, the_documented_download_model_reports_progress_until_released) {
    TestApp app;
    struct Download {
        int percent = 0;
        Task<void> work;
    };
    struct Progressed {
        int percent;
    };
    int fetched = 0;
    auto download = app.new_entity<Download>([&](Context<Download>& cx) {
        Download d;
        // Captures fetched by name because cx and d belong to the build callable and are gone by
        // the time the coroutine resumes. What it needs from the entity it gets through the weak
        // handle.
        d.work = cx.spawn([&fetched](WeakEntity<Download> self, App& app) -> Task<void> {
            for (int p = 0; p < 100; p += 10) {
                co_await app.background().spawn([&fetched] { return ++fetched; });
                if (!self.update(app, [&](Download& d, Context<Download>& cx) {
                        d.percent = p + 10;
                        cx.emit(Progressed{d.percent});
                        cx.notify();
                    }))
                    co_return;
                co_await app.timer(1s);
            }
        });
        return d;
    });
    std::vector<int> seen;
    Subscription s = app.subscribe<Progressed>(download, [&](const Progressed& e) { seen.push_back(e.percent); });
    app.advance_clock(2s);
    // The first step needs no timer, so steps land at 0s, 1s and 2s: p is 0, 10 and 20, and each
    // reports p + 10.
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));
    download = {};
    app.advance_clock(20s);
    // Releasing the entity destroys its work task. Left running, it would have made its remaining
    // seven steps within these 20 seconds.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(fetched, 3);
}
