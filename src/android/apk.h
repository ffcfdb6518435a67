#pragma once
// Where the build put a module's APK, read from the listing the Android
// build writes beside it. Like the script readers, nothing here reports an
// error: a missing or malformed file is no result.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "android/project.h"

namespace android_project {

struct ApkOutput {
    std::string application_id;
    std::filesystem::path apk;
    friend bool operator==(const ApkOutput&, const ApkOutput&) = default;
};

// The newest of the APKs named by the redirect file, the outputs folder's
// listing and the intermediates listing; on equal times the later of those.
std::optional<ApkOutput> find_apk(const BuildVariant& variant, const std::filesystem::path& module_dir);
std::optional<ApkOutput> read_output_metadata(const std::filesystem::path& listing);
std::filesystem::path apk_outputs_dir(const BuildVariant& variant, const std::filesystem::path& module_dir);
// The ids the scripts state and the ids the built APKs carry, sorted, once each.
std::vector<std::string> app_ids(const std::filesystem::path& project_folder);
// The only ids that may reach a device command.
bool is_package_name(std::string_view id);

}  // namespace android_project
