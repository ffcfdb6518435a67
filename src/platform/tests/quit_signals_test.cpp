#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/quit_signals.h"

namespace {

bool readable(int fd) {
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&watched, 1, 0) == 1;
}

TEST(QuitSignals, each_signal_is_reported_once_and_the_old_handlers_come_back) {
    struct sigaction before {};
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
    EXPECT_EQ((*signals)->take(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    EXPECT_FALSE(readable((*signals)->native_handle()));
    EXPECT_TRUE((*signals)->take().empty());

    signals->reset();
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_TRUE(platform::QuitSignals::install()) << "another may be installed once the first is gone";
}

}  // namespace
