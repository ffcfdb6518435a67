#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using EnvironmentMap = std::map<std::string, std::string>;

std::optional<std::string> env_var(std::string_view name);
// This process's whole environment.
EnvironmentMap current_environment();

}  // namespace platform
