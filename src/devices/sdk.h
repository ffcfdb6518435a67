#pragma once

// Where the Android SDK, adb and the emulator are, and the emulators' own
// folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

struct SdkPaths {
    std::optional<std::filesystem::path> sdk;
    std::optional<std::filesystem::path> adb;
    std::optional<std::filesystem::path> emulator;
    friend bool operator==(const SdkPaths&, const SdkPaths&) = default;
};

// Where variables come from, so that tests can give both environments.
struct SdkEnvironment {
    std::function<std::optional<std::string>(std::string_view)> login_var;
    std::function<std::optional<std::string>(std::string_view)> own_var;
    std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
};
SdkEnvironment program_sdk_environment();

// Never fails; touches the file system only to look.
SdkPaths find_android_sdk();
SdkPaths find_android_sdk(const SdkEnvironment& environment);
std::optional<std::filesystem::path> sdk_program(const std::optional<std::filesystem::path>& sdk,
                                                 std::string_view folder, std::string_view name,
                                                 const SdkEnvironment& environment);

// The folder of the emulators' definition files; it need not exist.
std::optional<std::filesystem::path> avd_home();
std::optional<std::filesystem::path> avd_home(const SdkEnvironment& environment);
// The emulator program's own list; nothing when it cannot run.
std::vector<std::string> list_avds(const std::optional<std::filesystem::path>& emulator);
std::vector<std::string> avd_names(std::string_view output);
// A typed name as an emulator's id: letters, digits, "-", "." and "_".
std::string avd_id(std::string_view typed);
// One emulator's content folder: its definition's "path=" when that
// folder exists, else NAME.avd beside the definition.
std::filesystem::path avd_folder(const std::filesystem::path& home, std::string_view name);
// The bytes of every file below, links to folders not followed.
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace devices
