// Mapping a path through 50 drives beside a bare loop that compares the
// path's components with each drive's, in the same run; and the drive of a
// local path found where the kernel lands it, beside one stat of it.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/drive_map.h"
#include "remote/drives.h"
#include "scratch_files.h"

namespace {

// Local, resolved and remote folders share the drive's number, so drive 49 is /mnt/share49/code
// locally and /srv/code49 on the host.
std::vector<remote::NetworkDrive> fifty_drives() {
    std::vector<remote::NetworkDrive> drives;
    for (int i = 0; i < 50; ++i)
        drives.push_back({.local = fmt::format("/mnt/share{}/code", i),
                          .resolved = fmt::format("/srv/real{}/code", i),
                          .host = "box",
                          .port = {},
                          .remote = fmt::format("/srv/code{}", i)});
    return drives;
}

// Lies below the last drive's local folder, so a search in list order passes the other 49 first,
// and the resolved folders never match.
const std::string path = "/mnt/share49/code/project/src/main/module/file.cpp";

// The drive list is shared state: it is set before timing and emptied afterwards so that later
// benchmarks do not see it.
void BM_map_local_path(benchmark::State& state) {
    remote::set_drives(fifty_drives());
    for (auto _ : state) benchmark::DoNotOptimize(remote::map_local_path(path));
    remote::set_drives({});
}
BENCHMARK(BM_map_local_path);

void BM_bare_component_compare(benchmark::State& state) {
    const auto drives = fifty_drives();
    for (auto _ : state) {
        // Split inside the loop, because map_local_path is also handed a plain string each time.
        const auto parts = remote::path_components(path);
        std::size_t best = 0;
        for (const auto& drive : drives) {
            for (const std::string* candidate : {&drive.resolved, &drive.local}) {
                const auto root = remote::path_components(*candidate);
                // The size test comes first: std::equal reads as many components as root has, and
                // would run past the end of a shorter path.
                if (root.size() <= parts.size() && std::equal(root.begin(), root.end(), parts.begin()))
                    best = std::max(best, root.size());
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_bare_component_compare);

// A file six folders below the temporary folder, reached through one link.
std::filesystem::path deep_local_file() {
    // The static lambda runs once, so both benchmarks below use the same path and neither times
    // its creation.
    static const std::filesystem::path file = [] {
        const std::filesystem::path top = std::filesystem::temp_directory_path() / "qm-remote-bench";
        bench_support::scratch_folders(top / "a/b/c/d/e/f");
        std::error_code ec;
        // The link stands for a/b, so link/c/d/e/f leads to a/b/c/d/e/f. An existing link from an
        // earlier run sets ec instead of throwing.
        std::filesystem::create_directory_symlink(top / "a/b", top / "link", ec);
        const std::filesystem::path made = top / "link/c/d/e/f/file.txt";
        if (!bench_support::scratch_exists(made)) bench_support::scratch_folders(made);
        return made;
    }();
    return file;
}

void BM_drive_at_walks_a_local_path(benchmark::State& state) {
    const std::filesystem::path file = deep_local_file();
    for (auto _ : state) benchmark::DoNotOptimize(platform::drive_at(file));
}
BENCHMARK(BM_drive_at_walks_a_local_path);

void BM_bare_stat_of_the_same_path(benchmark::State& state) {
    const std::filesystem::path file = deep_local_file();
    // One buffer serves all iterations, so the loop adds little beyond the call.
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(bench_support::bare_stat(file, st));
}
BENCHMARK(BM_bare_stat_of_the_same_path);

}  // namespace

BENCHMARK_MAIN();
