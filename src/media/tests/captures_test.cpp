/*
 * Saves frames as PNG files under a temporary data folder and checks names, contents and what is
 * left behind on failure. The fixture points QUILLMARCH_DATA_DIR at that folder, and captures_dir,
 * recordings_dir and save_capture all resolve against it. The last test covers the threading rule:
 * a save belongs on a background worker, and in the checked build one on the UI thread ends the
 * process.
 */
#include "media/captures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/test_app.h"
#include "store/waits.h"
#include "test_support/temp_dir.h"

namespace media {
namespace {

class CapturesTest : public ::testing::Test {
protected:
    qm_test::TempDir temp;
    // The variable belongs to the whole process, so the destructor clears it again, before the
    // temporary folder it names is removed.
    CapturesTest() { ::setenv("QUILLMARCH_DATA_DIR", (temp.path() / "data").c_str(), 1); }
    ~CapturesTest() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }
};

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CapturesTest, the_folders_are_named_without_being_made) {
    EXPECT_EQ(captures_dir(), temp.path() / "data" / "captures");
    EXPECT_EQ(recordings_dir(), temp.path() / "data" / "recordings");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "data"));
}

TEST_F(CapturesTest, a_capture_is_made_with_its_folder_and_never_replaces_one_of_the_same_name) {
    const SurfaceFrame frame = rgba_image(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
    // The fixed time makes all three saves ask for the same name; the later ones get -1 and -2
    // instead of replacing the first.
    auto first = save_capture_in(captures_dir(), frame, "device", 1700000000123);
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(*first, captures_dir() / "device-1700000000123.png");
    EXPECT_EQ(file_bytes(*first), *encode_frame(frame));
    auto second = save_capture_in(captures_dir(), frame, "device", 1700000000123);
    auto third = save_capture_in(captures_dir(), frame, "device", 1700000000123);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->filename(), "device-1700000000123-1.png");
    EXPECT_EQ(third->filename(), "device-1700000000123-2.png");
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(captures_dir()), {}), 3);
    // This call takes the time itself, so only the prefix is known. It comes after the count of
    // three because it adds a fourth file.
    auto now = save_capture(frame, "browser");
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->filename().string().starts_with("browser-"));
}

TEST_F(CapturesTest, a_frame_that_cannot_be_encoded_writes_no_file) {
    auto failed = save_capture(bgra_image(0, 5, {}), "device");
    EXPECT_FALSE(failed);
    // The folder is made even though encoding fails, but neither an empty nor a half-written file
    // stays in it.
    EXPECT_TRUE(std::filesystem::is_directory(captures_dir()));
    EXPECT_TRUE(std::filesystem::is_empty(captures_dir()));
}

// Only the picture is taken on the window's thread; a write there is the
// guard's, so a caller that skips the worker fails its own tests.
TEST_F(CapturesTest, a_capture_written_on_the_window_s_thread_stops_the_checked_build) {
    if (!store::ui_thread_waits_stop()) GTEST_SKIP() << "only the checked (sanitizer) build stops at the guard";
    // In this style the child process runs the test binary anew instead of going on from a fork,
    // which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SurfaceFrame frame = rgba_image(1, 1, {1, 2, 3, 255});
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            (void)save_capture(frame, "browser");
        },
        "a picture written on the UI thread");
    runtime::TestApp app;
    auto saving = app.background().spawn([&] { return save_capture(frame, "browser"); });
    // There are two layers to check before the path: the optional from block_on, then the save's
    // own result.
    std::optional<base::Result<std::filesystem::path>> saved = app.block_on(std::move(saving));
    ASSERT_TRUE(saved && *saved);
    EXPECT_TRUE(std::filesystem::is_regular_file(**saved));
}

}  // namespace
}  // namespace media
