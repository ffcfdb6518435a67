/*
 * Picks the browser executable to run and tests whether a given file is one. The search takes its
 * lookups as callables in a struct, so it touches neither the environment nor the disk itself; a
 * second function fills that struct with the real ones. The test is separate: it runs the file and
 * reads its version text, which the search doesn't do.
 */
#include "browser/browser_program.h"

#include <array>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "env/program_lookup.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace browser {

namespace {

// Order is preference: the first name found wins, so with both Chrome and Chromium on the PATH,
// Chrome is taken.
constexpr std::array<std::string_view, 7> path_names = {
    "google-chrome-stable",  "google-chrome",  "chromium",      "chromium-browser",
    "microsoft-edge-stable", "microsoft-edge", "brave-browser",
};

constexpr std::array<std::string_view, 6> fixed_paths = {
    "/opt/google/chrome/chrome",  "/opt/google/chrome/google-chrome", "/opt/microsoft/msedge/msedge",
    "/opt/brave.com/brave/brave", "/usr/lib/chromium/chromium",       "/usr/lib/chromium-browser/chromium-browser",
};

}  // namespace

std::optional<std::filesystem::path> find_browser_program(const ProgramSources& sources) {
    for (const std::optional<std::string>& chosen :
         {sources.environment_choice, std::optional(sources.setting_choice)}) {
        // An unset, empty or non-executable choice is passed over without an error, so a stale
        // environment value falls through to the setting, then to the PATH.
        if (chosen && !chosen->empty() && sources.is_executable(*chosen)) return std::filesystem::path(*chosen);
    }
    for (std::string_view name : path_names) {
        if (auto found = sources.find_on_path(name)) return found;
    }
    for (std::string_view path : fixed_paths) {
        if (sources.is_executable(path)) return std::filesystem::path(path);
    }
    return std::nullopt;
}

ProgramSources program_sources(std::string setting_choice) {
    std::optional<std::string> from_env;
    if (const char* value = std::getenv("QUILLMARCH_CHROME")) from_env = value;
    return ProgramSources{
        .environment_choice = std::move(from_env),
        .setting_choice = std::move(setting_choice),
        .find_on_path = [](std::string_view name) { return env::find_program(name); },
        .is_executable = [](const std::filesystem::path& path) { return platform::is_executable_file(path); }};
}

// Case-sensitive match anywhere in the text: "Chromium 120" passes through its own entry, as
// "Chrome" is no part of it.
bool names_browser(std::string_view version) {
    for (std::string_view name : {"Chrome", "Chromium", "Edge", "Brave"}) {
        if (version.find(name) != std::string_view::npos) return true;
    }
    return false;
}

base::Result<void> check_browser_program(const std::filesystem::path& path) {
    auto refused = [&] { return base::fail(fmt::format("{} is not a browser program", path.string())); };
    if (!platform::is_executable_file(path)) return refused();
    // Output goes to a memory file, so it can be read after the exit with no pipe to drain during
    // the wait.
    platform::ProcessSpec spec{.program = path,
                               .arguments = {"--version"},
                               .working_dir = {},
                               .environment = platform::current_environment(),
                               .stdin_mode = platform::Stdio::Null,
                               .stdout_mode = platform::Stdio::MemoryFile,
                               .stderr_mode = platform::Stdio::Null};
    base::Result<platform::ChildProcess> child = platform::ChildProcess::spawn(spec);
    if (!child) return refused();
    base::Result<std::optional<platform::ExitStatus>> ended = child->wait_for(std::chrono::seconds(5));
    // An empty status means the program still runs after five seconds; its whole group is killed
    // before refusing.
    if (!ended || !*ended) {
        (void)child->kill_group();
        return refused();
    }
    base::Result<std::string> output = child->read_stdout_file();
    if (!output || !names_browser(*output)) return refused();
    return {};
}

}  // namespace browser
