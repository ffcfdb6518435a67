/*
 * Checks how an Android project is recognised from the text of its Gradle scripts, without running
 * Gradle. Modules come from the include lines of the settings script or, when those give none,
 * from a walk of the folders, and only modules with the application plugin are kept. The text
 * helpers for quoted strings, blocks and values are tested on their own, then through the variants
 * and the minimum SDK drawn from them. As the rules work on plain text, several cases pin down
 * what they overlook, such as comments.
 */
#include "android/project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/letter_case.h"
#include "test_support/temp_dir.h"

namespace android_project {
namespace {

namespace fs = std::filesystem;

// The two scripts differ in the plugin they name, which is what decides whether a folder counts as
// an application module.
constexpr std::string_view app_script = "plugins { id(\"com.android.application\") }\n";
constexpr std::string_view library_script = "plugins { id 'com.android.library' }\n";

// Keeps the order of the modules, so the comparisons check the sorting as well.
std::vector<std::string> names_of(const std::vector<AndroidModule>& modules) {
    std::vector<std::string> names;
    for (const auto& module : modules) {
        names.push_back(module.name);
    }
    return names;
}

std::vector<std::string> variant_names(std::string_view script) {
    std::vector<std::string> names;
    for (const auto& variant : build_variants(script)) {
        names.push_back(variant.name);
    }
    return names;
}

TEST(AndroidQuotedStrings, EitherQuoteClosesAndAnOpenStringRunsToTheEnd) {
    EXPECT_EQ(quoted_strings(R"(include(":app", ':wear'))"), (std::vector<std::string>{":app", ":wear"}));
    // Either kind of quote ends a string: the one opened by a double quote stops at the single
    // quote after x, and the one opened before y stops at the double quote.
    EXPECT_EQ(quoted_strings(R"(a "x' b 'y")"), (std::vector<std::string>{"x", "y"}));
    // With no closing quote, the comma and the x become part of the string.
    EXPECT_EQ(quoted_strings("include(':app, x"), (std::vector<std::string>{":app, x"}));
    // Empty strings are dropped rather than returned as empty entries.
    EXPECT_EQ(quoted_strings(R"('' "")"), std::vector<std::string>{});
}

struct IncludeCase {
    const char* what;
    const char* settings;
    std::vector<std::string> modules;
};

class AndroidIncludeLines : public testing::TestWithParam<IncludeCase> {};

TEST_P(AndroidIncludeLines, NameTheModulesWithOneLeadingColon) {
    qm_test::TempDir dir;
    dir.write("gradlew", "#!/bin/sh\n");
    dir.write("settings.gradle.kts", GetParam().settings);
    // Each of these folders holds an application script, so a name absent from the result was
    // turned away by the include rules and not for want of a module.
    for (const auto* module : {"app", "wear", "lib", "old", "feature/login"}) {
        dir.write(fs::path(module) / "build.gradle", app_script);
    }
    EXPECT_EQ(names_of(app_modules(dir.path())), GetParam().modules) << GetParam().what;
}

// Leading colons are reduced to one, or added where there are none, and the remaining colons
// become folders: ":feature:login" is feature/login. The result is sorted and free of duplicates,
// whatever the order in the script. A name with a space or a slash is dropped while its neighbours
// on the same line stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidIncludeLines,
    testing::Values(IncludeCase{"kotlin call", "include(\":app\", \":wear\")\n", {":app", ":wear"}},
                    IncludeCase{"groovy list", "include ':app', ':lib'\n", {":app", ":lib"}},
                    IncludeCase{"two colons and none", "include('::wear')\ninclude('app')\n", {":app", ":wear"}},
                    IncludeCase{"nested path", "include(\":app\", \":feature:login\")\n", {":app", ":feature:login"}},
                    IncludeCase{"comments are not recognised", "include ':app' // also 'old'\n", {":app", ":old"}},
                    IncludeCase{"unterminated quote", "include(':app\n", {":app"}},
                    IncludeCase{"space or slash dropped", "include(':app', ':my lib', 'feature/login')\n", {":app"}},
                    IncludeCase{"includeBuild and a bare include do not count",
                                "includeBuild(\"wear\")\ninclude\n  include \":lib\"\n",
                                {":lib"}},
                    IncludeCase{"duplicates once", "include ':lib'\ninclude ':lib', ':app'\n", {":app", ":lib"}}));

TEST(AndroidDetect, NeedsARegularWrapperAndAnApplicationModule) {
    qm_test::TempDir dir;
    dir.write("settings.gradle", "include ':app', ':lib'\n");
    // One module uses the Kotlin script and the other the Groovy one, and both must be read; :lib
    // is then left out for its plugin.
    dir.write("app/build.gradle.kts", app_script);
    dir.write("lib/build.gradle", library_script);
    EXPECT_FALSE(detect(dir.path())) << "no wrapper";

    // The wrapper has to be a regular file, so a mere check that the name exists would not do.
    dir.mkdir("gradlew");
    EXPECT_FALSE(detect(dir.path())) << "a folder named like the wrapper";
    fs::remove(dir.path() / "gradlew");

    dir.write("gradlew", "#!/bin/sh\n", 0644);
    const auto project = detect(dir.path());
    ASSERT_TRUE(project) << "the execute bit is not needed";
    EXPECT_EQ(project->root, dir.path());
    ASSERT_EQ(project->modules.size(), 1u);
    EXPECT_EQ(project->modules[0].name, ":app");
    EXPECT_EQ(project->modules[0].dir, dir.path() / "app");

    // The wrapper and the include lines stay the same; losing the last application module is
    // enough to make the project unrecognised.
    dir.write("app/build.gradle.kts", library_script);
    EXPECT_FALSE(detect(dir.path())) << "only library modules";
}

TEST(AndroidDetect, KotlinScriptWinsOverGroovyAndInvalidUtf8CountsAsAbsent) {
    qm_test::TempDir dir;
    dir.write("app/build.gradle.kts", "android { minSdk = 24 }\nplugins { alias(libs.plugins.android.application) }\n");
    dir.write("app/build.gradle", "apply plugin: 'com.android.application'\nminSdkVersion 21\n");
    // The first seven characters tell the two files apart: the Kotlin script starts with
    // "android", the Groovy one with "apply p".
    EXPECT_EQ(read_build_file(dir.path() / "app")->substr(0, 7), "android");
    // The bytes ff and fe do not occur in UTF-8. The file is treated as absent even though the
    // plugin's name can be read after them.
    dir.write("bad/build.gradle", "\xff\xfe com.android.application");
    EXPECT_FALSE(read_build_file(dir.path() / "bad"));
}

TEST(AndroidTreeWalk, FindsModulesOneAndTwoLevelsDownAndSkipsWhatItMust) {
    qm_test::TempDir dir;
    dir.write("gradlew");
    dir.write("settings.gradle", "rootProject.name = 'shop'\n");  // no valid include: the walk
    dir.write("build.gradle", app_script);                        // the root itself is never a module
    dir.write("lib/build.gradle", app_script);
    dir.write("demo/build.gradle", app_script);
    dir.write("demo/inner/build.gradle", app_script);  // below a module: not entered
    dir.write("apps/phone/build.gradle.kts", app_script);
    dir.write("apps/phone/x/build.gradle", app_script);
    dir.write("deep/a/b/build.gradle", app_script);  // three levels down
    dir.write("app/build.gradle", app_script);
    // These are skipped for the names of their folders: each lies within the two levels the walk
    // covers and holds an application script.
    for (const auto* hidden : {"build/gen", ".idea", "node_modules/pkg", "gradle/wrapper", "x/.cache"}) {
        dir.write(fs::path(hidden) / "build.gradle", app_script);
    }
    dir.write("outside/real/build.gradle", app_script);
    // Followed links would list the same folder twice, as :linked and as :outside:real.
    fs::create_directory_symlink(dir.path() / "outside" / "real", dir.path() / "linked");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "x" / "link");

    EXPECT_EQ(names_of(app_modules(dir.path())),
              (std::vector<std::string>{":app", ":apps:phone", ":demo", ":lib", ":outside:real"}));
}

TEST(AndroidTreeWalk, NoSettingsScriptWalksToo) {
    qm_test::TempDir dir;
    dir.write("gradlew");
    dir.write("mobile/build.gradle", app_script);
    const auto project = detect(dir.path());
    ASSERT_TRUE(project);
    EXPECT_EQ(names_of(project->modules), std::vector<std::string>{":mobile"});
}

TEST(AndroidBlocks, KeywordMustStandAloneAndOpenABlock) {
    // The first two lines fail because a dot touches the keyword, the third because the name
    // differs. The fourth counts although its brace is on the next line, and its body keeps the
    // inner pair of braces.
    EXPECT_EQ(
        block_body("android.buildTypes { a }\nbuildTypes.all { b }\nmyBuildTypes { c }\nbuildTypes\n  { d { e } }",
                   "buildTypes"),
        " d { e } ");
    // The first block opens one level and the second another, but only one is closed, so the depth
    // ends at 1. The search does not start over at the second keyword, whose block would close.
    EXPECT_FALSE(block_body("buildTypes { never closed\nbuildTypes { later }", "buildTypes"));
    EXPECT_FALSE(block_body("buildTypes {", "buildTypes"));
    EXPECT_EQ(block_body("_buildTypes { x }", "buildTypes"), std::nullopt);
}

TEST(AndroidBlocks, ChildrenAreNamedByTheirQuotedWordOrLastWord) {
    // A quoted argument gives the name, so create('staging') is staging. The nested minify belongs
    // to the body of release and is no child of its own. The entries all and my-type yield
    // nothing, and neither does register('free') with its brace on an indented next line.
    const auto blocks = named_blocks(
        "\n  create('staging') { a }\n  getByName(\"release\") {\n minify { x } }\n  all { }\n"
        "  register('free')\n  { }\n  paid\n  {\n  }\n  qa\n{ y }\n  my-type { }\n");
    std::vector<std::string> names;
    for (const auto& [name, _] : blocks) {
        names.push_back(name);
    }
    // "paid" with its brace on the next, indented line has no header; "qa"
    // with the brace at the line's start is recognised.
    EXPECT_EQ(names, (std::vector<std::string>{"staging", "release", "qa"}));
    // The body is returned exactly as written, spaces and line breaks included.
    EXPECT_EQ(blocks[1].second, "\n minify { x } ");
}

TEST(AndroidVariants, ComposeFlavoursAndBuildTypesInOrder) {
    // The types debug and release exist without being declared. In the next check a declared
    // release is not added again, and staging follows the two.
    EXPECT_EQ(variant_names("android { }"), (std::vector<std::string>{"debug", "release"}));
    EXPECT_EQ(variant_names("buildTypes {\n  create('staging') { }\n  release { }\n}"),
              (std::vector<std::string>{"debug", "release", "staging"}));
    EXPECT_EQ(variant_names("flavorDimensions 'tier'\nproductFlavors {\n  free { dimension 'tier' }\n"
                            "  paid { dimension = \"tier\" }\n}"),
              (std::vector<std::string>{"freeDebug", "freeRelease", "paidDebug", "paidRelease"}));
    // Two flavours in each of two dimensions and two build types give 2 * 2 * 2 = 8 names. The
    // declared dimensions set the order of the parts, and the build type changes fastest.
    EXPECT_EQ(
        variant_names("flavorDimensions += listOf(\"tier\", \"env\")\nproductFlavors {\n"
                      "  create(\"free\") { dimension = \"tier\" }\n  create(\"paid\") { dimension = \"tier\" }\n"
                      "  create(\"staging\") { dimension(\"env\") }\n  create(\"prod\") { dimension(\"env\") }\n}"),
        (std::vector<std::string>{"freeStagingDebug", "freeStagingRelease", "freeProdDebug", "freeProdRelease",
                                  "paidStagingDebug", "paidStagingRelease", "paidProdDebug", "paidProdRelease"}));
    // The text rules see no comments: a commented-out block still counts.
    EXPECT_EQ(variant_names("// buildTypes { beta { } }\nbuildTypes { qa { } }"),
              (std::vector<std::string>{"debug", "release", "beta"}));
}

TEST(AndroidVariants, FlavoursWithoutADeclaredDimensionShareTheEmptyOne) {
    // Flavours of one dimension are alternatives and do not combine: free and paid with two build
    // types give four variants, and index 2 is the first one of paid.
    const auto variants = build_variants("flavorDimensions 'tier'\nproductFlavors {\n  free { }\n  paid { }\n}");
    ASSERT_EQ(variants.size(), 4u);
    EXPECT_EQ(variants[2].name, "paidDebug");
    EXPECT_EQ(variants[2].flavors, std::vector<std::string>{"paid"});
    EXPECT_EQ(variants[2].build_type, "debug");
}

TEST(AndroidVariants, LaterPiecesAreUpperCasedByUnicodeRules) {
    // The capital of ß is two letters, so the text can change its length; changing ASCII letters
    // alone would leave both words as they are.
    EXPECT_EQ(base::upper_first("ßeta"), "SSeta");
    EXPECT_EQ(base::upper_first("élan"), "Élan");
    EXPECT_EQ(variant_names("productFlavors { free { } }\nbuildTypes { ßeta { } }").back(), "freeSSeta");
}

TEST(AndroidMinSdk, TakesTheFirstLineWithANumber) {
    struct Case {
        const char* script;
        std::optional<std::uint32_t> expected;
    };
    // A line without a number, such as the one with libs.versions, is passed over and the next one
    // is tried. The value 99999999999 exceeds the 32-bit maximum of 4294967295 and gives nothing
    // instead of wrapping round.
    const Case cases[] = {
        {"  minSdk = 24\n", 24},
        {"minSdkVersion 21\n", 21},
        {"minSdk(26)\n", 26},
        {"minSdk = libs.versions.min.get()\nminSdk 23\n", 23},
        {"minSdkPreview = \"Tiramisu\"\nminSdk 22", 22},
        {"minSdk 99999999999\n", std::nullopt},
        {"minSdk\n", std::nullopt},
        {"targetSdk = 34\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(min_sdk(c.script), c.expected) << c.script;
    }
}

TEST(AndroidStringValue, NeedsASeparatorAfterTheKeyAndAQuotedValue) {
    // The first line fails because "Suffix" follows the key directly, the second because its value
    // is not quoted. The third matches, and the search ends before 'later'.
    const auto script =
        "applicationIdSuffix = \".dev\"\napplicationId = rootProject.ext.id\n"
        "  applicationId(\"com.example.shop\")\napplicationId 'later'\n";
    EXPECT_EQ(gradle_string_value(script, "applicationId"), "com.example.shop");
    // The placeholder comes back as written, so a caller has to deal with the $ itself.
    EXPECT_EQ(gradle_string_value("applicationId \"com.example.$flavor\"", "applicationId"), "com.example.$flavor");
    EXPECT_FALSE(gradle_string_value("applicationId", "applicationId"));
}

}  // namespace
}  // namespace android_project
