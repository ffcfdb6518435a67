// Finding the SDK, its programs and the emulators' folders over a temporary tree.

#include <gtest/gtest.h>

#include <map>

#include "devices/sdk.h"
#include "test_support/temp_dir.h"

namespace devices {
namespace {

namespace fs = std::filesystem;

// Holds the two sets of variables and the program lookup that the tests feed to the SDK search.
// The lambdas capture `this` and read the maps when called, so a Vars must outlive the
// SdkEnvironment made from it, and changes to the maps show up in environments already handed out.
struct Vars {
    std::map<std::string, std::string> login, own;
    std::map<std::string, fs::path> path;
    SdkEnvironment environment() const {
        // A missing key gives nullopt while a key set to "" gives an empty string, so a test can
        // tell unset from empty. The map compares std::string keys, hence the copy of the view
        // before find.
        return {.login_var = [this](std::string_view n) -> std::optional<std::string> {
                    auto it = login.find(std::string(n));
                    return it == login.end() ? std::nullopt : std::optional(it->second);
                },
                .own_var = [this](std::string_view n) -> std::optional<std::string> {
                    auto it = own.find(std::string(n));
                    return it == own.end() ? std::nullopt : std::optional(it->second);
                },
                .find_program = [this](std::string_view n) -> std::optional<fs::path> {
                    auto it = path.find(std::string(n));
                    return it == path.end() ? std::nullopt : std::optional(it->second);
                }};
    }
};

TEST(Sdk, takes_the_first_candidate_with_platform_tools) {
    qm_test::TempDir dir;
    // An existing folder without platform-tools, so the candidate named first has to be passed
    // over rather than taken because it exists.
    dir.mkdir("no-tools");
    dir.write("with-tools/platform-tools/adb", "#!/bin/sh\n", 0755);
    dir.write("with-tools/emulator/emulator", "not a program", 0644);
    dir.write("home/Android/Sdk/platform-tools/adb", "#!/bin/sh\n", 0755);
    dir.write("file-tools/platform-tools", "a file");
    Vars vars;
    vars.own["HOME"] = (dir.path() / "home").string();
    vars.path["emulator"] = "/usr/bin/emulator";

    // The home folder holds a usable SDK too, so this also shows that ANDROID_SDK_ROOT goes before
    // the default under HOME.
    vars.login = {{"ANDROID_HOME", (dir.path() / "no-tools").string()},
                  {"ANDROID_SDK_ROOT", (dir.path() / "with-tools").string()}};
    SdkPaths paths = find_android_sdk(vars.environment());
    EXPECT_EQ(paths.sdk, dir.path() / "with-tools");
    EXPECT_EQ(paths.adb, dir.path() / "with-tools/platform-tools/adb");
    // Not executable: the search path's program instead.
    EXPECT_EQ(paths.emulator, fs::path("/usr/bin/emulator"));

    // Our own ANDROID_HOME counts too; an empty value and a tools file do not.
    vars.login = {{"ANDROID_HOME", ""}};
    // Here platform-tools is a plain file, so this candidate is refused and the search falls
    // through to Android/Sdk under the HOME still set above.
    vars.own["ANDROID_HOME"] = (dir.path() / "file-tools").string();
    EXPECT_EQ(find_android_sdk(vars.environment()).sdk, dir.path() / "home/Android/Sdk");

    // The login ANDROID_HOME is still "", so no candidate is left: there is no SDK folder, adb
    // comes from the search path alone, and the emulator is found nowhere.
    vars.own = {};
    vars.path = {{"adb", "/usr/bin/adb"}};
    paths = find_android_sdk(vars.environment());
    EXPECT_EQ(paths.sdk, std::nullopt);
    EXPECT_EQ(paths.adb, fs::path("/usr/bin/adb"));
    EXPECT_EQ(paths.emulator, std::nullopt);
}

// Variables are added and none is removed, so each new expectation proves that the newcomer
// outranks those before it. ANDROID_USER_HOME gets "avd" appended, while ANDROID_AVD_HOME is taken
// as it is.
TEST(Sdk, avd_home_order) {
    Vars vars;
    vars.own["HOME"] = "/home/u";
    EXPECT_EQ(avd_home(vars.environment()), fs::path("/home/u/.android/avd"));
    vars.login["ANDROID_USER_HOME"] = "/f";
    EXPECT_EQ(avd_home(vars.environment()), fs::path("/f/avd"));
    vars.login["ANDROID_AVD_HOME"] = "/avds";
    EXPECT_EQ(avd_home(vars.environment()), fs::path("/avds"));
    // The temporary Vars lives until the end of the full expression, so the captured `this` is
    // still valid during the call.
    EXPECT_EQ(avd_home(Vars{}.environment()), std::nullopt);
}

TEST(Sdk, avd_names_ids_and_folders) {
    // Log lines, blank lines and names with an inner space are dropped; spaces around a name are
    // trimmed first, so Tablet stays.
    EXPECT_EQ(avd_names("Pixel_8\nINFO    | Storing crashdata\nWARNING | x\n  Tablet  \n\nhas space\n"),
              (std::vector<std::string>{"Pixel_8", "Tablet"}));
    // Trimming comes before replacing, so the outer spaces leave no underscores. The space and the
    // "(" give one each, which makes two before the 2.
    EXPECT_EQ(avd_id("  My phone (2) "), "My_phone__2_");
    EXPECT_EQ(avd_id("Pixel 8 Pro"), "Pixel_8_Pro");
    // The accented letter takes two bytes in UTF-8 but gives one underscore, so replacement goes
    // by character, not by byte.
    EXPECT_EQ(avd_id("\u00c9clair"), "_clair");
    EXPECT_TRUE(list_avds(std::nullopt).empty());
    EXPECT_TRUE(list_avds(fs::path("/no/such/emulator")).empty());

    qm_test::TempDir dir;
    dir.mkdir("elsewhere");
    // The first path line names a missing folder and the second an existing one. The expected
    // A.avd shows that the later line is not tried and that a missing folder means the default
    // beside the ini file.
    dir.write("A.ini",
              "path=" + (dir.path() / "gone").string() + "\npath=" + (dir.path() / "elsewhere").string() + "\n");
    // The carriage return and the spaces around the path must be stripped, or the folder would not
    // be found and B.avd would come back.
    dir.write("B.ini", "avd.ini.encoding=UTF-8\r\npath= " + (dir.path() / "elsewhere").string() + " \r\n");
    EXPECT_EQ(avd_folder(dir.path(), "A"), dir.path() / "A.avd");
    EXPECT_EQ(avd_folder(dir.path(), "B"), dir.path() / "elsewhere");
    EXPECT_EQ(avd_folder(dir.path(), "C"), dir.path() / "C.avd");
}

TEST(Sdk, folder_size_does_not_follow_links) {
    qm_test::TempDir dir;
    dir.write("f/a", std::string(10, 'a'));
    dir.write("f/b", std::string(20, 'b'));
    dir.write("f/sub/c", std::string(5, 'c'));
    dir.write("other/big", std::string(1000, 'x'));
    // Following the link would add 1000 bytes; the sum must stay 10 + 20 + 5 = 35, which also
    // leaves out the link's own size.
    fs::create_directory_symlink(dir.path() / "other", dir.path() / "f/link");
    EXPECT_EQ(folder_size(dir.path() / "f"), 35u);
    EXPECT_EQ(folder_size(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace devices
