#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace base {

// The cores this process may keep busy at once, for sizing its thread pools:
// the CPUs of its affinity mask, capped by the CPU quota of its cgroup and
// the cgroups above it (cgroup v2's cpu.max, cgroup v1's CFS quota), at
// least 1. A pool sized from the machine's CPU count alone runs more threads
// than it gets cores under `taskset` or in a container, and they only take
// turns.
std::size_t usable_cores();

// Reads a whole small file of /proc or /sys; none when it cannot be read.
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The whole cores that the quotas of the process's cgroups allow, rounded up
// (a part of a core is still time the process may use), at least 1; none
// when no cgroup sets a quota. The files are /proc/self/cgroup,
// /proc/self/mountinfo and the cgroups' own, read through `read`.
std::optional<std::size_t> cgroup_core_limit(const SystemFileReader& read);

}  // namespace base
