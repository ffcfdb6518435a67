/*
 * Checks how CPU quotas in cgroup files become a number of cores. The first test describes whole
 * machines as maps from path to text and hands cgroup_core_limit a reader over each map, so the
 * real /proc and /sys play no part. The second asks the running machine and can check only bounds.
 * Quota divided by period is rounded up, and the smallest result among the process's cgroup and
 * its ancestors is the limit.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cores.h"

namespace base {
namespace {

// The fourth field is the folder of the hierarchy that is mounted, the fifth is where it is
// mounted, and the type follows the lone dash. The cases below vary these three.
const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// The memory line is there so that the cpu hierarchy has to be picked by its controller, not by
// being the only v1 mount.
const std::string v1_cpu_mount =
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:12 - cgroup cgroup rw,memory\n";

// Each case is the files a process would find; missing files cannot be read.
TEST(UsableCores, cgroup_quotas_cap_the_cores_through_every_ancestor) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Empty means that no quota applies, which differs from a limit of one core.
        std::optional<std::size_t> limit;
    };
    // Rounding: 250000 over 100000 is 2.5 and gives 3, and 5000 over 100000 gives 1, not 0. A
    // quota of max, -1, 0 or an unreadable word sets no limit. Where /docker/abc is the mounted
    // root and the process is in /elsewhere/x, the mount's own folder is read, so the answer is 3
    // and not the 1 of the decoy file. In the hybrid case v1 allows 4 and v2 allows 2, so 2 wins.
    // The \040 in a mount point is an octal escape for a space, and broken mountinfo lines are
    // passed over.
    const std::vector<Case> cases = {
        {"no cgroup files", {}, std::nullopt},
        {"v2 without a quota anywhere",
         {{"/proc/self/cgroup", "0::/user.slice/session-2.scope\n"},
          {"/proc/self/mountinfo", v2_mount},
          {"/sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 quota on an ancestor, rounded up",
         {{"/proc/self/cgroup", "0::/user.slice/session-2.scope\n"},
          {"/proc/self/mountinfo", v2_mount},
          {"/sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "250000 100000\n"}},
         3},
        {"v2 the smallest quota wins, a small one still gives a core",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", v2_mount},
          {"/sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "5000 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "800000 100000\n"}},
         1},
        {"v2 unreadable quotas are no limit",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", v2_mount},
          {"/sys/fs/cgroup/a/cpu.max", "lots 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "0 100000\n"}},
         std::nullopt},
        {"v2 a bare max is no limit",
         {{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", v2_mount}, {"/sys/fs/cgroup/a/cpu.max", "max"}},
         std::nullopt},
        {"v2 in a cgroup namespace: the mount's own folder",
         {{"/proc/self/cgroup", "0::/\n"},
          {"/proc/self/mountinfo", "500 499 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2},
        {"v2 a cgroup outside the mount's root reads the mount's folder",
         {{"/proc/self/cgroup", "0::/elsewhere/x\n"},
          {"/proc/self/mountinfo", "500 499 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/elsewhere/x/cpu.max", "100000 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "300000 100000\n"}},
         3},
        {"v2 escaped mount point",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", "30 25 0:26 / /mnt/my\\040cgroups rw - cgroup2 none rw\n"},
          {"/mnt/my cgroups/a/cpu.max", "700000 100000\n"}},
         7},
        {"v1 with the cpu controller joined to cpuacct",
         {{"/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n"},
          {"/proc/self/mountinfo", v1_cpu_mount},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 without a quota, the memory controller's path ignored",
         {{"/proc/self/cgroup", "4:memory:/limited\n1:cpu:/\n0::/\n"},
          {"/proc/self/mountinfo", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n" +
                                       std::string("38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup "
                                                   "rw,cpuacct\n")},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpuacct/limited/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpuacct/limited/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1 a quota without its period is no limit",
         {{"/proc/self/cgroup", "1:cpu:/a\n"},
          {"/proc/self/mountinfo", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
          {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "100000\n"}},
         std::nullopt},
        {"hybrid: v1 and v2 both count",
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/svc\n0::/svc\n"},
          {"/proc/self/mountinfo",
           v1_cpu_mount + "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/svc/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/svc/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/svc/cpu.max", "200000 100000\n"}},
         2},
        {"mountinfo lines with optional fields or cut short",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", "garbage\n30 25 0:26 / /x rw - cgroup2\n" + v2_mount},
          {"/sys/fs/cgroup/a/cpu.max", "300000 50000\n"}},
         6},
    };
    for (const Case& c : cases) {
        // Stands in for reading a file: a path that is not in the map comes back empty, as a
        // missing file would, which is not the same as a file with no text.
        const auto read = [&](const std::string& path) -> std::optional<std::string> {
            const auto found = c.files.find(path);
            if (found == c.files.end()) return std::nullopt;
            return found->second;
        };
        // The row's name is printed on a mismatch, since the limits alone would not tell which
        // case failed.
        EXPECT_EQ(cgroup_core_limit(read), c.limit) << c.name;
    }
}

TEST(UsableCores, at_least_one_and_no_more_than_the_affinity_mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread. This must succeed, or the count below would be that
    // of an empty set.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const std::size_t cores = usable_cores();
    EXPECT_GE(cores, 1u);
    // Only an upper bound can hold here, because a cgroup quota on the machine running the test
    // may bring the number below the mask's count.
    EXPECT_LE(cores, static_cast<std::size_t>(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace base
