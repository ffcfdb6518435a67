/*
 * Reads the process environment, one variable through getenv or the whole of environ, into strings
 * the caller owns.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.h"

extern char** environ;

namespace platform {

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

EnvironmentMap current_environment() {
    EnvironmentMap out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // Only the first '=' splits, so A=b=c gives A the value b=c; emplace keeps the first of
        // duplicate names.
        out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

}  // namespace platform
