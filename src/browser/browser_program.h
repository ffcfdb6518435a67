#pragma once

// Which browser program the built-in browser runs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace browser {

struct ProgramSources {
    // QUILLMARCH_CHROME, then the chosen program (`browser.chrome_path`).
    std::optional<std::string> environment_choice;
    std::string setting_choice;
    // A bare name looked up on the login PATH.
    std::function<std::optional<std::filesystem::path>(std::string_view)> find_on_path;
    std::function<bool(const std::filesystem::path&)> is_executable;
};

std::optional<std::filesystem::path> find_browser_program(const ProgramSources& sources);
// The sources of this program: its environment, the setting, the login PATH.
ProgramSources program_sources(std::string setting_choice);

// Whether `--version` of the file names a Chromium-family browser; runs the
// program (at most five seconds), so for the background.
[[nodiscard]] base::Result<void> check_browser_program(const std::filesystem::path& path);
// Whether a `--version` line names Chrome, Chromium, Edge or Brave.
bool names_browser(std::string_view version);

inline constexpr std::string_view get_chrome_address = "https://www.google.com/chrome/";

}  // namespace browser
