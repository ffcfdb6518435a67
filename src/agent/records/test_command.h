#pragma once

#include <string_view>

namespace agent {

// Whether a command line that an agent ran runs a project's tests: one of the
// test commands of common build tools, possibly behind wrappers ("npx",
// "uv run", "docker compose run app" ...), environment assignments or a
// shell's "-c" argument, in any segment of the line.
bool is_test_command(std::string_view command_line);

}  // namespace agent
