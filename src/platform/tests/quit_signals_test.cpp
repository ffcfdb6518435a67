/*
 * Raises real signals in the test process and checks that the watcher reports them through its
 * descriptor, `take` and `wait`. One watcher can be installed at a time, so each test installs its
 * own and lets it go before the next begins.
 */
#include <poll.h>
#include <signal.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/quit_signals.h"

namespace {

// A timeout of zero makes this a look, not a wait.
bool readable(int fd) {
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&watched, 1, 0) == 1;
}

TEST(QuitSignals, each_signal_is_reported_once_and_the_old_handlers_come_back) {
    struct sigaction before {};
    // With no new action given, the call just reads the current one.
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);

    auto signals = platform::QuitSignals::install();
    ASSERT_TRUE(signals) << signals.error().with_causes();
    EXPECT_FALSE(readable((*signals)->native_handle()));
    auto second = platform::QuitSignals::install();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "The quit signals are already watched.");

    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGHUP);
    EXPECT_TRUE(readable((*signals)->native_handle()));
    // Expected in the order raised, 15, 2, 1, not by number.
    EXPECT_EQ((*signals)->take(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    EXPECT_FALSE(readable((*signals)->native_handle()));
    EXPECT_TRUE((*signals)->take().empty());

    signals->reset();
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_TRUE(platform::QuitSignals::install()) << "another may be installed once the first is gone";
}

TEST(QuitSignals, a_waiting_thread_hears_a_signal_and_ends_its_wait_when_stopped) {
    auto signals = platform::QuitSignals::install();
    ASSERT_TRUE(signals) << signals.error().with_causes();
    platform::QuitSignals& watched = **signals;

    std::promise<std::vector<int>> heard;
    // The signal may come before or after the wait begins; either way it must be heard.
    std::jthread listener([&](std::stop_token stop) { heard.set_value(watched.wait(stop)); });
    ::raise(SIGTERM);
    EXPECT_EQ(heard.get_future().get(), std::vector<int>{SIGTERM});
    listener.join();

    // Stopped before any signal: the wait comes back empty, and what it
    // wrote to wake itself is never told as a signal.
    std::promise<std::vector<int>> stopped;
    auto ended = stopped.get_future();
    std::jthread waiter([&](std::stop_token stop) { stopped.set_value(watched.wait(stop)); });
    // The stop may also come first, and the wait must still return.
    waiter.request_stop();
    EXPECT_TRUE(ended.get().empty());
    waiter.join();
    EXPECT_TRUE(watched.take().empty());
    ::raise(SIGINT);
    // A stopped wait leaves the watcher working.
    EXPECT_EQ(watched.take(), std::vector<int>{SIGINT});
}

}  // namespace
