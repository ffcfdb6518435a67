#include "platform/process_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/checked_build.h"
#include "base/thread_name.h"

namespace platform {
namespace {

// Each case runs in a process of its own, started afresh, so that no thread
// an earlier case started counts against it.
TEST(ProcessEnvironmentDeathTest, changes_before_the_first_thread_are_made_in_order) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("QM_ENV_GONE", "old", 1);
            change_environment_before_threads({
                {"QM_ENV_SET", "first"},
                {"QM_ENV_SET", "second"},
                {"QM_ENV_GONE", std::nullopt},
            });
            const char* set = std::getenv("QM_ENV_SET");
            const bool made = set && std::string(set) == "second" && !std::getenv("QM_ENV_GONE");
            std::_Exit(made ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessEnvironmentDeathTest, a_change_after_a_named_thread_started_is_refused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto late_change = [] {
        // Ended before the change: what counts is that the process is no
        // longer one thread, not that the thread still runs.
        base::spawn_named_thread("env-reader", [](std::stop_token) {}).join();
        change_environment_before_threads({{"QM_ENV_LATE", "1"}});
    };
#ifdef QM_CHECKED_BUILD
    EXPECT_DEATH(late_change(),
                 "bug: the environment variable QM_ENV_LATE was changed .* after the program's first "
                 "thread started");
#else
    EXPECT_EXIT(
        {
            late_change();
            std::_Exit(std::getenv("QM_ENV_LATE") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace platform
