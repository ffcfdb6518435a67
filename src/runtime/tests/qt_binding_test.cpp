#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/qt_app.h"
#include "runtime/tests/log_lines.h"

using namespace std::chrono_literals;
using runtime::App;
using runtime::Task;

namespace {

// A QCoreApplication for one test: no display, no platform plugin.
struct CoreApplication {
    int argc = 1;
    char name[16] = "runtime-tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
};

}  // namespace

TEST(QtBinding, runs_posted_functions_timers_and_background_results_from_the_qt_loop) {
    CoreApplication qt;
    runtime::QtApp app(runtime::QtApp::Options{.background_threads = 2, .clock = {}});
    // A guard so that a broken binding fails instead of hanging.
    QTimer::singleShot(20s, [] { QCoreApplication::exit(1); });

    std::atomic<bool> posted_ran = false;
    bool posted_on_foreground = false;
    std::thread poster([&, foreground = app.foreground()] {
        foreground.post([&] {
            posted_on_foreground = app.is_foreground_thread();
            posted_ran = true;
        });
    });
    poster.join();

    int background_value = 0;
    bool timer_fired = false;
    auto task = app.spawn([&](App& app) -> Task<void> {
        co_await app.timer(20ms);
        timer_fired = true;
        background_value = co_await app.background().spawn([] { return 7; });
        // Wait for the posted function too, then quit through the runtime.
        while (!posted_ran) co_await app.timer(1ms);
        app.quit();
    });
    bool quit_callback_ran = false;
    app.on_quit([&](App&) { quit_callback_ran = true; }).detach();

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(posted_ran);
    EXPECT_TRUE(posted_on_foreground);
    EXPECT_TRUE(timer_fired);
    EXPECT_EQ(background_value, 7);
    EXPECT_TRUE(quit_callback_ran);
}

TEST(QtBinding, an_event_loop_inside_an_update_is_logged_as_a_bug_once) {
    CoreApplication qt;
    runtime::testing::LogLines log;
    runtime::QtApp app;
    auto counter = app.new_entity<int>([] { return 0; });
    auto nested_loop = [] {
        // What a modal dialog's exec() does.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Outside an update a loop of its own is none of the runtime's business.
    nested_loop();
    EXPECT_TRUE(log.with("bug:").empty());

    counter.update(app, [&](int& n) {
        ++n;
        nested_loop();
        nested_loop();
    });
    auto bugs = log.with("bug: an event loop ran inside an update");
    EXPECT_EQ(bugs.size(), 1u);
    // Another update that does it again is reported again.
    counter.update(app, [&](int&) { nested_loop(); });
    EXPECT_EQ(log.with("bug: an event loop ran inside an update").size(), 2u);
}
