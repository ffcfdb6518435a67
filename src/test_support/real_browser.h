#pragma once

// The Chromium-family browser that tests drive for real, and the launch
// settings that keep it away from the user's own profile and login.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "browser/browser.h"
#include "platform/process.h"

namespace qm_test {

// QUILLMARCH_CHROME first, then Debian's and Google's usual places.
inline std::optional<std::filesystem::path> installed_browser() {
    if (const char* chosen = std::getenv("QUILLMARCH_CHROME")) return std::filesystem::path(chosen);
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/google-chrome"})
        if (platform::is_executable_file(path)) return std::filesystem::path(path);
    return std::nullopt;
}

// Profiles and a home of their own under `dir`, a bare PATH, and `program`
// (none: as if no browser were installed).
inline browser::BrowserLaunching test_launching(const std::filesystem::path& dir,
                                                std::optional<std::filesystem::path> program) {
    browser::BrowserLaunching launching;
    launching.profiles_root = dir / "profiles";
    std::filesystem::create_directories(dir / "home");
    launching.environment = [home = dir / "home"] {
        return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    };
    // The sandbox needs user namespaces that root in a container lacks.
    if (::geteuid() == 0) launching.extra_arguments.push_back("--no-sandbox");
    launching.find_program = [program = std::move(program)](const store::StoreHandle&) { return program; };
    return launching;
}

}  // namespace qm_test
