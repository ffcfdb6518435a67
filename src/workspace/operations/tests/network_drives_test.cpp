#include "workspace/operations/network_drives.h"

#include "base/json.h"
#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

NetworkDrive drive(std::string local, std::string host, std::optional<std::uint16_t> port = std::nullopt) {
    return {.local = std::move(local), .resolved = {}, .host = std::move(host), .remote = "/srv/code", .port = port};
}

struct Writes {
    std::vector<std::vector<NetworkDrive>> lists;
    bool fail = false;
    std::function<base::Result<void>(const std::vector<NetworkDrive>&)> writer() {
        return [this](const std::vector<NetworkDrive>& drives) -> base::Result<void> {
            lists.push_back(drives);
            if (fail) return base::fail(base::Error("writing the drives failed").with_cause(base::Error("disk full")));
            return {};
        };
    }
};

TEST(NetworkDrives, saving_a_drive_replaces_the_one_of_its_folder_and_moves_it_to_the_end) {
    NetworkDrivesForm form;
    form.drives = {drive("/mnt/a", "old"), drive("/mnt/b", "b")};
    Writes writes;
    apply_save_result(form,
                      CheckedDrive{.drive = drive("/mnt/a", "dev@box", 2222), .resolved = "/mnt/a", .git = "git 2.39"},
                      writes.writer());
    ASSERT_EQ(form.drives.size(), 2u);
    EXPECT_EQ(form.drives[0].local, "/mnt/b");
    EXPECT_EQ(form.drives[1].host, "dev@box");
    EXPECT_EQ(form.drives[1].resolved, "/mnt/a");
    EXPECT_EQ(form.status.kind, DriveStatus::Kind::Saved);
    EXPECT_EQ(form.status.text, "Saved. Git, terminals and runs in /mnt/a now work on dev@box:2222 (git 2.39).");
    EXPECT_EQ(writes.lists.size(), 1u);
}

TEST(NetworkDrives, editing_a_drive_under_another_folder_drops_the_old_entry) {
    NetworkDrivesForm form;
    form.drives = {drive("/mnt/a", "a"), drive("/mnt/b", "b")};
    form.editing = "/mnt/a";
    Writes writes;
    apply_save_result(form, CheckedDrive{.drive = drive("/mnt/c", "c"), .resolved = "/mnt/c", .git = std::nullopt},
                      writes.writer());
    ASSERT_EQ(form.drives.size(), 2u);
    EXPECT_EQ(form.drives[0].local, "/mnt/b");
    EXPECT_EQ(form.drives[1].local, "/mnt/c");
    EXPECT_FALSE(form.editing);
    EXPECT_EQ(form.status.text,
              "Saved. Git, terminals and runs in /mnt/c now work on c (no Git on the server: Git features will not "
              "work there).");
}

TEST(NetworkDrives, failures_are_told_in_the_status_line) {
    NetworkDrivesForm form;
    form.drives = {drive("/mnt/a", "a")};
    Writes writes;
    apply_save_result(form, base::fail(base::Error("the server did not answer").with_cause(base::Error("timed out"))),
                      writes.writer());
    EXPECT_EQ(form.status.kind, DriveStatus::Kind::Error);
    EXPECT_EQ(form.status.text, "the server did not answer: timed out");
    EXPECT_EQ(form.drives.size(), 1u);
    EXPECT_TRUE(writes.lists.empty());

    writes.fail = true;
    apply_save_result(form, CheckedDrive{.drive = drive("/mnt/n", "n"), .resolved = "/mnt/n", .git = "git"},
                      writes.writer());
    EXPECT_EQ(form.status.text, "writing the drives failed: disk full");
    // The page's list holds the change although the setting does not.
    EXPECT_EQ(form.drives.size(), 2u);
}

TEST(NetworkDrives, a_folder_on_a_share_fills_an_empty_server_field_only) {
    NetworkDrivesForm form;
    apply_picked_folder(form, {.path = "/mnt/share/code", .share = ShareResolution{"//nas/code", "nas", "code"}});
    EXPECT_EQ(form.folder_field.text(), "/mnt/share/code");
    EXPECT_EQ(form.server_field.text(), "nas");
    EXPECT_EQ(form.share_path, "code");
    form.server_field.model().set_text("me@build");
    apply_picked_folder(form, {.path = "/mnt/other", .share = ShareResolution{"//nas2/x", "nas2", "x/y"}});
    EXPECT_EQ(form.server_field.text(), "me@build");
    EXPECT_EQ(form.share_path, "x/y");
    apply_picked_folder(form, {.path = "/home/me", .share = std::nullopt});
    EXPECT_EQ(form.folder_field.text(), "/home/me");
    EXPECT_EQ(form.share_path, "x/y");
}

using NetworkDriveSetting = testing::StoreTest;

TEST_F(NetworkDriveSetting, the_list_is_stored_in_order_with_its_optional_port) {
    ASSERT_TRUE(save_network_drives(store(), {drive("/mnt/a", "a", 22), drive("/mnt/b", "b")}));
    EXPECT_EQ(stored(network_drives_key),
              R"([{"local":"/mnt/a","resolved":"","host":"a","remote":"/srv/code","port":22},)"
              R"({"local":"/mnt/b","resolved":"","host":"b","remote":"/srv/code","port":null}])");
}

}  // namespace
}  // namespace workspace
