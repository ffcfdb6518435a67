/*
 * Gives a test its own home folder and its own view of the environment variables, and sets file
 * times to chosen values. Home installs a CLI environment whose callbacks read its two maps and
 * its folder, so a test fills the maps, writes files, then calls the readers. That environment is
 * shared by the process: the Home built last supplies it, and a Home's destructor puts the default
 * back.
 */
#pragma once

// A temporary home folder for the agent CLIs' stores, with the environment
// the readers see under the test's control.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "agent/cli_sessions/cli_sessions.h"
#include "test_support/temp_dir.h"

namespace agent::testing {

inline void set_modified(const std::filesystem::path& path, std::int64_t ms) {
    struct timespec times[2];
    for (auto& t : times) {
        // Rounds down before 1970 as well, because tv_nsec may not be negative. For ms = -1 the
        // seconds are (-1 - 999) / 1000 = -1 and the nanoseconds (-1 + 1000) * 1,000,000 =
        // 999,000,000.
        t.tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
        t.tv_nsec = static_cast<long>((ms - static_cast<std::int64_t>(t.tv_sec) * 1000) * 1'000'000);
    }
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class Home {
public:
    Home() {
        // The callbacks hold this object's address and search the maps at each call, so later
        // changes to the maps count, and a Home must stay where it was built.
        set_cli_environment(CliEnvironment{
            .captured = [this](std::string_view name) { return lookup(captured, name); },
            .process = [this](std::string_view name) { return lookup(process, name); },
            .profile = [this]() -> std::optional<std::filesystem::path> { return dir.path(); },
        });
    }
    ~Home() { set_cli_environment(default_cli_environment()); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    const std::filesystem::path& path() const { return dir.path(); }
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content,
                                std::int64_t modified_ms = 1'700'000'000'000) const {
        auto file = dir.write(relative, content);
        set_modified(file, modified_ms);
        return file;
    }

    std::filesystem::path mkdir(const std::filesystem::path& relative) const { return dir.mkdir(relative); }

    // The login-shell environment and the process's own.
    std::map<std::string, std::string, std::less<>> captured;
    std::map<std::string, std::string, std::less<>> process;

    qm_test::TempDir dir;

private:
    static std::optional<std::string> lookup(const std::map<std::string, std::string, std::less<>>& map,
                                             std::string_view name) {
        auto found = map.find(name);
        if (found == map.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace agent::testing
