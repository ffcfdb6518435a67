/*
 * Writes a list of network drives, then compares the raw stored text, the list read back and the
 * process-wide list.
 */
#include "workspace/operations/network_drives.h"

#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

using NetworkDrivesStore = testing::StoreTest;

TEST_F(NetworkDrivesStore, the_saved_list_is_read_back_and_made_the_process_wide_one) {
    EXPECT_TRUE(read_network_drives(store()).empty());
    const remote::NetworkDrive drive{.local = "/mnt/a", .resolved = "", .host = "a", .port = 22, .remote = "/srv"};
    // Saved and read back like the other, but left out of remote::drives().
    const remote::NetworkDrive unusable{.local = "/mnt/b", .resolved = "", .host = "b", .port = {}, .remote = ""};
    auto written = app.block_on(write_network_drives(app, store(), {drive, unusable}));
    // The outer result and the one inside it must both hold.
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(stored(network_drives_key), R"([{"local":"/mnt/a","resolved":"","host":"a","port":22,"remote":"/srv"},)"
                                          R"({"local":"/mnt/b","resolved":"","host":"b","port":null,"remote":""}])");
    EXPECT_EQ(read_network_drives(store()), (std::vector<remote::NetworkDrive>{drive, unusable}));
    EXPECT_EQ(remote::drives(), std::vector<remote::NetworkDrive>{drive});
    // A number where a text belongs makes the list read as empty.
    write_raw(network_drives_key, "[{\"local\":1}]");
    EXPECT_TRUE(read_network_drives(store()).empty());
    // The list is process-wide, so it is cleared for later tests.
    remote::set_drives({});
}

}  // namespace
}  // namespace workspace
