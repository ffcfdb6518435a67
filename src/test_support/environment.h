#pragma once

// A test's own fixture variables. The program changes its environment only
// through platform::change_environment_before_threads; a test sets these
// while nothing of the code under test runs yet, or has ended.

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process_environment.h"

namespace qm_test {

inline void set_env_var(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

inline void remove_env_var(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

// What the start would make, made here for a test that needs the same.
inline void change_environment(const platform::EnvChanges& changes) {
    for (const platform::EnvChange& change : changes) {
        if (change.value)
            set_env_var(change.name, *change.value);
        else
            remove_env_var(change.name);
    }
}

}  // namespace qm_test
