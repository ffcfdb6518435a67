/*
 * Checks the inotify wrapper on a real temporary folder: a change comes back as an event tied to
 * its watch, and a wake ends a wait with an empty list. Failures to add a watch come in two kinds,
 * and passing in the watch call lets the limit be tested without using up real watches.
 */
#include "platform/inotify.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "test_support/temp_dir.h"

namespace {

TEST(Inotify, reports_changes_in_a_watched_folder_and_wakes_on_request) {
    qm_test::TempDir dir;
    auto inotify = platform::Inotify::open();
    ASSERT_TRUE(inotify.has_value());
    auto wd = inotify->add_watch(dir.path(), IN_CREATE | IN_ONLYDIR);
    ASSERT_TRUE(wd.has_value());
    auto again = inotify->add_watch(dir.path(), IN_CREATE | IN_ONLYDIR);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *wd);  // one watch per folder
    // The kernel queues the event, so the file may be created before the wait starts.
    std::ofstream(dir.path() / "new.txt") << "x";
    auto events = inotify->wait();
    ASSERT_TRUE(events.has_value());
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->front().watch, *wd);
    EXPECT_EQ(events->front().name, "new.txt");

    // The wake may come before or after the wait begins. It has to count either way, or the wait
    // would never return.
    std::thread waker([&] { inotify->wake(); });
    auto woken = inotify->wait();
    waker.join();
    ASSERT_TRUE(woken.has_value());
    EXPECT_TRUE(woken->empty());
}

TEST(Inotify, a_missing_folder_fails_and_the_watch_limit_has_its_own_kind) {
    qm_test::TempDir dir;
    auto inotify = platform::Inotify::open();
    ASSERT_TRUE(inotify.has_value());
    auto missing = inotify->add_watch(dir.path() / "nope", IN_CREATE);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is(platform::WatchErrorKind::Failed));
    EXPECT_NE(missing.error().message().find("nope"), std::string::npos);

    // Fails as inotify_add_watch does at the user's watch limit: -1 with errno set to ENOSPC.
    auto limited = platform::Inotify::open([](int, const char*, std::uint32_t) {
        errno = ENOSPC;
        return -1;
    });
    ASSERT_TRUE(limited.has_value());
    auto refused = limited->add_watch(dir.path(), IN_CREATE);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(platform::WatchErrorKind::Limit));
    EXPECT_NE(refused.error().message().find("fs.inotify.max_user_watches"), std::string::npos);
}

}  // namespace
