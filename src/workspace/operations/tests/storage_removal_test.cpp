/*
 * Checks what follows once the removal of a stored item has ended, well or badly. apply_removal
 * takes the item's path off the list and then works through the callbacks of its host, to notify,
 * to remove a workspace and to scan again. Host records those calls, so the tests only compare
 * lists and counts, and the paths need not exist.
 */
#include "workspace/operations/storage_removal.h"

#include <gtest/gtest.h>

namespace workspace {
namespace {

struct Host {
    std::vector<gui::Notification> notices;
    std::vector<std::int64_t> removed;
    int rescans = 0;
    bool main_window = true;
    // The callbacks hold a pointer to this Host, so it must outlive what is returned here.
    StorageRemovalHost host() {
        return {.notify = [this](gui::Notification n) { notices.push_back(std::move(n)); },
                .remove_workspace_in_main_window =
                    [this](std::int64_t id) {
                        if (main_window) removed.push_back(id);
                        return main_window;
                    },
                .rescan = [this] { ++rescans; }};
    }
};

TEST(StorageRemoval, a_removed_task_copy_takes_its_workspace_with_it_and_a_rescan_follows) {
    // The last two entries and the path removed below, "/data/./copies//b", are spellings of one
    // folder. Both entries must go, so paths are compared by meaning and not by letter.
    std::vector<std::filesystem::path> items = {"/data/copies/a", "/data/copies/b/", "/data/copies/b"};
    Host host;
    // 1536 bytes are 1.5 times 1024, which the notice gives as 1.5 KB.
    apply_removal(items, {.label = "shop task", .path = "/data/./copies//b", .freed = 1536, .workspace = 12},
                  host.host());
    EXPECT_EQ(items, std::vector<std::filesystem::path>{"/data/copies/a"});
    EXPECT_EQ(host.removed, std::vector<std::int64_t>{12});
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, "Removed shop task (1.5 KB).");
    EXPECT_EQ(host.notices[0].kind, gui::NotificationKind::Success);
    EXPECT_EQ(host.rescans, 1);
}

// What was stopped or reopened to clear an item is told with it.
TEST(StorageRemoval, a_clear_that_stopped_something_says_so) {
    std::vector<std::filesystem::path> items = {"/data/browser"};
    Host host;
    apply_removal(
        items,
        {.label = "Browser data", .path = "/data/browser", .freed = 2048, .note = "The browsers were stopped first."},
        host.host());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, "Removed Browser data (2.0 KB). The browsers were stopped first.");
}

TEST(StorageRemoval, a_failed_removal_is_reported_with_its_causes_and_removes_no_workspace) {
    std::vector<std::filesystem::path> items = {"/data/clone"};
    Host host;
    apply_removal(items,
                  {.label = "clone",
                   .path = "/data/clone",
                   .freed = 10,
                   .workspace = 3,
                   .error = base::Error("removing /data/clone failed").with_cause(base::Error("Permission denied"))},
                  host.host());
    // The path leaves the list after a failure too, and a rescan still follows. Only the
    // workspace, though its id 3 is given, stays.
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(host.removed.empty());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, "Could not remove clone: removing /data/clone failed: Permission denied");
    EXPECT_EQ(host.notices[0].kind, gui::NotificationKind::Error);
    EXPECT_EQ(host.rescans, 1);
}

}  // namespace
}  // namespace workspace
