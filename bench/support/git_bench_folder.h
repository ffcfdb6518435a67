#pragma once

// A throwaway folder for the benchmarks that run git: made under the
// temporary folder with a `repo` folder in it, HOME pointed into it and the
// system's git settings left out, so that the user's own configuration never
// changes a measurement; removed with everything in it at the end.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "git/runner.h"

namespace qm_bench {

// Runs a shell command in a folder; a failure ends the benchmark.
inline void shell(const std::filesystem::path& dir, const std::string& command) {
    const std::string full = fmt::format("cd '{}' && {}", dir.string(), command);
    if (std::system(full.c_str()) != 0) std::abort();
}

struct GitBenchFolder {
    std::filesystem::path root;
    std::filesystem::path repo;

    explicit GitBenchFolder(std::string_view name) {
        std::string pattern = (std::filesystem::temp_directory_path() / fmt::format("{}-XXXXXX", name)).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        repo = root / "repo";
        std::filesystem::create_directories(repo);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
    }
    ~GitBenchFolder() {
        // A few tries: a git process may still be writing in it.
        std::error_code ec;
        for (int tries = 0; tries < 3 && std::filesystem::exists(root, ec); ++tries)
            std::filesystem::remove_all(root, ec);
    }
    GitBenchFolder(const GitBenchFolder&) = delete;
    GitBenchFolder& operator=(const GitBenchFolder&) = delete;
};

}  // namespace qm_bench
