/*
 * Finds the Android SDK, its adb and emulator programs, and the folders where emulators keep their
 * content. Variables and program lookups come through an SdkEnvironment; the overloads without one
 * use the program's real environment. The first candidate holding a platform-tools folder becomes
 * the SDK, and its programs are preferred to those found by name. The rest lists emulators, turns
 * typed names into ids, and resolves and measures one emulator's folder; what cannot be read gives
 * an empty, fallback or zero answer, not an error.
 */
#include "devices/sdk.h"

#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "env/program_lookup.h"
#include "platform/environment.h"
#include "platform/path_looks.h"
#include "platform/process.h"
#include "platform/read_file.h"

namespace devices {

namespace fs = std::filesystem;

namespace {

// Treats a variable set to "" as unset. An empty path joined with "platform-tools" would otherwise
// be looked up relative to the working directory.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

bool is_folder(const fs::path& path) {
    return platform::path_kind(path, platform::Links::Followed) == platform::PathKind::Folder;
}

}  // namespace

SdkEnvironment program_sdk_environment() {
    return SdkEnvironment{
        .login_var = [](std::string_view name) -> std::optional<std::string> {
            auto value = env::get_var(name);
            return value ? std::optional<std::string>(*value) : std::nullopt;
        },
        .own_var = [](std::string_view name) -> std::optional<std::string> {
            // getenv needs a terminated string, which a string_view does not promise; the copy
            // lives until the call returns.
            const char* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        .find_program = [](std::string_view name) { return env::find_program(name); },
    };
}

std::optional<fs::path> sdk_program(const std::optional<fs::path>& sdk, std::string_view folder, std::string_view name,
                                    const SdkEnvironment& environment) {
    if (sdk) {
        fs::path candidate = *sdk / folder / name;
        if (platform::is_executable_file(candidate)) return candidate;
    }
    return environment.find_program(name);
}

SdkPaths find_android_sdk(const SdkEnvironment& environment) {
    auto home = non_empty(environment.own_var("HOME"));
    std::vector<fs::path> candidates;
    if (auto v = non_empty(environment.login_var("ANDROID_HOME"))) candidates.emplace_back(*v);
    if (auto v = non_empty(environment.login_var("ANDROID_SDK_ROOT"))) candidates.emplace_back(*v);
    if (auto v = non_empty(environment.own_var("ANDROID_HOME"))) candidates.emplace_back(*v);
    if (home) candidates.push_back(fs::path(*home) / "Android/Sdk");
    SdkPaths paths;
    // Order decides: the login ANDROID_HOME, the login ANDROID_SDK_ROOT, our own ANDROID_HOME,
    // then ~/Android/Sdk. A stale variable does no harm, since a candidate without platform-tools
    // is passed over for the next one.
    for (const fs::path& candidate : candidates) {
        if (is_folder(candidate / "platform-tools")) {
            paths.sdk = candidate;
            break;
        }
    }
    // With no SDK found, paths.sdk is empty and both programs come from the lookup by name alone.
    paths.adb = sdk_program(paths.sdk, "platform-tools", "adb", environment);
    paths.emulator = sdk_program(paths.sdk, "emulator", "emulator", environment);
    return paths;
}

SdkPaths find_android_sdk() { return find_android_sdk(program_sdk_environment()); }

std::optional<fs::path> avd_home(const SdkEnvironment& environment) {
    // ANDROID_AVD_HOME names the folder itself, ANDROID_USER_HOME its parent: "/x" there gives
    // "/x/avd".
    if (auto v = environment.login_var("ANDROID_AVD_HOME")) return fs::path(*v);
    if (auto v = environment.login_var("ANDROID_USER_HOME")) return fs::path(*v) / "avd";
    if (auto home = non_empty(environment.own_var("HOME"))) return fs::path(*home) / ".android" / "avd";
    return std::nullopt;
}

std::optional<fs::path> avd_home() { return avd_home(program_sdk_environment()); }

std::vector<std::string> avd_names(std::string_view output) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // "<=" lets the empty rest after a final line feed pass through once; it is dropped as an
    // empty line and the loop breaks.
    while (at <= output.size()) {
        std::size_t end = output.find('\n', at);
        std::string_view line = base::trim_unicode_space(
            output.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        // The emulator mixes log lines into its list. "INFO    | Storing\nPixel_7\n" gives just
        // "Pixel_7"; an id that itself starts with INFO or WARNING is dropped too.
        if (!line.empty() && line.find(' ') == std::string_view::npos && !line.starts_with("INFO") &&
            !line.starts_with("WARNING"))
            names.emplace_back(line);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return names;
}

std::vector<std::string> list_avds(const std::optional<fs::path>& emulator) {
    if (!emulator) return {};
    platform::ProcessSpec spec;
    spec.program = *emulator;
    spec.arguments = {"-list-avds"};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return {};
    auto out = child->take_stdout();
    std::string output;
    if (out) {
        // Read to the end before waiting: a child blocked on a full pipe would never exit. Its
        // exit status is ignored, so names printed before a failure still count.
        auto read = out->read_to_end();
        if (read) output = std::move(*read);
    }
    (void)child->wait();
    return avd_names(base::lossy_utf8(output));
}

std::string avd_id(std::string_view typed) {
    std::string id;
    std::string_view name = base::trim_unicode_space(typed);
    std::size_t i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            // One "_" for the whole character, however many bytes it takes.
            std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            id += '_';
            // Clamped, so a character cut off at the end cannot move past the name. "Pixel 7é"
            // becomes "Pixel_7_".
            i += std::min(length, name.size() - i);
            continue;
        }
        bool kept = std::isalnum(c) || c == '-' || c == '.' || c == '_';
        id += kept ? static_cast<char>(c) : '_';
        ++i;
    }
    return id;
}

fs::path avd_folder(const fs::path& home, std::string_view name) {
    fs::path fallback = home / (std::string(name) + ".avd");
    auto text = platform::read_regular_file(home / (std::string(name) + ".ini"), 1 << 20);
    if (!text) return fallback;
    std::string_view content = *text;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        std::string_view line = content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first such line settles it, even when its folder is missing. A "path.rel=" line does
        // not match, as its fifth character is a dot.
        if (line.starts_with("path=")) {
            fs::path value(std::string(base::trim_unicode_space(line.substr(5))));
            return is_folder(value) ? value : fallback;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return fallback;
}

// Adds file lengths, not disk blocks, so a sparse disk image counts in full. A folder that cannot
// be listed adds 0, as does a file that vanishes before it is measured. Links are skipped, so they
// cannot lead the recursion in a circle.
std::uint64_t folder_size(const fs::path& folder) {
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return 0;
    std::uint64_t total = 0;
    for (const platform::FolderEntry& entry : *entries) {
        if (entry.kind == platform::PathKind::Folder) {
            total += folder_size(folder / entry.name);
        } else if (entry.kind != platform::PathKind::Link) {
            const auto facts = platform::path_facts(folder / entry.name, platform::Links::Refused);
            if (facts && facts->st_size > 0) total += std::uint64_t(facts->st_size);
        }
    }
    return total;
}

}  // namespace devices
