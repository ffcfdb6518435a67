#include "base/cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "base/system_file.h"

namespace base {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = text.find(separator);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

bool has_item(std::string_view list, std::string_view item) {
    const std::vector<std::string_view> items = split(list, ',');
    return std::ranges::find(items, item) != items.end();
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Mount points in mountinfo write a space, tab, line feed and backslash as
// three octal digits after a backslash.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::ranges::all_of(text.substr(i + 1, 3), [](char c) { return c >= '0' && c <= '7'; })) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

enum class CgroupVersion { V1, V2 };

struct CgroupMount {
    CgroupVersion version;
    std::string root;   // the cgroup the mount shows at its mount point
    std::string point;  // where it is mounted
};

// The cgroup v2 mount and the cgroup v1 mount that holds the cpu controller.
std::vector<CgroupMount> cgroup_mounts(std::string_view mountinfo) {
    std::vector<CgroupMount> out;
    for (std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        // The optional fields end at a lone "-", then come the type, the source and the super options.
        const auto dash = std::ranges::find(fields, std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        if (type == "cgroup2") {
            out.push_back({CgroupVersion::V2, unescaped(fields[3]), unescaped(fields[4])});
        } else if (type == "cgroup" && has_item(dash[3], "cpu")) {
            out.push_back({CgroupVersion::V1, unescaped(fields[3]), unescaped(fields[4])});
        }
    }
    return out;
}

// The process's cgroup in the one hierarchy of that version, v1's being the
// one of the cpu controller.
std::optional<std::string> cgroup_path(std::string_view proc_cgroup, CgroupVersion version) {
    for (std::string_view line : split(proc_cgroup, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        const bool wanted = version == CgroupVersion::V2 ? line.substr(0, first) == "0" && controllers.empty()
                                                         : has_item(controllers, "cpu");
        if (wanted) return std::string(path);
    }
    return std::nullopt;
}

// The folders of the process's cgroup and of each one above it that the
// mount shows, the process's own first.
std::vector<std::string> cgroup_folders(const CgroupMount& mount, std::string_view path) {
    // A cgroup outside the mount's root (another namespace's) is not shown:
    // only the mount's own folder is left to read.
    std::string_view relative;
    const std::string_view root = mount.root == "/" ? std::string_view() : std::string_view(mount.root);
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
        relative = path.substr(root.size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
    while (relative.ends_with('/')) relative.remove_suffix(1);
    std::vector<std::string> out;
    while (!relative.empty()) {
        out.push_back(mount.point + "/" + std::string(relative));
        const std::size_t slash = relative.rfind('/');
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    }
    out.push_back(mount.point);
    return out;
}

std::optional<std::size_t> cores_of_quota(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return std::max<std::int64_t>(1, (*quota + *period - 1) / *period);
}

// cgroup v2's cpu.max: "max 100000" when no quota is set, else "<quota> <period>".
std::optional<std::size_t> cores_of_cpu_max(std::string_view text) {
    const std::vector<std::string_view> fields = split(trimmed(text), ' ');
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    return cores_of_quota(whole_number(fields[0]), whole_number(fields[1]));
}

std::optional<std::size_t> affinity_cores() {
    // The set is sized for more CPUs than the machine has configured, and
    // doubled while the kernel's mask does not fit in it.
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    for (std::size_t cpus = std::max<std::size_t>(1024, configured > 0 ? configured : 0); cpus <= (1u << 20);
         cpus *= 2) {
        const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
        const std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(cpus), free_set);
        if (!set) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(0, bytes, set.get()) == 0) {
            const int count = CPU_COUNT_S(bytes, set.get());
            return count > 0 ? std::optional<std::size_t>(count) : std::nullopt;
        }
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

// The system's tables of cgroups and mounts, and a limit's few words.
std::optional<std::string> read_system_table(const std::string& path) {
    return base::read_system_file(path, 4 * 1024 * 1024);
}

}  // namespace

std::optional<std::size_t> cgroup_core_limit(const SystemFileReader& read) {
    const std::optional<std::string> proc_cgroup = read("/proc/self/cgroup");
    const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
    if (!proc_cgroup || !mountinfo) return std::nullopt;
    std::optional<std::size_t> limit;
    const auto lower = [&](std::optional<std::size_t> cores) {
        if (cores) limit = std::min(limit.value_or(*cores), *cores);
    };
    for (const CgroupMount& mount : cgroup_mounts(*mountinfo)) {
        const std::optional<std::string> path = cgroup_path(*proc_cgroup, mount.version);
        if (!path) continue;
        for (const std::string& folder : cgroup_folders(mount, *path)) {
            if (mount.version == CgroupVersion::V2) {
                if (auto text = read(folder + "/cpu.max")) lower(cores_of_cpu_max(*text));
            } else {
                const auto number = [&](const char* name) -> std::optional<std::int64_t> {
                    const std::optional<std::string> text = read(folder + "/" + name);
                    return text ? whole_number(trimmed(*text)) : std::nullopt;
                };
                lower(cores_of_quota(number("cpu.cfs_quota_us"), number("cpu.cfs_period_us")));
            }
        }
    }
    return limit;
}

std::size_t usable_cores() {
    // Quotas are set when a container or service starts; the affinity mask
    // can change under a running process (taskset -p), so it is asked each time.
    static const std::optional<std::size_t> quota = cgroup_core_limit(read_system_table);
    std::size_t cores = affinity_cores().value_or(std::thread::hardware_concurrency());
    if (quota) cores = std::min(cores, *quota);
    return std::max<std::size_t>(cores, 1);
}

}  // namespace base
