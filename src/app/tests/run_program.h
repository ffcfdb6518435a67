#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace app::testing {

struct ProgramOutput {
    std::string out;
    std::string err;
    std::optional<int> code;
};

// The built program, run to its end with `args`, the test's environment with
// `env` laid over it (an empty value removes a variable) and `input` on its
// standard input.
ProgramOutput run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                          const std::string& input = {});

std::filesystem::path program_path();

// A fresh folder under the system's temporary folder, removed with the object.
using TempDir = ::qm_test::TempDir;

}  // namespace app::testing
