#pragma once

// The one way the program changes its own environment. glibc's setenv and
// unsetenv may move the environment while another thread's getenv (SQLite's,
// fontconfig's, D-Bus's, Qt's) walks it, which reads freed memory; so every
// variable the program needs is set in one step of the start while the
// process is still one thread. A child process is given its environment in
// its own spawn arguments instead.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A variable set to a value, or removed when it has none.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const EnvChange&) const = default;
};
using EnvChanges = std::vector<EnvChange>;

// Makes `changes`, in order. Only before the process's first named thread
// (base::spawn_named_thread): a sanitizer build stops with a report naming
// the caller's variable, any other build logs it and changes nothing.
void change_environment_before_threads(const EnvChanges& changes);

}  // namespace platform
