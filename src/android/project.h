#pragma once
// The Android project in a workspace folder, read from its Gradle scripts as
// plain text: nothing here runs Gradle, writes a file or reports an error. A
// missing, unreadable or non-UTF-8 file counts as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace android_project {

struct BuildVariant {
    // The Gradle name: flavours in dimension order, then the build type
    // (freeStagingDebug).
    std::string name;
    std::vector<std::string> flavors;
    std::string build_type;

    // A variant the user typed: no flavours, the whole name as build type.
    static BuildVariant from_name(std::string name);
    friend bool operator==(const BuildVariant&, const BuildVariant&) = default;
};

struct AndroidModule {
    std::string name;  // the Gradle project path, ":app", ":feature:login"
    std::filesystem::path dir;
    std::vector<BuildVariant> variants;
    std::optional<std::uint32_t> min_sdk;
    friend bool operator==(const AndroidModule&, const AndroidModule&) = default;
};

struct AndroidProject {
    std::filesystem::path root;
    std::vector<AndroidModule> modules;  // never empty
};

// The wrapper script every build runs.
inline constexpr std::string_view wrapper_name = "gradlew";

// A project when the folder holds the wrapper as a regular file and at least
// one application module.
std::optional<AndroidProject> detect(const std::filesystem::path& folder);
std::optional<std::filesystem::path> gradle_wrapper(const std::filesystem::path& folder);
// The application modules from the settings script's include lines, else
// from a walk one and two levels below the root; ":app" first, the others
// by name.
std::vector<AndroidModule> app_modules(const std::filesystem::path& root);
// "build.gradle.kts", else "build.gradle".
std::optional<std::string> read_build_file(const std::filesystem::path& module_dir);
bool is_app_script(std::string_view script);
std::vector<BuildVariant> build_variants(std::string_view script);
std::optional<std::uint32_t> min_sdk(std::string_view script);

// Text rules shared by the readers. Quotes of either kind open and close
// strings alike; comments and templates are not recognised.
std::vector<std::string> quoted_strings(std::string_view text);
std::optional<std::string> gradle_string_value(std::string_view script, std::string_view key);
std::optional<std::string> block_body(std::string_view text, std::string_view keyword);
std::vector<std::pair<std::string, std::string>> named_blocks(std::string_view body);

}  // namespace android_project
