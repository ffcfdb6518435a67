// The emulators' files: system images found in an SDK tree, and an
// emulator's files made, wiped and deleted. The files follow the emulator's
// documented AVD format; no emulator boots from them here, so a golden file
// is what checks them.

#include <gtest/gtest.h>

#include <fstream>

#include "devices/avd_files.h"
#include "test_support/temp_dir.h"

namespace devices {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so the comparisons below are byte for byte.
// A file that cannot be opened reads as empty text rather than failing here.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text is untidy on purpose of the checks below: CRLF line ends, a plus sign before the level
// and blanks around the display name. The scan still has to give 34 and "Google Play", so a parser
// that stops trimming breaks the first test.
const std::string properties =
    "Pkg.Desc=Google Play Intel x86_64 Atom System Image\r\nAndroidVersion.ApiLevel=+34\r\n"
    "SystemImage.Abi=x86_64\r\nSystemImage.TagDisplay= Google Play \r\nSystemImage.TagId=google_apis_playstore\r\n";

// Five folders are laid out and two are expected back. Each of the other three lacks one thing the
// scan needs, so a loosened rule shows up as a wrong count.
TEST(SystemImages, found_three_levels_down_best_first) {
    qm_test::TempDir sdk;
    sdk.write("system-images/android-34/google_apis_playstore/x86_64/system.img");
    sdk.write("system-images/android-34/google_apis_playstore/x86_64/source.properties", properties);
    sdk.write("system-images/android-35/default/arm64-v8a/system.img");
    sdk.write("system-images/android-35/default/arm64-v8a/source.properties",
              "AndroidVersion.ApiLevel=35\nSystemImage.Abi=arm64-v8a\n");
    // Here system.img is a folder instead of a file, which is enough to leave the image out
    // although its properties are complete.
    sdk.mkdir("system-images/android-33/default/x86_64/system.img");
    sdk.write("system-images/android-33/default/x86_64/source.properties", properties);
    // The image file is present, but a blank stands between the key and its equals sign. The level
    // is then not found under its name and the image is dropped.
    sdk.write("system-images/android-32/default/x86_64/system.img");
    sdk.write("system-images/android-32/default/x86_64/source.properties",
              "AndroidVersion.ApiLevel =32\nSystemImage.Abi=x86_64\n");
    // This one lies two levels below system-images instead of three, so it is not looked at,
    // whatever its properties say.
    sdk.write("system-images/android-31/default/system.img");
    sdk.write("system-images/android-31/default/source.properties", properties);
    auto images = scan_system_images(sdk.path());
    ASSERT_EQ(images.size(), 2u);
    // Level 35 comes before level 34. Its properties name no tag, and both tag fields are expected
    // to be "default", which is also the name of its tag folder.
    EXPECT_EQ(images[0],
              (SystemImage{35, "default", "default", "arm64-v8a", "system-images/android-35/default/arm64-v8a/"}));
    EXPECT_EQ(images[1], (SystemImage{34, "google_apis_playstore", "Google Play", "x86_64",
                                      "system-images/android-34/google_apis_playstore/x86_64/"}));
    // An SDK path that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(scan_system_images(sdk.path() / "none").empty());
}

TEST(AvdFiles, create_writes_the_golden_files) {
    qm_test::TempDir home;
    SystemImage image{34, "google_apis_playstore", "Google Play", "x86_64",
                      "system-images/android-34/google_apis_playstore/x86_64/"};
    // The blanks around the name are trimmed and those inside become underscores, so "  Test Phone
    // 2 " gives the id Test_Phone_2. That id names both the .ini file and the .avd folder.
    auto id = create_avd_files(home.path() / "avd", "  Test Phone 2 ", image, AvdScreen::Phone);
    ASSERT_TRUE(id) << id.error().with_causes();
    EXPECT_EQ(*id, "Test_Phone_2");
    EXPECT_EQ(read(home.path() / "avd/Test_Phone_2.avd/config.ini"),
              read(fs::path(QM_TEST_SOURCE_DIR) / "tests/golden/Test_Phone_2.config.ini"));
    // This file holds the absolute path of a temporary folder, which differs from run to run, so
    // its expected text is built here and not kept as a golden file.
    EXPECT_EQ(
        read(home.path() / "avd/Test_Phone_2.ini"),
        "avd.ini.encoding=UTF-8\npath=" + (home.path() / "avd/Test_Phone_2.avd").string() + "\ntarget=android-34\n");
    // The clash is found on the id, not on the typed name: this spelling has no outer blanks, yet
    // it leads to the same Test_Phone_2.
    EXPECT_EQ(create_avd_files(home.path() / "avd", "Test Phone 2", image, AvdScreen::Phone).error().message(),
              "There is already an emulator named \u201cTest_Phone_2\u201d.");
    // None of these names leaves a usable character for an id, the accented letter included, so
    // they get the same message as an empty name.
    for (std::string_view name : {"", "   ", "###", "\u00fc"})
        EXPECT_EQ(create_avd_files(home.path() / "avd", name, image, AvdScreen::Phone).error().message(),
                  "Give the emulator a name.");

    // A second image and screen cover the branches that the golden file does not: a 32-bit ARM
    // processor, an image without the Play Store and a tablet lying on its side.
    SystemImage arm{34, "default", "default", "armeabi-v7a", "s/"};
    std::string tablet = config_ini("T", "T", arm, AvdScreen::Tablet);
    // Each expected piece ends in a newline, so the whole value must match: a width of 25600 would
    // not pass for 2560.
    for (std::string_view line :
         {"hw.cpu.arch=arm\n", "abi.type=armeabi-v7a\n", "PlayStore.enabled=false\n",
          "hw.initialOrientation=landscape\n", "hw.lcd.density=320\n", "hw.lcd.height=1600\n", "hw.lcd.width=2560\n"})
        EXPECT_NE(tablet.find(line), std::string::npos) << line;
}

TEST(AvdFiles, wipe_frees_the_data_and_delete_removes_the_emulator) {
    qm_test::TempDir home;
    home.write("P.ini", "path=" + (home.path() / "P.avd").string() + "\n");
    home.write("P.avd/config.ini", "AvdId=P\n");
    home.write("P.avd/userdata-qemu.img", std::string(100, 'u'));
    home.write("P.avd/cache.img", std::string(10, 'c'));
    home.write("P.avd/snapshots/default_boot/ram.bin", std::string(5, 's'));
    home.write("P.avd/hardware-qemu.ini", "kept");
    // The result is the number of bytes freed: 100 of user data, 10 of cache and 5 in the snapshot
    // make 115. The two .ini files in the folder are neither counted nor removed.
    EXPECT_EQ(*wipe_avd_files(home.path(), "P"), 115u);
    EXPECT_TRUE(fs::exists(home.path() / "P.avd/config.ini"));
    EXPECT_TRUE(fs::exists(home.path() / "P.avd/hardware-qemu.ini"));
    EXPECT_FALSE(fs::exists(home.path() / "P.avd/snapshots"));
    // Wiping again finds nothing to free and reports 0, which is a success and not an error.
    EXPECT_EQ(*wipe_avd_files(home.path(), "P"), 0u);
    EXPECT_EQ(wipe_avd_files(home.path(), "Q").error().message(), "There is no emulator named \u201cQ\u201d.");

    // A definition pointing at a folder that is not an emulator's removes nothing.
    home.write("elsewhere/config.ini", "mine");
    // The target does hold a config.ini, so that file alone must not qualify a folder for
    // deletion. The refusal reads the same as for an unknown name.
    home.write("X.ini", "path=" + (home.path() / "elsewhere").string() + "\n");
    EXPECT_EQ(delete_avd_files(home.path(), "X").error().message(), "There is no emulator named \u201cX\u201d.");
    EXPECT_TRUE(fs::exists(home.path() / "elsewhere/config.ini"));
    // Nor one reached through a link.
    home.write("real/L.avd/config.ini", "x");
    // The link has the right name in the right place, so only its being a link tells it from a
    // real emulator folder. Following it would delete files outside the home folder.
    fs::create_directory_symlink(home.path() / "real/L.avd", home.path() / "L.avd");
    home.write("L.ini", "path=" + (home.path() / "L.avd").string() + "\n");
    EXPECT_FALSE(delete_avd_files(home.path(), "L"));
    EXPECT_TRUE(fs::exists(home.path() / "real/L.avd/config.ini"));

    // The plain case closes the test: both the folder and the definition beside it must go, since
    // either one left behind would be half an emulator.
    EXPECT_TRUE(delete_avd_files(home.path(), "P"));
    EXPECT_FALSE(fs::exists(home.path() / "P.avd"));
    EXPECT_FALSE(fs::exists(home.path() / "P.ini"));
}

}  // namespace
}  // namespace devices
