/*
 * Deletes browser profile folders through fake wait and removal steps that count their calls, so
 * the retry limit and the single warning are checked without real delays.
 */
#include <gtest/gtest.h>

#include "browser/profile_chore.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

struct Counted {
    int waits = 0;
    int removals = 0;
    // The callbacks capture this, so the Counted object must outlive them. With removes false the
    // folder stays and every attempt reports failure, like a locked one.
    browser::ProfileRemoval removal(bool removes) {
        return {.wait = [this](std::chrono::milliseconds) { ++waits; },
                .remove =
                    [this, removes](const std::filesystem::path& folder) {
                        ++removals;
                        if (removes) std::filesystem::remove_all(folder);
                        return removes;
                    }};
    }
};

TEST(ProfileChore, removes_the_folder_or_reports_it_once_after_ten_attempts) {
    qm_test::TempDir dir;
    qm_test::LogCapture log;
    struct Case {
        const char* name;
        bool exists;
        bool removes;
        int waits;
        int removals;
        std::size_t warnings;
    };
    // One wait comes before the first look, even for a missing folder, which then needs no
    // removal.
    const Case cases[] = {
        {"already gone", false, true, 1, 0, 0},
        {"removed at once", true, true, 1, 1, 0},
        {"locked throughout", true, false, 10, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dir.path() / c.name;
        if (c.exists) dir.write(std::filesystem::path(c.name) / "Default/Cookies", "x");
        Counted counted;
        // The capture spans all cases, so only warnings added since this point count.
        auto before = log.messages("WARN", "qm_browser").size();
        browser::delete_profile(folder, counted.removal(c.removes));
        EXPECT_EQ(counted.waits, c.waits);
        EXPECT_EQ(counted.removals, c.removals);
        auto warnings = log.messages("WARN", "qm_browser");
        EXPECT_EQ(warnings.size() - before, c.warnings);
        if (c.warnings) {
            EXPECT_EQ(warnings.back(), "could not delete the browser profile " + folder.string());
        }
    }
}

}  // namespace
