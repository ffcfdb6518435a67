#pragma once

// The project's own test suites: one command line a tool, found by the
// marker files of each tool in the project folder and its direct sub-folders.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace uitest {

enum class SuiteKind : std::uint8_t {
    Cargo = 0,
    Pytest = 1,
    Vitest = 2,
    Jest = 3,
    Playwright = 4,
    Gradle = 5,
    Maven = 6,
    Go = 7,
    Other = 8,
};

struct Suite {
    // The suite's identity: the tool's short name ("cargo"), or the
    // sub-folder, "/" and the short name ("web/vitest"); its last result is
    // kept under it.
    std::string id = {};
    // The name shown: "cargo test", or "web · Vitest".
    std::string label = {};
    std::string command = {};
    // Where the command runs.
    std::filesystem::path folder = {};
    // Added by the user rather than found.
    bool own = false;
    SuiteKind kind = SuiteKind::Other;
    friend bool operator==(const Suite&, const Suite&) = default;
};

// The suites of the project folder, then those of its first 24 sub-folders
// in byte order. Reads the disk only; never fails.
std::vector<Suite> find_suites(const std::filesystem::path& project_folder);
// The suites whose markers lie in `folder` itself; those of a kind in
// `found_kinds` that the project folder's suite already covers are left out.
std::vector<Suite> find_suites_in(const std::filesystem::path& folder, const std::filesystem::path& project_folder,
                                  std::span<const SuiteKind> found_kinds);

}  // namespace uitest
