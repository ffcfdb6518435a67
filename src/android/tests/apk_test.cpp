/*
 * Checks how the APK of a build variant is found and how application ids are gathered, using small
 * files laid out like Gradle's output. The lookup weighs an outputs folder, a redirect file and an
 * intermediates folder and takes the APK with the latest write time, so the tests set file times
 * by hand. Each place leads to a JSON listing, which has to name an existing file to count.
 */
#include "android/apk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

namespace android_project {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Joins both values into the JSON without escaping, so neither may hold a quote or a backslash.
std::string listing(std::string_view id, std::string_view file) {
    return "{\"version\":3,\"applicationId\":\"" + std::string(id) + "\",\"elements\":[{\"type\":\"SINGLE\"," +
           "\"outputFile\":\"" + std::string(file) + "\"}]}";
}

// Writes an APK and its listing in `folder`, the APK dated `age` ago.
fs::path built(const qm_test::TempDir& dir, const fs::path& folder, std::string_view id, std::chrono::hours age) {
    const auto apk = dir.write(folder / "app.apk", "PK\x03\x04");
    dir.write(folder / "output-metadata.json", listing(id, "app.apk"));
    // An explicit time keeps the order of ages independent of how fast the test writes its files.
    fs::last_write_time(apk, fs::file_time_type::clock::now() - age);
    return apk;
}

const BuildVariant free_staging_debug{
    .name = "freeStagingDebug", .flavors = {"free", "staging"}, .build_type = "debug"};

TEST(AndroidApk, OutputsFolderNamesFlavoursThenBuildType) {
    const fs::path module = "/p/app";
    EXPECT_EQ(apk_outputs_dir(free_staging_debug, module), module / "build/outputs/apk/freeStaging/debug");
    // A variant made from a bare name is not split into flavours, so its whole name becomes one
    // folder level.
    EXPECT_EQ(apk_outputs_dir(BuildVariant::from_name("freeStagingDebug"), module),
              module / "build/outputs/apk/freeStagingDebug");
}

TEST(AndroidApk, TheNewestCandidateWinsAndTiesGoToTheLaterPlace) {
    qm_test::TempDir dir;
    const auto module = dir.path() / "app";
    EXPECT_FALSE(find_apk(free_staging_debug, module)) << "never built";

    const auto outputs = built(dir, "app/build/outputs/apk/freeStaging/debug", "com.example.outputs", 2h);
    EXPECT_EQ(find_apk(free_staging_debug, module), (ApkOutput{"com.example.outputs", outputs}));

    const auto redirect_dir =
        "app/build/intermediates/apk_ide_redirect_file/freeStagingDebug/"
        "createFreeStagingDebugApkListingFileRedirect";
    const auto redirected = built(dir, "app/build/redirected", "com.example.redirect", 1h);
    // The path is relative to the folder of redirect.txt: four steps up lead to app/build, then it
    // goes down into redirected. The comment line and the trailing space must not matter, and the
    // resulting path must come back without its dots, since paths compare by their text.
    dir.write(fs::path(redirect_dir) / "redirect.txt",
              "#comment\nlistingFile=../../../../redirected/output-metadata.json \n");
    EXPECT_EQ(find_apk(free_staging_debug, module)->apk, redirected) << "newer than the outputs";

    dir.write(fs::path(redirect_dir) / "redirect.txt", "  listingFile=../../../../redirected/output-metadata.json\n");
    EXPECT_EQ(find_apk(free_staging_debug, module)->apk, outputs) << "an indented line does not count";

    dir.write(fs::path(redirect_dir) / "redirect.txt", "listingFile=../../../../redirected/output-metadata.json\n");
    const auto intermediates = built(dir, "app/build/intermediates/apk/freeStagingDebug", "com.example.inter", 1h);
    // The time is copied because two calls of built() read the clock at different moments and
    // would not tie exactly.
    fs::last_write_time(intermediates, fs::last_write_time(redirected));
    EXPECT_EQ(find_apk(free_staging_debug, module)->apk, intermediates) << "equal times";
}

TEST(AndroidApk, MalformedListingsGiveNothing) {
    qm_test::TempDir dir;
    dir.write("out/app.apk", "PK");
    dir.mkdir("out/folder.apk");
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "{"},
        {"an array", "[]"},
        {"id as a number", R"({"applicationId":3,"elements":[{"outputFile":"app.apk"}]})"},
        {"no elements", R"({"applicationId":"a.b"})"},
        {"a folder", R"({"applicationId":"a.b","elements":[{"outputFile":"folder.apk"}]})"},
        {"first file is gone",
         R"({"applicationId":"a.b","elements":[{"outputFile":"gone.apk"},{"outputFile":"app.apk"}]})"},
    };
    // app.apk exists in each case, so a missing file cannot hide the real reason. In the last case
    // the second element is not used to make up for the first one's missing file.
    for (const auto& [what, text] : cases) {
        dir.write("out/output-metadata.json", text);
        EXPECT_FALSE(read_output_metadata(dir.path() / "out/output-metadata.json")) << what;
    }
    // Elements without an outputFile are passed over: 7 and {"x":1} are skipped, and the third one
    // counts.
    dir.write("out/output-metadata.json", R"({"applicationId":"a.b","elements":[7,{"x":1},{"outputFile":"app.apk"}]})");
    EXPECT_EQ(read_output_metadata(dir.path() / "out/output-metadata.json"),
              (ApkOutput{"a.b", dir.path() / "out/app.apk"}));
}

TEST(AndroidApk, AppIdsJoinScriptsAndBuiltApks) {
    qm_test::TempDir dir;
    dir.write("settings.gradle", "include ':app', ':wear', ':tv'\n");
    // The $flavor placeholder is no usable id, so :app gets its id from the APK built below; :wear
    // falls back to its namespace.
    dir.write("app/build.gradle", "apply plugin: 'com.android.application'\napplicationId \"com.example.$flavor\"\n");
    dir.write("wear/build.gradle", "apply plugin: 'com.android.application'\nnamespace 'com.example.wear'\n");
    dir.write("tv/build.gradle", "apply plugin: 'com.android.application'\napplicationId 'com.example.tv'\n");
    built(dir, "app/build/outputs/apk/debug", "com.example.shop", 1h);
    EXPECT_TRUE(app_ids(dir.path()).empty()) << "no wrapper";

    dir.write("gradlew");
    EXPECT_EQ(app_ids(dir.path()),
              (std::vector<std::string>{"com.example.shop", "com.example.tv", "com.example.wear"}));
}

}  // namespace
}  // namespace android_project
