#pragma once

// The run commands that a project folder's own tooling offers, read from
// its top level only: package scripts, the usual build tools, a Compose
// stack, Makefile and justfile targets. Blocking file reads; never fails.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runs/configs.h"

namespace runs {

std::vector<RunConfig> detect_configs(const std::filesystem::path& folder);
// A Makefile's or justfile's targets in file order, each once.
std::vector<std::string> parse_targets(std::string_view text);
// "dev" 0, "start" 1, "build" 2, "test" 3, "lint" 4, any other 99.
int script_rank(std::string_view name);

}  // namespace runs
